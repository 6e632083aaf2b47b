// The paid bytes of each billing month by source network and by program,
// kept with the per-day history: one summary of each a month, saved as
// values of their own in the history's store ("Networks 2026-01-15",
// "Programs 2026-01-15", after the month's first day), names that versions
// without them take for no day and leave alone. A value that cannot be read
// is taken as an empty summary and written over at the next save.
// Portable; user-interface thread only.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "traffic/paidKeys.h"
#include "usage/calendar.h"
#include "usage/trafficHistory.h"

// Programs by their file name, UTF-8 ("firefox.exe"); the empty name is a
// port whose owner was not found. 64 counters, about 20 KB at most; each
// count overestimates by at most the month's paid total / 64.
inline constexpr std::size_t kProgramCounters = 64;
using ProgramSummary = HeavyHitters<std::string>;
// The longest file name kept, in bytes; a longer one is cut.
inline constexpr std::size_t kLongestProgramName = 255 * 3;

struct MonthBreakdown {
  NetworkSummary networks{kNetworkCounters};
  ProgramSummary programs{kProgramCounters};
};

enum class BreakdownKind { kNetworks, kPrograms };
std::string FormatBreakdownValueName(BreakdownKind kind, CivilDate monthFirst);
struct BreakdownValueName {
  BreakdownKind kind;
  CivilDate monthFirst;
};
std::optional<BreakdownValueName> ParseBreakdownValueName(std::string_view name);

std::vector<unsigned char> EncodeNetworks(const NetworkSummary& summary);
std::vector<unsigned char> EncodePrograms(const ProgramSummary& summary);
// False (and `out` empty) for anything that is not such a value, whatever it holds.
bool DecodeNetworks(std::uint32_t type, const std::vector<unsigned char>& data, NetworkSummary& out);
bool DecodePrograms(std::uint32_t type, const std::vector<unsigned char>& data, ProgramSummary& out);

// The listener's side, as the shell binds it (traffic/paidSources.h).
struct PaidSourcesFeed {
  void (*installNetworks)(NetworkSummary saved) = nullptr;
  NetworkSummary (*takeNetworks)() = nullptr;
  NetworkSummary (*copyNetworks)() = nullptr;
  void (*takePorts)(std::vector<PortBytes>& out) = nullptr;
};

class PaidBreakdown {
 public:
  // Reads the summaries of the store; those of months before the kept ones
  // whose days the history no longer holds are removed.
  void Load(DayStore& store, const TrafficHistory& history, LocalSeconds now, unsigned billingDay);
  // Writes the summaries changed since the last save; false when a write failed.
  bool Save(DayStore& store);

  // The listener's live month is `month` (its first day's key): on the first
  // call the saved one is installed; when the month turns the finished one
  // is taken back. Then the live one is copied here.
  void SampleNetworks(DayKey month, const PaidSourcesFeed& feed);
  // Adds bytes to the month's program summary.
  void AddProgram(DayKey month, const std::string& name, std::uint64_t bytes);

  // The month's summaries; empty ones for a month without any.
  const MonthBreakdown& Month(DayKey month) const;
  bool HasUnsaved() const { return !unsaved.empty(); }

 private:
  std::map<DayKey, MonthBreakdown> months;
  std::map<DayKey, int> unsaved;  // bit 1: networks, bit 2: programs
  DayKey liveMonth = 0;           // the month installed in the listener; 0 before
  MonthBreakdown empty;
};
