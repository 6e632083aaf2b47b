// Received bytes per day, free and paid, kept across runs: the session
// counters' growth is added to the day it happened on and saved to a store of
// one value per day. Portable; the store's registry form is usage/historyStore.h.
// User-interface thread only.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "traffic/dayBytes.h"
#include "usage/calendar.h"

// One day's value: 16 bytes of type REG_BINARY, the paid and then the free
// count, each an unsigned 64-bit little-endian number. Anything else is a
// value this program cannot read.
constexpr std::uint32_t kDayValueType = 3;  // REG_BINARY
constexpr std::size_t kDayValueSize = 16;
std::vector<unsigned char> EncodeDayValue(DayBytes bytes);
bool DecodeDayValue(std::uint32_t type, const std::vector<unsigned char>& data, DayBytes& out);

// A day's bytes are the sum of its values: its own, named after it
// ("2026-01-31"), and those beside it ("2026-01-31.1" to ".99"), which take the
// day's new bytes when the values before them cannot be read. Versions that
// went up to ".9" read those and leave the later ones alone, as names that
// are no day.
constexpr unsigned kLastBesideValue = 99;
struct DayValueName {
  CivilDate date;
  unsigned part = 0;  // 0: the day's own value
  bool operator==(const DayValueName&) const = default;
};
std::string FormatDayValueName(DayValueName name);
// Exactly the forms above (the number without a leading zero), of a valid
// date; anything else is not a day's value.
std::optional<DayValueName> ParseDayValueName(std::string_view name);

// A store of named values (the registry key "Traffic").
class DayStore {
 public:
  struct Value {
    std::uint32_t type = 0;
    std::vector<unsigned char> data;
  };
  enum class ReadResult { kMissing, kFound, kFailed };

  virtual ~DayStore() = default;
  virtual std::vector<std::string> ListNames() = 0;
  virtual ReadResult Read(std::string_view name, Value& out) = 0;
  // Replaces the value whole, or leaves it as it was and returns false.
  virtual bool Write(std::string_view name, const Value& value) = 0;
  virtual bool Remove(std::string_view name) = 0;
};

// Kept: the billing month of today and the twelve before it (an older day
// stays while the store holds days in fewer than twelve months after it).
constexpr int kKeptMonthsBefore = 12;
// A sampling interval up to this long that crosses midnight is shared out
// between the days by time; a longer one (the machine slept, the clock
// jumped) goes to the day it ended on.
constexpr std::int64_t kLongestSharedInterval = 15 * 60;

// How `bytes` counted between `from` and `to` fall on days: (day number,
// bytes) in day order, adding up to `bytes`.
struct DayShare {
  std::int64_t dayNumber;
  std::uint64_t bytes;
  bool operator==(const DayShare&) const = default;
};
std::vector<DayShare> ShareOverDays(LocalSeconds from, LocalSeconds to, std::uint64_t bytes);

class TrafficHistory {
 public:
  // Reads every day value of the store. Readable days older than the kept
  // months are removed once twelve billing months between them and today's
  // hold days, so that a clock set far ahead removes nothing; values it
  // cannot read, and names that are no day, stay as they are.
  void Load(DayStore& store, LocalSeconds now, unsigned billingDay);

  // Adds what the session counters (never reset, 0 at start) grew by since
  // the last sample to the days in between. An interval that crosses the
  // start of a billing month (from `billingDay`) gives all its bytes to the
  // new month, so the month never shows less than what was counted in it.
  void Sample(LocalSeconds now, std::uint64_t paidCounter, std::uint64_t freeCounter, unsigned billingDay);

  // Writes each day that has bytes not yet saved to the first of its values
  // that can be read or is not there yet, as that value plus those bytes,
  // read again just before. A value that cannot be read is never written.
  // When none of the day's values can take them, the bytes stay counted here
  // and the next save tries again. False when a write failed (those bytes
  // wait as well).
  bool Save(DayStore& store);

  // Bytes of the days from `first` up to, not including, `end`, saved or not.
  // Values that cannot be read add nothing.
  DayBytes Total(CivilDate first, CivilDate end) const;
  DayBytes Day(CivilDate date) const;

  bool HasUnsaved() const { return !unsaved.empty(); }
  // Some value of the day cannot be read.
  bool IsUnreadable(CivilDate date) const;
  // Some value of the day is not known to be unreadable: a save can put the
  // day's bytes there.
  bool HasRoom(CivilDate date) const;
  // The days whose bytes a save has put into a new value beside one that
  // cannot be read, since the last call.
  std::vector<DayKey> TakeWrittenBeside();
  // The days whose bytes a save found no value for, since the last call:
  // they are counted only until the program ends, unless a later save finds one.
  std::vector<DayKey> TakeNotKept();

 private:
  // A day and one of its values (DayValueName::part).
  using ValueKey = std::pair<DayKey, unsigned>;
  enum class DaySave { kWritten, kWriteFailed, kKept };

  void Add(std::int64_t dayNumber, DayBytes bytes);
  DaySave SaveDay(DayStore& store, DayKey day, DayBytes bytes);

  std::map<ValueKey, DayBytes> saved;  // as last read from or written to the store
  std::map<DayKey, DayBytes> unsaved;  // counted since
  std::set<ValueKey> unreadable;
  std::vector<DayKey> writtenBeside;
  std::vector<DayKey> notKept;
  bool sampled = false;
  LocalSeconds lastSample = 0;
  DayBytes lastCounters;
};

// The paid and free bytes of the billing month that holds `now`.
DayBytes MonthTotal(const TrafficHistory& history, LocalSeconds now, unsigned billingDay);
