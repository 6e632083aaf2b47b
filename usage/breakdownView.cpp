/*
 * Turns a month's network and program counts into rows, and the rows into text for a list or a CSV
 * file. SourceLines builds the rows; SourceListText and SourcesCsv then take them with the month's
 * paid total. Both get the percentage from ShareText, so the list and the file show the same
 * share. Fixed texts and formatted amounts go through Utf8FromCp1251 before joining, since the
 * results are UTF-8.
 */
#include "usage/breakdownView.h"

#include "meter/amountFormat.h"
#include "platform/textCodec.h"
#include "texts/texts.h"
#include "usage/historyMonth.h"

std::vector<SourceLine> SourceLines(const MonthBreakdown& month) {
  std::vector<SourceLine> lines;
  for (const auto& e : month.networks.Sorted()) {
    if (lines.size() == kShownSources) break;
    lines.push_back({SourceKind::kNetwork, NetworkText(e.key), e.key, e.count});
  }
  // Counted apart from lines.size(), which already includes the networks.
  std::size_t programs = 0;
  for (const auto& e : month.programs.Sorted()) {
    if (programs++ == kShownSources) break;
    lines.push_back({SourceKind::kProgram, e.key.empty() ? Utf8FromCp1251(texts::kUnknownProgram) : e.key, 0, e.count});
  }
  return lines;
}

std::string ShareText(std::uint64_t bytes, std::uint64_t total) {
  // Tenths of a per cent, never above 100: a count may overestimate.
  std::uint64_t tenths = 0;
  if (total != 0) {
    // Long double because bytes * 1000 could overflow 64 bits. 2 of 3 bytes give 666 tenths, "66,6
    // %".
    if (bytes >= total) tenths = 1000;
    else tenths = static_cast<std::uint64_t>(static_cast<long double>(bytes) * 1000 / total);
  }
  return std::to_string(tenths / 10) + "," + std::to_string(tenths % 10) + " %";
}

std::string SourceListText(const SourceLine& line, std::uint64_t paidTotal) {
  return line.name + "\t" + Utf8FromCp1251(FormatAmount(static_cast<double>(line.bytes))) + "\t" +
         ShareText(line.bytes, paidTotal);
}

std::string SourcesCsv(const std::vector<SourceLine>& lines, std::uint64_t paidTotal) {
  std::string csv = "\xEF\xBB\xBF" + Utf8FromCp1251(texts::kCsvKind);
  (csv += kCsvSeparator) += Utf8FromCp1251(texts::kCsvSource);
  (csv += kCsvSeparator) += Utf8FromCp1251(texts::kCsvPaid);
  (csv += kCsvSeparator) += Utf8FromCp1251(texts::kCsvShare);
  csv += "\r\n";
  for (const SourceLine& line : lines) {
    csv += Utf8FromCp1251(line.kind == SourceKind::kNetwork ? texts::kCsvNetwork : texts::kCsvProgram);
    // A name with the separator or a quote is quoted, its quotes doubled.
    std::string name = line.name;
    // Line breaks need the quotes too, or the name would split its row.
    if (name.find_first_of(";\"\r\n") != std::string::npos) {
      std::string quoted = "\"";
      for (char c : name) (quoted += c) += c == '"' ? "\"" : "";
      name = quoted + "\"";
    }
    (csv += kCsvSeparator) += name;
    (csv += kCsvSeparator) += std::to_string(line.bytes);
    // Drops the two-byte ending " %" of ShareText; the two must change together.
    std::string share = ShareText(line.bytes, paidTotal);
    (csv += kCsvSeparator) += share.substr(0, share.size() - 2);  // the number alone
    csv += "\r\n";
  }
  return csv;
}
