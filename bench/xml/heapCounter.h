// Peak heap use of a stretch of code, counted by replacing malloc and its
// kin for the whole benchmark program (the peers' shared libraries included).
#pragma once

#include <cstddef>

// Counting is off outside a Start/Stop pair, so timed runs pay nothing.
// Blocks must be allocated and freed within one pair to be counted right.
void HeapCountStart();
size_t HeapCountStop();  // the highest heap use since the start
