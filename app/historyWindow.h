// The "История трафика" window: the billing month's days as a chart of paid
// and free bytes, with the budget's share of a day, the month's totals and
// what the budget leaves, earlier months back over the kept ones, a hovered
// day's exact bytes, and the month saved as a CSV file. One at a time; it
// can be moved and resized, and opens again where it was. Nothing of it runs
// while it is closed. User-interface thread only.
#pragma once

#include "platform/win32.h"
#include "usage/historyMonth.h"
#include "usage/paidBreakdown.h"

// Where the window takes a month from: `monthsBack` months before this one
// (0 to kKeptMonthsBefore), as the history has it now.
using HistoryMonthSource = HistoryMonth (*)(int monthsBack);
// Where its second view takes a month's paid bytes by network and program.
using HistoryBreakdownSource = MonthBreakdown (*)(CivilDate monthFirst);

// Ids of its controls, for the tests that read them.
constexpr int kHistoryEarlierId = 101;  // "« Назад": the month before
constexpr int kHistoryLaterId = 102;    // "Вперёд »": the month after
constexpr int kHistorySaveId = 103;     // "Сохранить...": the days, or in the second view the sources
constexpr int kHistoryViewId = 104;     // "Источники" / "По дням": the second view and back
constexpr int kHistoryFreeId = 105;     // "Сделать бесплатной...": the selected network
constexpr int kHistoryHeadingId = 110;  // the month's days
constexpr int kHistoryTotalsId = 111;
constexpr int kHistoryBudgetId = 112;
constexpr int kHistoryDayId = 113;      // the hovered day, or a hint
constexpr int kHistorySourcesId = 114;  // the second view's list of networks and programs
inline constexpr wchar_t kHistoryWindowClass[] = L"Lumvex_history";

// Opens the window on this billing month, owned by `owner`, or brings the
// open one to the front. False when it cannot be made. Without `breakdown`
// there is no second view. A network made free is told to `owner` as
// WM_COMMAND kCmdReloadRanges.
bool OpenHistoryWindow(HWND owner, HistoryMonthSource source, HistoryBreakdownSource breakdown = nullptr);
// The day's figures may have changed: an open window looks again within a
// second, once however often it is told meanwhile; a closed one does nothing.
void HistoryFiguresMayHaveChanged();
// Writes the open window's place beside the settings (it is also written when
// the window closes).
void SaveHistoryPlace();
// The open window; null while there is none.
HWND HistoryWindow();
