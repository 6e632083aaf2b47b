// A Space-Saving summary of weighted counts: at most `capacity` counters,
// whatever number of distinct keys comes, so a scan or spoofed sources cannot
// grow it. With k counters and a total of N:
// - each kept count is at least the key's true count and overestimates it by
//   at most its error, which is at most N / k;
// - every key whose true count is above N / k is kept.
// A key not yet kept takes the smallest counter over (its count plus the new
// weight, that count its error). The counters stay in place; a min-heap of
// their indices and an open-addressing index find the smallest and a key, so
// an add costs O(log k) and allocates nothing once the summary is full.
// Portable; not thread-safe (the owner locks).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

template <class Key, class Hash = std::hash<Key>>
class HeavyHitters {
 public:
  struct Entry {
    Key key{};
    std::uint64_t count = 0;
    std::uint64_t error = 0;  // how much of count may belong to other keys
    bool operator==(const Entry&) const = default;
  };

  explicit HeavyHitters(std::size_t capacity) : capacity(capacity < 1 ? 1 : capacity) {
    std::size_t size = 4;
    while (size < this->capacity * 4) size *= 2;
    slots.assign(size, kEmpty);
    entries.reserve(this->capacity);
    links.reserve(this->capacity);
    heap.reserve(this->capacity);
  }

  std::size_t Capacity() const { return capacity; }
  std::uint64_t Total() const { return total; }
  bool Empty() const { return entries.empty(); }
  // What any count may overestimate by: the total over the counters.
  std::uint64_t ErrorBound() const { return total / capacity; }

  void Add(const Key& key, std::uint64_t weight) { Add(key, weight, 0); }

  // `error`: how much of `weight` may already belong to other keys (a count
  // carried over from another summary).
  void Add(const Key& key, std::uint64_t weight, std::uint64_t error) {
    if (weight == 0) return;
    total = Saturating(total, weight);
    const std::size_t hash = Hash{}(key);
    std::size_t slot = Find(key, hash);
    if (slots[slot] != kEmpty) {
      const std::size_t e = slots[slot];
      entries[e].count = Saturating(entries[e].count, weight);
      entries[e].error = Saturating(entries[e].error, error);
      SiftDown(links[e].heap);
      return;
    }
    if (entries.size() < capacity) {
      const std::size_t e = entries.size();
      entries.push_back({key, weight, error});
      links.push_back({hash, slot, heap.size()});
      heap.push_back(e);
      slots[slot] = e;
      SiftUp(heap.size() - 1);
      return;
    }
    // The smallest counter goes to the new key; its count stays as the error.
    const std::size_t e = heap[0];
    Unindex(e);
    Entry& least = entries[e];
    least.key = key;
    least.error = Saturating(least.count, error);
    least.count = Saturating(least.count, weight);
    links[e].hash = hash;
    slot = Find(key, hash);  // the removal may have moved the free slot
    slots[slot] = e;
    links[e].slot = slot;
    SiftDown(0);
  }

  // Adds every count of `other` as a weight: the counts stay upper bounds.
  void Merge(const HeavyHitters& other) {
    for (const Entry& e : other.entries) Add(e.key, e.count, e.error);
  }

  // The kept entries, largest count first (ties by key, so the order is stable).
  std::vector<Entry> Sorted() const {
    std::vector<Entry> out(entries.begin(), entries.end());
    std::sort(out.begin(), out.end(),
              [](const Entry& a, const Entry& b) { return a.count != b.count ? a.count > b.count : a.key < b.key; });
    return out;
  }

  // Sets the summary from stored entries; false (and left empty) when they
  // cannot be a summary of this size: too many, a key twice, an error above
  // its count, or counts that do not add up to `storedTotal`.
  bool Restore(std::uint64_t storedTotal, const std::vector<Entry>& stored) {
    *this = HeavyHitters(capacity);
    if (stored.size() > capacity) return false;
    std::uint64_t sum = 0;
    for (const Entry& entry : stored) {
      if (entry.count == 0 || entry.error > entry.count || sum > UINT64_MAX - entry.count) return Reject();
      sum += entry.count;
      const std::size_t hash = Hash{}(entry.key);
      const std::size_t slot = Find(entry.key, hash);
      if (slots[slot] != kEmpty) return Reject();
      const std::size_t e = entries.size();
      entries.push_back(entry);
      links.push_back({hash, slot, heap.size()});
      heap.push_back(e);
      slots[slot] = e;
      SiftUp(heap.size() - 1);
    }
    if (sum != storedTotal) return Reject();
    total = storedTotal;
    return true;
  }

 private:
  static constexpr std::size_t kEmpty = SIZE_MAX;

  struct Links {
    std::size_t hash;  // of the entry's key
    std::size_t slot;  // its place in `slots`
    std::size_t heap;  // its place in `heap`
  };

  static std::uint64_t Saturating(std::uint64_t a, std::uint64_t b) { return b > UINT64_MAX - a ? UINT64_MAX : a + b; }

  bool Reject() {
    *this = HeavyHitters(capacity);
    return false;
  }

  // The key's slot, or the empty slot where it would go.
  std::size_t Find(const Key& key, std::size_t hash) const {
    const std::size_t mask = slots.size() - 1;
    std::size_t s = Spread(hash) & mask;
    while (slots[s] != kEmpty && !(links[slots[s]].hash == hash && entries[slots[s]].key == key)) s = (s + 1) & mask;
    return s;
  }

  // Keys whose hash is themselves (integers) still spread over the slots.
  static std::size_t Spread(std::size_t hash) {
    return static_cast<std::size_t>((static_cast<std::uint64_t>(hash) * 0x9E3779B97F4A7C15ull) >> 32);
  }

  // Takes entry e out of the index, shifting back the entries probed past it.
  void Unindex(std::size_t e) {
    const std::size_t mask = slots.size() - 1;
    std::size_t hole = links[e].slot;
    slots[hole] = kEmpty;
    for (std::size_t s = (hole + 1) & mask; slots[s] != kEmpty; s = (s + 1) & mask) {
      const std::size_t home = Spread(links[slots[s]].hash) & mask;
      // Whether `home` lies cyclically in (hole, s]: then the entry stays.
      const bool stays = hole <= s ? (home > hole && home <= s) : (home > hole || home <= s);
      if (stays) continue;
      slots[hole] = slots[s];
      links[slots[hole]].slot = hole;
      slots[s] = kEmpty;
      hole = s;
    }
  }

  std::uint64_t CountAt(std::size_t place) const { return entries[heap[place]].count; }

  void Place(std::size_t place, std::size_t e) {
    heap[place] = e;
    links[e].heap = place;
  }

  void SiftUp(std::size_t i) {
    const std::size_t e = heap[i];
    const std::uint64_t count = entries[e].count;
    while (i > 0) {
      const std::size_t parent = (i - 1) / 2;
      if (CountAt(parent) <= count) break;
      Place(i, heap[parent]);
      i = parent;
    }
    Place(i, e);
  }

  void SiftDown(std::size_t i) {
    const std::size_t e = heap[i];
    const std::uint64_t count = entries[e].count;
    const std::size_t n = heap.size();
    for (;;) {
      std::size_t child = 2 * i + 1;
      if (child >= n) break;
      if (child + 1 < n && CountAt(child + 1) < CountAt(child)) ++child;
      if (CountAt(child) >= count) break;
      Place(i, heap[child]);
      i = child;
    }
    Place(i, e);
  }

  std::size_t capacity;
  std::uint64_t total = 0;
  std::vector<Entry> entries;      // in place once made
  std::vector<Links> links;        // each entry's
  std::vector<std::size_t> heap;   // entry indices, a min-heap by count
  std::vector<std::size_t> slots;  // entry index, or kEmpty
};
