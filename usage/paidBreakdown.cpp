/*
 * Keeps two summaries for each month, paid bytes by network and by program, and moves them between
 * memory and the store as little-endian binary values. Load fills the months from the store.
 * SampleNetworks and AddProgram then change them and mark what changed in the unsaved map, and
 * Save writes the marked ones and clears their marks. Load replaces whatever a month already
 * holds, so it belongs before the first sample. The networks of the current month are counted in
 * the listener and copied here on each sample, while programs are added here directly.
 */
#include "usage/paidBreakdown.h"

#include <cstring>

namespace {

constexpr char kNetworksPrefix[] = "Networks ";
constexpr char kProgramsPrefix[] = "Programs ";
// Both prefixes are nine characters long, the space included; the parser cuts either of them with
// this one length.
constexpr std::size_t kPrefixLength = 9;
constexpr std::uint32_t kBinaryType = 3;  // REG_BINARY
constexpr char kNetworksMagic[4] = {'L', 'N', 'W', '1'};
constexpr char kProgramsMagic[4] = {'L', 'P', 'G', '1'};
constexpr int kNetworksBit = 1, kProgramsBit = 2;

// Writes the lowest byte first, so 0x0102 in two bytes becomes 02 01. The value must fit in the
// given number of bytes, as higher bits are dropped.
void Put(std::vector<unsigned char>& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

// Reads from a value of any length without running past it.
class Reader {
 public:
  explicit Reader(const std::vector<unsigned char>& data) : data(data) {}
  bool Get(std::uint64_t& value, int bytes) {
    // The position never passes the end, so this subtraction cannot wrap below zero.
    if (data.size() - at < static_cast<std::size_t>(bytes)) return false;
    value = 0;
    // Goes from the last byte back to the first, the reverse of Put: 02 01 gives 0x01, then
    // 0x0102.
    for (int i = bytes - 1; i >= 0; --i) value = value << 8 | data[at + static_cast<std::size_t>(i)];
    at += static_cast<std::size_t>(bytes);
    return true;
  }
  // Sets the position to 4 outright, so it has to be the first read.
  bool Magic(const char (&magic)[4]) {
    if (data.size() < 4 || std::memcmp(data.data(), magic, 4) != 0) return false;
    at = 4;
    return true;
  }
  bool Text(std::string& out, std::size_t length) {
    if (data.size() - at < length) return false;
    out.assign(reinterpret_cast<const char*>(data.data() + at), length);
    at += length;
    return true;
  }
  bool AtEnd() const { return at == data.size(); }

 private:
  const std::vector<unsigned char>& data;
  std::size_t at = 0;
};

// The layout is four magic bytes, the total in 8 bytes, the number of entries in 4, then for each
// entry its key, count and error. Decode reads the same order, so a change to one needs the same
// change in the other.
template <class Summary, class PutKey>
std::vector<unsigned char> Encode(const char (&magic)[4], const Summary& summary, PutKey putKey) {
  std::vector<unsigned char> out(magic, magic + 4);
  const auto entries = summary.Sorted();
  Put(out, summary.Total(), 8);
  Put(out, entries.size(), 4);
  for (const auto& e : entries) {
    putKey(out, e.key);
    Put(out, e.count, 8);
    Put(out, e.error, 8);
  }
  return out;
}

template <class Summary, class GetKey>
bool Decode(const char (&magic)[4], std::uint32_t type, const std::vector<unsigned char>& data, Summary& out,
            GetKey getKey) {
  // Emptied first, with its capacity kept. The entries are gathered aside, so a value that breaks
  // off midway leaves the summary empty.
  out = Summary(out.Capacity());
  Reader in(data);
  std::uint64_t total = 0, count = 0;
  // The number of entries is checked against the capacity before the vector is sized by it, so a
  // damaged count cannot ask for a huge allocation.
  if (type != kBinaryType || !in.Magic(magic) || !in.Get(total, 8) || !in.Get(count, 4) || count > out.Capacity())
    return false;
  std::vector<typename Summary::Entry> entries(static_cast<std::size_t>(count));
  for (auto& e : entries)
    if (!getKey(in, e.key) || !in.Get(e.count, 8) || !in.Get(e.error, 8)) return false;
  // Bytes left over after the last entry also make the value invalid.
  return in.AtEnd() && out.Restore(total, entries);
}

}  // namespace

std::string FormatBreakdownValueName(BreakdownKind kind, CivilDate monthFirst) {
  return (kind == BreakdownKind::kNetworks ? kNetworksPrefix : kProgramsPrefix) + DayName(monthFirst);
}

std::optional<BreakdownValueName> ParseBreakdownValueName(std::string_view name) {
  // A bare prefix without a date is refused here too.
  if (name.size() <= kPrefixLength) return std::nullopt;
  BreakdownKind kind;
  if (name.substr(0, kPrefixLength) == kNetworksPrefix) kind = BreakdownKind::kNetworks;
  else if (name.substr(0, kPrefixLength) == kProgramsPrefix) kind = BreakdownKind::kPrograms;
  else return std::nullopt;
  const std::optional<CivilDate> date = ParseDayName(name.substr(kPrefixLength));
  // A month starts on a billing day: 1 to 28.
  if (!date || date->day > kMaxBillingDay) return std::nullopt;
  return BreakdownValueName{kind, *date};
}

std::vector<unsigned char> EncodeNetworks(const NetworkSummary& summary) {
  return Encode(kNetworksMagic, summary, [](std::vector<unsigned char>& out, std::uint64_t key) { Put(out, key, 8); });
}

std::vector<unsigned char> EncodePrograms(const ProgramSummary& summary) {
  return Encode(kProgramsMagic, summary, [](std::vector<unsigned char>& out, const std::string& key) {
    // Two bytes are enough for the length, as AddProgram cuts names to kLongestProgramName, 765
    // bytes.
    Put(out, key.size(), 2);
    out.insert(out.end(), key.begin(), key.end());
  });
}

bool DecodeNetworks(std::uint32_t type, const std::vector<unsigned char>& data, NetworkSummary& out) {
  // One key without a text form rejects the whole value.
  return Decode(kNetworksMagic, type, data, out,
                [](Reader& in, std::uint64_t& key) { return in.Get(key, 8) && !NetworkText(key).empty(); });
}

bool DecodePrograms(std::uint32_t type, const std::vector<unsigned char>& data, ProgramSummary& out) {
  return Decode(kProgramsMagic, type, data, out, [](Reader& in, std::string& key) {
    std::uint64_t length = 0;
    return in.Get(length, 2) && length <= kLongestProgramName && in.Text(key, static_cast<std::size_t>(length));
  });
}

void PaidBreakdown::Load(DayStore& store, const TrafficHistory& history, LocalSeconds now, unsigned billingDay) {
  // With billing day 15 and today 2026-02-05, the current month starts on 2026-01-15, and the
  // limit is counted back from there.
  const CivilDate firstKept = AddMonths(BillingMonthStart(DateOf(now), billingDay), -kKeptMonthsBefore);
  for (const std::string& name : store.ListNames()) {
    const std::optional<BreakdownValueName> parsed = ParseBreakdownValueName(name);
    if (!parsed) continue;
    const CivilDate first = parsed->monthFirst;
    // Kept while the history keeps days of its month.
    if (first < firstKept && history.Total(first, AddMonths(first, 1)) == DayBytes{}) {
      store.Remove(name);
      continue;
    }
    DayStore::Value value;
    if (store.Read(name, value) != DayStore::ReadResult::kFound) continue;
    // The month gets its entry even if decoding then fails; that summary simply starts empty.
    MonthBreakdown& month = months[KeyOf(first)];
    if (parsed->kind == BreakdownKind::kNetworks) DecodeNetworks(value.type, value.data, month.networks);
    else DecodePrograms(value.type, value.data, month.programs);
  }
}

// Each summary's bit is cleared only after its own write succeeds. If a month has both bits set
// (3) and only the networks are written, 2 remains and the next save tries the programs again.
bool PaidBreakdown::Save(DayStore& store) {
  bool all = true;
  for (auto it = unsaved.begin(); it != unsaved.end();) {
    const MonthBreakdown& month = Month(it->first);
    const CivilDate first = DateOfKey(it->first);
    if (it->second & kNetworksBit) {
      if (store.Write(FormatBreakdownValueName(BreakdownKind::kNetworks, first),
                      {kBinaryType, EncodeNetworks(month.networks)}))
        it->second &= ~kNetworksBit;
      else all = false;
    }
    if (it->second & kProgramsBit) {
      if (store.Write(FormatBreakdownValueName(BreakdownKind::kPrograms, first),
                      {kBinaryType, EncodePrograms(month.programs)}))
        it->second &= ~kProgramsBit;
      else all = false;
    }
    it = it->second == 0 ? unsaved.erase(it) : std::next(it);
  }
  return all;
}

void PaidBreakdown::SampleNetworks(DayKey month, const PaidSourcesFeed& feed) {
  if (!feed.installNetworks || !feed.takeNetworks || !feed.copyNetworks) return;
  // Nothing is installed in the listener yet, so there is no finished month to take back.
  if (liveMonth == 0) {
    feed.installNetworks(months[month].networks);
  } else if (liveMonth != month) {
    // Taken back before the next install, so the finished month also gets the bytes counted since
    // the last copy.
    months[liveMonth].networks = feed.takeNetworks();
    unsaved[liveMonth] |= kNetworksBit;
    // A month that had bytes before (the clock went back) goes on from them.
    feed.installNetworks(months[month].networks);
  }
  liveMonth = month;
  NetworkSummary live = feed.copyNetworks();
  MonthBreakdown& shown = months[month];
  // A sample that brought no new bytes leaves the total equal and causes no write.
  if (live.Total() != shown.networks.Total()) unsaved[month] |= kNetworksBit;
  shown.networks = std::move(live);
}

void PaidBreakdown::AddProgram(DayKey month, const std::string& name, std::uint64_t bytes) {
  if (bytes == 0) return;
  std::size_t length = name.size();
  if (length > kLongestProgramName) {
    // The byte at the cut tells whether a character is split. If a two-byte character fills bytes
    // 764 and 765, the cut moves from 765 to 764 and drops it whole.
    length = kLongestProgramName;
    // Not inside a character.
    while (length > 0 && (static_cast<unsigned char>(name[length]) & 0xC0) == 0x80) --length;
  }
  months[month].programs.Add(name.substr(0, length), bytes);
  unsaved[month] |= kProgramsBit;
}

// Looks up without inserting, so asking about an unknown month adds no entry. The reference
// returned points into this object.
const MonthBreakdown& PaidBreakdown::Month(DayKey month) const {
  const auto it = months.find(month);
  return it == months.end() ? empty : it->second;
}
