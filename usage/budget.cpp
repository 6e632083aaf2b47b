/*
 * Decides when a month's paid bytes call for a warning or for closing the internet, and converts
 * the budget between stored, typed and displayed forms. CheckBudget makes the decision, and
 * ReportBudgetClose takes the outcome of a closing. What was already said or accepted is
 * remembered as month keys in the settings and marks, so a new month starts afresh without a
 * reset. A budget of 0 means none and switches the checks off.
 */
#include "usage/budget.h"

#include <charconv>

#include "meter/amountFormat.h"
#include "texts/texts.h"

namespace {

std::string_view Trimmed(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// Empty text is refused, so "5," and ",5" are both invalid budgets.
bool AllDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// Callers check for digits and limit the length first, so the value cannot overflow.
std::uint64_t Digits(std::string_view text) {
  std::uint64_t value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

// Reaching this many bytes shows the warning: 90 % rounded up.
std::uint64_t WarningThreshold(std::uint64_t budget) { return budget - budget / 10; }

}  // namespace

BudgetSettings DecodeBudget(const StoredBudget& stored) {
  return {stored.megabytes, ValidBillingDay(stored.billingDay), stored.warnedMonth};
}

StoredBudget EncodeBudget(const BudgetSettings& settings) {
  return {settings.megabytes, settings.billingDay, settings.warnedMonth};
}

// Changes settings.warnedMonth when it returns a close or a warning. The warning comes once a
// month, but the close is asked for on every call while its conditions hold. Once the month is
// accepted, an overrun can still give the warning.
BudgetCheck CheckBudget(BudgetSettings& settings, const BudgetMarks& marks, DayKey month, std::uint64_t paid,
                        bool internetOpen) {
  const std::uint64_t budget = BudgetBytes(settings);
  if (budget == 0) return {};
  BudgetCheck check;
  if (internetOpen && paid >= budget && marks.acceptedMonth != month) {
    // The closing balloon says more than the warning would: it takes its place.
    check.close = true;
  } else if (paid >= WarningThreshold(budget) && settings.warnedMonth != month) {
    // A budget of 105 bytes warns from 105 - 10 = 95.
    check.warn = true;
  } else {
    return check;
  }
  settings.warnedMonth = month;
  return check;
}

// CheckBudget may ask for the same close repeatedly, so a failure is reported once a month. A
// success clears the mark, and a later failure in that month is reported again.
CloseReport ReportBudgetClose(BudgetMarks& marks, DayKey month, bool closed) {
  if (closed) {
    marks.closeRefusedMonth = 0;
    return CloseReport::kClosed;
  }
  if (marks.closeRefusedMonth == month) return CloseReport::kNone;
  marks.closeRefusedMonth = month;
  return CloseReport::kNotClosed;
}

void ApplyBudgetChoice(BudgetSettings& settings, std::uint32_t megabytes, unsigned billingDay) {
  // Compared before the old value is overwritten. From none to 500 or from 500 to 1000 is a raise
  // and lets this month warn again; a lower or removed budget is not.
  const bool raised = megabytes != 0 && (settings.megabytes == 0 || megabytes > settings.megabytes);
  settings.megabytes = megabytes;
  settings.billingDay = billingDay;
  if (raised) settings.warnedMonth = 0;
}

// The same test as the close in CheckBudget, which would otherwise close the connection again
// after it opens.
bool OpeningNeedsConfirmation(const BudgetSettings& settings, const BudgetMarks& marks, DayKey month,
                              std::uint64_t paid) {
  const std::uint64_t budget = BudgetBytes(settings);
  return budget != 0 && paid >= budget && marks.acceptedMonth != month;
}

unsigned BudgetPercentUsed(const BudgetSettings& s, std::uint64_t paid) {
  const std::uint64_t budget = BudgetBytes(s);
  if (budget == 0) return 0;
  if (paid >= budget) return 100;
  // paid < budget < 2^52, so paid * 100 fits.
  return static_cast<unsigned>(paid * 100 / budget);
}

// Works in whole thousandths to avoid floating point. "2,5" megabytes become 2500, then (2500 +
// 500) / 1000 = 3. `megabytes` is written only for kValue.
BudgetInput ParseBudgetInput(std::string_view text, BudgetUnit unit, std::uint32_t& megabytes) {
  text = Trimmed(text);
  if (text.empty()) return BudgetInput::kNone;
  std::string_view whole = text, fraction;
  if (std::size_t sep = text.find_first_of(",."); sep != std::string_view::npos) {
    whole = text.substr(0, sep);
    fraction = text.substr(sep + 1);
    if (!AllDigits(fraction) || fraction.size() > 3) return BudgetInput::kInvalid;
  }
  if (!AllDigits(whole) || whole.size() > 10) return BudgetInput::kInvalid;
  std::uint64_t thousandths = Digits(whole) * 1000;
  std::uint64_t scale = 100;
  // Digits weigh 100, 10 and 1, hence the limit of three above: "25" adds 200 + 50.
  for (char c : fraction) {
    thousandths += static_cast<std::uint64_t>(c - '0') * scale;
    scale /= 10;
  }
  const std::uint64_t perUnit = unit == BudgetUnit::kGigabytes ? kMegabytesPerGigabyte : 1;
  const std::uint64_t value = (thousandths * perUnit + 500) / 1000;  // nearest megabyte
  // "0,4" megabytes round to 0 and are refused here.
  if (value < 1 || value > 0xFFFFFFFFu) return BudgetInput::kInvalid;
  megabytes = static_cast<std::uint32_t>(value);
  return BudgetInput::kValue;
}

// `day` is left untouched unless the result is true.
bool ParseBillingDayInput(std::string_view text, unsigned& day) {
  text = Trimmed(text);
  if (!AllDigits(text) || text.size() > 2) return false;
  const auto value = static_cast<unsigned>(Digits(text));
  if (value < kMinBillingDay || value > kMaxBillingDay) return false;
  day = value;
  return true;
}

// Gigabytes only when whole, so that ParseBudgetInput reads the shown text back as the same
// budget; the empty text for 0 reads as kNone.
BudgetField ShowBudget(std::uint32_t megabytes) {
  if (megabytes == 0) return {"", BudgetUnit::kGigabytes};
  if (megabytes % kMegabytesPerGigabyte == 0)
    return {std::to_string(megabytes / kMegabytesPerGigabyte), BudgetUnit::kGigabytes};
  return {std::to_string(megabytes), BudgetUnit::kMegabytes};
}

std::string BudgetWarningText(const BudgetSettings& s, std::uint64_t paid) {
  return texts::kWarningBefore + std::to_string(BudgetPercentUsed(s, paid)) + texts::kWarningMiddle +
         FormatAmount(static_cast<double>(BudgetLeft(s, paid))) + ".";
}

std::string BudgetClosedText(const BudgetSettings& s) {
  return texts::kClosedBefore + FormatAmount(static_cast<double>(BudgetBytes(s))) + texts::kClosedAfter;
}

// Differs from BudgetClosedText only in its ending.
std::string BudgetNotClosedText(const BudgetSettings& s) {
  return texts::kClosedBefore + FormatAmount(static_cast<double>(BudgetBytes(s))) + texts::kNotClosedAfter;
}
