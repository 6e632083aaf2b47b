// The history window's second view of a month: its top source networks and
// programs, each with its paid bytes and share of the month's paid total,
// largest first, in the popup's units; and the same as a CSV file in the
// days' file's form. Portable.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "usage/paidBreakdown.h"

// At most this many of each are shown and saved.
inline constexpr std::size_t kShownSources = 50;

enum class SourceKind { kNetwork, kProgram };
struct SourceLine {
  SourceKind kind;
  std::string name;           // UTF-8: "192.0.2.0/24", "firefox.exe", "неизвестно"
  std::uint64_t network = 0;  // the network's key; 0 for a program
  std::uint64_t bytes = 0;
  bool operator==(const SourceLine&) const = default;
};

// The networks, then the programs, each largest first.
std::vector<SourceLine> SourceLines(const MonthBreakdown& month);
// "79,5 %" of `total`, one decimal, rounded down; "0,0 %" for a total of 0.
std::string ShareText(std::uint64_t bytes, std::uint64_t total);
// UTF-8 for the list: "192.0.2.0/24\t1,465К\t79,5 %".
std::string SourceListText(const SourceLine& line, std::uint64_t paidTotal);
// UTF-8 with a byte-order mark: "Вид;Источник;Платный, байт;Доля, %", then
// "Сеть;192.0.2.0/24;1500;79,5" and on, lines ending in CR LF.
std::string SourcesCsv(const std::vector<SourceLine>& lines, std::uint64_t paidTotal);
