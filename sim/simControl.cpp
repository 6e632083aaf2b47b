// lumvex-sim: the control client of the simulated packet-filter service.
//   lumvex-sim route none | route INDEX ADDR [ADDR...]
//   lumvex-sim state | log | reset
//   lumvex-sim rcvall ... | traffic ...   (sim/trafficFeed.h)
// Lines end in '\n' alone (stdout is binary) so that shell scripts read them
// as they are.
#include "platform/win32.h"
#include "sim/simState.h"
#include "sim/trafficFeed.h"

#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr char kUsage[] =
    "usage: lumvex-sim route none\n"
    "       lumvex-sim route INDEX ADDR [ADDR...]\n"
    "       lumvex-sim state\n"
    "       lumvex-sim log\n"
    "       lumvex-sim reset\n";

int Usage() {
  std::fputs(kUsage, stderr);
  std::fputs(sim::kTrafficUsage, stderr);
  return 2;
}

int Failed(const char* what, DWORD code) {
  std::fprintf(stderr, "lumvex-sim: %s failed (%lu)\n", what, static_cast<unsigned long>(code));
  return 1;
}

bool ParseIndex(const char* text, uint32_t* index) {
  if (*text < '0' || *text > '9') return false;
  errno = 0;
  char* end = nullptr;
  unsigned long long v = std::strtoull(text, &end, 10);
  // All bits set is the platform's "no interface".
  if (errno != 0 || *end != '\0' || v >= 0xFFFFFFFFull) return false;
  *index = static_cast<uint32_t>(v);
  return true;
}

int RouteCommand(int argc, char** argv) {
  sim::Route route;
  if (argc == 3 && std::strcmp(argv[2], "none") == 0) {
    route.present = false;
  } else {
    if (argc < 4 || argc - 3 > static_cast<int>(sim::kMaxRouteAddrs)) return Usage();
    route.present = true;
    if (!ParseIndex(argv[2], &route.index)) return Usage();
    for (int i = 3; i < argc; ++i) {
      uint32_t addr = 0;
      if (!sim::ParseDotted(argv[i], &addr)) return Usage();
      route.addrs.push_back(addr);
    }
  }
  DWORD r = sim::SetRoute(route);
  return r == NO_ERROR ? 0 : Failed("route", r);
}

}  // namespace

int main(int argc, char** argv) {
  _setmode(_fileno(stdout), _O_BINARY);
  if (argc < 2) return Usage();
  std::string command = argv[1];
  if (command == "route") return RouteCommand(argc, argv);
  if (command == "rcvall") return sim::RcvallCommand(argc, argv);
  if (command == "traffic") return sim::TrafficCommand(argc, argv);
  if (argc != 2) return Usage();
  if (command == "state") {
    std::string text;
    DWORD r = sim::FormatState(&text);
    if (r != NO_ERROR) return Failed("state", r);
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
  }
  if (command == "log") {
    std::string text = sim::ReadLog();
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
  }
  if (command == "reset") {
    DWORD r = sim::Reset();
    return r == NO_ERROR ? 0 : Failed("reset", r);
  }
  return Usage();
}
