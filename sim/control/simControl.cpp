// lumvex-sim: the control client of the simulated packet-filter service.
//   lumvex-sim route none | route INDEX ADDR [ADDR...]   IPv4 and IPv6 addresses, one IPv4 at least;
//              an IPv6 one written ADDR/temporary is a temporary (privacy) address;
//              either form may end in "ipv6 INDEX6 ADDR6 [ADDR6...]": IPv6's best
//              interface is INDEX6, another one, with those IPv6 addresses (after
//              "none": an IPv6 route and no IPv4 one). Without it IPv6 routes by
//              INDEX where that one has an IPv6 address beyond link-local.
//   lumvex-sim state | log | reset
//   lumvex-sim mode xp | legacy | win10 [CODE]   the legacy functions work and
//              there is no fwpuclnt.dll, or both forms work, or the legacy
//              functions answer CODE (50)
//   lumvex-sim deny on|off | service running|stopped | capacity N|off | slow MS|off
//     (slow: every call that adds legacy filters takes MS milliseconds first)
//     (the service is the prefix's BFE, started and stopped through the
//     service control manager: a stop takes every WFP session with it, as the
//     platform's filtering service does; a start lets sessions open again)
//   lumvex-sim decide [fwd] in|out SRC DST [INDEX] [PROTOCOL...]   "pass" or "drop",
//              either form; PROTOCOL is udp|tcp SPORT DPORT, icmp|icmp6 TYPE [CODE],
//              igmp or proto NUMBER. With fwd, a packet the host forwards for a
//              machine behind it (a guest, a shared connection's client): in
//              by interface INDEX to the guest, or out by it from the guest;
//              the guests' side is interface 4000.
//   lumvex-sim firewall [allow | block | block-all] | link [dropped hidden | reach]
//                                              the firewall stand-in, the interface counters;
//              what the packet filter drops is hidden from the receive-all
//              sockets unless `link dropped reach`
//   lumvex-sim owner tcp|udp PORT PID   the endpoint tables with owners list the
//              port (both families, any address) as owned by PID; PID 0 takes it out
//   lumvex-sim rcvall ... | traffic ...   (sim/control/trafficFeed.h)
//   lumvex-sim rcvall6 [header | no-header | no-header-no-recvmsg] [ipv6 | ip | both | none]
//              how an IPv6 receive-all socket is served: with or without the
//              IPv6 header (without, WSARecvMsg gives IPV6_PKTINFO, unless
//              withheld), and the protocol SIO_RCVALL takes (none: no IPv6
//              receive-all at all)
// Lines end in '\n' alone (stdout is binary) so that shell scripts read them
// as they are.
#include "platform/addressText.h"
#include "platform/win32.h"
#include "sim/control/trafficFeed.h"
#include "sim/model/linkState.h"
#include "sim/model/simState.h"
#include "sim/model/wfpState.h"

#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr char kUsage[] =
    "usage: lumvex-sim route none [ipv6 INDEX6 ADDR6...]\n"
    "       lumvex-sim route INDEX ADDR [ADDR...] [ipv6 INDEX6 ADDR6...]\n"
    "                  (IPv4 and IPv6 addresses, one IPv4 at least; IPv6 ADDR/temporary: a\n"
    "                  temporary address; ipv6: IPv6's own best interface, another one)\n"
    "       lumvex-sim state\n"
    "       lumvex-sim log\n"
    "       lumvex-sim reset\n"
    "       lumvex-sim mode xp | legacy | win10 [CODE]\n"
    "       lumvex-sim deny on|off\n"
    "       lumvex-sim service running|stopped\n"
    "       lumvex-sim capacity N|off\n"
    "       lumvex-sim slow MS|off\n"
    "       lumvex-sim decide [fwd] in|out SRC DST [INDEX]\n"
    "                  [udp|tcp SPORT DPORT | icmp|icmp6 TYPE [CODE] | igmp | proto NUMBER]\n"
    "       lumvex-sim firewall [allow | block | block-all]\n"
    "       lumvex-sim link [dropped hidden | reach]   (hidden: what the filter drops never reaches\n"
    "                                               the receive-all sockets; the fresh state's mode)\n"
    "       lumvex-sim rcvall6 [header | no-header | no-header-no-recvmsg] [ipv6 | ip | both | none]\n"
    "       lumvex-sim gateway [ipv4 ADDR|default|none] [ipv6 ADDR6|default|none]\n"
    "                          [echo answer | silent | hidden]\n"
    "                  (the route's default gateways and how they answer an echo; hidden: the\n"
    "                  reply reaches the system but a firewall keeps it from the receive-all sockets)\n"
    "       lumvex-sim owner tcp|udp PORT PID   (PID 0: the port has no owner)\n";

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

// One address of `route`: IPv4 (not in IPv6's own part) or IPv6, this one
// perhaps ADDR/temporary.
bool ParseRouteAddress(const char* arg, bool v4Allowed, std::vector<uint32_t>* v4, std::vector<sim::Addr6>* v6,
                       uint32_t* temporary6) {
  uint32_t addr = 0;
  std::string text = arg;
  constexpr char kTemporary[] = "/temporary";
  const bool temporary = text.size() > std::strlen(kTemporary) &&
                         text.compare(text.size() - std::strlen(kTemporary), std::string::npos, kTemporary) == 0;
  if (temporary) text.resize(text.size() - std::strlen(kTemporary));
  if (!temporary && ParseDotted(arg, &addr)) {
    if (!v4Allowed) return false;
    v4->push_back(addr);
    return true;
  }
  sim::Addr6 a;
  if (!ParseIpv6(text.c_str(), &a)) return false;
  if (temporary && v6->size() < 32) *temporary6 |= 1u << v6->size();
  v6->push_back(a);
  return true;
}

int RouteCommand(int argc, char** argv) {
  sim::Route route;
  if (argc < 3) return Usage();
  // IPv6's own interface, after the word "ipv6".
  int end = argc;
  for (int i = 3; i < argc; ++i)
    if (std::strcmp(argv[i], "ipv6") == 0) {
      end = i;
      break;
    }
  if (end < argc) {
    if (end + 2 >= argc) return Usage();  // an index and one address at least
    if (!ParseIndex(argv[end + 1], &route.index6) || route.index6 == 0) return Usage();
    std::vector<uint32_t> none;
    for (int i = end + 2; i < argc; ++i)
      if (!ParseRouteAddress(argv[i], false, &none, &route.own6, &route.ownTemporary6)) return Usage();
    if (route.own6.empty() || route.own6.size() > sim::kMaxRouteAddrs) return Usage();
  }
  if (std::strcmp(argv[2], "none") == 0) {
    if (end != 3) return Usage();
    route.present = false;
  } else {
    if (end < 4) return Usage();
    route.present = true;
    if (!ParseIndex(argv[2], &route.index)) return Usage();
    for (int i = 3; i < end; ++i)
      if (!ParseRouteAddress(argv[i], true, &route.addrs, &route.addrs6, &route.temporary6)) return Usage();
    if (route.addrs.empty() || route.addrs.size() > sim::kMaxRouteAddrs || route.addrs6.size() > sim::kMaxRouteAddrs)
      return Usage();
    if (route.index6 == route.index) return Usage();
  }
  DWORD r = sim::SetRoute(route);
  return r == NO_ERROR ? 0 : Failed("route", r);
}

bool ParseNumber(const char* text, uint32_t* value) { return ParseIndex(text, value); }

int ModeCommand(int argc, char** argv) {
  sim::wfp::Modes modes;
  if (DWORD r = sim::wfp::GetModes(&modes); r != NO_ERROR) return Failed("mode", r);
  std::string what = argv[1];
  std::string arg = argc > 2 ? argv[2] : "";
  uint32_t code = 0;
  if (what == "mode" && (arg == "legacy" || arg == "xp") && argc == 3) {
    modes.legacyAnswer = 0;
    modes.noWfp = arg == "xp";
  } else if (what == "mode" && arg == "win10" && argc == 3) {
    modes.legacyAnswer = ERROR_NOT_SUPPORTED;
    modes.noWfp = false;
  } else if (what == "mode" && arg == "win10" && argc == 4 && ParseNumber(argv[3], &code) && code != 0) {
    modes.legacyAnswer = code;
    modes.noWfp = false;
  } else if (what == "deny" && argc == 3 && (arg == "on" || arg == "off")) modes.accessDenied = arg == "on";
  else if (what == "slow" && argc == 3 && arg == "off") modes.addDelayMs = 0;
  else if (what == "slow" && argc == 3 && ParseNumber(argv[2], &modes.addDelayMs) && modes.addDelayMs > 0)
    ;
  else if (what == "capacity" && argc == 3 && arg == "off") modes.capacity = 0;
  else if (what == "capacity" && argc == 3 && ParseNumber(argv[2], &modes.capacity) && modes.capacity > 0)
    ;
  else return Usage();
  DWORD r = sim::wfp::SetModes(modes);
  return r == NO_ERROR ? 0 : Failed(what.c_str(), r);
}

// The simulated filtering engine is the prefix's service BFE
// (lumvex-bfe.exe in the system folder), installed at its first use; it
// starts with the prefix, as the platform's does.
wchar_t kBfe[] = L"BFE";

UniqueServiceHandle OpenBfe(SC_HANDLE manager, DWORD access) {
  UniqueServiceHandle service(OpenServiceW(manager, kBfe, access));
  if (service || GetLastError() != ERROR_SERVICE_DOES_NOT_EXIST) return service;
  wchar_t path[MAX_PATH];
  UINT n = GetSystemDirectoryW(path, MAX_PATH);
  if (n == 0 || n + 16 >= MAX_PATH) return service;
  lstrcatW(path, L"\\lumvex-bfe.exe");
  service.Reset(CreateServiceW(manager, kBfe, L"Base Filtering Engine (Lumvex simulation)", access | SERVICE_START,
                               SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL, path, nullptr,
                               nullptr, nullptr, nullptr, nullptr));
  if (service || GetLastError() != ERROR_SERVICE_EXISTS) return service;  // another client was first
  service.Reset(OpenServiceW(manager, kBfe, access));
  return service;
}

// Starts or stops the engine's service through the service control manager
// and returns once it is in that state.
DWORD SetBfe(bool running) {
  UniqueServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT | SC_MANAGER_CREATE_SERVICE));
  if (!manager) return GetLastError();
  UniqueServiceHandle service(OpenBfe(manager.Get(), SERVICE_QUERY_STATUS | SERVICE_START | SERVICE_STOP));
  if (!service) return GetLastError();
  const DWORD want = running ? SERVICE_RUNNING : SERVICE_STOPPED;
  SERVICE_STATUS status{};
  for (int i = 0; i < 400; ++i) {
    if (!QueryServiceStatus(service.Get(), &status)) return GetLastError();
    if (status.dwCurrentState == want) return NO_ERROR;
    if (status.dwCurrentState == SERVICE_RUNNING && !running) {
      if (!ControlService(service.Get(), SERVICE_CONTROL_STOP, &status) &&
          GetLastError() != ERROR_SERVICE_CANNOT_ACCEPT_CTRL)
        return GetLastError();
    } else if (status.dwCurrentState == SERVICE_STOPPED && running) {
      if (!StartServiceW(service.Get(), 0, nullptr) && GetLastError() != ERROR_SERVICE_ALREADY_RUNNING)
        return GetLastError();
    }
    Sleep(50);  // a pending state passes by itself
  }
  return ERROR_SERVICE_REQUEST_TIMEOUT;
}

int ServiceCommand(int argc, char** argv) {
  if (argc != 3 || (std::strcmp(argv[2], "running") != 0 && std::strcmp(argv[2], "stopped") != 0)) return Usage();
  DWORD r = SetBfe(std::strcmp(argv[2], "running") == 0);
  return r == NO_ERROR ? 0 : Failed("service", r);
}

uint32_t HostOrder(uint32_t v) { return (v >> 24) | ((v >> 8) & 0xFF00) | ((v << 8) & 0xFF0000) | (v << 24); }

bool ParsePort(const char* text, uint16_t* port) {
  uint32_t v = 0;
  if (!ParseNumber(text, &v) || v > 0xFFFF) return false;
  *port = static_cast<uint16_t>(v);
  return true;
}

// The interface that the machines behind the host are on.
constexpr uint32_t kGuestInterface = 4000;

// The protocol part of a decide command, from argv[i] on: nothing (a
// protocol no filter names), udp|tcp SPORT DPORT, icmp|icmp6 TYPE [CODE],
// igmp, proto NUMBER (no ports).
bool ParseProtocol(int argc, char** argv, int i, bool v6, int* protocol, uint16_t* first, uint16_t* second) {
  if (i == argc) return true;
  std::string name = argv[i];
  if (name == "igmp" && !v6 && argc == i + 1) {
    *protocol = 2;
    return true;
  }
  if (name == "proto" && argc == i + 2) {
    uint16_t number = 0;
    if (!ParsePort(argv[i + 1], &number) || number > 255) return false;
    *protocol = number;
    return true;
  }
  if ((name == "udp" || name == "tcp") && argc == i + 3) {
    *protocol = name == "udp" ? 17 : 6;
    return ParsePort(argv[i + 1], first) && ParsePort(argv[i + 2], second);
  }
  if ((name == "icmp" && !v6) || (name == "icmp6" && v6)) {
    if (argc != i + 2 && argc != i + 3) return false;
    *protocol = v6 ? 58 : 1;
    if (!ParsePort(argv[i + 1], first) || *first > 255) return false;
    if (argc == i + 3 && (!ParsePort(argv[i + 2], second) || *second > 255)) return false;
    return true;
  }
  return false;
}

// The words of `lumvex-sim decide`, read.
struct DecideWords {
  bool forwarded = false, inbound = false, v4 = false, v6 = false;
  sim::Addr6 v6src{}, v6dst{};
  uint32_t src = 0, dst = 0;
  uint32_t index = 0;
  int protocol = sim::wfp::kNoProtocol;
  uint16_t first = 0, second = 0;  // source and destination ports; for ICMP the type and the code
};

// Reads the words after "decide"; -1 when they are sound, else the exit code.
int ReadDecideWords(int argc, char** argv, DecideWords* w) {
  // A forwarded packet: the words after "fwd" as those of any other.
  w->forwarded = argc > 2 && std::strcmp(argv[2], "fwd") == 0;
  if (w->forwarded) {
    --argc;
    ++argv;
  }
  if (argc < 5) return Usage();
  std::string direction = argv[2];
  if (direction != "in" && direction != "out") return Usage();
  w->inbound = direction == "in";
  w->v4 = ParseDotted(argv[3], &w->src) && ParseDotted(argv[4], &w->dst);
  w->v6 = !w->v4 && ParseIpv6(argv[3], &w->v6src) && ParseIpv6(argv[4], &w->v6dst);
  if (!w->v4 && !w->v6) return Usage();
  int next = 5;
  if (argc > next && argv[next][0] >= '0' && argv[next][0] <= '9') {
    if (!ParseIndex(argv[next++], &w->index)) return Usage();
  } else {
    // The family's own best interface.
    DWORD r = w->v6 ? sim::BestInterfaceV6(&w->index) : sim::BestInterface(&w->index);
    if (r == ERROR_NETWORK_UNREACHABLE) {
      std::fputs("lumvex-sim: no route: name the interface\n", stderr);
      return 2;
    }
    if (r != NO_ERROR) return Failed("decide", r);
  }
  if (!ParseProtocol(argc, argv, next, w->v6, &w->protocol, &w->first, &w->second)) return Usage();
  if (w->forwarded && w->index == kGuestInterface) return Usage();
  return -1;
}

// The packet as the filtering engine sees it.
sim::wfp::Packet DecidePacket(const DecideWords& w) {
  bool icmp = w.protocol == 1 || w.protocol == 58;
  sim::wfp::Packet packet;
  packet.inbound = w.inbound;
  packet.v6 = w.v6;
  if (w.v6) {
    packet.remote = w.inbound ? w.v6src : w.v6dst;
    packet.local = w.inbound ? w.v6dst : w.v6src;
  } else {
    packet.remote = sim::wfp::FromIpv4(HostOrder(w.inbound ? w.src : w.dst));
    packet.local = sim::wfp::FromIpv4(HostOrder(w.inbound ? w.dst : w.src));
  }
  packet.protocol = w.protocol;
  packet.localPort = icmp || !w.inbound ? w.first : w.second;
  packet.remotePort = icmp || !w.inbound ? w.second : w.first;
  packet.ifIndex = w.index;
  if (w.forwarded) {
    // No end of it is the host's: from the source to the destination.
    packet.forwarded = true;
    if (w.v6) {
      packet.remote = w.v6src;
      packet.local = w.v6dst;
    } else {
      packet.remote = sim::wfp::FromIpv4(HostOrder(w.src));
      packet.local = sim::wfp::FromIpv4(HostOrder(w.dst));
    }
    packet.sourceIndex = w.inbound ? w.index : kGuestInterface;
    packet.destinationIndex = w.inbound ? kGuestInterface : w.index;
  }
  return packet;
}

// Both forms answer; a packet passes only if neither drops it.
int DecideCommand(int argc, char** argv) {
  DecideWords w;
  if (int code = ReadDecideWords(argc, argv, &w); code >= 0) return code;
  // The legacy filter sees a forwarded packet on the interface as any other.
  bool legacyPass = true, wfpPass = true;
  if (w.v4) {
    if (DWORD r = sim::Decide(w.inbound, w.src, w.dst, w.index, &legacyPass, w.protocol, w.first, w.second);
        r != NO_ERROR)
      return Failed("decide", r);
  }
  if (DWORD r = sim::wfp::Decide(DecidePacket(w), &wfpPass); r != NO_ERROR) return Failed("decide", r);
  std::puts(legacyPass && wfpPass ? "pass" : "drop");
  return 0;
}

// The firewall stand-in: allow lets the fed datagrams reach every receive-all
// socket, block only those of a program whose hard receive permit stands,
// block-all none. `link dropped` says whether what the packet filter drops
// still reaches them (hidden, the fresh state's mode, or reach). Without a
// mode (and as `link`) it prints the modes and the interface counters.
int FirewallCommand(int argc, char** argv) {
  struct Name {
    const char* name;
    sim::link::Firewall mode;
  } const names[] = {{"allow", sim::link::Firewall::kAllow},
                     {"block", sim::link::Firewall::kBlock},
                     {"block-all", sim::link::Firewall::kBlockAll}};
  if (argc == 3 && std::strcmp(argv[1], "firewall") == 0) {
    for (const Name& n : names) {
      if (std::strcmp(argv[2], n.name) != 0) continue;
      DWORD r = sim::link::SetFirewall(n.mode);
      return r == NO_ERROR ? 0 : Failed("firewall", r);
    }
    return Usage();
  }
  if (argc == 4 && std::strcmp(argv[1], "link") == 0 && std::strcmp(argv[2], "dropped") == 0) {
    const bool hidden = std::strcmp(argv[3], "hidden") == 0;
    if (!hidden && std::strcmp(argv[3], "reach") != 0) return Usage();
    DWORD r = sim::link::SetDropped(hidden ? sim::link::Dropped::kHidden : sim::link::Dropped::kReach);
    return r == NO_ERROR ? 0 : Failed("link", r);
  }
  if (argc != 2) return Usage();
  std::string text;
  if (DWORD r = sim::link::FormatState(&text); r != NO_ERROR) return Failed("firewall", r);
  std::fwrite(text.data(), 1, text.size(), stdout);
  return 0;
}

struct Rcvall6Name {
  const char* name;
  uint32_t value;
};
constexpr Rcvall6Name kDeliveries[] = {
    {"header", static_cast<uint32_t>(sim::Rcvall6Delivery::kHeader)},
    {"no-header", static_cast<uint32_t>(sim::Rcvall6Delivery::kNoHeader)},
    {"no-header-no-recvmsg", static_cast<uint32_t>(sim::Rcvall6Delivery::kNoHeaderNoRecvMsg)}};
constexpr Rcvall6Name kProtocols[] = {{"ipv6", static_cast<uint32_t>(sim::Rcvall6Protocol::kIpv6)},
                                      {"ip", static_cast<uint32_t>(sim::Rcvall6Protocol::kIp)},
                                      {"both", static_cast<uint32_t>(sim::Rcvall6Protocol::kBoth)},
                                      {"none", static_cast<uint32_t>(sim::Rcvall6Protocol::kNone)}};

template <size_t N>
const char* NameOf(const Rcvall6Name (&names)[N], uint32_t value) {
  for (const Rcvall6Name& n : names)
    if (n.value == value) return n.name;
  return "?";
}

int OwnerCommand(int argc, char** argv) {
  if (argc != 5) return Usage();
  uint32_t protocol = 0;
  if (std::strcmp(argv[2], "tcp") == 0) protocol = 6;
  else if (std::strcmp(argv[2], "udp") == 0) protocol = 17;
  else return Usage();
  uint32_t port = 0, pid = 0;
  if (!ParseIndex(argv[3], &port) || port == 0 || port > 0xFFFF || !ParseIndex(argv[4], &pid)) return Usage();
  const DWORD r = sim::SetOwner(protocol, static_cast<uint16_t>(port), pid);
  return r == NO_ERROR ? 0 : Failed("owner", r);
}

int Rcvall6Command(int argc, char** argv) {
  sim::Rcvall6Modes modes = sim::GetRcvall6Modes();
  if (argc == 2) {
    std::printf("delivery=%s protocol=%s\n", NameOf(kDeliveries, static_cast<uint32_t>(modes.delivery)),
                NameOf(kProtocols, static_cast<uint32_t>(modes.protocol)));
    return 0;
  }
  for (int i = 2; i < argc; ++i) {
    bool known = false;
    for (const Rcvall6Name& n : kDeliveries)
      if (std::strcmp(argv[i], n.name) == 0) {
        modes.delivery = static_cast<sim::Rcvall6Delivery>(n.value);
        known = true;
      }
    for (const Rcvall6Name& n : kProtocols)
      if (std::strcmp(argv[i], n.name) == 0) {
        modes.protocol = static_cast<sim::Rcvall6Protocol>(n.value);
        known = true;
      }
    if (!known) return Usage();
  }
  DWORD r = sim::SetRcvall6Modes(modes);
  return r == NO_ERROR ? 0 : Failed("rcvall6", r);
}

constexpr const char* kEchoModes[] = {"answer", "silent", "hidden"};

int GatewayCommand(int argc, char** argv) {
  sim::Gateways g;
  if (DWORD r = sim::GetGateways(&g); r != NO_ERROR) return Failed("gateway", r);
  if (argc == 2) {
    sim::Route route;
    if (DWORD r = sim::GetRoute(&route); r != NO_ERROR) return Failed("gateway", r);
    uint32_t v4 = 0;
    sim::Addr6 v6{};
    std::printf("ipv4=%s\n", sim::Gateway4(route, g, &v4) ? sim::Dotted(v4).c_str() : "none");
    std::printf("ipv6=%s\n", sim::Gateway6(route, g, &v6) ? Ipv6Text(v6).c_str() : "none");
    std::printf("echo=%s\n", kEchoModes[static_cast<uint32_t>(g.echo)]);
    return 0;
  }
  if (argc % 2 != 0) return Usage();  // pairs of a name and its value
  for (int i = 2; i < argc; i += 2) {
    const std::string what = argv[i], value = argv[i + 1];
    if (what == "echo") {
      bool known = false;
      for (uint32_t m = 0; m < 3; ++m)
        if (value == kEchoModes[m]) {
          g.echo = static_cast<sim::EchoMode>(m);
          known = true;
        }
      if (!known) return Usage();
    } else if (what == "ipv4" || what == "ipv6") {
      sim::Gateways::Kind& kind = what == "ipv4" ? g.kind4 : g.kind6;
      if (value == "default") kind = sim::Gateways::kDefault;
      else if (value == "none") kind = sim::Gateways::kNone;
      else if (what == "ipv4" && ParseDotted(value.c_str(), &g.v4)) kind = sim::Gateways::kGiven;
      else if (what == "ipv6" && ParseIpv6(value.c_str(), &g.v6)) kind = sim::Gateways::kGiven;
      else {
        return Usage();
      }
    } else {
      return Usage();
    }
  }
  DWORD r = sim::SetGateways(g);
  return r == NO_ERROR ? 0 : Failed("gateway", r);
}

}  // namespace

int main(int argc, char** argv) {
  _setmode(_fileno(stdout), _O_BINARY);
  if (argc < 2) return Usage();
  std::string command = argv[1];
  if (command == "route") return RouteCommand(argc, argv);
  if (command == "decide") return DecideCommand(argc, argv);
  if (command == "service") return ServiceCommand(argc, argv);
  if (command == "mode" || command == "deny" || command == "capacity" || command == "slow")
    return ModeCommand(argc, argv);
  if (command == "rcvall") return sim::RcvallCommand(argc, argv);
  if (command == "rcvall6") return Rcvall6Command(argc, argv);
  if (command == "owner") return OwnerCommand(argc, argv);
  if (command == "traffic") return sim::TrafficCommand(argc, argv);
  if (command == "firewall" || command == "link") return FirewallCommand(argc, argv);
  if (command == "gateway") return GatewayCommand(argc, argv);
  if (argc != 2) return Usage();
  if (command == "state") {
    std::string text;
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
    if (r == NO_ERROR) r = SetBfe(true);  // the engine runs, as at a system's start
    if (r == NO_ERROR) r = sim::link::Reset();
    if (r == NO_ERROR) r = sim::Reset();
    return r == NO_ERROR ? 0 : Failed("reset", r);
  }
  return Usage();
}
