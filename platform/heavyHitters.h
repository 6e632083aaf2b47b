// A Space-Saving summary of weighted counts: at most `capacity` counters,
// whatever number of distinct keys comes, so a scan or spoofed sources cannot
// grow it. With k counters and a total of N:
// - each kept count is at least the key's true count and overestimates it by
//   at most its error, which is at most N / k;
// - every key whose true count is above N / k is kept.
// A key not yet kept takes the smallest counter over (its count plus the new
// weight, that count its error). The counters form a min-heap beside an
// open-addressing index, so an add costs O(log k) and allocates nothing once
// the summary is full. Portable; not thread-safe (the owner locks).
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
    heap.reserve(this->capacity);
    slotOf.reserve(this->capacity);
    hashOf.reserve(this->capacity);
  }

  std::size_t Capacity() const { return capacity; }
  std::uint64_t Total() const { return total; }
  bool Empty() const { return heap.empty(); }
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
      const std::size_t i = slots[slot];
      heap[i].count = Saturating(heap[i].count, weight);
      heap[i].error = Saturating(heap[i].error, error);
      SiftDown(i);
      return;
    }
    if (heap.size() < capacity) {
      heap.push_back({key, weight, error});
      slotOf.push_back(slot);
      hashOf.push_back(hash);
      slots[slot] = heap.size() - 1;
      SiftUp(heap.size() - 1);
      return;
    }
    // The smallest counter goes to the new key; its count stays as the error.
    Unindex(0);
    Entry& least = heap[0];
    least.key = key;
    least.error = Saturating(least.count, error);
    least.count = Saturating(least.count, weight);
    hashOf[0] = hash;
    slot = Find(key, hash);  // the removal may have moved the free slot
    slots[slot] = 0;
    slotOf[0] = slot;
    SiftDown(0);
  }

  // Adds every count of `other` as a weight: the counts stay upper bounds.
  void Merge(const HeavyHitters& other) {
    for (const Entry& e : other.heap) Add(e.key, e.count, e.error);
  }

  // The kept entries, largest count first (ties by key, so the order is stable).
  std::vector<Entry> Sorted() const {
    std::vector<Entry> out(heap.begin(), heap.end());
    std::sort(out.begin(), out.end(),
              [](const Entry& a, const Entry& b) { return a.count != b.count ? a.count > b.count : a.key < b.key; });
    return out;
  }

  // Sets the summary from stored entries; false (and left empty) when they
  // cannot be a summary of this size: too many, a key twice, an error above
  // its count, or counts that do not add up to `storedTotal`.
  bool Restore(std::uint64_t storedTotal, const std::vector<Entry>& entries) {
    *this = HeavyHitters(capacity);
    if (entries.size() > capacity) return false;
    std::uint64_t sum = 0;
    for (const Entry& e : entries) {
      if (e.count == 0 || e.error > e.count || sum > UINT64_MAX - e.count) return Reject();
      sum += e.count;
      const std::size_t hash = Hash{}(e.key);
      const std::size_t slot = Find(e.key, hash);
      if (slots[slot] != kEmpty) return Reject();
      heap.push_back(e);
      slotOf.push_back(slot);
      hashOf.push_back(hash);
      slots[slot] = heap.size() - 1;
      SiftUp(heap.size() - 1);
    }
    if (sum != storedTotal) return Reject();
    total = storedTotal;
    return true;
  }

 private:
  static constexpr std::size_t kEmpty = SIZE_MAX;

  static std::uint64_t Saturating(std::uint64_t a, std::uint64_t b) { return b > UINT64_MAX - a ? UINT64_MAX : a + b; }

  bool Reject() {
    *this = HeavyHitters(capacity);
    return false;
  }

  // The key's slot, or the empty slot where it would go.
  std::size_t Find(const Key& key, std::size_t hash) const {
    const std::size_t mask = slots.size() - 1;
    std::size_t s = hash & mask;
    while (slots[s] != kEmpty && !(hashOf[slots[s]] == hash && heap[slots[s]].key == key)) s = (s + 1) & mask;
    return s;
  }

  // Takes entry i out of the index, shifting back the entries probed past it.
  void Unindex(std::size_t i) {
    const std::size_t mask = slots.size() - 1;
    std::size_t hole = slotOf[i];
    slots[hole] = kEmpty;
    for (std::size_t s = (hole + 1) & mask; slots[s] != kEmpty; s = (s + 1) & mask) {
      const std::size_t home = hashOf[slots[s]] & mask;
      // Whether `home` lies cyclically in (hole, s]: then the entry stays.
      const bool stays = hole <= s ? (home > hole && home <= s) : (home > hole || home <= s);
      if (stays) continue;
      slots[hole] = slots[s];
      slotOf[slots[hole]] = hole;
      slots[s] = kEmpty;
      hole = s;
    }
  }

  void Swap(std::size_t a, std::size_t b) {
    std::swap(heap[a], heap[b]);
    std::swap(slotOf[a], slotOf[b]);
    std::swap(hashOf[a], hashOf[b]);
    slots[slotOf[a]] = a;
    slots[slotOf[b]] = b;
  }

  void SiftUp(std::size_t i) {
    while (i > 0) {
      const std::size_t parent = (i - 1) / 2;
      if (heap[parent].count <= heap[i].count) return;
      Swap(parent, i);
      i = parent;
    }
  }

  void SiftDown(std::size_t i) {
    for (;;) {
      std::size_t least = i;
      const std::size_t left = 2 * i + 1, right = left + 1;
      if (left < heap.size() && heap[left].count < heap[least].count) least = left;
      if (right < heap.size() && heap[right].count < heap[least].count) least = right;
      if (least == i) return;
      Swap(i, least);
      i = least;
    }
  }

  std::size_t capacity;
  std::uint64_t total = 0;
  std::vector<Entry> heap;          // min-heap by count
  std::vector<std::size_t> slotOf;  // each entry's slot in `slots`
  std::vector<std::size_t> hashOf;  // each entry's key's hash
  std::vector<std::size_t> slots;   // entry index, or kEmpty
};
