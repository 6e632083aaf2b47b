// The system check's probes: what this Windows answers, into
// SystemCheckAnswers. Everything they add stands in their own dynamic WFP
// session or on sockets of their own, and goes when they end; nothing the
// user set is changed. Vista-on functions are bound at run time.
#include "partBindings.h"

#include <netfw.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <vector>

#include "filter/filterCore.h"
#include "filter/filterPlatform.h"
#include "filter/interfaceCounters.h"
#include "filter/ipv6Statistics.h"
#include "filter/legacy/legacyForm.h"
#include "filter/routeApi.h"
#include "filter/wfp/wfpApi.h"
#include "filter/wfp/wfpForm.h"
#include "filter/wfp/wfpService.h"
#include "platform/addressText.h"
#include "platform/comHandles.h"
#include "platform/socketWait.h"
#include "platform/sockets.h"
#include "platform/winHandles.h"
#include "texts/texts.h"
#include "traffic/ipv6Datagram.h"

namespace {

// ---- The filtering platform, in a session of the check's own ----

// The check's sublayer, apart from the filter's and the permit's, which the
// running program may hold.
constexpr GUID kCheckSubLayer = {0x7c41e2a9, 0x3d5f, 0x4b18, {0x9e, 0x07, 0x52, 0xa3, 0xc6, 0x1d, 0x84, 0xf0}};
// AddFilters adds each index below this to the first address of its range, so the number must not
// exceed 131,072, the addresses in a /15, or the last filters would fall outside it.
constexpr unsigned kCheckFilters = 1000;
// A writable array, because displayData.name is a plain wchar_t* and does not take a string
// literal.
wchar_t g_checkName[] = L"Lumvex system check";

// Has no destructor: ProbeWfp closes engine itself once the open has succeeded, so a return added
// after that point must close it too.
struct CheckWfp {
  wfp::WfpFunctions api{};
  HANDLE engine = nullptr;
};

// Measured on the steady clock, so a change of the system time during the run does not distort the
// figure.
std::uint64_t Microseconds(std::chrono::steady_clock::time_point from) {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - from).count());
}

// Permits that match nothing the machine exchanges (198.18.0.0/15, the
// benchmarking network) in a sublayer with no block: they change no packet's
// fate while they stand.
DWORD AddFilters(CheckWfp& w, std::vector<UINT64>* ids) {
  // One transaction makes the filters stand together or not at all. The time ProbeWfp measures
  // therefore covers the begin, the adds and the commit.
  if (DWORD r = w.api.FwpmTransactionBegin0(w.engine, 0); r != NO_ERROR) return r;
  for (unsigned i = 0; i < kCheckFilters; ++i) {
    FWPM_FILTER_CONDITION0 remote{};
    remote.fieldKey = wfp::kConditionIpRemoteAddress;
    remote.matchType = FWP_MATCH_EQUAL;
    remote.conditionValue.type = FWP_UINT32;
    remote.conditionValue.uint32 = 0xC6120000u + i;  // host order
    FWPM_FILTER0 filter{};
    filter.displayData.name = g_checkName;
    filter.layerKey = wfp::kLayerInboundTransportV4;
    filter.subLayerKey = kCheckSubLayer;
    filter.weight.type = FWP_EMPTY;
    filter.numFilterConditions = 1;
    // Points to a local of this iteration, which is enough because the add is made before the
    // iteration ends.
    filter.filterCondition = &remote;
    filter.action.type = FWP_ACTION_PERMIT;
    UINT64 id = 0;
    if (DWORD r = w.api.FwpmFilterAdd0(w.engine, &filter, nullptr, &id); r != NO_ERROR) {
      // The abort undoes the filters added so far, but their ids stay in the caller's vector. They
      // mean something only when this function returns NO_ERROR.
      w.api.FwpmTransactionAbort0(w.engine);
      return r;
    }
    ids->push_back(id);
  }
  return w.api.FwpmTransactionCommit0(w.engine);
}

// Takes the ids AddFilters collected and removes them in one transaction, so the time compares
// with the adding. The first failure aborts, which leaves the filters standing until the session
// closes.
DWORD DeleteFilters(CheckWfp& w, const std::vector<UINT64>& ids) {
  if (DWORD r = w.api.FwpmTransactionBegin0(w.engine, 0); r != NO_ERROR) return r;
  for (UINT64 id : ids)
    if (DWORD r = w.api.FwpmFilterDeleteById0(w.engine, id); r != NO_ERROR) {
      w.api.FwpmTransactionAbort0(w.engine);
      return r;
    }
  return w.api.FwpmTransactionCommit0(w.engine);
}

// Each step runs only if the one before it succeeded, and a step not reached keeps kNotAsked,
// which tells "not tried" from "failed". The library is declared before w and lasts to the end of
// the function, past the last call through w.api.
void ProbeWfp(SystemCheckAnswers* a) {
  LoadedLibrary library(CurrentFilterPlatform().libraries.load("fwpuclnt.dll"));
  CheckWfp w;
  HMODULE m = library.Get();
  // The three functions bound one by one are those this check needs beyond BindEngine's. If one is
  // missing, the platform counts as absent, so no pointer below is called unbound.
  a->wfpPresent = m && wfp::BindEngine(m, w.api) && LUMVEX_BIND(m, w.api, FwpmFilterDeleteById0) &&
                  LUMVEX_BIND(m, w.api, FwpmSubLayerGetByKey0) && LUMVEX_BIND(m, w.api, FwpmFreeMemory0);
  if (!a->wfpPresent) return;
  FWPM_SESSION0 session{};
  session.displayData.name = g_checkName;
  session.flags = wfp::kSessionFlagDynamic;
  a->engineOpen = w.api.FwpmEngineOpen0(nullptr, wfp::kAuthnWinNt, nullptr, &session, &w.engine);
  if (a->engineOpen != NO_ERROR) return;
  FWPM_SUBLAYER0 subLayer{};
  subLayer.subLayerKey = kCheckSubLayer;
  subLayer.displayData.name = g_checkName;
  subLayer.weight = 1;
  a->subLayerAdd = w.api.FwpmSubLayerAdd0(w.engine, &subLayer, nullptr);
  if (a->subLayerAdd == NO_ERROR) {
    FWPM_SUBLAYER0* read = nullptr;
    a->subLayerRead = w.api.FwpmSubLayerGetByKey0(w.engine, &kCheckSubLayer, &read);
    // The engine allocated the structure, so the engine's own function must free it. That function
    // takes a void** and clears the pointer, hence the separate void* variable.
    if (read) {
      void* p = read;
      w.api.FwpmFreeMemory0(&p);
    }
  }
  // Filters name the sublayer by its key, so they are tried only once it was both added and read
  // back.
  if (a->subLayerAdd == NO_ERROR && a->subLayerRead == NO_ERROR) {
    std::vector<UINT64> ids;
    ids.reserve(kCheckFilters);
    a->filterCount = kCheckFilters;
    auto start = std::chrono::steady_clock::now();
    a->filtersAdd = AddFilters(w, &ids);
    a->addMicroseconds = Microseconds(start);
    if (a->filtersAdd == NO_ERROR) {
      start = std::chrono::steady_clock::now();
      a->filtersDelete = DeleteFilters(w, ids);
      a->deleteMicroseconds = Microseconds(start);
    }
  }
  // Dynamic: whatever is left goes with the session.
  w.api.FwpmEngineClose0(w.engine);
}

// ---- The filtering engine's service ----

void ServiceTold(DWORD, DWORD) {}

// mayNotify is false when the check is started from the tray. If the service does not open,
// canNotify is still filled in, while the query and notification results stay kNotAsked.
void ProbeService(SystemCheckAnswers* a, bool mayNotify) {
  const ServiceCalls& calls = CurrentFilterPlatform().services;
  DWORD error = 0;
  ServiceHandle bfe = calls.open(L"BFE", &error);
  a->serviceOpen = bfe ? 0 : error;
  a->canNotify = calls.canNotify();
  if (!bfe) return;
  DWORD state = 0;
  a->serviceQuery = calls.queryState(bfe, &state);
  a->serviceState = state;
  // The running program's watch holds the platform's one notification.
  if (a->canNotify && mayNotify)
    a->notifyResult = calls.notifyChange(
        bfe, NotifyBitOf(kServiceStopped) | NotifyBitOf(kServiceRunning) | NotifyBitOf(kServiceStopPending),
        ServiceTold);
  calls.close(bfe);  // cancels the notification
}

// ---- The interface, its sockets and the sampling ----

std::string DottedText(std::uint32_t networkOrder) {
  // Network order is the order of the bytes in memory, so they are read through a byte pointer
  // without swapping: C0 A8 01 02 gives 192.168.1.2.
  const auto* b = reinterpret_cast<const unsigned char*>(&networkOrder);
  return std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) + "." + std::to_string(b[3]);
}

std::string Text6(const sockaddr_in6& a) {
  Ipv6Address address;
  std::memcpy(address.data(), &a.sin6_addr, address.size());
  return Ipv6Text(address);
}

bool LinkLocal(const sockaddr_in6& a) {
  const auto* b = reinterpret_cast<const unsigned char*>(&a.sin6_addr);
  // Tests fe80::/10: the first byte whole, then the top two bits of the second. fe80::1 passes
  // (0x80 & 0xC0 is 0x80); fec0::1 does not (0xC0).
  return b[0] == 0xFE && (b[1] & 0xC0) == 0x80;
}

void Opened(const ReceiveAllSocket& r, ReceiveAllAnswers* out) {
  out->opened = r.s != kNoSocket;
  out->protocol = r.protocol;
  out->mode = r.receiveAllMode;
  out->bufferGranted = r.bufferGranted;
  // failedStep may be null, and a std::string must not be built from a null pointer.
  out->failedStep = r.failedStep ? r.failedStep : "";
  out->error = r.error;
}

// What ProbeTraffic sets up and Drain reads. gateways must be filled before the first Drain, or
// the echo replies would be counted as traffic; how6 is set only when the IPv6 socket opened.
struct Sampling {
  ListenerSocket v4, v6;
  AddressedReceive how6;
  GatewayEcho gateways;
};

// Empties both sockets, each until its receive returns a negative number; a datagram of length 0
// is still counted. The buffer is static to keep 64 KB off the stack, so two threads must not run
// this at once.
void Drain(Sampling& s, SystemCheckAnswers* a) {
  static unsigned char buffer[65536];
  // The gateway's echo reply came before the sampling: the counts leave it out.
  for (int n; s.v4 && (n = ReceiveNow(s.v4.Get(), buffer, sizeof buffer)) >= 0;) {
    if (s.gateways.have4 && IsEchoReplyV4(buffer, static_cast<size_t>(n), s.gateways.gateway4)) {
      a->echo4.seen = true;
      continue;
    }
    ++a->v4.datagrams;
    a->v4.bytes += static_cast<unsigned>(n);
  }
  ReceivedAddresses addresses;
  for (int n; s.v6 && (n = ReceiveAddressedNow(s.v6.Get(), buffer, sizeof buffer, s.how6, &addresses)) >= 0;) {
    const size_t size = static_cast<size_t>(n);
    Ipv6Datagram datagram;
    const bool header = StartsWithIpv6Header(buffer, size);
    // Fills in the source address that the reply test below needs, so it has to come first. A
    // datagram it cannot read is left out of every count.
    if (!ReadIpv6Datagram(buffer, size, addresses, &datagram)) continue;
    if (s.gateways.have6 && IsEchoReplyV6(buffer, size, header, datagram.source.data(),
                                          reinterpret_cast<const unsigned char*>(&s.gateways.gateway6.sin6_addr))) {
      a->echo6.seen = true;
      continue;
    }
    ++a->v6.datagrams;
    a->v6.bytes += datagram.length;
    // Exactly one of the two goes up for each datagram counted, so together they equal
    // v6.datagrams.
    ++(header ? a->v6.withHeader : a->v6.withoutHeader);
  }
}

// Finds the interface, opens a receive-all socket for each family that has an address, sends the
// echoes, then compares what the sockets receive with the growth of the system's counters. It
// blocks for the whole sampling and calls secondsLeft on this thread, without testing it for null.
void ProbeTraffic(SystemCheckAnswers* a, unsigned seconds, void (*secondsLeft)(unsigned)) {
  DWORD index = kNoInterface;
  // Without a route there is nothing to sample: the function leaves interfaceIndex empty and
  // sampleSeconds at 0.
  if (!RouteApi.GetBestInterface || RouteApi.GetBestInterface(ProbeAddress, &index) != NO_ERROR ||
      index == kNoInterface)
    return;
  a->interfaceIndex = index;
  std::vector<std::uint32_t> v4;
  std::vector<sockaddr_in6> v6;
  ReadInterfaceAddresses(index, &v4, &v6);
  for (std::uint32_t address : v4) a->v4Addresses.push_back(DottedText(address));
  for (const sockaddr_in6& address : v6) a->v6Addresses.push_back(Text6(address));

  Sampling s;
  if (!v4.empty()) {
    sockaddr_in bound{};
    bound.sin_family = AF_INET;
    bound.sin_addr.s_addr = v4.front();
    a->v4.addressKnown = true;
    a->v4.boundTo = DottedText(v4.front());
    const ReceiveAllSocket r =
        CurrentFilterPlatform().sockets.openReceiveAll(reinterpret_cast<const sockaddr*>(&bound), sizeof bound);
    Opened(r, &a->v4);
    s.v4.Reset(r.s);
  }
  if (!v6.empty()) {
    // The link-local address first, as the route monitor binds.
    const sockaddr_in6* bound = &v6.front();
    for (const sockaddr_in6& address : v6)
      if (LinkLocal(address)) {
        bound = &address;
        break;
      }
    a->v6.addressKnown = true;
    a->v6.boundTo = Text6(*bound);
    const ReceiveAllSocket r =
        CurrentFilterPlatform().sockets.openReceiveAll(reinterpret_cast<const sockaddr*>(bound), sizeof *bound);
    Opened(r, &a->v6);
    s.v6.Reset(r.s);
    if (s.v6) s.how6 = PrepareAddressedReceive(s.v6.Get());
  }
  std::vector<Socket> waited;
  for (ListenerSocket* socket : {&s.v4, &s.v6})
    if (*socket && PrepareNonBlockingReceive(socket->Get()) == 0) waited.push_back(socket->Get());

  // The echoes go out before the counters are read: their replies, which
  // the interface counts too, are apart from the sampling's.
  s.gateways = EchoGateways(a, index, !v4.empty(), !v6.empty());

  InterfaceUnicast before{}, after{};
  std::uint64_t v6Before = 0, v6After = 0;
  // Whether each first reading worked is kept, because a difference is reported only when both of
  // its readings succeeded.
  const bool unicastBefore = ReadInterfaceUnicastOf(index, &before);
  const bool ipv6Before = ReadIpv6Received(&v6Before);
  a->sampleSeconds = seconds;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  // One more than the length, a value that is never announced. With 10 seconds, 9.99 left gives 9
  // + 1 = 10, which differs from 11 and is told; a first pass with exactly 10 left gives 11 and
  // stays silent.
  unsigned told = seconds + 1;
  for (auto now = std::chrono::steady_clock::now(); now < end; now = std::chrono::steady_clock::now()) {
    const unsigned left =
        static_cast<unsigned>(std::chrono::duration_cast<std::chrono::seconds>(end - now).count()) + 1;
    if (left != told) secondsLeft(told = left);
    // With no socket to wait on, the loop sleeps instead of spinning, and the system's counters
    // are still sampled. The 200 ms limit in both branches also keeps the countdown moving when no
    // traffic comes.
    if (waited.empty()) Sleep(200);
    else if (WaitReadable(waited, 200) == WaitResult::kReadable) Drain(s, a);
  }
  // Takes what is still queued when the time runs out, before the closing counters are read, so
  // both sides cover nearly the same span.
  Drain(s, a);
  // Where the counter is 32 bits wide, the cast keeps the difference right across a wrap: from
  // 0xFFFFFFF0 to 0x10 gives 0x20, that is 32 packets.
  if (unicastBefore && ReadInterfaceUnicastOf(index, &after))
    a->interfaceUnicast =
        after.wraps32 ? static_cast<std::uint32_t>(after.packets - before.packets) : after.packets - before.packets;
  // This difference is always taken modulo 2^32, so one wrap of the counter during the sampling
  // does no harm.
  if (ipv6Before && ReadIpv6Received(&v6After)) a->systemIpv6 = static_cast<std::uint32_t>(v6After - v6Before);
}

// ---- The firewall's profiles, read only ----

// NetFwPolicy2's class and INetFwPolicy2, as the documentation gives them.
constexpr CLSID kNetFwPolicy2 = {0xE2B3C97F, 0x6AE1, 0x41AC, {0x81, 0x7A, 0xF6, 0xF9, 0x21, 0x66, 0xD7, 0xDD}};
constexpr IID kINetFwPolicy2 = {0x98325047, 0xC671, 0x4174, {0x8D, 0x81, 0xDE, 0xFC, 0xD3, 0xF0, 0x31, 0x86}};

// Ties together the two places where one profile's switch can be read, and the name the report
// shows for it.
struct ProfileSource {
  const wchar_t* key;           // under the registry's FirewallPolicy
  NET_FW_PROFILE_TYPE2 policy;  // INetFwPolicy2's profile
  const char* name;
};

// The firewall's own answer, where the system has the policy's class (Vista
// on): whether the profile is on locally (group policy may still differ).
std::optional<bool> PolicySwitch(INetFwPolicy2* policy, NET_FW_PROFILE_TYPE2 profile) {
  VARIANT_BOOL enabled = VARIANT_FALSE;
  if (!policy || FAILED(policy->get_FirewallEnabled(profile, &enabled))) return std::nullopt;
  // Compared with VARIANT_FALSE because VARIANT_TRUE is -1, not 1.
  return enabled != VARIANT_FALSE;
}

std::optional<bool> RegistrySwitch(const wchar_t* profileKey) {
  const std::wstring path =
      std::wstring(L"SYSTEM\\CurrentControlSet\\Services\\SharedAccess\\Parameters\\FirewallPolicy\\") + profileKey;
  UniqueRegKey key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_QUERY_VALUE, key.Out()) != ERROR_SUCCESS)
    return std::nullopt;
  DWORD value = 0, type = 0, size = sizeof value;
  // size goes in as the room available, so a longer value makes the call fail. That, a missing
  // value and one of another type all give "nothing" rather than "off".
  if (RegQueryValueExW(key.Get(), L"EnableFirewall", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) !=
          ERROR_SUCCESS ||
      type != REG_DWORD)
    return std::nullopt;
  return value != 0;
}

void ReadFirewall(SystemCheckAnswers* a) {
  // The registry's StandardProfile is paired with the policy's private profile: the two sources
  // name it differently.
  const ProfileSource profiles[] = {{L"DomainProfile", NET_FW_PROFILE2_DOMAIN, texts::kCheckProfileDomain},
                                    {L"StandardProfile", NET_FW_PROFILE2_PRIVATE, texts::kCheckProfilePrivate},
                                    {L"PublicProfile", NET_FW_PROFILE2_PUBLIC, texts::kCheckProfilePublic}};
  // Declared before policy, so the interface is released first and the COM scope ends after it.
  ComScope com;
  UniqueCom<INetFwPolicy2> policy;
  // The result is not looked at: a failure leaves the pointer null, which PolicySwitch answers
  // with "nothing", and the registry is read instead.
  if (com.Usable())
    CoCreateInstance(kNetFwPolicy2, nullptr, CLSCTX_INPROC_SERVER, kINetFwPolicy2,
                     reinterpret_cast<void**>(static_cast<INetFwPolicy2**>(policy.Out())));
  for (const ProfileSource& p : profiles) {
    FirewallProfile profile;
    profile.name = p.name;
    profile.on = PolicySwitch(policy.Get(), p.policy);
    profile.source = FirewallSource::kPolicy;
    // Tests whether there is an answer, not whether the firewall is on: a profile the policy
    // reports as off holds false and does not go to the registry.
    if (!profile.on) {
      // Before Vista, or where the class does not answer: the stored policy.
      profile.on = RegistrySwitch(p.key);
      profile.source = FirewallSource::kRegistry;
    }
    a->firewall.push_back(profile);
  }
}

}  // namespace

// Has to run before ProbeSystem, which reads fromTray to decide whether it may register a service
// notification.
void PrepareSystemCheck(SystemCheckAnswers* answers, bool fromTray) {
  answers->fromTray = fromTray;
  // The form is recognised by the address of its object; a pointer to neither of the two, null
  // included, gives kNone.
  answers->form = ActiveFilterForm == &kWfpForm      ? FilterFormName::kWfp
                  : ActiveFilterForm == &kLegacyForm ? FilterFormName::kLegacy
                                                     : FilterFormName::kNone;
  answers->watchArmed = fromTray && ActiveFilterForm == &kWfpForm && wfp::ServiceWatchArmed();
}

// Fills the answers in sequence on the calling thread. The sampling comes last, so the other
// probes' work is over before traffic is counted. Besides sampleSeconds, the call can wait up to
// two seconds for each gateway that does not answer.
void ProbeSystem(SystemCheckAnswers* answers, unsigned sampleSeconds, void (*secondsLeft)(unsigned)) {
  ReadWindowsVersion(answers);
  ReadAdministrator(answers);
  ProbeWfp(answers);
  ProbeService(answers, !answers->fromTray);
  ReadFirewall(answers);
  // Must follow ProbeWfp, which sets wfpPresent: the presence of WFP's functions stands for a
  // system on which the permit applies.
  answers->permitApplies = answers->wfpPresent;
  ProbeTraffic(answers, sampleSeconds, secondsLeft);
}
