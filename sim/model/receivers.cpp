// The receive-all receivers: the sockets the hook lists for the traffic
// feed, and the modes the hook answers in.
#include "sim/model/simState.h"
#include "sim/model/stateRecords.h"

#include <cstring>
#include <vector>

namespace sim {

DWORD SetRcvallMode(RcvallMode mode) {
  Locked s;
  if (!s) return ERROR_NOT_READY;
  s->rcvallMode = static_cast<uint32_t>(mode);
  return NO_ERROR;
}

// The stored number is checked before the cast; one beyond the last mode, or a state that cannot
// be opened, reads as kOn.
RcvallMode GetRcvallMode() {
  Locked s;
  if (!s || s->rcvallMode > static_cast<uint32_t>(RcvallMode::kSmallBuffer)) return RcvallMode::kOn;
  return static_cast<RcvallMode>(s->rcvallMode);
}

DWORD SetRcvall6Modes(const Rcvall6Modes& modes) {
  Locked s;
  if (!s) return ERROR_NOT_READY;
  s->rcvall6Delivery = static_cast<uint32_t>(modes.delivery);
  s->rcvall6Protocol = static_cast<uint32_t>(modes.protocol);
  return NO_ERROR;
}

// The two modes are checked separately, so an out-of-range value leaves just that one at its
// Rcvall6Modes default.
Rcvall6Modes GetRcvall6Modes() {
  Rcvall6Modes modes;
  Locked s;
  if (!s) return modes;
  if (s->rcvall6Delivery <= static_cast<uint32_t>(Rcvall6Delivery::kNoHeaderNoRecvMsg))
    modes.delivery = static_cast<Rcvall6Delivery>(s->rcvall6Delivery);
  if (s->rcvall6Protocol <= static_cast<uint32_t>(Rcvall6Protocol::kNone))
    modes.protocol = static_cast<Rcvall6Protocol>(s->rcvall6Protocol);
  return modes;
}

// The count is dropped without a sign when the state cannot be opened, as there is no result to
// report it.
void CountIpv6Received(uint64_t datagrams) {
  Locked s;
  if (s) s->ipv6Received += datagrams;
}

uint64_t Ipv6Received() {
  Locked s;
  return s ? s->ipv6Received : 0;
}

namespace {

// Pid 0 marks a free slot. The process id and start are filled in after the copy, so callers leave
// them zero and a record belongs to the process that adds it.
DWORD AddReceiverRecord(const ReceiverRecord& record) {
  Locked s;
  if (!s) return ERROR_NOT_READY;
  for (auto& r : s->receivers) {
    if (r.pid != 0) continue;
    r = record;
    r.pid = GetCurrentProcessId();
    r.start = ProcessStart(GetCurrentProcess());
    return NO_ERROR;
  }
  return ERROR_NOT_ENOUGH_MEMORY;
}

}  // namespace

DWORD AddReceiver(uint32_t addr, uint16_t port) {
  ReceiverRecord r{};
  r.addr = addr;
  r.port = port;
  r.family = AF_INET;
  return AddReceiverRecord(r);
}

DWORD AddReceiverV6(const Addr6& addr, uint16_t port) {
  ReceiverRecord r{};
  std::memcpy(r.addr6, addr.data(), addr.size());
  r.port = port;
  r.family = AF_INET6;
  return AddReceiverRecord(r);
}

// Matches the calling process and the port, so one process cannot take away another's receiver.
// One call clears one record.
DWORD RemoveReceiver(uint16_t port) {
  Locked s;
  if (!s) return ERROR_NOT_READY;
  for (auto& r : s->receivers) {
    if (r.pid == GetCurrentProcessId() && r.port == port) {
      r = ReceiverRecord{};
      return NO_ERROR;
    }
  }
  return ERROR_NOT_FOUND;
}

// Lists the receivers of all processes in slot order, which need not be the order they were added,
// since freed slots are reused.
DWORD Receivers(std::vector<Receiver>* receivers) {
  Locked s;
  if (!s) return ERROR_NOT_READY;
  receivers->clear();
  for (const auto& r : s->receivers) {
    if (r.pid == 0) continue;
    // Any stored family other than AF_INET6 is reported as AF_INET. Both address fields are
    // filled, and the family tells which one counts.
    Receiver out{r.family == AF_INET6 ? AF_INET6 : AF_INET, r.addr, {}, static_cast<uint16_t>(r.port), r.pid};
    std::memcpy(out.addr6.data(), r.addr6, out.addr6.size());
    receivers->push_back(out);
  }
  return NO_ERROR;
}

}  // namespace sim
