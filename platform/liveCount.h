// Counts of what the program holds and must give back: handles held by
// UniqueHandle owners and the XML reader's system blocks. The tests' leak
// check compares them before and after every test, in both builds.
#pragma once

#include <atomic>

namespace live {

inline std::atomic<long> OwnedHandles{0};
inline std::atomic<long> ReaderBlocks{0};

inline void Add(std::atomic<long>& count, long delta) { count.fetch_add(delta, std::memory_order_relaxed); }

}  // namespace live
