// lumvex-sim: the control client of the simulated packet-filter service.
//   lumvex-sim route none | route INDEX ADDR [ADDR...]   IPv4 and IPv6 addresses, one IPv4 at least
//   lumvex-sim state | log | reset
//   lumvex-sim mode legacy | win10 [CODE]     the legacy functions work, or answer CODE (50)
//   lumvex-sim deny on|off | service running|stopped | capacity N|off
//   lumvex-sim decide in|out SRC DST [INDEX]   "pass" or "drop", either form
//   lumvex-sim rcvall ... | traffic ...   (sim/trafficFeed.h)
// Lines end in '\n' alone (stdout is binary) so that shell scripts read them
// as they are.
#include "platform/win32.h"
#include "sim/simState.h"
#include "sim/wfpState.h"
#include "sim/trafficFeed.h"

#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Turns one command line into one reading or change of the simulated service's state, which is
// kept behind the sim and sim::wfp calls. main picks a handler by the first word; the handler
// checks its arguments before it stores anything, so a refused command changes nothing. Answers go
// to stdout and complaints to stderr. The exit code is 0 on success, 1 when a call into the model
// failed and 2 for bad arguments or a missing route.
constexpr char kUsage[] =
    "usage: lumvex-sim route none\n"
    "       lumvex-sim route INDEX ADDR [ADDR...]   (IPv4 and IPv6 addresses, one IPv4 at least)\n"
    "       lumvex-sim state\n"
    "       lumvex-sim log\n"
    "       lumvex-sim reset\n"
    "       lumvex-sim mode legacy | win10 [CODE]\n"
    "       lumvex-sim deny on|off\n"
    "       lumvex-sim service running|stopped\n"
    "       lumvex-sim capacity N|off\n"
    "       lumvex-sim decide in|out SRC DST [INDEX]\n";

int Usage() {
  std::fputs(kUsage, stderr);
  std::fputs(sim::kTrafficUsage, stderr);
  return 2;
}

int Failed(const char* what, DWORD code) {
  std::fprintf(stderr, "lumvex-sim: %s failed (%lu)\n", what, static_cast<unsigned long>(code));
  return 1;
}

// The first character must be a digit because strtoull itself would take leading spaces or a sign,
// and turn "-1" into a huge value. Empty text fails the same test. 4294967294 is the largest value
// accepted, and *index is written only on success.
bool ParseIndex(const char* text, uint32_t* index) {
  if (*text < '0' || *text > '9') return false;
  // strtoull sets errno on overflow but does not clear it on success, so an old error would
  // otherwise refuse a good number.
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
    if (argc < 4) return Usage();
    route.present = true;
    if (!ParseIndex(argv[2], &route.index)) return Usage();
    for (int i = 3; i < argc; ++i) {
      uint32_t addr = 0;
      in6_addr addr6{};
      // Each address goes to the list of its own family, so the two may be mixed in any order on
      // the command line.
      if (sim::ParseDotted(argv[i], &addr)) {
        route.addrs.push_back(addr);
      } else if (inet_pton(AF_INET6, argv[i], &addr6) == 1) {
        sim::Addr6 a;
        std::memcpy(a.data(), &addr6, a.size());
        route.addrs6.push_back(a);
      } else {
        return Usage();
      }
    }
    // The limit holds for each family separately, and IPv6 addresses alone are not enough.
    if (route.addrs.empty() || route.addrs.size() > sim::kMaxRouteAddrs || route.addrs6.size() > sim::kMaxRouteAddrs)
      return Usage();
  }
  DWORD r = sim::SetRoute(route);
  return r == NO_ERROR ? 0 : Failed("route", r);
}

bool ParseNumber(const char* text, uint32_t* value) { return ParseIndex(text, value); }

// Reads all the modes, changes one field and writes them all back, so the other settings keep
// their values.
int ModeCommand(int argc, char** argv) {
  sim::wfp::Modes modes;
  if (DWORD r = sim::wfp::GetModes(&modes); r != NO_ERROR) return Failed("mode", r);
  std::string what = argv[1];
  std::string arg = argc > 2 ? argv[2] : "";
  uint32_t code = 0;
  // A legacyAnswer of 0 means the functions work, so "win10 0" is refused. Likewise a capacity of
  // 0 stands for "off", and "capacity 0" ends in Usage before SetModes is reached.
  if (what == "mode" && arg == "legacy" && argc == 3) modes.legacyAnswer = 0;
  else if (what == "mode" && arg == "win10" && argc == 3) modes.legacyAnswer = ERROR_NOT_SUPPORTED;
  else if (what == "mode" && arg == "win10" && argc == 4 && ParseNumber(argv[3], &code) && code != 0)
    modes.legacyAnswer = code;
  else if (what == "deny" && argc == 3 && (arg == "on" || arg == "off")) modes.accessDenied = arg == "on";
  else if (what == "service" && argc == 3 && (arg == "running" || arg == "stopped"))
    modes.serviceStopped = arg == "stopped";
  else if (what == "capacity" && argc == 3 && arg == "off") modes.capacity = 0;
  else if (what == "capacity" && argc == 3 && ParseNumber(argv[2], &modes.capacity) && modes.capacity > 0);
  else return Usage();
  DWORD r = sim::wfp::SetModes(modes);
  return r == NO_ERROR ? 0 : Failed(what.c_str(), r);
}

uint32_t HostOrder(uint32_t v) { return (v >> 24) | ((v >> 8) & 0xFF00) | ((v << 8) & 0xFF0000) | (v << 24); }

// Both forms answer; a packet passes only if neither drops it.
int DecideCommand(int argc, char** argv) {
  if (argc != 5 && argc != 6) return Usage();
  std::string direction = argv[2];
  if (direction != "in" && direction != "out") return Usage();
  bool inbound = direction == "in";
  in6_addr v6src{}, v6dst{};
  uint32_t src = 0, dst = 0;
  bool v4 = sim::ParseDotted(argv[3], &src) && sim::ParseDotted(argv[4], &dst);
  // Both addresses must be of one family; an IPv4 source with an IPv6 destination is refused.
  bool v6 = !v4 && inet_pton(AF_INET6, argv[3], &v6src) == 1 && inet_pton(AF_INET6, argv[4], &v6dst) == 1;
  if (!v4 && !v6) return Usage();
  uint32_t index = 0;
  if (argc == 6) {
    if (!ParseIndex(argv[5], &index)) return Usage();
  } else {
    // Without INDEX the packet is judged on the current route's interface.
    sim::Route route;
    if (DWORD r = sim::GetRoute(&route); r != NO_ERROR) return Failed("decide", r);
    if (!route.present) {
      std::fputs("lumvex-sim: no route: name the interface\n", stderr);
      return 2;
    }
    index = route.index;
  }
  // Only IPv4 is put to sim::Decide. For IPv6 legacyPass stays true, so the verdict rests on
  // sim::wfp::Decide alone.
  bool legacyPass = true, wfpPass = true;
  if (v4) {
    if (DWORD r = sim::Decide(inbound, src, dst, index, &legacyPass); r != NO_ERROR) return Failed("decide", r);
  }
  // sim::wfp::Decide takes remote and local instead of source and destination: for "in" the source
  // is the remote end, for "out" the destination is.
  uint32_t remote = HostOrder(inbound ? src : dst), local = HostOrder(inbound ? dst : src);
  if (DWORD r = sim::wfp::Decide(inbound, v6, remote, local, index, &wfpPass); r != NO_ERROR)
    return Failed("decide", r);
  std::puts(legacyPass && wfpPass ? "pass" : "drop");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  _setmode(_fileno(stdout), _O_BINARY);
  if (argc < 2) return Usage();
  std::string command = argv[1];
  if (command == "route") return RouteCommand(argc, argv);
  if (command == "decide") return DecideCommand(argc, argv);
  if (command == "mode" || command == "deny" || command == "service" || command == "capacity")
    return ModeCommand(argc, argv);
  if (command == "rcvall") return sim::RcvallCommand(argc, argv);
  if (command == "traffic") return sim::TrafficCommand(argc, argv);
  // The commands below take no arguments, so "state x" is refused here.
  if (argc != 2) return Usage();
  if (command == "state") {
    std::string text;
    // Both texts are fetched before anything is written, so a failure leaves stdout empty instead
    // of half a state.
    DWORD r = sim::FormatState(&text);
    if (r != NO_ERROR) return Failed("state", r);
    std::string wfp;
    r = sim::wfp::FormatState(&wfp);
    if (r != NO_ERROR) return Failed("state", r);
    text += wfp;
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
  }
  if (command == "log") {
    std::string text = sim::ReadLog();
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
  }
  if (command == "reset") {
    // The WFP model (and the modes) first: the legacy reset also clears the log.
    DWORD r = sim::wfp::Reset();
    // Skipped when the first reset failed, so the log stays readable and the first error is the
    // one reported.
    if (r == NO_ERROR) r = sim::Reset();
    return r == NO_ERROR ? 0 : Failed("reset", r);
  }
  return Usage();
}
