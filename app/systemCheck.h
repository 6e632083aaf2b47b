// The system check's report: what this Windows answered, in lines of "да",
// "нет" or "не удалось проверить" with the detail, under a summary in plain
// words. Portable: the probes (systemCheckWin32.cpp) fill SystemCheckAnswers,
// and everything the report says is decided here from them alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "traffic/countCheck.h"

// A platform call's result where it was not made.
inline constexpr std::uint32_t kNotAsked = 0xFFFFFFFF;

enum class FilterFormName { kNone, kWfp, kLegacy };

// One family's receive-all socket, opened by the check itself for the
// sampling, and what it received meanwhile.
struct ReceiveAllAnswers {
  bool addressKnown = false;     // the interface has an address of the family to bind to
  std::string boundTo;           // the address it was bound to (or tried)
  bool opened = false;           // bound and switched to receive-all
  int protocol = 0;              // the protocol the socket was made with (0 IPPROTO_IP, 41 IPPROTO_IPV6)
  unsigned long mode = 0;        // the SIO_RCVALL value taken: 1 RCVALL_ON, 3 RCVALL_IPLEVEL
  int bufferGranted = 0;         // bytes, as the system reports them; 0: not told
  std::string failedStep;        // where opening failed: "socket", "bind", "SIO_RCVALL"
  int error = 0;                 // and the Windows Sockets error
  std::uint64_t datagrams = 0;   // received during the sampling
  std::uint64_t bytes = 0;       // header included (40 added for an IPv6 one without it)
  std::uint64_t withHeader = 0;  // IPv6: datagrams that began with their own header
  std::uint64_t withoutHeader = 0;
};

// An echo request to one family's default gateway, sent just before the
// sampling: whether the gateway answered, and whether the check's own
// receive-all socket of the family saw the reply.
struct EchoAnswers {
  bool canAsk = false;                    // the system has the family's route and echo functions
  std::uint32_t route = kNotAsked;        // the route lookup's result, 0 when found
  std::string gateway;                    // the route's next hop; empty: the route has none
  std::uint32_t echo = kNotAsked;         // 0 answered; otherwise the error or the IP_STATUS
  std::uint32_t timeoutMilliseconds = 0;  // what the request waited
  std::uint32_t roundTrip = 0;            // milliseconds, as the reply says
  bool seen = false;                      // the reply came to the receive-all socket
};

// Where a firewall profile's switch was read.
enum class FirewallSource { kPolicy, kRegistry };

// A firewall profile's switch, read only: the firewall's own answer through
// INetFwPolicy2 (Vista on), or the registry's firewall policy.
struct FirewallProfile {
  const char* name = "";   // code page 1251
  std::optional<bool> on;  // nothing: not there or unreadable
  FirewallSource source = FirewallSource::kRegistry;
};

struct SystemCheckAnswers {
  // RtlGetVersion's numbers; all zero when it could not be asked.
  unsigned major = 0, minor = 0, build = 0;
  std::string servicePack;  // as Windows names it, may be empty
  std::optional<bool> administrator;

  // The filter's form: the one the running program uses (fromTray) or the
  // one this start would take, and whether the system has WFP's library
  // with its functions.
  FilterFormName form = FilterFormName::kNone;
  bool fromTray = false;
  bool wfpPresent = false;

  // The check's own dynamic WFP session: each step's result, kNotAsked
  // where it was not made; filter times in microseconds.
  std::uint32_t engineOpen = kNotAsked;
  std::uint32_t subLayerAdd = kNotAsked;
  std::uint32_t subLayerRead = kNotAsked;
  std::uint32_t filtersAdd = kNotAsked;  // the 1,000 filters in one transaction
  std::uint32_t filtersDelete = kNotAsked;
  unsigned filterCount = 0;
  std::uint64_t addMicroseconds = 0, deleteMicroseconds = 0;

  // The filtering engine's service (BFE) through the service control manager.
  std::uint32_t serviceOpen = kNotAsked;   // OpenServiceW's error, 0 when open
  std::uint32_t serviceQuery = kNotAsked;  // QueryServiceStatus's
  std::uint32_t serviceState = 0;          // SERVICE_STATUS's dwCurrentState
  bool canNotify = false;                  // the system has NotifyServiceStatusChangeW
  std::uint32_t notifyResult = kNotAsked;  // the check's own registration's result (/check alone)
  // From the tray: the running program's watch holds the platform's one
  // notification, registered and waiting; the check makes no second one.
  bool watchArmed = false;

  // The interface the route toward the Internet takes.
  std::optional<std::uint32_t> interfaceIndex;
  std::vector<std::string> v4Addresses, v6Addresses;

  // The sampling: its length, each family's socket, and what the system
  // counted meanwhile (the interface's unicast packets, the system's IPv6
  // datagrams); nothing where it could not be read.
  unsigned sampleSeconds = 0;
  ReceiveAllAnswers v4, v6;
  std::optional<std::uint64_t> interfaceUnicast;
  std::optional<std::uint64_t> systemIpv6;
  // From the tray: the program's filter held the Internet closed at some
  // moment of the sampling. Its drops reach the interface's counters but not
  // the receive-all sockets (IPv6 too where the form filters it).
  bool internetClosed = false;

  // The echo to each family's default gateway.
  EchoAnswers echo4, echo6;

  // The firewall: its profiles, and the permit of the program's own.
  std::vector<FirewallProfile> firewall;
  std::uint32_t permitResult = kNotAsked;  // 0: added or standing
  bool permitApplies = false;              // the system has the platform for it (Vista on)
};

enum class Verdict { kYes, kNo, kUnknown };

struct CheckLine {
  std::string title;  // code page 1251
  Verdict verdict = Verdict::kUnknown;
  std::string detail;  // code page 1251, may be empty
};

// The share of the interface's unicast packets that must be counted for
// counting to be taken as working, as the counts' check takes it.
inline constexpr unsigned kCheckCountedShare = CountCheck::kLowPercent;

// The summary's sentences (code page 1251): counting per family, filtering,
// then what to do where something does not work.
std::vector<std::string> DecideCheckSummary(const SystemCheckAnswers& answers);
std::vector<CheckLine> DecideCheckLines(const SystemCheckAnswers& answers);
// Whether a datagram a receive-all socket took is the gateway's echo reply:
// IPv4 from its header (ICMP, type 0, from the gateway); IPv6 with its own
// header (ICMPv6, type 129) or without one (the ICMPv6 type first), its
// source the one the datagram or the receive told. Addresses in network order.
bool IsEchoReplyV4(const unsigned char* datagram, std::size_t size, std::uint32_t gateway);
bool IsEchoReplyV6(const unsigned char* datagram, std::size_t size, bool withHeader, const unsigned char* source,
                   const unsigned char* gateway);
// The whole report as UTF-8 text, lines ending in CR LF.
std::string FormatCheckReport(const SystemCheckAnswers& answers, const std::string& programVersion);
