// The reader beside pugixml, both compiled with this build's flags from
// source: each loads the same range file through its own file path, parses
// it and walks every NET entry's attributes (bench/xml/xmlPeers.h). Built
// natively (bench preset) and for Windows, where make bench runs it under
// Wine: the build that ships. Batches of the two alternate, first one side
// then the other, so a change in the machine's load falls on both; the
// figures are medians.
//   xml-walk [--rounds N] [ENTRIES...]    default 15 rounds of 1000 10000 200000
//   xml-walk --once lumvex|pugixml ENTRIES [LOADS]   for callgrind: loads only
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/xml/xmlPeers.h"

namespace {

using Clock = std::chrono::steady_clock;
using LoadFn = XmlWalk (*)(const char* path);

std::string FilePath(int entries) { return "xml-walk-" + std::to_string(entries) + ".xml"; }

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[(v.size() - 1) / 2];
}

// Seconds per load over a batch of `loads`.
double TimeBatch(LoadFn load, const char* path, int loads, const XmlWalk& expected) {
  const Clock::time_point start = Clock::now();
  for (int i = 0; i < loads; ++i)
    if (!(load(path) == expected)) std::abort();
  return std::chrono::duration<double>(Clock::now() - start).count() / loads;
}

int Once(const char* side, int entries, int loads) {
  const std::string path = FilePath(entries);
  WriteWholeFile(path, RangeText(entries));
  const LoadFn load = std::strcmp(side, "pugixml") == 0 ? LoadAndWalkPugixml : LoadAndWalkLumvex;
  int nets = 0;
  for (int i = 0; i < loads; ++i) nets += load(path.c_str()).nets;
  std::remove(path.c_str());
  std::printf("%s %d entries: %d loads, %d NET entries walked\n", side, entries, loads, nets);
  return nets == entries * loads ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 4 && std::strcmp(argv[1], "--once") == 0)
    return Once(argv[2], std::atoi(argv[3]), argc > 4 ? std::atoi(argv[4]) : 1);
  int rounds = 15;
  std::vector<int> sizes;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) rounds = std::atoi(argv[++i]);
    else sizes.push_back(std::atoi(argv[i]));
  }
  if (sizes.empty()) sizes = {1000, 10000, 200000};
  std::printf("%8s %9s | %12s %12s | %10s %10s | %s\n", "entries", "file MB", "lumvex us", "pugixml us", "lumvex MB/s",
              "pugi MB/s", "time ratio lumvex/pugixml");
  for (int entries : sizes) {
    const std::string text = RangeText(entries);
    const std::string path = FilePath(entries);
    WriteWholeFile(path, text);
    const XmlWalk expected = LoadAndWalkLumvex(path.c_str());
    if (expected.nets != entries || !(LoadAndWalkPugixml(path.c_str()) == expected)) {
      std::printf("%d entries: the two walks differ\n", entries);
      return 1;
    }
    // About 20 MB of text a batch: long enough for the clock, short enough to interleave finely.
    const int loads = std::max(1, static_cast<int>(20e6 / static_cast<double>(text.size())));
    std::vector<double> lumvex, pugixml;
    for (int round = 0; round < rounds; ++round) {
      const bool lumvexFirst = round % 2 == 0;
      if (lumvexFirst) lumvex.push_back(TimeBatch(LoadAndWalkLumvex, path.c_str(), loads, expected));
      pugixml.push_back(TimeBatch(LoadAndWalkPugixml, path.c_str(), loads, expected));
      if (!lumvexFirst) lumvex.push_back(TimeBatch(LoadAndWalkLumvex, path.c_str(), loads, expected));
    }
    std::remove(path.c_str());
    const double l = Median(lumvex), p = Median(pugixml), mb = static_cast<double>(text.size()) / 1e6;
    std::printf("%8d %9.2f | %12.1f %12.1f | %10.1f %10.1f | %.2fx\n", entries, mb, l * 1e6, p * 1e6, mb / l, mb / p,
                l / p);
  }
  std::printf("medians of %d rounds; time ratio below 1: lumvex faster\n", rounds);
  return 0;
}
