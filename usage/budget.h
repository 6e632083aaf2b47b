// The monthly budget of paid traffic: its settings, the dialog's input, and
// the decisions that warn at 90 %, close the Internet when it is used up and
// ask before the Internet is opened again. Free traffic never counts.
// Portable; user-interface thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "usage/calendar.h"

inline constexpr char kBudgetValue[] = "BudgetMB";            // REG_DWORD, megabytes; 0: no budget
inline constexpr char kBillingDayValue[] = "BillingDay";      // REG_DWORD, 1..28
inline constexpr char kBudgetWarnedValue[] = "BudgetWarned";  // REG_DWORD, yyyymmdd of a billing month's first day

constexpr std::uint64_t kMegabyte = 1024 * 1024;
constexpr std::uint32_t kMegabytesPerGigabyte = 1024;

struct BudgetSettings {
  std::uint32_t megabytes = 0;  // 0: no budget
  unsigned billingDay = 1;
  DayKey warnedMonth = 0;  // the billing month whose 90 % warning was shown
  bool operator==(const BudgetSettings&) const = default;
};

// The raw REG_DWORD values; a billing day out of 1..28 reads as 1.
struct StoredBudget {
  std::uint32_t megabytes = 0;
  std::uint32_t billingDay = 1;
  std::uint32_t warnedMonth = 0;
};
BudgetSettings DecodeBudget(const StoredBudget& stored);
StoredBudget EncodeBudget(const BudgetSettings& settings);

inline std::uint64_t BudgetBytes(const BudgetSettings& s) { return s.megabytes * kMegabyte; }

// This run's answer to "open although the budget is used up?": the billing
// month it was given for. It is not saved: after a restart the question
// comes again.
struct BudgetMarks {
  DayKey acceptedMonth = 0;
  DayKey closeRefusedMonth = 0;  // the billing month whose refused close has been told
};

struct BudgetCheck {
  bool warn = false;   // the 90 % balloon; warnedMonth has been set
  bool close = false;  // close the Internet and say why; warnedMonth has been set
  bool operator==(const BudgetCheck&) const = default;
};

// One look at the billing month `month` with `paid` bytes used. The warning
// comes once per billing month; the close comes while the Internet is open
// and the user has not accepted going over this month.
BudgetCheck CheckBudget(BudgetSettings& settings, const BudgetMarks& marks, DayKey month, std::uint64_t paid,
                        bool internetOpen);

// What to say after the close a check asked for was carried out. The closing
// balloon only when the filter closed; a close it refused is told once a
// billing month (the looks keep trying while paid bytes come in), and a later
// close that works gets the closing balloon.
enum class CloseReport { kClosed, kNotClosed, kNone };
CloseReport ReportBudgetClose(BudgetMarks& marks, DayKey month, bool closed);

// The dialog's OK: the new budget and billing day. The rest stays as it is
// now (a look may have warned while the dialog was open), except that a
// raised budget, or one where there was none, may warn again at its own 90 %.
void ApplyBudgetChoice(BudgetSettings& settings, std::uint32_t megabytes, unsigned billingDay);

// Opening the Internet needs the user's yes while the budget is used up.
bool OpeningNeedsConfirmation(const BudgetSettings& settings, const BudgetMarks& marks, DayKey month,
                              std::uint64_t paid);

inline std::uint64_t BudgetLeft(const BudgetSettings& s, std::uint64_t paid) {
  return paid >= BudgetBytes(s) ? 0 : BudgetBytes(s) - paid;
}
// Whole per cent used, rounded down.
unsigned BudgetPercentUsed(const BudgetSettings& s, std::uint64_t paid);

// The dialog's budget field, in the unit chosen beside it.
enum class BudgetUnit { kMegabytes, kGigabytes };
enum class BudgetInput { kNone, kValue, kInvalid };
// Empty (or blanks): no budget. Otherwise a positive number with at most
// three decimals after a comma or a point, rounded to whole megabytes; it
// must be at least 1 MB and fit in 32 bits of megabytes.
BudgetInput ParseBudgetInput(std::string_view text, BudgetUnit unit, std::uint32_t& megabytes);
// The day field: a whole number from 1 to 28.
bool ParseBillingDayInput(std::string_view text, unsigned& day);

// How the dialog shows a budget: whole gigabytes in gigabytes, anything else
// in megabytes; no budget is an empty field.
struct BudgetField {
  std::string text;
  BudgetUnit unit = BudgetUnit::kMegabytes;
  bool operator==(const BudgetField&) const = default;
};
BudgetField ShowBudget(std::uint32_t megabytes);

// The balloons' texts (code page 1251), amounts as the popup writes them.
std::string BudgetWarningText(const BudgetSettings& s, std::uint64_t paid);
std::string BudgetClosedText(const BudgetSettings& s);
std::string BudgetNotClosedText(const BudgetSettings& s);
