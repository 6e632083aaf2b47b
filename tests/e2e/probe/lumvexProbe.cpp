// lumvex-probe: drives and inspects a running lumvex.exe from another process
// in the same Wine desktop. Every command prints one result per line (UTF-8)
// and exits 0 on success, 1 when what it looked for is not there, 2 on a
// wrong command line.
#include "platform/mainWindowIds.h"
#include "platform/win32.h"
#include "platform/winHandles.h"
#include "tests/support/readOnlyKey.h"

#include <shellapi.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

namespace {

// Shown by Usage() alone. wmain matches the command names and argument counts separately, so a new
// or changed command has to be entered in both places.
constexpr wchar_t kUsage[] =
    L"usage: lumvex-probe [--desktop NAME] COMMAND ...\n"
    L"  find CLASS TITLE                 report the window (CLASS or TITLE '-' for any)\n"
    L"  wait CLASS TITLE SECONDS         wait until it exists, then report it\n"
    L"  shown CLASS TITLE SECONDS        wait until it exists and is visible\n"
    L"  gone CLASS TITLE SECONDS         wait until it no longer exists\n"
    L"  count CLASS TITLE                how many top-level windows match (hidden ones too)\n"
    L"  foreground                       the foreground window: class=C title=T\n"
    L"  workarea                         the work area of the primary monitor: X Y W H\n"
    L"  move CLASS TITLE X Y [W H]       move (and size) that window\n"
    L"  taskbar X Y W H SECONDS          a stand-in taskbar there (Wine's desktop takes its work area\n"
    L"                                   from the visible Shell_TrayWnd; only the top and bottom count)\n"
    L"  post CLASS TITLE MSG [W [L [N]]] PostMessage N times (names: WM_CLOSE WM_TIMER WM_ENDSESSION\n"
    L"                                   WM_TRAYNOTIFY WM_STATECHANGED WM_MOUSEMOVE WM_LBUTTONUP\n"
    L"                                   WM_RBUTTONUP, reg:NAME for a registered message, or numbers)\n"
    L"  send CLASS TITLE MSG [W [L [N]]] SendMessage N times, 10 s timeout each; prints result=R\n"
    L"  decoy CLASS TITLE SECONDS        keep a hidden window of that class and title alive\n"
    L"  hold MUTEX SECONDS               own that named mutex (the simulated service's lock) that long,\n"
    L"                                   printing held once it is owned\n"
    L"  box [CAPTION]                    text of the visible #32770 box (default caption Lumvex)\n"
    L"  box-wait SECONDS [CAPTION]       wait for the box, then print its text\n"
    L"  box-rect [CAPTION]               the box's icon and text: X Y W H\n"
    L"  press BUTTON [CAPTION]           BM_CLICK on IDOK, IDYES, IDNO or a numeric id\n"
    L"  set-text ID TEXT [CAPTION]       WM_SETTEXT on item ID of the visible #32770 with CAPTION\n"
    L"  click CLASS TITLE ID             BM_CLICK on the button ID of that window\n"
    L"  children CLASS TITLE             its child windows: ID CLASS X Y W H TEXT\n"
    L"  balloon SECONDS                  wait for a shown balloon (a visible tooltip with text): X Y W H TEXT\n"
    L"  menus                            visible popup menus: menu X Y W H\n"
    L"  rect CLASS TITLE                 window rectangle: X Y W H\n"
    L"  style CLASS TITLE                window style and extended style\n"
    L"  items CLASS TITLE ID...          the text of each dialog item: ID=TEXT\n"
    L"  visible CLASS TITLE ID...        whether each dialog item is visible: ID=1 or ID=0\n"
    L"  refmenu LAYOUT                   open a menu like LAYOUT at the cursor (A|*Checked|-|Sub>X;Y)\n"
    L"  tray-forget CLASS TITLE ID       remove that window's tray icon, as a restarted Explorer forgets it\n"
    L"  trayicon EXE [ID...]             which of EXE's icons (default 1 2 3) the tray shows\n"
    L"  reg-readonly SUBKEY on|off       let everyone only read HKCU\\SUBKEY, or lift that\n"
    L"Text beyond ASCII may be given as u8:HEX (its UTF-8 bytes).\n";

// Goes to stderr, so stdout carries only results. The value is the exit code for a wrong command
// line, and callers return it straight on.
int Usage() {
  fwprintf(stderr, L"%ls", kUsage);
  return 2;
}

// Wine passes the bytes of a console program's output through to Unix: write
// UTF-8 ourselves so the scripts compare against plain UTF-8 text.
void Out(const std::wstring& line) {
  std::wstring text = line + L"\n";
  // The first call only measures. The length is passed explicitly, so no terminating zero is
  // counted, and none ends up in the output.
  int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), bytes.data(), n, nullptr, nullptr);
  fwrite(bytes.data(), 1, bytes.size(), stdout);
  // Stdout into a pipe is buffered. Without the flush a script would not see "ready" or "held"
  // while the command that printed it is still running.
  fflush(stdout);
}

// Holds at most 511 characters and cuts the rest. Window texts can be longer, so Describe,
// ListChild and CmdBalloon append TextOf() to the result instead of passing it through a format.
std::wstring Format(const wchar_t* fmt, ...) {
  wchar_t buf[512];
  va_list ap;
  va_start(ap, fmt);
  _vsnwprintf(buf, 511, fmt, ap);
  va_end(ap);
  // _vsnwprintf writes no terminator when the text fills the buffer, so the last element is set
  // here.
  buf[511] = 0;
  return buf;
}

// Exactly "-" becomes null, which FindWindowW and CountMatch take as "any". An empty string stays
// an empty string and so asks for an empty title.
const wchar_t* AnyOr(const wchar_t* s) { return (s[0] == L'-' && s[1] == 0) ? nullptr : s; }

struct Named {
  const wchar_t* name;
  UINT value;
};

// Messages and button ids share one table, because ParseValue serves both the MSG arguments and
// the dialog item ids. Names are matched without regard to case.
constexpr Named kNames[] = {
    {L"WM_CLOSE", WM_CLOSE},
    {L"WM_TIMER", WM_TIMER},
    {L"WM_COMMAND", WM_COMMAND},
    {L"WM_ENDSESSION", WM_ENDSESSION},
    {L"WM_TRAYNOTIFY", WM_TRAYNOTIFY},
    {L"WM_STATECHANGED", WM_STATECHANGED},
    {L"WM_MOUSEMOVE", WM_MOUSEMOVE},
    {L"WM_LBUTTONUP", WM_LBUTTONUP},
    {L"WM_RBUTTONUP", WM_RBUTTONUP},
    {L"WM_LBUTTONDOWN", WM_LBUTTONDOWN},
    {L"IDOK", IDOK},
    {L"IDCANCEL", IDCANCEL},
    {L"IDYES", IDYES},
    {L"IDNO", IDNO},
};

// Tries a registered message first, then the names, then a number. Base 0 lets the prefix choose:
// 0x111 gives 273, 010 gives 8 and 10 gives 10.
bool ParseValue(const wchar_t* s, UINT* out) {
  if (wcsncmp(s, L"reg:", 4) == 0) {  // a registered message, e.g. reg:TaskbarCreated
    *out = RegisterWindowMessageW(s + 4);
    // Registering a name that is already registered gives the same number in each process of the
    // session, so the probe and the program agree on it. Zero means failure.
    return *out != 0;
  }
  for (const Named& n : kNames) {
    if (_wcsicmp(s, n.name) == 0) {
      *out = n.value;
      return true;
    }
  }
  wchar_t* end = nullptr;
  unsigned long v = wcstoul(s, &end, 0);
  // An empty argument leaves end at its start, and "12x" leaves it at the x; both are refused
  // rather than read as 0 or 12.
  if (end == s || *end != 0) return false;
  *out = static_cast<UINT>(v);
  return true;
}

// The buffer starts zeroed, so a window that has gone in the meantime gives an empty class, which
// matches nothing the callers look for.
std::wstring ClassOf(HWND w) {
  wchar_t buf[256] = {};
  GetClassNameW(w, buf, 255);
  return buf;
}

// Gives up to 1022 characters, since the 1023 passed include the terminator. A window that is gone
// or hung, or does not answer within 5 s, reads as having no text, so a caller cannot tell these
// cases from an empty title.
std::wstring TextOf(HWND w) {
  wchar_t buf[1024] = {};
  // Another process's window: WM_GETTEXT is marshalled for us.
  SendMessageTimeoutW(w, WM_GETTEXT, 1023, reinterpret_cast<LPARAM>(buf), SMTO_ABORTIFHUNG, 5000, nullptr);
  return buf;
}

// The title comes last because it may hold spaces: whatever follows "title=" is the title. Handles
// have 32 significant bits, so the cast to unsigned long loses nothing.
std::wstring Describe(HWND w) {
  DWORD pid = 0;
  GetWindowThreadProcessId(w, &pid);
  return Format(L"hwnd=0x%lx visible=%d pid=%lu", static_cast<unsigned long>(reinterpret_cast<UINT_PTR>(w)),
                IsWindowVisible(w) ? 1 : 0, static_cast<unsigned long>(pid)) +
         L" title=" + TextOf(w);
}

// Polls until found() gives a window or the time is up (0 s: one look).
template <class F>
HWND WaitFor(double seconds, F found) {
  DWORD deadline = GetTickCount() + static_cast<DWORD>(seconds * 1000);
  for (;;) {
    // Looking comes before the time check, so a window that appears during the last sleep is still
    // found.
    if (HWND w = found()) return w;
    // The signed difference keeps working when the tick count wraps to 0 after about 49.7 days.
    // With the deadline at 0x64 and the count at 0xFFFFFF9C it is -200, so the wait goes on; a
    // plain comparison would end it at once.
    if (static_cast<LONG>(GetTickCount() - deadline) >= 0) return nullptr;
    Sleep(100);
  }
}

// Passed through EnumWindows as its LPARAM: the caption goes in and the window comes out.
struct BoxSearch {
  const wchar_t* caption;
  HWND found;
};

// Visibility and class are tested first, so TextOf, which sends a message to another process and
// may take 5 s on a hung one, is used on visible dialogs only. #32770 is the system's dialog
// class. Returning FALSE ends the enumeration at the first match.
BOOL CALLBACK MatchBox(HWND w, LPARAM p) {
  auto* s = reinterpret_cast<BoxSearch*>(p);
  if (IsWindowVisible(w) && ClassOf(w) == L"#32770" && TextOf(w) == s->caption) {
    s->found = w;
    return FALSE;
  }
  return TRUE;
}

// EnumWindows also returns FALSE when the callback stops it, so its result says nothing here. The
// answer is s.found, null when no box matched.
HWND FindMessageBox(const wchar_t* caption) {
  BoxSearch s{caption, nullptr};
  EnumWindows(MatchBox, reinterpret_cast<LPARAM>(&s));
  return s.found;
}

// Passing the previous child to FindWindowExW continues the search behind it. The texts of several
// Static children are joined with nothing between them.
std::wstring BoxText(HWND box) {
  std::wstring text;
  for (HWND c = FindWindowExW(box, nullptr, L"Static", nullptr); c; c = FindWindowExW(box, c, L"Static", nullptr)) {
    std::wstring t = TextOf(c);
    if (!t.empty()) text += t;
  }
  return text;
}

// Serves find (0 s, one look), wait and shown. FindWindowW gives one window, and that one is
// tested for visibility; while it is hidden, the wait goes on as if there were none.
int CmdFind(const wchar_t* cls, const wchar_t* title, double seconds, bool visible = false) {
  HWND w = WaitFor(seconds, [&] {
    HWND found = FindWindowW(AnyOr(cls), AnyOr(title));
    return (visible && found && !IsWindowVisible(found)) ? nullptr : found;
  });
  if (!w) {
    Out(L"none");
    return 1;
  }
  Out(Describe(w));
  return 0;
}

int CmdGone(const wchar_t* cls, const wchar_t* title, double seconds) {
  // The window is looked for before the time is checked, so 0 s means one look, and a window that
  // goes during the last sleep counts as gone.
  DWORD deadline = GetTickCount() + static_cast<DWORD>(seconds * 1000);
  while (FindWindowW(AnyOr(cls), AnyOr(title))) {
    if (static_cast<LONG>(GetTickCount() - deadline) >= 0) {
      Out(L"still there");
      return 1;
    }
    Sleep(100);
  }
  Out(L"gone");
  return 0;
}

// A null class or title matches any.
struct CountSearch {
  const wchar_t* cls;
  const wchar_t* title;
  int count;
};

// Case must match exactly here, whereas FindWindowW ignores it. The class is compared first, which
// spares windows of other classes the message that TextOf sends. Returning TRUE keeps the
// enumeration going to the end.
BOOL CALLBACK CountMatch(HWND w, LPARAM p) {
  auto* s = reinterpret_cast<CountSearch*>(p);
  if ((!s->cls || ClassOf(w) == s->cls) && (!s->title || TextOf(w) == s->title)) ++s->count;
  return TRUE;
}

// The number is the answer, so a count of 0 still exits with 0.
int CmdCount(const wchar_t* cls, const wchar_t* title) {
  CountSearch s{AnyOr(cls), AnyOr(title), 0};
  EnumWindows(CountMatch, reinterpret_cast<LPARAM>(&s));
  Out(Format(L"%d", s.count));
  return 0;
}

int CmdForeground() {
  // Null is a normal answer while activation passes from one window to another.
  HWND w = GetForegroundWindow();
  if (!w) {
    Out(L"none");
    return 1;
  }
  Out(L"class=" + ClassOf(w) + L" title=" + TextOf(w));
  return 0;
}

// The work area of the primary monitor, as every program sees it.
int CmdWorkArea() {
  MONITORINFO info{};
  info.cbSize = sizeof info;
  // The primary monitor holds the point 0,0. The call fails unless cbSize is set beforehand.
  GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &info);
  const RECT& r = info.rcWork;
  // Right and bottom lie just outside the area, so the differences are its size: 0, 0, 1024, 740
  // prints "0 0 1024 740".
  Out(Format(L"%ld %ld %ld %ld", r.left, r.top, r.right - r.left, r.bottom - r.top));
  return 0;
}

// argc must be 2 (position) or 4 (position and size), as wmain passes it; v has room for no more.
// The numbers are decimal and may be negative. They are parsed before the window is looked up, so
// a bad number exits with 2 even if the window is missing.
int CmdMove(const wchar_t* cls, const wchar_t* title, int argc, wchar_t** argv) {
  long v[4] = {};
  for (int i = 0; i < argc; ++i) {
    wchar_t* end = nullptr;
    v[i] = wcstol(argv[i], &end, 10);
    if (end == argv[i] || *end) return Usage();
  }
  HWND w = FindWindowW(AnyOr(cls), AnyOr(title));
  if (!w) {
    Out(L"none");
    return 1;
  }
  // With a position only, v[2] and v[3] are still 0, and SWP_NOSIZE makes the call ignore them.
  // The other two flags leave the stacking order and the active window as they were.
  UINT flags = SWP_NOZORDER | SWP_NOACTIVATE | (argc == 2 ? SWP_NOSIZE : 0);
  if (!SetWindowPos(w, nullptr, v[0], v[1], v[2], v[3], flags)) {
    Out(Format(L"move failed %lu", GetLastError()));
    return 1;
  }
  Out(L"moved");
  return 0;
}

// Window classes belong to a process, so the name can be registered here even if another process
// has its own Shell_TrayWnd. The bar lasts as long as this command: it goes when the process ends.
int CmdTaskbar(long x, long y, long w, long h, double seconds) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = GetModuleHandleW(nullptr);
  // The system accepts a colour index plus one in place of a brush handle.
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = L"Shell_TrayWnd";
  if (!RegisterClassExW(&wc)) {
    Out(Format(L"register failed %lu", GetLastError()));
    return 1;
  }
  HWND bar = CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, wc.lpszClassName, L"", WS_POPUP | WS_VISIBLE, x, y, w, h,
                             nullptr, nullptr, wc.hInstance, nullptr);
  if (!bar) {
    Out(Format(L"create failed %lu", GetLastError()));
    return 1;
  }
  // The timer starts before "ready" is printed, so the time a script waits for that line counts
  // towards the bar's life.
  SetTimer(bar, 1, static_cast<UINT>(seconds * 1000), nullptr);
  Out(L"ready");
  MSG m;
  while (GetMessageW(&m, nullptr, 0, 0) > 0) {
    // DefWindowProcW does nothing with a timer message, so the loop itself has to catch it, before
    // dispatching. Other messages must still be dispatched, or the bar would neither paint nor
    // answer.
    if (m.message == WM_TIMER) break;
    DispatchMessageW(&m);
  }
  return 0;
}

// Arguments are the class, title, message, W, L and count; W and L default to 0 and the count to
// 1. W and L are parsed as 32-bit values and widened without a sign, so 0xFFFFFFFF does not become
// -1 in a 64-bit build.
int CmdMessage(bool send, int argc, wchar_t** argv) {
  if (argc < 3 || argc > 6) return Usage();
  UINT msg = 0, wp = 0, lp = 0, count = 1;
  if (!ParseValue(argv[2], &msg) || (argc > 3 && !ParseValue(argv[3], &wp)) ||
      (argc > 4 && !ParseValue(argv[4], &lp)) || (argc > 5 && !ParseValue(argv[5], &count)))
    return Usage();
  // Looked up once: the N messages go to this one window, and if it is destroyed part way the next
  // post or send fails and ends the command.
  HWND w = FindWindowW(AnyOr(argv[0]), AnyOr(argv[1]));
  if (!w) {
    Out(L"none");
    return 1;
  }
  for (UINT i = 0; i < count; ++i) {
    if (!send) {
      if (!PostMessageW(w, msg, wp, static_cast<LPARAM>(lp))) {
        Out(Format(L"post failed %lu", GetLastError()));
        return 1;
      }
      continue;
    }
    DWORD_PTR result = 0;
    // The 10 s apply to each message. A failure ends the run, but the messages before it have been
    // handled already.
    if (!SendMessageTimeoutW(w, msg, wp, static_cast<LPARAM>(lp), SMTO_NORMAL, 10000, &result)) {
      Out(Format(L"send failed %lu", GetLastError()));
      return 1;
    }
    // Only the last result is printed, cut to 32 bits. With a count of 0 a send prints nothing.
    if (i + 1 == count) Out(Format(L"result=%lu", static_cast<unsigned long>(result)));
  }
  if (!send) Out(L"posted");
  return 0;
}

// Both the end of the time and the window being destroyed from outside, for instance by a posted
// WM_CLOSE, end CmdDecoy's loop. Without the WM_DESTROY case the loop would go on waiting with no
// window left. Timer messages with another id go to the default procedure.
LRESULT CALLBACK DecoyProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_DESTROY || (msg == WM_TIMER && wp == 1)) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(w, msg, wp, lp);
}

// Class and title are used literally, so "-" has no special meaning here.
int CmdDecoy(const wchar_t* cls, const wchar_t* title, double seconds) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = DecoyProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = cls;
  if (!RegisterClassExW(&wc)) {
    Out(Format(L"register failed %lu", GetLastError()));
    return 1;
  }
  // Style 0 leaves out WS_VISIBLE. The window stays hidden, yet FindWindowW and EnumWindows still
  // find it, because it is a top-level window.
  HWND w = CreateWindowExW(0, cls, title, 0, 0, 0, 10, 10, nullptr, nullptr, wc.hInstance, nullptr);
  if (!w) {
    Out(Format(L"create failed %lu", GetLastError()));
    return 1;
  }
  SetTimer(w, 1, static_cast<UINT>(seconds * 1000), nullptr);
  Out(L"ready " + Describe(w));
  MSG m;
  while (GetMessageW(&m, nullptr, 0, 0) > 0) DispatchMessageW(&m);
  return 0;
}

// Whoever waits for the mutex meanwhile (a program in the middle of a call to
// the simulated service) stalls there until it is released.
int CmdHold(const wchar_t* name, double seconds) {
  // Opens the mutex but does not create it, so a wrong name fails at once instead of holding a
  // lock that nobody else uses.
  UniqueKernelHandle mutex(OpenMutexW(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, name));
  if (!mutex) {
    Out(Format(L"open failed %lu", GetLastError()));
    return 1;
  }
  DWORD w = WaitForSingleObject(mutex.Get(), 10000);
  // WAIT_ABANDONED also gives ownership: the previous owner ended without releasing. A timeout
  // after the 10 s prints "wait failed 258".
  if (w != WAIT_OBJECT_0 && w != WAIT_ABANDONED) {
    Out(Format(L"wait failed %lu", w));
    return 1;
  }
  Out(L"held");
  // The lock is owned by this thread, so it must be this thread that sleeps and then releases it.
  // If the probe is killed meanwhile, the system marks the mutex abandoned and the next waiter
  // gets it.
  Sleep(static_cast<DWORD>(seconds * 1000));
  ReleaseMutex(mutex.Get());
  return 0;
}

// The box command passes 0 s and so takes a single look; box-wait passes its own time.
int CmdBox(double seconds, const wchar_t* caption) {
  HWND box = WaitFor(seconds, [&] { return FindMessageBox(caption); });
  if (!box) {
    Out(L"none");
    return 1;
  }
  Out(BoxText(box));
  return 0;
}

int CmdPress(const wchar_t* button, const wchar_t* caption) {
  UINT id = 0;
  if (!ParseValue(button, &id)) return Usage();
  // Allows the box 5 s to appear, so a script can press right after the action that opens it. The
  // button id is parsed beforehand, so a wrong one is reported without waiting.
  HWND box = WaitFor(5, [&] { return FindMessageBox(caption); });
  if (!box) {
    Out(L"none");
    return 1;
  }
  HWND b = GetDlgItem(box, static_cast<int>(id));
  if (!b) {
    Out(L"no such button");
    return 1;
  }
  // Posted, so the probe does not wait for the box's owner to finish its work.
  PostMessageW(b, BM_CLICK, 0, 0);
  // Says that the click was queued, not that it was handled: the box may still be open when the
  // probe exits.
  Out(L"pressed");
  return 0;
}

int CmdSetText(const wchar_t* item, const wchar_t* text, const wchar_t* caption) {
  UINT id = 0;
  if (!ParseValue(item, &id)) return Usage();
  HWND box = WaitFor(5, [&] { return FindMessageBox(caption); });
  HWND control = box ? GetDlgItem(box, static_cast<int>(id)) : nullptr;
  if (!control) {
    Out(L"none");
    return 1;
  }
  // Sent rather than posted, because the text is passed by pointer: for a sent WM_SETTEXT the
  // system carries the string over into the other process.
  SendMessageTimeoutW(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 5000, nullptr);
  Out(L"set");
  return 0;
}

// Unlike CmdPress it does not wait: the window must be there already. A missing window and a
// missing button both print "none". The click is posted, so the command returns before the window
// has dealt with it.
int CmdClick(const wchar_t* cls, const wchar_t* title, const wchar_t* item) {
  UINT id = 0;
  if (!ParseValue(item, &id)) return Usage();
  HWND w = FindWindowW(AnyOr(cls), AnyOr(title));
  HWND button = w ? GetDlgItem(w, static_cast<int>(id)) : nullptr;
  if (!button) {
    Out(L"none");
    return 1;
  }
  PostMessageW(button, BM_CLICK, 0, 0);
  Out(L"clicked");
  return 0;
}

// Positions are screen coordinates, not relative to the parent. The text stands last, as it may
// hold spaces, and outside Format, which would cut it.
BOOL CALLBACK ListChild(HWND child, LPARAM) {
  RECT r;
  GetWindowRect(child, &r);
  Out(Format(L"%d %ls %ld %ld %ld %ld ", GetDlgCtrlID(child), ClassOf(child).c_str(), r.left, r.top, r.right - r.left,
             r.bottom - r.top) +
      TextOf(child));
  return TRUE;
}

int CmdChildren(const wchar_t* cls, const wchar_t* title) {
  HWND w = FindWindowW(AnyOr(cls), AnyOr(title));
  if (!w) {
    Out(L"none");
    return 1;
  }
  // Goes through the children's own children as well, not just the direct ones.
  EnumChildWindows(w, ListChild, 0);
  return 0;
}

// The notification area shows a balloon as a tooltip window of its own.
BOOL CALLBACK MatchBalloon(HWND w, LPARAM p) {
  // The text test comes last, so only visible tooltips are sent a message. Tooltip windows without
  // text are passed over.
  if (IsWindowVisible(w) && ClassOf(w) == L"tooltips_class32" && !TextOf(w).empty()) {
    *reinterpret_cast<HWND*>(p) = w;
    return FALSE;
  }
  return TRUE;
}

int CmdBalloon(double seconds) {
  // Each poll starts from a null handle and a fresh enumeration, so a balloon that has gone is not
  // reported from an earlier look.
  HWND balloon = WaitFor(seconds, [] {
    HWND found = nullptr;
    EnumWindows(MatchBalloon, reinterpret_cast<LPARAM>(&found));
    return found;
  });
  if (!balloon) {
    Out(L"none");
    return 1;
  }
  RECT r;
  GetWindowRect(balloon, &r);
  Out(Format(L"%ld %ld %ld %ld ", r.left, r.top, r.right - r.left, r.bottom - r.top) + TextOf(balloon));
  return 0;
}

// #32768 is the system's class for popup menus. An open submenu is a window of its own and gets
// its own line. The count in p lets CmdMenus tell whether anything was printed.
BOOL CALLBACK ListMenu(HWND w, LPARAM p) {
  if (IsWindowVisible(w) && ClassOf(w) == L"#32768") {
    RECT r;
    GetWindowRect(w, &r);
    Out(Format(L"menu %ld %ld %ld %ld", r.left, r.top, r.right - r.left, r.bottom - r.top));
    ++*reinterpret_cast<int*>(p);
  }
  return TRUE;
}

int CmdMenus() {
  int count = 0;
  EnumWindows(ListMenu, reinterpret_cast<LPARAM>(&count));
  if (!count) Out(L"none");
  return count ? 0 : 1;
}

int CmdStyle(const wchar_t* cls, const wchar_t* title) {
  HWND w = FindWindowW(AnyOr(cls), AnyOr(title));
  if (!w) {
    Out(L"none");
    return 1;
  }
  Out(Format(L"style=0x%08lx exstyle=0x%08lx", static_cast<unsigned long>(GetWindowLongW(w, GWL_STYLE)),
             static_cast<unsigned long>(GetWindowLongW(w, GWL_EXSTYLE))));
  return 0;
}

// The part of the box that the program gives: the union of its Static
// children (icon and text), without the buttons, whose texts are the
// system's own language.
int CmdBoxRect(const wchar_t* caption) {
  HWND box = FindMessageBox(caption);
  RECT all{};
  bool any = false;
  // The check for a null box matters: FindWindowExW takes a null parent as the desktop and would
  // go through top-level windows instead.
  for (HWND c = box ? FindWindowExW(box, nullptr, L"Static", nullptr) : nullptr; c;
       c = FindWindowExW(box, c, L"Static", nullptr)) {
    RECT r;
    GetWindowRect(c, &r);
    // The first rectangle is taken as it is and later ones widen it. An icon at 100,50 to 132,82
    // and a text at 144,58 to 300,74 give 100,50 to 300,82, printed as "100 50 200 32".
    if (any) UnionRect(&all, &all, &r);
    else all = r;
    any = true;
  }
  if (!any) {
    Out(L"none");
    return 1;
  }
  Out(Format(L"%ld %ld %ld %ld", all.left, all.top, all.right - all.left, all.bottom - all.top));
  return 0;
}

// Prints as it goes and stops at the first id that is missing or malformed, so the lines for the
// ids before it are already out.
int CmdItems(const wchar_t* cls, const wchar_t* title, int n, wchar_t** ids, bool visibility = false) {
  HWND w = FindWindowW(AnyOr(cls), AnyOr(title));
  if (!w) {
    Out(L"none");
    return 1;
  }
  for (int i = 0; i < n; ++i) {
    UINT id = 0;
    if (!ParseValue(ids[i], &id)) return Usage();
    HWND item = GetDlgItem(w, static_cast<int>(id));
    if (!item) {
      Out(Format(L"%u none", id));
      return 1;
    }
    // IsWindowVisible also looks at the parents: an item of a hidden window gives 0 even if the
    // item itself is set to be shown.
    Out(Format(L"%u=", id) + (visibility ? std::wstring(IsWindowVisible(item) ? L"1" : L"0") : TextOf(item)));
  }
  return 0;
}

int CmdRect(const wchar_t* cls, const wchar_t* title) {
  HWND w = FindWindowW(AnyOr(cls), AnyOr(title));
  if (!w) {
    Out(L"none");
    return 1;
  }
  RECT r;
  GetWindowRect(w, &r);
  Out(Format(L"%ld %ld %ld %ld", r.left, r.top, r.right - r.left, r.bottom - r.top));
  return 0;
}

// What a restarted Explorer does to an icon: forgets it. The notification
// area knows an icon by its window and id, so another process can remove it.
int CmdTrayForget(const wchar_t* cls, const wchar_t* title, const wchar_t* id) {
  UINT uid = 0;
  if (!ParseValue(id, &uid)) return Usage();
  HWND w = FindWindowW(AnyOr(cls), AnyOr(title));
  if (!w) {
    Out(L"none");
    return 1;
  }
  NOTIFYICONDATAW nid{};
  nid.cbSize = sizeof nid;
  // Window and id together name the icon, so both must be the values the program added it with.
  nid.hWnd = w;
  nid.uID = uid;
  if (!Shell_NotifyIconW(NIM_DELETE, &nid)) {
    Out(L"not removed");
    return 1;
  }
  Out(L"removed");
  return 0;
}

// 32-bit pixels of a cx*cy area of a device context.
std::vector<DWORD> Grab(HDC src, int x, int y, int cx, int cy) {
  HDC mem = CreateCompatibleDC(src);
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = cx;
  // A negative height stores the rows from the top down, so the pixel at column i of row j is at j
  // * cx + i, as CmdTrayIcon indexes it.
  bi.bmiHeader.biHeight = -cy;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP bmp = CreateDIBSection(mem, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(mem, bmp);
  BitBlt(mem, 0, 0, cx, cy, src, x, y, SRCCOPY);
  // GDI may hold back drawing calls; the copy must be finished before the bits are read directly.
  GdiFlush();
  // The bits belong to the bitmap, so they are copied out before it is deleted. Selecting the old
  // bitmap back comes next, because one still selected in a context cannot be deleted.
  std::vector<DWORD> px(static_cast<DWORD*>(bits), static_cast<DWORD*>(bits) + cx * cy);
  SelectObject(mem, old);
  DeleteObject(bmp);
  DeleteDC(mem);
  // The top byte is not part of the colour. Clearing it lets pixels be compared as 0x00RRGGBB.
  for (DWORD& p : px) p &= 0xFFFFFF;
  return px;
}

// An icon as the tray draws it: 16x16 over the tray's own background colour.
std::vector<DWORD> RenderIcon(HICON icon, DWORD background) {
  HDC screen = GetDC(nullptr);
  HDC mem = CreateCompatibleDC(screen);
  // Made to match the screen, not mem: a new memory context starts with a monochrome bitmap, and
  // one made to match it would lose the colours.
  HBITMAP bmp = CreateCompatibleBitmap(screen, 16, 16);
  HGDIOBJ old = SelectObject(mem, bmp);
  RECT r{0, 0, 16, 16};
  HBRUSH brush = CreateSolidBrush(RGB(GetRValue(background), GetGValue(background), GetBValue(background)));
  FillRect(mem, &r, brush);
  DeleteObject(brush);
  DrawIconEx(mem, 0, 0, icon, 16, 16, 0, nullptr, DI_NORMAL);
  std::vector<DWORD> px = Grab(mem, 0, 0, 16, 16);
  SelectObject(mem, old);
  DeleteObject(bmp);
  DeleteDC(mem);
  ReleaseDC(nullptr, screen);
  return px;
}

// Which of the program's icons the notification area shows: every 16x16
// placement in the taskbar is compared with each candidate; the best total
// colour distance wins if it is close to an exact match.
int CmdTrayIcon(int argc, wchar_t** argv) {
  if (argc < 1) return Usage();
  // Loaded as data: the resources can be read, but none of the program's code runs.
  HMODULE exe = LoadLibraryExW(argv[0], nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (!exe) {
    Out(Format(L"cannot load %ls: %lu", argv[0], GetLastError()));
    return 1;
  }
  std::vector<UINT> ids;
  for (int i = 1; i < argc; ++i) {
    UINT id = 0;
    if (!ParseValue(argv[i], &id)) return Usage();
    ids.push_back(id);
  }
  if (ids.empty()) ids = {1, 2, 3};
  HWND tray = FindWindowW(L"Shell_TrayWnd", nullptr);
  if (!tray) {
    Out(L"no taskbar");
    return 1;
  }
  RECT tr;
  GetWindowRect(tray, &tr);
  int w = tr.right - tr.left, h = tr.bottom - tr.top;
  HDC screen = GetDC(nullptr);
  // Taken from the screen, not from the taskbar's window, so anything lying over the taskbar is in
  // the picture too.
  std::vector<DWORD> shot = Grab(screen, tr.left, tr.top, w, h);
  ReleaseDC(nullptr, screen);
  // The taskbar's background: the colour of its right-most, top-most pixel.
  DWORD background = shot[static_cast<size_t>(w - 1)];
  // Grab gives 0xRRGGBB, while RenderIcon takes GDI's 0xBBGGRR, so red and blue change places:
  // 0xC0D4E8 becomes 0xE8D4C0.
  DWORD bgr = ((background & 0xFF) << 16) | (background & 0xFF00) | ((background >> 16) & 0xFF);

  // -1 stands for "nothing compared yet"; real scores start at 0, an exact match.
  long bestScore = -1;
  UINT bestId = 0;
  int bestX = 0, bestY = 0;
  // Each icon as loaded at 16x16 and at the default size (what LoadIcon gives,
  // which the tray then shrinks).
  for (int k = 0; k < static_cast<int>(ids.size()) * 2; ++k) {
    // Two rounds for each id: with ids 1, 2, 3, k = 2 is icon 2 loaded at 16x16 and k = 3 is icon
    // 2 at the default size.
    UINT id = ids[static_cast<size_t>(k / 2)];
    int size = (k % 2) ? 0 : 16;
    HICON icon =
        static_cast<HICON>(LoadImageW(exe, MAKEINTRESOURCEW(id), IMAGE_ICON, size, size, size ? 0 : LR_DEFAULTSIZE));
    // An id that the program has no icon for is left out, and the others still compete.
    if (!icon) continue;
    std::vector<DWORD> want = RenderIcon(icon, bgr);
    DestroyIcon(icon);
    // The notification area sits at the right end: search the right half.
    for (int y = 0; y + 16 <= h; ++y) {
      for (int x = w / 2; x + 16 <= w; ++x) {
        long score = 0;
        // A partial score that has reached the best one can only grow, so the remaining rows are
        // skipped. This does not change the outcome, as a tie keeps the earlier candidate.
        for (int j = 0; j < 16 && (bestScore < 0 || score < bestScore); ++j) {
          for (int i = 0; i < 16; ++i) {
            DWORD a = shot[static_cast<size_t>((y + j) * w + x + i)], b = want[static_cast<size_t>(j * 16 + i)];
            score += labs(static_cast<long>(a & 0xFF) - static_cast<long>(b & 0xFF)) +
                     labs(static_cast<long>((a >> 8) & 0xFF) - static_cast<long>((b >> 8) & 0xFF)) +
                     labs(static_cast<long>(a >> 16) - static_cast<long>(b >> 16));
          }
        }
        if (bestScore < 0 || score < bestScore) {
          bestScore = score;
          bestId = id;
          bestX = x;
          bestY = y;
        }
      }
    }
  }
  FreeLibrary(exe);
  // Up to about 10 per channel on average still counts: scaling may blur edges.
  if (bestScore < 0 || bestScore > 16 * 16 * 3 * 10) {
    // The score is -1 if no icon could be loaded or no 16x16 square fits; otherwise it is above
    // the limit of 16 * 16 * 3 * 10 = 7680.
    Out(Format(L"icon=none score=%ld", bestScore));
    return 1;
  }
  // The position is given in screen coordinates, so it can be used to point at the icon.
  Out(Format(L"icon=%u x=%d y=%d score=%ld", bestId, tr.left + bestX, tr.top + bestY, bestScore));
  return 0;
}

// A menu built from a description, to be drawn beside the program's own:
// entries split by '|', "-" a separator, a leading '*' a check mark,
// "TEXT>A;B;C" a submenu of A, B and C.
HMENU BuildMenu(const std::wstring& layout, wchar_t separator) {
  // "A|*B|-|Sub>X;Y" gives A, a checked B, a separator and Sub, whose part after '>' goes through
  // this function again, split at ';'. The caller owns the menu returned.
  HMENU menu = CreatePopupMenu();
  size_t start = 0;
  for (;;) {
    size_t end = layout.find(separator, start);
    std::wstring entry = layout.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
    if (entry == L"-") {
      AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    } else {
      UINT flags = MF_STRING;
      if (!entry.empty() && entry[0] == L'*') {
        flags |= MF_CHECKED;
        // The star goes before '>' is looked for, so an entry with a submenu can carry a check
        // mark too.
        entry.erase(0, 1);
      }
      size_t sub = entry.find(L'>');
      if (sub != std::wstring::npos) {
        HMENU child = BuildMenu(entry.substr(sub + 1), L';');
        // From here the submenu belongs to its parent, and DestroyMenu on the outer menu destroys
        // it as well.
        AppendMenuW(menu, flags | MF_POPUP, reinterpret_cast<UINT_PTR>(child), entry.substr(0, sub).c_str());
      } else {
        // Entries have the command id 0, the value TrackPopupMenuEx also returns for a dismissed
        // menu, so CmdRefMenu prints chosen=0 either way.
        AppendMenuW(menu, flags, 0, entry.c_str());
      }
    }
    if (end == std::wstring::npos) break;
    start = end + 1;
  }
  return menu;
}

// Opens that menu at the cursor as the tray menu opens (bottom-right corner at
// the cursor) and waits until it is dismissed.
int CmdRefMenu(const wchar_t* layout) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"LumvexProbeMenuOwner";
  RegisterClassExW(&wc);
  HWND owner = CreateWindowExW(0, wc.lpszClassName, L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, wc.hInstance, nullptr);
  HMENU menu = BuildMenu(layout, L'|');
  POINT pt;
  GetCursorPos(&pt);
  // A popup menu closes on a click elsewhere only if its owner is the foreground window. The empty
  // message posted after the menu completes this known sequence.
  SetForegroundWindow(owner);
  UINT chosen = static_cast<UINT>(TrackPopupMenuEx(
      menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_BOTTOMALIGN | TPM_RIGHTALIGN, pt.x, pt.y, owner, nullptr));
  PostMessageW(owner, WM_NULL, 0, 0);
  DestroyMenu(menu);
  DestroyWindow(owner);
  Out(Format(L"chosen=%u", chosen));
  return 0;
}

// The whole argument must be a number of at least 0: "0.5" passes, "2s" and "-1" do not. On false,
// wmain's condition fails and the command line ends in Usage().
bool ToSeconds(const wchar_t* s, double* out) {
  wchar_t* end = nullptr;
  *out = wcstod(s, &end);
  return end != s && *end == 0 && *out >= 0;
}

// Wine turns Unix arguments into UTF-16 with the Unix locale's character set,
// which may not be UTF-8 here: scripts pass other text as "u8:" and the hex
// of its UTF-8 bytes.
std::wstring DecodeArg(const wchar_t* arg) {
  if (wcsncmp(arg, L"u8:", 3) != 0) return arg;
  std::string bytes;
  // Takes two digits at a time: "u8:C3A9" gives the bytes C3 and A9, which decode to the one
  // character U+00E9. A single digit left at the end is dropped.
  for (const wchar_t* p = arg + 3; p[0] && p[1]; p += 2) {
    wchar_t hex[3] = {p[0], p[1], 0};
    bytes.push_back(static_cast<char>(wcstoul(hex, nullptr, 16)));
  }
  int n = MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  std::wstring text(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), text.data(), n);
  return text;
}

// A key whose values cannot be written: an access list that allows reading
// only ("on"), or none at all, which allows everything ("off").
int CmdRegReadOnly(const wchar_t* subkey, const wchar_t* mode) {
  const bool on = wcscmp(mode, L"on") == 0;
  // Any other mode is refused before the key is opened, so a mistyped one changes nothing.
  if (!on && wcscmp(mode, L"off") != 0) return Usage();
  UniqueRegKey key;
  // Asks only for the right to change the access list. A request for write access would be refused
  // once "on" is in force, and "off" could then not lift it.
  if (RegOpenKeyExW(HKEY_CURRENT_USER, subkey, 0, WRITE_DAC, key.Out()) != ERROR_SUCCESS) {
    Out(L"no such key");
    return 1;
  }
  if (!SetKeyReadOnly(key.Get(), on)) return 1;
  Out(on ? L"read-only" : L"writable");
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  int i = 1;
  // Joining the desktop comes before everything else, because SetThreadDesktop fails once the
  // thread has windows, and the window searches look at the thread's desktop. NAME is used as
  // given here: the u8: form is decoded further down.
  if (i + 1 < argc && wcscmp(argv[i], L"--desktop") == 0) {
    HDESK desk = OpenDesktopW(argv[i + 1], 0, FALSE, GENERIC_ALL);
    if (!desk || !SetThreadDesktop(desk)) {
      Out(Format(L"cannot join desktop %ls: %lu", argv[i + 1], GetLastError()));
      return 1;
    }
    i += 2;
  }
  if (i >= argc) return Usage();
  static std::vector<std::wstring> decoded;
  static std::vector<wchar_t*> args;
  for (int k = 0; k < argc; ++k) decoded.push_back(DecodeArg(argv[k]));
  // A second loop, because args points into the strings of decoded: while that vector still grows
  // it may move them, which would leave the pointers dangling. Both are static, so the arguments
  // last as long as the process.
  for (std::wstring& d : decoded) args.push_back(d.data());
  argv = args.data();
  const std::wstring cmd = argv[i++];
  // Counts the arguments after the command's name. A known command with a wrong count or a bad
  // number of seconds matches no line below and falls through to Usage().
  int n = argc - i;
  wchar_t** a = argv + i;
  double secs = 0;
  if (cmd == L"find" && n == 2) return CmdFind(a[0], a[1], 0);
  if (cmd == L"wait" && n == 3 && ToSeconds(a[2], &secs)) return CmdFind(a[0], a[1], secs);
  if (cmd == L"shown" && n == 3 && ToSeconds(a[2], &secs)) return CmdFind(a[0], a[1], secs, true);
  if (cmd == L"gone" && n == 3 && ToSeconds(a[2], &secs)) return CmdGone(a[0], a[1], secs);
  if (cmd == L"count" && n == 2) return CmdCount(a[0], a[1]);
  if (cmd == L"foreground" && n == 0) return CmdForeground();
  if (cmd == L"workarea" && n == 0) return CmdWorkArea();
  if (cmd == L"move" && (n == 4 || n == 6)) return CmdMove(a[0], a[1], n - 2, a + 2);
  if (cmd == L"taskbar" && n == 5 && ToSeconds(a[4], &secs))
    return CmdTaskbar(_wtol(a[0]), _wtol(a[1]), _wtol(a[2]), _wtol(a[3]), secs);
  // post, send and trayicon take a varying number of arguments and check it themselves.
  if (cmd == L"post") return CmdMessage(false, n, a);
  if (cmd == L"send") return CmdMessage(true, n, a);
  if (cmd == L"decoy" && n == 3 && ToSeconds(a[2], &secs)) return CmdDecoy(a[0], a[1], secs);
  if (cmd == L"hold" && n == 2 && ToSeconds(a[1], &secs)) return CmdHold(a[0], secs);
  if (cmd == L"box" && n <= 1) return CmdBox(0, n ? a[0] : L"Lumvex");
  if (cmd == L"box-wait" && (n == 1 || n == 2) && ToSeconds(a[0], &secs))
    return CmdBox(secs, n == 2 ? a[1] : L"Lumvex");
  if (cmd == L"box-rect" && n <= 1) return CmdBoxRect(n ? a[0] : L"Lumvex");
  if (cmd == L"press" && (n == 1 || n == 2)) return CmdPress(a[0], n == 2 ? a[1] : L"Lumvex");
  if (cmd == L"set-text" && (n == 2 || n == 3)) return CmdSetText(a[0], a[1], n == 3 ? a[2] : L"Lumvex");
  if (cmd == L"click" && n == 3) return CmdClick(a[0], a[1], a[2]);
  if (cmd == L"children" && n == 2) return CmdChildren(a[0], a[1]);
  if (cmd == L"balloon" && n == 1 && ToSeconds(a[0], &secs)) return CmdBalloon(secs);
  if (cmd == L"menus" && n == 0) return CmdMenus();
  if (cmd == L"rect" && n == 2) return CmdRect(a[0], a[1]);
  if (cmd == L"style" && n == 2) return CmdStyle(a[0], a[1]);
  if (cmd == L"items" && n >= 3) return CmdItems(a[0], a[1], n - 2, a + 2);
  if (cmd == L"visible" && n >= 3) return CmdItems(a[0], a[1], n - 2, a + 2, true);
  if (cmd == L"trayicon") return CmdTrayIcon(n, a);
  if (cmd == L"refmenu" && n == 1) return CmdRefMenu(a[0]);
  if (cmd == L"tray-forget" && n == 3) return CmdTrayForget(a[0], a[1], a[2]);
  if (cmd == L"reg-readonly" && n == 2) return CmdRegReadOnly(a[0], a[1]);
  return Usage();
}
