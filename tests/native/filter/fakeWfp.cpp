// The fake Windows Filtering Platform: engines with their sublayer, filters
// at the four IP packet layers and one transaction at a time per session, as
// the platform has it, and a filtering engine that stops and starts again.
// Strict where the platform is: what it would refuse counts as a bad call.
#include "fakeSystem.h"

#include "filter/wfp/wfpApi.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

namespace {

FakeSystem& F() { return FakeSystem::Get(); }
using Scope = FakeSystem::CallScope;

// Used twice: for a handle no open session owns, which counts as a bad call in Find, and for a
// lost session once the service runs again, which does not.
constexpr DWORD kInvalidHandle = 6;
constexpr DWORD kTxnInProgress = 0x8032000D;     // FWP_E_TXN_IN_PROGRESS
constexpr DWORD kNoTxnInProgress = 0x8032000C;   // FWP_E_NO_TXN_IN_PROGRESS
constexpr DWORD kFilterNotFound = 0x80320003;    // FWP_E_FILTER_NOT_FOUND
constexpr DWORD kSubLayerNotFound = 0x80320007;  // FWP_E_SUBLAYER_NOT_FOUND
constexpr DWORD kInvalid = 0x80320025;           // any other refusal
constexpr DWORD kServerUnavailable = 1722;       // RPC_S_SERVER_UNAVAILABLE: a call while the engine is stopped
constexpr DWORD kNotRegistered = 1753;           // EPT_S_NOT_REGISTERED: no engine to open a session with

// A bytewise compare is enough because a GUID has no padding: 4 + 2 + 2 + 8 bytes make up its 16.
bool Same(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// A null result means the handle was never opened or is already closed, and the bad call is
// counted here, so callers just return kInvalidHandle. A lost session is still found, which is why
// callers test lost themselves.
FakeEngine* Find(HANDLE h) {
  auto it = F().engines.find(h);
  if (it != F().engines.end()) return &it->second;
  ++F().badCalls;
  return nullptr;
}

// What a call on a session its service took answers: no server while it is
// stopped, and an unknown context (RPC_X_SS_CONTEXT_MISMATCH) once it runs again.
DWORD LostAnswer() { return F().serviceStopped ? kServerUnavailable : kInvalidHandle; }

// A refusal of the platform's that the form should never meet.
DWORD Refused(DWORD code) {
  // The fixture expects badCalls to be 0 after each test, so errors a test injects (wfpOpenError,
  // addError and the like) are returned directly and must not pass through here.
  ++F().badCalls;
  return code;
}

// Forwarding layers have no direction of their own: they are stored under the inbound layer of
// their IP version with forward set, so IsV6 works for them and WfpPasses has to look them up the
// same way.
bool ToLayer(const GUID& key, WfpRule& rule) {
  for (bool v6 : {false, true}) {
    if (!Same(key, v6 ? wfp::kLayerIpForwardV6 : wfp::kLayerIpForwardV4)) continue;
    rule.layer = v6 ? kInV6 : kInV4;
    rule.forward = true;
    return true;
  }
  const GUID* keys[] = {&wfp::kLayerInboundIpPacketV4,  &wfp::kLayerOutboundIpPacketV4, &wfp::kLayerInboundIpPacketV6,
                        &wfp::kLayerOutboundIpPacketV6, &wfp::kLayerInboundTransportV4, &wfp::kLayerOutboundTransportV4,
                        &wfp::kLayerInboundTransportV6, &wfp::kLayerOutboundTransportV6};
  // The order of the table carries the meaning: i % 4 becomes the layer and i >= 4 marks
  // transport. Index 5, outbound transport IPv4, gives layer value 1 with transport set.
  // Reordering the table or WfpLayer alone breaks the mapping.
  for (int i = 0; i < 8; ++i) {
    if (!Same(key, *keys[i])) continue;
    rule.layer = static_cast<WfpLayer>(i % 4);
    rule.transport = i >= 4;
    return true;
  }
  return false;
}

bool IsV6(const WfpRule& rule) { return rule.layer == kInV6 || rule.layer == kOutV6; }

// Drops whatever is still queued, so Commit must apply the queues to rules before calling it;
// Abort calls it straight away.
void EndTransaction(FakeEngine& e) {
  e.inTransaction = false;
  e.pendingAdds.clear();
  e.pendingDeletes.clear();
}

// Both accepted forms, a prefix or a range, end up as the inclusive bounds first6 and last6, so
// matching needs no second case. False means the condition is refused and span must not be used.
bool ToRemoteV6(const FWPM_FILTER_CONDITION0& c, WfpSpan& span) {
  const FWP_CONDITION_VALUE0& v = c.conditionValue;
  if (v.type == FWP_V6_ADDR_MASK && c.matchType == FWP_MATCH_EQUAL && v.v6AddrMask) {
    unsigned length = v.v6AddrMask->prefixLength;
    if (length > 128) return false;
    span.asNet = true;
    std::copy(v.v6AddrMask->addr, v.v6AddrMask->addr + 16, span.first6.begin());
    span.last6 = span.first6;
    // Each bit after the prefix is cleared in the low bound and set in the high one. For
    // fe80::/10, bits 10 to 15 are the 0x3f part of byte 1, so it runs from 0x80 to 0xbf there and
    // the span is fe80:: to febf:ffff and so on. Length 128 skips the loop and leaves one address;
    // length 0 covers every address.
    for (unsigned bit = length; bit < 128; ++bit) {
      auto mask = static_cast<std::uint8_t>(0x80u >> (bit % 8));
      span.first6[bit / 8] &= static_cast<std::uint8_t>(~mask);
      span.last6[bit / 8] |= mask;
    }
    return true;
  }
  if (v.type != FWP_RANGE_TYPE || c.matchType != FWP_MATCH_RANGE || !v.rangeValue) return false;
  const FWP_RANGE0& r = *v.rangeValue;
  if (r.valueLow.type != FWP_BYTE_ARRAY16_TYPE || r.valueHigh.type != FWP_BYTE_ARRAY16_TYPE ||
      !r.valueLow.byteArray16 || !r.valueHigh.byteArray16)
    return false;
  std::copy(r.valueLow.byteArray16->byteArray16, r.valueLow.byteArray16->byteArray16 + 16, span.first6.begin());
  std::copy(r.valueHigh.byteArray16->byteArray16, r.valueHigh.byteArray16->byteArray16 + 16, span.last6.begin());
  // Equal ends are accepted as a single address; a reversed range is refused.
  return span.first6 <= span.last6;
}

// One more span of an address field: the field's conditions are OR'ed.
bool ToRemote(const FWPM_FILTER_CONDITION0& c, const WfpRule& rule, std::vector<WfpSpan>& spans) {
  const FWP_CONDITION_VALUE0& v = c.conditionValue;
  WfpSpan span;
  if (IsV6(rule)) {  // IPv6 values only there, IPv4 ones elsewhere
    if (!ToRemoteV6(c, span)) return false;
    spans.push_back(span);
    return true;
  }
  if (v.type == FWP_V4_ADDR_MASK && c.matchType == FWP_MATCH_EQUAL && v.v4AddrMask) {
    std::uint32_t mask = v.v4AddrMask->mask;
    if ((~mask & (~mask + 1)) != 0) return false;  // not contiguous
    span.asNet = true;
    span.first = v.v4AddrMask->addr & mask;
    span.last = span.first | ~mask;
    spans.push_back(span);
    return true;
  }
  if (v.type != FWP_RANGE_TYPE || c.matchType != FWP_MATCH_RANGE || !v.rangeValue) return false;
  const FWP_RANGE0& r = *v.rangeValue;
  if (r.valueLow.type != FWP_UINT32 || r.valueHigh.type != FWP_UINT32 || r.valueLow.uint32 > r.valueHigh.uint32)
    return false;
  span.first = r.valueLow.uint32;
  span.last = r.valueHigh.uint32;
  spans.push_back(span);
  return true;
}

// A port (or, for ICMP, the type or code): one value, or a range.
bool ToPort(const FWPM_FILTER_CONDITION0& c, UINT16& first, UINT16& last) {
  // A single value is stored as a range with equal ends, so WfpPasses needs one range test for
  // both forms.
  const FWP_CONDITION_VALUE0& v = c.conditionValue;
  if (v.type == FWP_UINT16 && c.matchType == FWP_MATCH_EQUAL) {
    first = last = v.uint16;
    return true;
  }
  if (v.type != FWP_RANGE_TYPE || c.matchType != FWP_MATCH_RANGE || !v.rangeValue) return false;
  const FWP_RANGE0& r = *v.rangeValue;
  if (r.valueLow.type != FWP_UINT16 || r.valueHigh.type != FWP_UINT16 || r.valueLow.uint16 > r.valueHigh.uint16)
    return false;
  first = r.valueLow.uint16;
  last = r.valueHigh.uint16;
  return true;
}

// At the forwarding layers: the packet's ends and its two interfaces alone.
bool ToForwardCondition(const FWPM_FILTER_CONDITION0& c, WfpRule& rule) {
  bool source = Same(c.fieldKey, wfp::kConditionSourceInterfaceIndex);
  // A second condition on the same interface field skips this branch, matches neither address key
  // below and is refused by the final return.
  if ((source && !rule.hasSourceIndex) ||
      (Same(c.fieldKey, wfp::kConditionDestinationInterfaceIndex) && !rule.hasDestinationIndex)) {
    (source ? rule.hasSourceIndex : rule.hasDestinationIndex) = true;
    (source ? rule.sourceIndex : rule.destinationIndex) = c.conditionValue.uint32;
    // The value was copied before its type is checked; a wrong type returns false, and FilterAdd
    // then discards the whole rule.
    return c.conditionValue.type == FWP_UINT32 && c.matchType == FWP_MATCH_EQUAL;
  }
  // At these layers remotes holds the source spans and destinations the destination spans;
  // WfpPasses reads them in those roles.
  if (Same(c.fieldKey, wfp::kConditionIpSourceAddress)) return ToRemote(c, rule, rule.remotes);
  if (Same(c.fieldKey, wfp::kConditionIpDestinationAddress)) return ToRemote(c, rule, rule.destinations);
  return false;
}

// Each field but the addresses once; the protocol and ports exist at the transport layers only.
bool ToCondition(const FWPM_FILTER_CONDITION0& c, WfpRule& rule) {
  if (rule.forward) return ToForwardCondition(c, rule);
  // The has-flags serve two purposes: they reject a repeated field, which falls through to a false
  // return, and they tell WfpPasses which conditions to test. Addresses have no flag, as repeated
  // ones add spans.
  if (Same(c.fieldKey, wfp::kConditionInterfaceIndex) && !rule.hasIndex) {
    rule.hasIndex = true;
    rule.ifIndex = c.conditionValue.uint32;
    return c.conditionValue.type == FWP_UINT32 && c.matchType == FWP_MATCH_EQUAL;
  }
  if (Same(c.fieldKey, wfp::kConditionIpRemoteAddress)) return ToRemote(c, rule, rule.remotes);
  if (!rule.transport) return false;
  if (Same(c.fieldKey, wfp::kConditionIpProtocol) && !rule.hasProtocol) {
    rule.hasProtocol = true;
    rule.protocol = c.conditionValue.uint8;
    return c.conditionValue.type == FWP_UINT8 && c.matchType == FWP_MATCH_EQUAL;
  }
  if (Same(c.fieldKey, wfp::kConditionIpLocalPort) && !rule.hasLocalPort) {
    rule.hasLocalPort = true;
    return ToPort(c, rule.localPortFirst, rule.localPortLast);
  }
  if (Same(c.fieldKey, wfp::kConditionIpRemotePort) && !rule.hasRemotePort) {
    rule.hasRemotePort = true;
    return ToPort(c, rule.remotePortFirst, rule.remotePortLast);
  }
  return false;
}

// Fills rule step by step, so after a false return it may be half filled and has to be thrown
// away. Conditions are read after ToLayer, since forward, transport and the IP version decide
// which of them are allowed.
bool ToRule(const FWPM_FILTER0& f, WfpRule& rule) {
  if (!f.displayData.name || !ToLayer(f.layerKey, rule) || !Same(f.subLayerKey, wfp::kLumvexSubLayer)) return false;
  // Weights run from 0 to 15, so the starting weight of -1 in WfpPasses lies below every filter's.
  if (f.weight.type != FWP_UINT8 || f.weight.uint8 > 15) return false;
  if (f.action.type != FWP_ACTION_BLOCK && f.action.type != FWP_ACTION_PERMIT) return false;
  rule.weight = f.weight.uint8;
  rule.permit = f.action.type == FWP_ACTION_PERMIT;
  if (f.numFilterConditions && !f.filterCondition) return false;
  for (UINT32 k = 0; k < f.numFilterConditions; ++k)
    if (!ToCondition(f.filterCondition[k], rule)) return false;
  return true;
}

DWORD WINAPI EngineOpen(const wchar_t* server, UINT32 authn, SEC_WINNT_AUTH_IDENTITY_W*, const FWPM_SESSION0* session,
                        HANDLE* engine) {
  Scope s;
  // Counted before any check, so failed opens are included.
  ++F().creates;
  // Only a dynamic session takes everything with it when the program ends.
  if (server || authn != wfp::kAuthnWinNt || !session || !(session->flags & wfp::kSessionFlagDynamic) || !engine)
    return Refused(kInvalid);
  // Arguments are checked first: a malformed open is a bad call even while the service is stopped,
  // whereas a well-formed one then just fails.
  if (F().serviceStopped) return kNotRegistered;
  if (F().wfpOpenError) return F().wfpOpenError;
  HANDLE h = reinterpret_cast<HANDLE>(F().nextHandle++);
  F().engines[h] = FakeEngine{};
  *engine = h;
  return NO_ERROR;
}

DWORD WINAPI EngineClose(HANDLE h) {
  Scope s;
  FakeEngine* e = Find(h);
  if (!e) return kInvalidHandle;
  // The answer is worked out before the erase, which destroys the session e points to.
  DWORD r = e->lost ? LostAnswer() : NO_ERROR;
  F().engines.erase(h);  // an open transaction goes with it; a lost session is released all the same
  return r;
}

DWORD WINAPI Begin(HANDLE h, UINT32 flags) {
  Scope s;
  FakeEngine* e = Find(h);
  if (!e) return kInvalidHandle;
  // Counts attempts on a known session, including those that fail because it is lost or already in
  // a transaction.
  ++F().changeCalls;
  if (e->lost) return LostAnswer();
  if (flags != 0) return Refused(kInvalid);
  if (e->inTransaction) return Refused(kTxnInProgress);
  e->inTransaction = true;
  return NO_ERROR;
}

DWORD WINAPI Commit(HANDLE h) {
  Scope s;
  FakeEngine* e = Find(h);
  if (!e) return kInvalidHandle;
  if (e->lost) return LostAnswer();
  if (!e->inTransaction) return Refused(kNoTxnInProgress);
  // Queued changes reach rules here and nowhere else in these calls, so WfpPasses sees none of
  // them before the commit. Deletes are matched by id; an id queued twice still removes just its
  // one rule.
  std::erase_if(e->rules, [&](const WfpRule& r) {
    return std::find(e->pendingDeletes.begin(), e->pendingDeletes.end(), r.id) != e->pendingDeletes.end();
  });
  e->rules.insert(e->rules.end(), e->pendingAdds.begin(), e->pendingAdds.end());
  EndTransaction(*e);
  return NO_ERROR;
}

// Needs no undo of filters, because FilterAdd and FilterDelete only queue their changes and leave
// rules alone.
DWORD WINAPI Abort(HANDLE h) {
  Scope s;
  FakeEngine* e = Find(h);
  if (!e) return kInvalidHandle;
  if (e->lost) return LostAnswer();
  if (!e->inTransaction) return Refused(kNoTxnInProgress);
  EndTransaction(*e);
  return NO_ERROR;
}

// The sublayer has to be there before FilterAdd accepts anything, and a session takes it once: a
// second add is refused.
DWORD WINAPI SubLayerAdd(HANDLE h, const FWPM_SUBLAYER0* subLayer, PSECURITY_DESCRIPTOR) {
  Scope s;
  FakeEngine* e = Find(h);
  if (!e) return kInvalidHandle;
  if (e->lost) return LostAnswer();
  if (!subLayer || !subLayer->displayData.name || !Same(subLayer->subLayerKey, wfp::kLumvexSubLayer) || e->subLayer)
    return Refused(kInvalid);
  // An injected error leaves subLayer unset, so the same session can try again.
  if (F().wfpCreateError) return F().wfpCreateError;
  e->subLayer = true;
  return NO_ERROR;
}

// Changes go into the open transaction; the form makes none outside one.
DWORD WINAPI FilterAdd(HANDLE h, const FWPM_FILTER0* filter, PSECURITY_DESCRIPTOR, UINT64* id) {
  // The drops are the binding's, never held.
  if (filter && filter->action.type == FWP_ACTION_PERMIT) F().WaitWhileAddsHeld();
  Scope s;
  FakeEngine* e = Find(h);
  if (!e) return kInvalidHandle;
  if (e->lost) return LostAnswer();
  WfpRule rule;
  if (!filter || !e->subLayer || !e->inTransaction || !ToRule(*filter, rule)) return Refused(kInvalid);
  bool drop = !rule.permit;
  // Counted before bindFails is looked at, so failed attempts are included. Only the inbound IPv4
  // transport block counts; blocks at other layers leave the number alone.
  if (drop && rule.layer == kInV4 && rule.transport) ++F().bindAttempts;
  if (drop && F().bindFails) return 31;
  // Only permits use up the allowance, and only while addError is set. With addsBeforeError at 2,
  // two permits succeed (2, then 1) and the third, at 0, fails, as do later ones while the error
  // stays set.
  if (!drop && F().addError && F().addsBeforeError-- <= 0) return F().addError;
  // The id is assigned on queueing and kept through the commit, so a caller can note it at once;
  // an aborted transaction leaves a gap in the numbers.
  rule.id = F().nextRuleId++;
  e->pendingAdds.push_back(rule);
  if (id) *id = rule.id;
  return NO_ERROR;
}

DWORD WINAPI FilterDelete(HANDLE h, UINT64 id) {
  Scope s;
  FakeEngine* e = Find(h);
  if (!e) return kInvalidHandle;
  if (e->lost) return LostAnswer();
  if (!e->inTransaction) return Refused(kInvalid);
  // Looks at committed filters only: one added in the same transaction is still in pendingAdds and
  // is answered with kFilterNotFound.
  auto rule = std::find_if(e->rules.begin(), e->rules.end(), [&](const WfpRule& r) { return r.id == id; });
  if (rule == e->rules.end()) return Refused(kFilterNotFound);
  // The injected error hits permits alone, so blocks can still be deleted while it is set.
  if (F().removeError && rule->permit) return F().removeError;
  e->pendingDeletes.push_back(id);
  return NO_ERROR;
}

DWORD WINAPI SubLayerGetByKey(HANDLE h, const GUID* key, FWPM_SUBLAYER0** subLayer) {
  Scope s;
  FakeEngine* e = Find(h);
  if (!e) return kInvalidHandle;
  // Probes of a lost session count too; those on an unknown handle do not.
  ++F().probes;
  if (e->lost) return LostAnswer();
  if (!key || !subLayer) return Refused(kInvalid);
  // A missing sublayer is an ordinary answer to a probe, so it is not counted as a bad call.
  if (!e->subLayer || !Same(*key, wfp::kLumvexSubLayer)) return kSubLayerNotFound;
  auto* copy = new FWPM_SUBLAYER0{};
  copy->subLayerKey = *key;
  // The caller owns the copy until it passes it to FreeMemory; the fixture expects this list to be
  // empty after shutdown.
  F().handedOut.push_back(copy);
  *subLayer = copy;
  return NO_ERROR;
}

// Takes the address of the caller's pointer and nulls it after freeing, so a repeated call through
// the same variable does nothing.
void WINAPI FreeMemory(void** p) {
  Scope s;
  if (!p || !*p) return;
  auto it = std::find(F().handedOut.begin(), F().handedOut.end(), *p);
  // A pointer not in the list, such as a second copy of one already freed, is counted and left
  // alone instead of being deleted.
  if (it == F().handedOut.end()) {
    ++F().badCalls;
    return;
  }
  // The cast has to name the type SubLayerGetByKey allocated, since the list keeps no type.
  delete static_cast<FWPM_SUBLAYER0*>(*p);
  F().handedOut.erase(it);
  *p = nullptr;
}

template <class Fn>
void* Address(Fn f) {
  return reinterpret_cast<void*>(f);
}

}  // namespace

// The void pointers drop the signatures, so the compiler cannot notice a fake whose parameters
// differ from the type its caller casts to. Keep each one in step with the real function of that
// name.
std::vector<FakeExport> FakeWfpExports() {
  return {
      {"FwpmEngineOpen0", Address(&EngineOpen)},
      {"FwpmEngineClose0", Address(&EngineClose)},
      {"FwpmTransactionBegin0", Address(&Begin)},
      {"FwpmTransactionCommit0", Address(&Commit)},
      {"FwpmTransactionAbort0", Address(&Abort)},
      {"FwpmSubLayerAdd0", Address(&SubLayerAdd)},
      {"FwpmFilterAdd0", Address(&FilterAdd)},
      {"FwpmFilterDeleteById0", Address(&FilterDelete)},
      {"FwpmSubLayerGetByKey0", Address(&SubLayerGetByKey)},
      {"FwpmFreeMemory0", Address(&FreeMemory)},
  };
}

// At one layer: of the matching filters the one of highest weight decides;
// of equal weights a block. Nothing matching, nothing is dropped.
bool FakeSystem::WfpPasses(const FakePacket& packet, bool transport, DWORD ifIndex) {
  WfpLayer layer = packet.v6 ? (packet.inbound ? kInV6 : kOutV6) : (packet.inbound ? kInV4 : kOutV4);
  std::uint32_t remote = ntohl(packet.remote);
  auto inRange = [](UINT16 v, UINT16 first, UINT16 last) { return v >= first && v <= last; };
  // No spans: any address; else within one of them.
  auto within = [&](const std::vector<WfpSpan>& spans, std::uint32_t a, const Ipv6Address& a6) {
    return spans.empty() || std::any_of(spans.begin(), spans.end(), [&](const WfpSpan& s) {
             return packet.v6 ? a6 >= s.first6 && a6 <= s.last6 : a >= s.first && a <= s.last;
           });
  };
  // Being below weight 0, this lets the first matching filter decide whatever its weight.
  int weight = -1;
  bool permit = true;
  // A forwarded packet, from its source to its destination, at the
  // forwarding layer alone.
  const bool forwarded = packet.forwarded;
  // Mirrors ToLayer, which files forwarding rules under the inbound layer even for outbound
  // packets.
  if (forwarded) layer = packet.v6 ? kInV6 : kInV4;
  // Inbound runs from the remote end to the guest, outbound from the guest to the remote end; the
  // interfaces below swap in the same way.
  std::uint32_t source = forwarded && !packet.inbound ? ntohl(packet.guest) : remote;
  std::uint32_t destination = forwarded && packet.inbound ? ntohl(packet.guest) : remote;
  Ipv6Address source6 = forwarded && !packet.inbound ? packet.guest6 : packet.remote6;
  Ipv6Address destination6 = forwarded && packet.inbound ? packet.guest6 : packet.remote6;
  DWORD from = packet.inbound ? ifIndex : kGuestInterface, to = packet.inbound ? kGuestInterface : ifIndex;
  // The filters of all sessions in engines compete together, not session by session.
  for (const auto& [h, e] : engines) {
    for (const WfpRule& r : e.rules) {
      if (r.layer != layer || r.forward != forwarded) continue;
      if (forwarded) {
        if (transport) continue;  // one layer: asked once
        if ((r.hasSourceIndex && r.sourceIndex != from) || (r.hasDestinationIndex && r.destinationIndex != to))
          continue;
        if (!within(r.remotes, source, source6) || !within(r.destinations, destination, destination6)) continue;
        if (r.weight < weight || (r.weight == weight && r.permit)) continue;
        weight = r.weight;
        permit = r.permit;
        continue;
      }
      if (r.transport != transport || (r.hasIndex && r.ifIndex != ifIndex)) continue;
      if (!within(r.remotes, remote, packet.remote6)) continue;
      if (r.hasProtocol && packet.protocol != r.protocol) continue;
      // A packet with kNoProtocol has no ports to compare, so a rule with a port condition never
      // matches it.
      if (r.hasLocalPort &&
          (packet.protocol == kNoProtocol || !inRange(packet.localPort, r.localPortFirst, r.localPortLast)))
        continue;
      if (r.hasRemotePort &&
          (packet.protocol == kNoProtocol || !inRange(packet.remotePort, r.remotePortFirst, r.remotePortLast)))
        continue;
      // The tie rule holds in either order: a permit of weight 5 is replaced by a later block of
      // 5, while a block of 5 is kept when a permit of 5 follows.
      if (r.weight < weight || (r.weight == weight && r.permit)) continue;
      weight = r.weight;
      permit = r.permit;
    }
  }
  return permit;
}
