// The model's text: addresses, filters and results as the log and the
// state show them.
#include "sim/model/simState.h"
#include "sim/model/stateRecords.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace sim {

std::string Num(uint32_t v) { return std::to_string(v); }

const char* ActionName(uint32_t a) { return a == kActionPass ? "pass" : "drop"; }

// Protocol and ports are left out when all five are 0, so a filter on addresses alone ends after
// the destination mask.
std::string FilterText(const FilterContent& c) {
  std::string t = Dotted(c.srcAddr) + "/" + Dotted(c.srcMask) + " " + Dotted(c.dstAddr) + "/" + Dotted(c.dstMask);
  if (c.protocol || c.srcPort || c.dstPort || c.srcPortHigh || c.dstPortHigh)
    t += " protocol=" + Num(c.protocol) + " " + Num(c.srcPort) + "-" + Num(c.srcPortHigh) + " " + Num(c.dstPort) + "-" +
         Num(c.dstPortHigh);
  return t;
}

std::string FiltersText(const std::vector<FilterContent>& in, const std::vector<FilterContent>& out) {
  std::string t;
  for (const auto& c : in) t += " in " + FilterText(c);
  for (const auto& c : out) t += " out " + FilterText(c);
  return t;
}

std::string Result(DWORD r) { return " result=" + Num(r); }

// Prints the bytes in memory order, which is network order for the model's addresses:
// kLoopbackAddr, 0x0100007F, lies in memory as 7F 00 00 01 and gives 127.0.0.1.
std::string Dotted(uint32_t addr) {
  unsigned char b[4];
  std::memcpy(b, &addr, 4);
  char text[16];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
  return text;
}

}  // namespace sim
