// How long lumvex's filter set-up takes through the simulated service, beside
// a bare program that adds the same filters in batches through the same
// service: for each size and form, from the start of the set-up (which reads
// the range files) until the filter is bound, and how many calls the WFP
// form makes on the engine. The WFP form runs twice: one range to a permit,
// as it was, and packed (wfp::kRangesPerFilter). Run under Wine by `make bench`.
//   lumvex-setup-bench [COUNT...]     default 10 10000 200000
//   BENCH_RANGES_PER="100 10000": more WFP rows, with that many ranges to a permit
#include "filter/legacy/legacyForm.h"
#include "filter/packetFilter.h"
#include "filter/rangeFiles.h"
#include "filter/wfp/addressRanges.h"
#include "filter/wfp/wfpApi.h"
#include "filter/wfp/wfpForm.h"
#include "platform/win32.h"
#include "sim/model/simState.h"
#include "sim/model/wfpState.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Net {
  DWORD addr, mask;  // network order
};

DWORD NetworkOrder(uint32_t v) { return (v >> 24) | ((v >> 8) & 0xFF00) | ((v << 8) & 0xFF0000) | (v << 24); }

// Half of them /24 nets in 10.0.0.0/8 (overlapping and adjacent ones among
// them, as in real lists), half single hosts in 172.16.0.0/12.
std::vector<Net> MakeNets(int count) {
  std::vector<Net> nets;
  uint32_t seed = 12345;
  for (int i = 0; i < count; ++i) {
    seed = seed * 1103515245u + 12345u;
    uint32_t r = seed >> 8;
    if (i % 2 == 0) nets.push_back({NetworkOrder(0x0A000000u | ((r & 0xFFFF) << 8)), NetworkOrder(0xFFFFFF00u)});
    else nets.push_back({NetworkOrder(0xAC100000u | (r & 0xFFFFF)), 0xFFFFFFFFu});
  }
  return nets;
}

std::string Dotted(DWORD v) { return sim::Dotted(v); }

void WriteFiles(const std::vector<Net>& nets) {
  std::ofstream peers("peers.xml", std::ios::binary);
  peers << "<RANGES>\n";
  for (const Net& n : nets) peers << "<NET addr=\"" << Dotted(n.addr) << "\" mask=\"" << Dotted(n.mask) << "\"/>\n";
  peers << "</RANGES>\n";
  std::ofstream("usr.xml", std::ios::binary) << "<RANGES></RANGES>\n";
}

double Now() {
  LARGE_INTEGER c, f;
  QueryPerformanceCounter(&c);
  QueryPerformanceFrequency(&f);
  return static_cast<double>(c.QuadPart) * 1000.0 / static_cast<double>(f.QuadPart);
}

// The legacy form runs where no WFP engine opens (the library stays loaded
// here, so it cannot be taken away as on Windows XP).
void Prepare(bool wfp) {
  sim::wfp::Reset();
  sim::Reset();
  sim::wfp::Modes modes;
  modes.legacyAnswer = wfp ? ERROR_NOT_SUPPORTED : 0;
  sim::wfp::SetModes(modes);
  sim::wfp::SetEngineRunning(wfp);  // the modes leave the service as it is
  sim::Route route;
  route.present = true;
  route.index = 2;
  route.addrs = {NetworkOrder(0x0A00020Fu)};
  sim::SetRoute(route);
}

uint32_t Filters(bool wfp) { return wfp ? sim::wfp::FilterCount() : sim::FilterCount(); }

// Lumvex itself: files read, filter made, bound by the route monitor.
double Lumvex(bool wfp, uint32_t* filters, uint64_t* calls) {
  Prepare(wfp);
  if (!InitPacketFilter()) return -1;
  const uint64_t before = sim::wfp::EngineCalls();
  double start = Now();
  bool made = SetupFilter(nullptr);
  while (made && !IsFilterBound()) std::this_thread::sleep_for(std::chrono::microseconds(200));
  double took = Now() - start;
  *filters = Filters(wfp);
  *calls = sim::wfp::EngineCalls() - before;
  ShutdownPacketFilter();
  return made ? took : -1;
}

template <class Fn>
void Bind(HMODULE m, Fn& f, const char* name) {
  f = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(m, name)));
}

std::string SystemFile(const char* name) {
  char dir[MAX_PATH];
  GetSystemDirectoryA(dir, MAX_PATH);
  return std::string(dir) + "\\" + name;
}

// The same reader over the same files, for a baseline that does the same work.
std::vector<Net> ReadNets() {
  struct Collect final : RangeSink {
    void FileOpened(RangeFile) override {}
    void Range(const RangeEntry& e) override { nets.push_back({e.addr, e.mask}); }
    void RangeV6(const RangeEntryV6&) override {}  // the benchmark's files hold IPv4 only
    std::vector<Net> nets;
  } sink;
  ReadRangeFiles(nullptr, sink);
  return sink.nets;
}

// The bare legacy program: one interface, the pairs 1000 at a time, bound.
// The legacy form is no more than that, so it serves as the program; with
// `read`, it takes the pairs from the range files first.
double BareLegacy(std::vector<Net> nets, bool read) {
  Prepare(false);
  kLegacyForm.load();
  double start = Now();
  if (read) nets = ReadNets();
  PassRanges ranges;
  for (const Net& n : nets) ranges.v4.push_back(PassRangeV4{n.addr, n.mask});
  FilterHandle filter = nullptr;
  kLegacyForm.create(&filter);
  kLegacyForm.setPassRanges(filter, ranges);
  kLegacyForm.bind(filter, IpFamily::kV4, 2);
  double took = Now() - start;
  kLegacyForm.destroy(filter);
  kLegacyForm.release();
  return took;
}

// The bare WFP program: the same joined permits in one transaction, `per`
// ranges to a filter, then the drops.
double BareWfp(std::vector<Net> nets, bool read, size_t per) {
  Prepare(true);
  HMODULE m = LoadLibraryA(SystemFile("fwpuclnt.dll").c_str());
  wfp::WfpFunctions f{};
  Bind(m, f.FwpmEngineOpen0, "FwpmEngineOpen0");
  Bind(m, f.FwpmEngineClose0, "FwpmEngineClose0");
  Bind(m, f.FwpmTransactionBegin0, "FwpmTransactionBegin0");
  Bind(m, f.FwpmTransactionCommit0, "FwpmTransactionCommit0");
  Bind(m, f.FwpmSubLayerAdd0, "FwpmSubLayerAdd0");
  Bind(m, f.FwpmFilterAdd0, "FwpmFilterAdd0");
  double start = Now();
  if (read) nets = ReadNets();
  std::vector<AddressRange> ranges;
  for (const Net& n : nets) ranges.push_back(RangeOfNet(n.addr, n.mask));
  ranges = JoinRanges(std::move(ranges));
  wchar_t name[] = L"bare";
  FWPM_SESSION0 session{};
  session.flags = wfp::kSessionFlagDynamic;
  HANDLE engine = nullptr;
  f.FwpmEngineOpen0(nullptr, wfp::kAuthnWinNt, nullptr, &session, &engine);
  FWPM_SUBLAYER0 sub{};
  sub.subLayerKey = wfp::kLumvexSubLayer;
  sub.displayData.name = name;
  f.FwpmSubLayerAdd0(engine, &sub, nullptr);
  auto add = [&](const GUID& layer, UINT8 weight, FWP_ACTION_TYPE action, FWPM_FILTER_CONDITION0* c, UINT32 count = 1) {
    FWPM_FILTER0 filter{};
    filter.displayData.name = name;
    filter.layerKey = layer;
    filter.subLayerKey = wfp::kLumvexSubLayer;
    filter.weight.type = FWP_UINT8;
    filter.weight.uint8 = weight;
    filter.numFilterConditions = c ? count : 0;
    filter.filterCondition = c;
    filter.action.type = action;
    UINT64 id = 0;
    f.FwpmFilterAdd0(engine, &filter, nullptr, &id);
  };
  f.FwpmTransactionBegin0(engine, 0);
  std::vector<FWP_RANGE0> values(ranges.size());
  std::vector<FWPM_FILTER_CONDITION0> conditions(ranges.size());
  for (size_t i = 0; i < ranges.size(); ++i) {
    values[i].valueLow.type = values[i].valueHigh.type = FWP_UINT32;
    values[i].valueLow.uint32 = ranges[i].first;
    values[i].valueHigh.uint32 = ranges[i].last;
    conditions[i].fieldKey = wfp::kConditionIpRemoteAddress;
    conditions[i].matchType = FWP_MATCH_RANGE;
    conditions[i].conditionValue.type = FWP_RANGE_TYPE;
    conditions[i].conditionValue.rangeValue = &values[i];
  }
  for (const GUID* layer : {&wfp::kLayerInboundTransportV4, &wfp::kLayerOutboundTransportV4})
    for (size_t at = 0; at < ranges.size(); at += per)
      add(*layer, 8, FWP_ACTION_PERMIT, &conditions[at], static_cast<UINT32>(std::min(per, ranges.size() - at)));
  f.FwpmTransactionCommit0(engine);
  f.FwpmTransactionBegin0(engine, 0);
  FWPM_FILTER_CONDITION0 c{};
  c.fieldKey = wfp::kConditionInterfaceIndex;
  c.matchType = FWP_MATCH_EQUAL;
  c.conditionValue.type = FWP_UINT32;
  c.conditionValue.uint32 = 2;
  for (const GUID* layer : {&wfp::kLayerInboundTransportV4, &wfp::kLayerOutboundTransportV4,
                            &wfp::kLayerInboundTransportV6, &wfp::kLayerOutboundTransportV6})
    add(*layer, 1, FWP_ACTION_BLOCK, &c);
  f.FwpmTransactionCommit0(engine);
  double took = Now() - start;
  f.FwpmEngineClose0(engine);
  FreeLibrary(m);
  return took;
}

std::string FormName(size_t per) {
  if (per == 0) return "legacy";
  if (per == 1) return "wfp-1";
  return per == wfp::kRangesPerFilter ? "wfp" : "wfp-" + std::to_string(per);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> counts;
  for (int i = 1; i < argc; ++i) counts.push_back(std::atoi(argv[i]));
  if (counts.empty()) counts = {10, 10000, 200000};
  // Held for the whole run: each load of a simulated library maps the model
  // anew, and a 32-bit process runs out of room after a few dozen.
  LoadLibraryA(SystemFile("iphlpapi.dll").c_str());
  LoadLibraryA(SystemFile("fwpuclnt.dll").c_str());
  char dir[MAX_PATH];
  GetTempPathA(MAX_PATH, dir);
  std::string work = std::string(dir) + "lumvex-setup-bench";
  CreateDirectoryA(work.c_str(), nullptr);
  SetCurrentDirectoryA(work.c_str());
  std::printf(
      "Filter set-up through the simulated service until bound, in ms, best of three:\n"
      "  lumvex    reads the range files, fills the free list, adds the filters, binds\n"
      "  bare      adds the same filters in batches (from memory) and binds\n"
      "  bare+read the same, taking the ranges from the same files with the same reader\n"
      "  calls     lumvex's calls on the WFP engine (filters added, transactions, probes)\n"
      "  wfp-1     the WFP form with one range to a permit, as it was; wfp packs %u to a permit\n",
      static_cast<unsigned>(wfp::kRangesPerFilter));
  std::printf("%8s %-7s %9s %9s %9s %9s %6s %10s %6s\n", "ranges", "form", "filters", "calls", "lumvex", "bare",
              "ratio", "bare+read", "ratio");
  int status = 0;
  for (int count : counts) {
    std::vector<Net> nets = MakeNets(count);
    WriteFiles(nets);
    // Ranges to a permit: none for the legacy form.
    std::vector<size_t> pers = {0, 1, wfp::kRangesPerFilter};
    if (const char* more = std::getenv("BENCH_RANGES_PER"))
      for (char* end = nullptr; *more; more = end) {
        const unsigned long per = std::strtoul(more, &end, 10);
        if (end == more) break;
        if (per) pers.push_back(per);
      }
    for (size_t per : pers) {
      const bool wfp = per != 0;
      wfp::RangesPerFilter = wfp ? per : wfp::kRangesPerFilter;
      uint32_t filters = 0;
      uint64_t calls = 0;
      // The best of three runs of each side.
      double ours = 1e300, bare = 1e300, bareRead = 1e300;
      for (int run = 0; run < 3; ++run) {
        double t = Lumvex(wfp, &filters, &calls);
        if (t < 0) status = 1;
        ours = std::min(ours, t);
        bare = std::min(bare, wfp ? BareWfp(nets, false, per) : BareLegacy(nets, false));
        bareRead = std::min(bareRead, wfp ? BareWfp(nets, true, per) : BareLegacy(nets, true));
      }
      std::string callText = wfp ? std::to_string(calls) : "-";
      std::printf("%8d %-7s %9u %9s %9.1f %9.1f %6.2f %10.1f %6.2f\n", count, FormName(per).c_str(), filters,
                  callText.c_str(), ours, bare, ours / bare, bareRead, ours / bareRead);
      std::fflush(stdout);
    }
    wfp::RangesPerFilter = wfp::kRangesPerFilter;
  }
  sim::wfp::Reset();
  sim::Reset();
  return status;
}
