// The lines of the history window, code page 1251: the month's heading, its
// totals and budget as the popup writes amounts, and a day's exact bytes.
// Portable.
#pragma once

#include <cstdint>
#include <string>

#include "usage/historyMonth.h"

// "1 – 31 января 2026", "15 января – 14 февраля 2026",
// "15 декабря 2025 – 14 января 2026".
std::string MonthHeading(const HistoryMonth& month);
// "За месяц: платный 1,500М, бесплатный 50,000М".
std::string TotalsLine(DayBytes total);
// "Бюджет 1,000Г: израсходовано 600,00М, осталось 424,00М — по 42,400М в день
// на 10 дн."; an earlier month stops after what was left; no budget says so.
std::string BudgetLine(const MonthBudget& budget);
// "05.02.2026: платный 1 234 567 байт (1,177М), бесплатный 0 байт (нет)".
std::string DayLine(CivilDate date, DayBytes bytes);
// Groups of three digits split by no-break spaces: "1 234 567".
std::string GroupedDigits(std::uint64_t value);
