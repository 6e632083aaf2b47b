/*
 * Shows one month of the history at a time in a single top-level window, as a chart of its days
 * or, where a breakdown source was given, as a list of networks and programs. OpenHistoryWindow
 * puts the callbacks into g_view and creates the window; the window procedure builds the controls
 * and from then on works on that shared state. Refresh pulls the month through the callback, keeps
 * a copy, and sets the texts and the list from it; painting and the pointer's hit test read that
 * copy. Changed figures reach Refresh through a one-shot timer. g_view has no lock, so calls
 * belong on the window's own thread, and it is emptied when the window is destroyed.
 */
#include "historyWindow.h"

#include <windowsx.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "historyPaint.h"
#include "platform/registry.h"
#include "platform/textCodec.h"
#include "platform/wideText.h"
#include "platform/winHandles.h"
#include "resources/iconIds.h"
#include "savedFile.h"
#include "settingsCodec.h"
#include "shellServices.h"
#include "texts/texts.h"
#include "trayState.h"
#include "usage/breakdownView.h"
#include "usage/historyTexts.h"
#include "usrFile.h"
#include "windowDpi.h"
#include "windowPlace.h"

namespace {

// Set when the figures may have changed, gone once the window looked: the
// one look a second at most, and only while the window is open.
constexpr UINT_PTR kRefreshTimerId = 1;
constexpr UINT kRefreshDelayMs = 1000;
// From Windows 8.1 on; the headers name it only for a newer Windows than the program needs.
constexpr UINT kWmDpiChanged = 0x02E0;

// Lengths at 96 DPI.
constexpr int kDefaultWidth = 600, kDefaultHeight = 420;
constexpr int kMinWidth = 420, kMinHeight = 300;
constexpr int kMargin = 10, kGap = 6;
// Added once to the text's width, so it is both sides together: 10 left and 10 right at 96 DPI.
constexpr int kButtonPadding = 20;

// view, makeFree and sources stay null when the window was opened without a breakdown source; code
// that touches them tests for that first.
struct Controls {
  HWND earlier = nullptr, later = nullptr, save = nullptr, view = nullptr, makeFree = nullptr;
  HWND heading = nullptr, totals = nullptr, budget = nullptr, day = nullptr;
  HWND sources = nullptr;
};

// The one window while it is open; reset when it is gone.
struct HistoryView {
  // Set in WM_CREATE, before CreateWindowExW has returned, because the controls made there need
  // their parent. Non-null means the window is open.
  HWND window = nullptr;
  HWND owner = nullptr;
  HistoryMonthSource source = nullptr;
  HistoryBreakdownSource breakdown = nullptr;
  // 0 is the newest month and larger numbers go back in time; ShowMonth keeps it within 0 and
  // kKeptMonthsBefore.
  int monthsBack = 0;
  HistoryMonth month;
  bool sourcesShown = false;        // the second view
  std::vector<SourceLine> sources;  // as the list shows them
  std::uint64_t sourcesTotal = 0;   // the month's paid bytes they are shares of
  int hovered = -1;                 // a day that has come, under the pointer
  bool tracking = false;            // the pointer's leaving is reported
  // True while the refresh timer runs. It keeps further changes from setting the timer again,
  // which would start its delay afresh and could put the refresh off without end.
  bool refreshPending = false;
  unsigned dpi = kDefaultDpi;
  UniqueFont font;
  UniqueFont bold;
  Controls controls;
  RECT chartArea{};
  ChartGeometry geometry;  // as last painted, for the pointer
  // The width stays 0 until the first place is recorded; StorePlace takes that as nothing to
  // store.
  WindowPlace normal;      // the last place neither minimised nor maximised
};

HistoryView g_view;

int Px(int at96) { return ScaleForDpi(at96, g_view.dpi); }

// Holds the window's DC for one measurement. Get() can be null, so callers test it before use.
class ClientDc {
 public:
  explicit ClientDc(HWND w) : window(w), dc(GetDC(w)) {}
  ~ClientDc() {
    if (dc) ReleaseDC(window, dc);
  }
  ClientDc(const ClientDc&) = delete;
  ClientDc& operator=(const ClientDc&) = delete;
  HDC Get() const { return dc; }

 private:
  HWND window;
  HDC dc;
};

class PaintScope {
 public:
  explicit PaintScope(HWND w) : window(w), dc(BeginPaint(w, &paint)) {}
  ~PaintScope() { EndPaint(window, &paint); }
  PaintScope(const PaintScope&) = delete;
  PaintScope& operator=(const PaintScope&) = delete;
  HDC Get() const { return dc; }

 private:
  HWND window;
  // Must stand before dc: members are initialised in the order they are declared, and the other
  // way round the {} would wipe what BeginPaint had just filled in, which EndPaint needs.
  PAINTSTRUCT paint{};
  HDC dc;
};

// May hold null handles where there is no breakdown source. That is harmless for the one use here,
// WM_SETFONT, since a message to a null handle reaches no window.
std::vector<HWND> AllControls() {
  const Controls& c = g_view.controls;
  return {c.earlier, c.later, c.save, c.view, c.makeFree, c.heading, c.totals, c.budget, c.day, c.sources};
}

// Only a text that changed is set: a static set again flickers.
void SetText(HWND control, const std::string& cp1251) {
  const std::wstring wide = WideFromCp1251(cp1251);
  // One character more than the text for the terminator, which the resize then cuts off: a text of
  // 4 gets a buffer of 5, GetWindowTextW returns 4, and 4 remain to compare.
  std::wstring now(static_cast<std::size_t>(GetWindowTextLengthW(control)) + 1, L'\0');
  now.resize(static_cast<std::size_t>(GetWindowTextW(control, now.data(), static_cast<int>(now.size()))));
  if (now != wide) SetWindowTextW(control, wide.c_str());
}

// Measures with g_view.font, so MakeFonts has to run before any layout. The font is selected
// explicitly because a fresh DC does not carry the control's font. Without a DC the size is 0 by
// 0.
SIZE TextSize(HWND control) {
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(control)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(control, text.data(), static_cast<int>(text.size()))));
  ClientDc dc(g_view.window);
  SIZE size{};
  if (!dc.Get()) return size;
  SelectedObject font(dc.Get(), g_view.font.Get());
  GetTextExtentPoint32W(dc.Get(), text.c_str(), static_cast<int>(text.size()), &size);
  return size;
}

int LineHeight() {
  ClientDc dc(g_view.window);
  TEXTMETRICW metrics{};
  if (dc.Get()) {
    SelectedObject font(dc.Get(), g_view.font.Get());
    GetTextMetricsW(dc.Get(), &metrics);
  }
  // With no DC the metrics stay zero; an assumed height keeps the rows from collapsing.
  return metrics.tmHeight > 0 ? metrics.tmHeight : Px(13);
}

// The fonts for the DPI the window has now; the controls take the new ones
// before the old ones go.
void MakeFonts() {
  LOGFONTW font = MessageFontForDpi(g_view.dpi);
  UniqueFont normal(CreateFontIndirectW(&font));
  font.lfWeight = FW_BOLD;
  UniqueFont bold(CreateFontIndirectW(&font));
  // The heading gets the normal font here and the bold one just after. No redraw is asked for,
  // since both callers go on to Layout, which repaints.
  for (HWND control : AllControls()) SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(normal.Get()), FALSE);
  SendMessageW(g_view.controls.heading, WM_SETFONT, reinterpret_cast<WPARAM>(bold.Get()), FALSE);
  g_view.font = std::move(normal);
  g_view.bold = std::move(bold);
}

// Places the button row from the top and the text lines from the bottom up; the chart, or the list
// in the same place, gets what is left. At 96 DPI with a text height of 15, a line is 19 and a
// button 25. In a client area of 600 by 400 with the free button, the bottom strip starts at 400 -
// 10 - 25 = 365, the budget at 346 and the totals at 327, so the chart runs from 10 + 25 + 6 = 41
// down to 321.
void Layout() {
  HWND window = g_view.window;
  const Controls& c = g_view.controls;
  RECT client{};
  GetClientRect(window, &client);
  const int margin = Px(kMargin), gap = Px(kGap);
  const int lineHeight = LineHeight();
  const int line = lineHeight + Px(4), button = lineHeight + Px(10);
  auto width = [](HWND control) { return TextSize(control).cx + Px(kButtonPadding); };
  // Widths can come out negative in a very small client area: at width 0 the text lines would get
  // 0 - 2 * 10 = -20, which becomes 0.
  auto place = [](HWND control, int x, int y, int w, int h) { MoveWindow(control, x, y, std::max(w, 0), h, TRUE); };

  int x = margin;
  const int earlier = width(c.earlier), later = width(c.later), save = width(c.save);
  place(c.earlier, x, margin, earlier, button);
  x += earlier + gap;
  place(c.later, x, margin, later, button);
  x += later + gap;
  const int saveLeft = client.right - margin - save;
  place(c.save, saveLeft, margin, save, button);
  // The view's button is as wide as its wider text, so it does not move when it changes.
  const int view = c.view ? std::max<int>(width(c.view), save) : 0;
  const int viewLeft = c.view ? saveLeft - gap - view : saveLeft;
  if (c.view) place(c.view, viewLeft, margin, view, button);
  place(c.heading, x, margin, viewLeft - gap - x, button);

  const int textWidth = client.right - 2 * margin;
  int y = client.bottom - margin - line;
  place(c.day, margin, y, textWidth, line);
  // The button and the day's line share the bottom strip, as only one of them is shown at a time.
  // The lines above start from the higher of the two tops in both views, so switching views moves
  // nothing.
  if (c.makeFree) {
    const int free = static_cast<int>(width(c.makeFree));
    place(c.makeFree, client.right - margin - free, client.bottom - margin - button, free, button);
    y = std::min<int>(y, client.bottom - margin - button);
  }
  y -= line;
  place(c.budget, margin, y, textWidth, line);
  y -= line;
  place(c.totals, margin, y, textWidth, line);
  g_view.chartArea = {margin, margin + button + gap, client.right - margin, y - gap};
  if (c.sources)
    place(c.sources, g_view.chartArea.left, g_view.chartArea.top, g_view.chartArea.right - g_view.chartArea.left,
          g_view.chartArea.bottom - g_view.chartArea.top);
  InvalidateRect(window, nullptr, FALSE);
}

// The length is passed explicitly, so no terminator is counted or written. Empty input returns
// early because MultiByteToWideChar treats a length of 0 as an error; a failed conversion also
// gives an empty text.
std::wstring WideFromUtf8(const std::string& text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int needed = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  if (needed <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(needed), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), needed);
  return wide;
}

// The list is made without LBS_SORT, so each line goes to the end and the row numbers match
// g_rowLine. The temporary text lives until SendMessageW returns, by which time the list has its
// own copy.
void AddListLine(const std::string& utf8) {
  SendMessageW(g_view.controls.sources, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(WideFromUtf8(utf8).c_str()));
}

// The list's rows: a heading, then its lines (or "none"), for the networks
// and the programs. The row of each source line, -1 for a heading.
std::vector<int> g_rowLine;

// Fills the list again only when the lines changed, keeping the selected row.
void ShowSources(std::vector<SourceLine> lines, std::uint64_t total) {
  // An empty g_rowLine means the list was never filled. Without that test a month with no sources
  // would equal the initial state, and the headings and the "none" lines would never appear.
  if (lines == g_view.sources && total == g_view.sourcesTotal && !g_rowLine.empty()) return;
  g_view.sources = std::move(lines);
  g_view.sourcesTotal = total;
  HWND list = g_view.controls.sources;
  const LRESULT selected = SendMessageW(list, LB_GETCURSEL, 0, 0);
  // Redrawing is off while the list is emptied and filled, so the user does not see it build up;
  // it must be switched on again below.
  SendMessageW(list, WM_SETREDRAW, FALSE, 0);
  SendMessageW(list, LB_RESETCONTENT, 0, 0);
  g_rowLine.clear();
  // g_rowLine grows in step with the list's rows. Sources network, program, network give the rows
  // heading, 0, 2, heading, 1, stored as -1, 0, 2, -1, 1. With no program at all, the second
  // heading is followed by a "none" row, also -1.
  for (SourceKind kind : {SourceKind::kNetwork, SourceKind::kProgram}) {
    AddListLine(Utf8FromCp1251(kind == SourceKind::kNetwork ? texts::kSourcesNetworks : texts::kSourcesPrograms));
    g_rowLine.push_back(-1);
    bool any = false;
    for (std::size_t i = 0; i < g_view.sources.size(); ++i) {
      if (g_view.sources[i].kind != kind) continue;
      AddListLine("    " + SourceListText(g_view.sources[i], total));
      g_rowLine.push_back(static_cast<int>(i));
      any = true;
    }
    if (!any) {
      AddListLine("    " + Utf8FromCp1251(texts::kSourcesNone));
      g_rowLine.push_back(-1);
    }
  }
  // A selection of -1 (nothing selected) or one past the end of a shorter list is dropped.
  // LB_SETCURSEL sends no LBN_SELCHANGE, so Refresh sets the free button's state itself
  // afterwards.
  if (selected >= 0 && selected < static_cast<LRESULT>(g_rowLine.size()))
    SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(selected), 0);
  SendMessageW(list, WM_SETREDRAW, TRUE, 0);
  InvalidateRect(list, nullptr, TRUE);
}

// The source line of the selected row, when it is a network.
const SourceLine* SelectedNetwork() {
  // The pointer returned leads into g_view.sources and is good only until ShowSources replaces
  // that vector. Nothing selected, a heading, a "none" row and a program all give null.
  if (!g_view.controls.sources) return nullptr;
  const LRESULT row = SendMessageW(g_view.controls.sources, LB_GETCURSEL, 0, 0);
  if (row < 0 || row >= static_cast<LRESULT>(g_rowLine.size())) return nullptr;
  const int line = g_rowLine[static_cast<std::size_t>(row)];
  if (line < 0 || g_view.sources[static_cast<std::size_t>(line)].kind != SourceKind::kNetwork) return nullptr;
  return &g_view.sources[static_cast<std::size_t>(line)];
}

// Brings the controls in line with sourcesShown. The button names the view it leads to, not the
// one on show, and the list and the day's line are never visible together.
void ShowViewControls() {
  const Controls& c = g_view.controls;
  if (!c.view) return;
  const bool sources = g_view.sourcesShown;
  SetText(c.view, sources ? texts::kHistoryDays : texts::kHistorySources);
  ShowWindow(c.sources, sources ? SW_SHOW : SW_HIDE);
  ShowWindow(c.makeFree, sources ? SW_SHOW : SW_HIDE);
  ShowWindow(c.day, sources ? SW_HIDE : SW_SHOW);
  EnableWindow(c.makeFree, SelectedNetwork() != nullptr);
}

void ShowTexts() {
  const Controls& c = g_view.controls;
  const HistoryMonth& month = g_view.month;
  SetText(c.heading, MonthHeading(month));
  SetText(c.totals, TotalsLine(MonthSum(month)));
  SetText(c.budget, BudgetLine(BudgetOfMonth(month)));
  const int day = g_view.hovered;
  // Indexes the month's days directly, so hovered must be -1 or a day of this month; Refresh drops
  // one out of range before it calls here.
  SetText(c.day, day >= 0 ? DayLine(DayOfMonth(month, day), month.days[static_cast<std::size_t>(day)])
                          : std::string(texts::kDayHint));
}

// The month as the history has it now; drawn again only when it changed.
void Refresh(bool force) {
  // force is for cases where the window must change though the month may compare equal, such as a
  // switch of view that has yet to fill the list. Otherwise an equal month ends the look here,
  // before the breakdown is asked for.
  HistoryMonth month = g_view.source(g_view.monthsBack);
  if (!force && month == g_view.month) return;
  g_view.month = std::move(month);
  // Must come before ShowTexts: the new month may have fewer days come than the old one, and the
  // hovered day is used there as an index.
  if (g_view.hovered >= DaysCome(g_view.month)) g_view.hovered = -1;
  ShowTexts();
  EnableWindow(g_view.controls.earlier, g_view.monthsBack < kKeptMonthsBefore);
  EnableWindow(g_view.controls.later, g_view.monthsBack > 0);
  InvalidateRect(g_view.window, &g_view.chartArea, FALSE);
  if (g_view.sourcesShown && g_view.breakdown) {
    ShowSources(SourceLines(g_view.breakdown(g_view.month.first)), MonthSum(g_view.month).paid);
    EnableWindow(g_view.controls.makeFree, SelectedNetwork() != nullptr);
  }
}

// The month itself does not change here, so the refresh has to be forced for the list to be filled
// or the chart drawn. The hovered day goes, as the list has none.
void ToggleView() {
  if (!g_view.controls.view) return;
  g_view.sourcesShown = !g_view.sourcesShown;
  g_view.hovered = -1;
  ShowViewControls();
  Refresh(true);
}

void ShowMonth(int monthsBack) {
  // Callers simply add or subtract one and leave the limits to this line: at month 0, "later" asks
  // for -1, which becomes 0, equals the present month and changes nothing.
  monthsBack = std::clamp(monthsBack, 0, kKeptMonthsBefore);
  if (monthsBack == g_view.monthsBack) return;
  g_view.monthsBack = monthsBack;
  g_view.hovered = -1;
  Refresh(true);
}

void SetHovered(int day) {
  if (day == g_view.hovered) return;
  g_view.hovered = day;
  ShowTexts();
  InvalidateRect(g_view.window, &g_view.chartArea, FALSE);
}

// The monitor's area without the taskbar. With no monitor, or one that gives no information, the
// primary monitor's work area serves instead.
ScreenRect WorkAreaOf(HMONITOR monitor) {
  MONITORINFO info{};
  info.cbSize = sizeof info;
  if (!monitor || !GetMonitorInfoW(monitor, &info)) {
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    return {work.left, work.top, work.right, work.bottom};
  }
  return {info.rcWork.left, info.rcWork.top, info.rcWork.right, info.rcWork.bottom};
}

std::optional<WindowPlace> LoadPlace() {
  UniqueRegKey key;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, kSettingsKey, 0, KEY_QUERY_VALUE, key.Out()) != ERROR_SUCCESS)
    return std::nullopt;
  // A stored value longer than this makes the query fail and counts as no saved place. On success
  // size holds the bytes really read, and only those go to DecodePlace, along with the type.
  unsigned char buffer[32];
  DWORD type = 0, size = sizeof buffer;
  if (RegQueryValueExA(key.Get(), kHistoryPlaceValue, nullptr, &type, buffer, &size) != ERROR_SUCCESS)
    return std::nullopt;
  return DecodePlace(type, std::vector<unsigned char>(buffer, buffer + size));
}

// The place is a convenience: a registry that takes no value costs the user
// only the window's place, so it is not worth a message.
void StorePlace(const WindowPlace& place) {
  // No place was ever recorded, as when creating the window fails and WM_DESTROY still arrives;
  // the stored place is then left alone.
  if (place.width <= 0) return;
  UniqueRegKey key;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, kSettingsKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, key.Out(), nullptr) !=
      ERROR_SUCCESS)
    return;
  const std::vector<unsigned char> data = EncodePlace(place);
  RegSetValueExA(key.Get(), kHistoryPlaceValue, 0, REG_BINARY, data.data(), static_cast<DWORD>(data.size()));
}

void SaveSources() {
  const std::wstring suggested = L"lumvex-sources-" + WideFromCp1251(DayName(g_view.month.first)) + L".csv";
  const std::wstring path =
      AskSavePath(g_view.window, suggested, {texts::kCsvFilter, L"csv", texts::kSaveSourcesTitle});
  if (path.empty()) return;
  // Fetched again after the dialog, which may have stood open while bytes were counted. The lines
  // and the total they are shares of both come from this fresh look.
  const HistoryMonth month = g_view.source(g_view.monthsBack);
  const std::string csv = SourcesCsv(SourceLines(g_view.breakdown(month.first)), MonthSum(month).paid);
  if (WriteWholeFile(path, csv)) return;
  const std::wstring text = WideFromCp1251(texts::kHistorySaveError) + path;
  OwnedMessageBox(g_view.window, text.c_str(), MB_OK | MB_ICONERROR);
}

// The selected network, listed as free in usr.xml once the user agrees; the
// main window is then told to read the range files again.
void MakeSelectedNetworkFree() {
  const SourceLine* line = SelectedNetwork();
  if (!line) return;
  // Copied before the question opens: its modal loop still delivers the refresh timer, and a
  // refresh may replace the vector that line points into. For the same reason the name is put into
  // the question first, and line is not used after the box.
  const std::uint64_t network = line->network;
  const std::string question = texts::kMakeFreeBefore + line->name + texts::kMakeFreeAfter;  // the name is ASCII
  if (OwnedMessageBox(g_view.window, WideFromCp1251(question).c_str(), MB_YESNO | MB_ICONQUESTION) != IDYES) return;
  const std::optional<std::string> folder = ProgramFolderUtf8();
  if (folder && ListNetworkAsFree(*folder, network, SystemListingFiles()) == ListingResult::kListed) {
    // Sent rather than posted, so the main window has handled the command before this returns.
    if (g_view.owner) SendMessageW(g_view.owner, WM_COMMAND, MAKEWPARAM(kCmdReloadRanges, 0), 0);
    return;
  }
  const std::wstring text = WideFromCp1251(texts::kMakeFreeError) + WideFromUtf8(folder.value_or("") + "usr.xml");
  OwnedMessageBox(g_view.window, text.c_str(), MB_OK | MB_ICONERROR);
}

void SaveMonth() {
  // The button and Ctrl+S save whatever is on show: the sources in the list view, the days
  // otherwise.
  if (g_view.sourcesShown) {
    SaveSources();
    return;
  }
  const std::wstring suggested = L"lumvex-" + WideFromCp1251(DayName(g_view.month.first)) + L".csv";
  const std::wstring path =
      AskSavePath(g_view.window, suggested, {texts::kCsvFilter, L"csv", texts::kSaveHistoryTitle});
  if (path.empty()) return;
  if (WriteWholeFile(path, MonthCsv(g_view.source(g_view.monthsBack)))) return;
  const std::wstring text = WideFromCp1251(texts::kHistorySaveError) + path;
  OwnedMessageBox(g_view.window, text.c_str(), MB_OK | MB_ICONERROR);
}

// Made with no size; Layout gives the place. For a child window the menu argument carries the
// control's id, which comes back in the low word of WM_COMMAND. g_view.window must be set already.
HWND MakeControl(const wchar_t* kind, const char* text, DWORD style, int id) {
  return CreateWindowExW(0, kind, WideFromCp1251(text).c_str(), WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0,
                         g_view.window, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr),
                         nullptr);
}

LRESULT OnCreate(HWND window) {
  g_view.window = window;
  g_view.dpi = WindowDpi(window);
  Controls& c = g_view.controls;
  constexpr DWORD kLine = SS_LEFT | SS_NOPREFIX | SS_ENDELLIPSIS | SS_CENTERIMAGE;
  c.earlier = MakeControl(L"BUTTON", texts::kHistoryEarlier, BS_PUSHBUTTON, kHistoryEarlierId);
  c.later = MakeControl(L"BUTTON", texts::kHistoryLater, BS_PUSHBUTTON, kHistoryLaterId);
  c.save = MakeControl(L"BUTTON", texts::kHistorySave, BS_PUSHBUTTON, kHistorySaveId);
  c.heading = MakeControl(L"STATIC", "", SS_CENTER | SS_NOPREFIX | SS_ENDELLIPSIS | SS_CENTERIMAGE, kHistoryHeadingId);
  c.totals = MakeControl(L"STATIC", "", kLine, kHistoryTotalsId);
  c.budget = MakeControl(L"STATIC", "", kLine, kHistoryBudgetId);
  c.day = MakeControl(L"STATIC", "", kLine, kHistoryDayId);
  // Returning -1 from WM_CREATE makes the system destroy the window and CreateWindowExW return
  // null, so OpenHistoryWindow reports failure.
  for (HWND control : {c.earlier, c.later, c.save, c.heading, c.totals, c.budget, c.day})
    if (!control) return -1;
  if (g_view.breakdown) {
    c.view = MakeControl(L"BUTTON", texts::kHistorySources, BS_PUSHBUTTON, kHistoryViewId);
    c.makeFree = MakeControl(L"BUTTON", texts::kHistoryMakeFree, BS_PUSHBUTTON, kHistoryFreeId);
    c.sources =
        MakeControl(L"LISTBOX", "", WS_BORDER | WS_VSCROLL | LBS_NOTIFY | LBS_USETABSTOPS | LBS_NOINTEGRALHEIGHT,
                    kHistorySourcesId);
    if (!c.view || !c.makeFree || !c.sources) return -1;
    // The amount and the share in columns (dialog units).
    const INT stops[2] = {130, 180};
    SendMessageW(c.sources, LB_SETTABSTOPS, 2, reinterpret_cast<LPARAM>(stops));
    ShowViewControls();
  }
  // The order matters: Layout measures texts with the fonts, and Refresh invalidates the chart
  // area that Layout works out.
  MakeFonts();
  Layout();
  Refresh(true);
  return 0;
}

// The system can ask before WM_CREATE has run, when g_view.dpi is still the default;
// OpenHistoryWindow applies the minimum for the real DPI when it fits a saved place.
LRESULT OnMinMaxInfo(MINMAXINFO* info) {
  info->ptMinTrackSize = {Px(kMinWidth), Px(kMinHeight)};
  return 0;
}

void OnPlaceChanged(HWND window) {
  // A minimised or maximised rectangle is not one to restore to, so the last normal one is kept.
  // The DPI is stored with it because the lengths are in pixels.
  if (IsIconic(window) || IsZoomed(window)) return;
  RECT r{};
  GetWindowRect(window, &r);
  g_view.normal = {r.left, r.top, r.right - r.left, r.bottom - r.top, g_view.dpi};
}

void Draw(HDC dc, const RECT& client) {
  FillRect(dc, &client, GetSysColorBrush(COLOR_WINDOW));
  if (g_view.sourcesShown) return;  // the list covers the chart's place
  const ChartInput input{&g_view.month, g_view.hovered, g_view.dpi, g_view.font.Get(), g_view.bold.Get()};
  // Kept from the painting itself, so the pointer is tested against what is on the screen.
  g_view.geometry = PaintHistoryChart(dc, g_view.chartArea, input);
}

// Drawn into a bitmap first and copied at once: no flicker while the window
// is resized or the figures change.
LRESULT OnPaint(HWND window) {
  PaintScope paint(window);
  RECT client{};
  GetClientRect(window, &client);
  UniqueMemoryDc memory(CreateCompatibleDC(paint.Get()));
  // Compatible with the window's DC, not the memory DC: a new memory DC holds a monochrome bitmap,
  // and one made to match it would lose the colours. If either object cannot be made, the window
  // is drawn directly.
  UniqueBitmap bitmap(memory ? CreateCompatibleBitmap(paint.Get(), client.right, client.bottom) : nullptr);
  if (!bitmap) {
    Draw(paint.Get(), client);
    return 0;
  }
  {
    SelectedObject target(memory.Get(), bitmap.Get());
    Draw(memory.Get(), client);
    BitBlt(paint.Get(), 0, 0, client.right, client.bottom, memory.Get(), 0, 0, SRCCOPY);
  }
  return 0;
}

// Gives the static texts the same background as Draw fills. The brush belongs to the system and
// must not be deleted.
LRESULT OnStaticColours(HDC dc) {
  SetBkColor(dc, GetSysColor(COLOR_WINDOW));
  SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
  return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
}

LRESULT OnMouseMove(LPARAM lParam) {
  if (g_view.sourcesShown) return 0;
  // WM_MOUSELEAVE comes once for each request, so OnMouseLeave clears the flag and the next move
  // asks again. If the request fails the flag stays false and the next move retries.
  if (!g_view.tracking) {
    TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, g_view.window, 0};
    g_view.tracking = TrackMouseEvent(&track) != FALSE;
  }
  const POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  const RECT& plot = g_view.geometry.plot;
  int day = -1;
  // The hit area includes the day numbers under the plot, but the day is worked out from the
  // plot's left edge and width, which the slots share.
  if (PtInRect(&g_view.geometry.hover, p))
    day = DayAt(p.x - plot.left, static_cast<int>(g_view.month.days.size()), plot.right - plot.left);
  if (day >= DaysCome(g_view.month)) day = -1;  // days to come have nothing to show
  SetHovered(day);
  return 0;
}

LRESULT OnMouseLeave() {
  g_view.tracking = false;
  SetHovered(-1);
  return 0;
}

LRESULT OnKeyDown(WPARAM key) {
  switch (key) {
    case VK_LEFT:
    case VK_PRIOR: ShowMonth(g_view.monthsBack + 1); break;
    case VK_RIGHT:
    case VK_NEXT: ShowMonth(g_view.monthsBack - 1); break;
    case VK_HOME: ShowMonth(0); break;
    // Posted, so this handler has finished before the window is destroyed by the default handling
    // of WM_CLOSE.
    case VK_ESCAPE: PostMessageW(g_view.window, WM_CLOSE, 0, 0); break;
    case 'S':
      if (GetKeyState(VK_CONTROL) < 0) SaveMonth();
      break;
    default: break;
  }
  return 0;
}

// A clicked button takes the focus; it goes back to the window, whose keys page the months.
LRESULT OnCommand(int id, int code) {
  // Returns before the focus is moved below, so the list keeps it and the arrow keys go on moving
  // its selection.
  if (id == kHistorySourcesId) {
    if (code == LBN_SELCHANGE) EnableWindow(g_view.controls.makeFree, SelectedNetwork() != nullptr);
    return 0;
  }
  if (id == kHistoryEarlierId) ShowMonth(g_view.monthsBack + 1);
  else if (id == kHistoryLaterId) ShowMonth(g_view.monthsBack - 1);
  else if (id == kHistorySaveId) SaveMonth();
  else if (id == kHistoryViewId) ToggleView();
  else if (id == kHistoryFreeId) MakeSelectedNetworkFree();
  else return 0;
  // Saving and freeing a network run dialogs or send commands, during which the window can be
  // destroyed; g_view.window is null then.
  if (g_view.window) SetFocus(g_view.window);
  return 0;
}

LRESULT OnTimer(WPARAM id) {
  if (id != kRefreshTimerId) return 0;
  // A window timer repeats until killed; this makes it fire once. Clearing the flag lets the next
  // change set it again.
  KillTimer(g_view.window, kRefreshTimerId);
  g_view.refreshPending = false;
  Refresh(false);
  return 0;
}

// Moved to a monitor of another DPI: fonts and lengths for it, at the size
// the system suggests.
LRESULT OnDpiChanged(WPARAM wParam, LPARAM lParam) {
  // Set before SetWindowPos, whose messages come back here while it runs: OnPlaceChanged records
  // this DPI with the new rectangle, and WM_SIZE lays out with the new fonts.
  g_view.dpi = LOWORD(wParam);
  MakeFonts();
  const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
  SetWindowPos(g_view.window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
               suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
  // Needed even after SetWindowPos: if the suggested size equals the present one no WM_SIZE comes,
  // yet the fonts have changed.
  Layout();
  return 0;
}

LRESULT OnDestroy(HWND window) {
  KillTimer(window, kRefreshTimerId);
  StorePlace(g_view.normal);
  return 0;
}

// Cases that break also get the default handling, which WM_NCCREATE needs: its default result lets
// the creation go on. Cases that return keep the message from it.
LRESULT CALLBACK HistoryWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_NCCREATE: ScaleFrameWithDpi(window); break;
    case WM_CREATE: return OnCreate(window);
    case WM_SIZE: Layout(); return 0;
    case WM_GETMINMAXINFO: return OnMinMaxInfo(reinterpret_cast<MINMAXINFO*>(lParam));
    case WM_WINDOWPOSCHANGED: OnPlaceChanged(window); break;  // and on to WM_SIZE and WM_MOVE
    case WM_ERASEBKGND: return 1;                             // the paint covers everything
    case WM_PAINT: return OnPaint(window);
    case WM_CTLCOLORSTATIC: return OnStaticColours(reinterpret_cast<HDC>(wParam));
    case WM_MOUSEMOVE: return OnMouseMove(lParam);
    case WM_MOUSELEAVE: return OnMouseLeave();
    case WM_KEYDOWN: return OnKeyDown(wParam);
    case WM_COMMAND: return OnCommand(LOWORD(wParam), HIWORD(wParam));
    case WM_TIMER: return OnTimer(wParam);
    case kWmDpiChanged: return OnDpiChanged(wParam, lParam);
    case WM_DESTROY: return OnDestroy(window);
    case WM_NCDESTROY:
      // The last message the window gets. The place was stored at WM_DESTROY while the state was
      // whole, and by now the controls are gone, so their fonts can go too.
      g_view = HistoryView{};
      g_rowLine.clear();
      break;
    default: break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

// Registers the class once per run. A failure is not remembered, so the next opening tries again,
// and a class that already exists counts as success.
bool RegisterHistoryClass() {
  static bool registered = false;
  if (registered) return true;
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.style = CS_HREDRAW | CS_VREDRAW;
  windowClass.lpfnWndProc = HistoryWndProc;
  windowClass.hInstance = instance;
  // Shared icons: the system keeps them, nothing to free.
  windowClass.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(IDI_FILTER_ACTIVE));
  windowClass.hIconSm =
      static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(IDI_FILTER_ACTIVE), IMAGE_ICON,
                                    GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), LR_SHARED));
  windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  windowClass.lpszClassName = kHistoryWindowClass;
  registered = RegisterClassExW(&windowClass) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
  return registered;
}

}  // namespace

// With a window already open it only brings that one forward; the owner and the sources passed in
// are then ignored. False means no window could be made or source was null.
bool OpenHistoryWindow(HWND owner, HistoryMonthSource source, HistoryBreakdownSource breakdown) {
  if (g_view.window) {
    if (IsIconic(g_view.window)) ShowWindow(g_view.window, SW_RESTORE);
    SetForegroundWindow(g_view.window);
    return true;
  }
  if (!source || !RegisterHistoryClass()) return false;
  // Filled in before CreateWindowExW, because WM_CREATE runs inside that call and already reads
  // the month and tests for a breakdown source.
  g_view.source = source;
  g_view.breakdown = breakdown;
  g_view.owner = owner;
  // Made hidden where it was (or on the primary monitor), then placed for the
  // DPI it has there.
  const std::optional<WindowPlace> saved = LoadPlace();
  const unsigned systemDpi = SystemDpi();
  const WindowPlace first =
      saved ? *saved
            : CentredPlace(WorkAreaOf(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY)),
                           ScaleForDpi(kDefaultWidth, systemDpi), ScaleForDpi(kDefaultHeight, systemDpi), systemDpi);
  HWND window = nullptr;
  {
    // A window keeps the DPI awareness its thread had when it was made, so the scope need only
    // cover the creation.
    PerMonitorDpiScope perMonitor;
    // WS_EX_APPWINDOW gives the window a taskbar button, which an owned window would not have.
    // WS_CLIPCHILDREN keeps the copied bitmap from painting over the controls.
    window = CreateWindowExW(WS_EX_APPWINDOW, kHistoryWindowClass, WideFromCp1251(texts::kHistoryTitle).c_str(),
                             WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, first.left, first.top, first.width, first.height,
                             owner, nullptr, GetModuleHandleW(nullptr), nullptr);
  }
  if (!window) {
    // Creation can fail before the window procedure gets to empty the state, so the callbacks and
    // the owner set above are cleared here as well.
    g_view = HistoryView{};
    return false;
  }
  const unsigned dpi = WindowDpi(window);
  const ScreenRect work = WorkAreaOf(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST));
  // Now that the window stands on a monitor, its real DPI is known and the lengths are worked out
  // again: at 144 DPI the default 600 by 420 becomes 900 by 630.
  const WindowPlace place =
      saved ? FitPlace(*saved, dpi, work, ScaleForDpi(kMinWidth, dpi), ScaleForDpi(kMinHeight, dpi))
            : CentredPlace(work, ScaleForDpi(kDefaultWidth, dpi), ScaleForDpi(kDefaultHeight, dpi), dpi);
  SetWindowPos(window, nullptr, place.left, place.top, place.width, place.height, SWP_NOZORDER | SWP_NOACTIVATE);
  ShowWindow(window, SW_SHOW);
  SetForegroundWindow(window);
  return true;
}

// Cheap enough to call at every change: calls at 0, 300 and 900 ms lead to one refresh at about
// 1000 ms. If the timer cannot be set, the flag stays false and the next call tries again.
void HistoryFiguresMayHaveChanged() {
  if (!g_view.window || g_view.refreshPending) return;
  g_view.refreshPending = SetTimer(g_view.window, kRefreshTimerId, kRefreshDelayMs, nullptr) != 0;
}

// Stores the place while the window is still open; closing it stores the place by itself through
// OnDestroy.
void SaveHistoryPlace() {
  if (g_view.window) StorePlace(g_view.normal);
}

HWND HistoryWindow() { return g_view.window; }
