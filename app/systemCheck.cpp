/*
 * Turns the answers gathered by the system check's probes into a readable report.
 * FormatCheckReport passes the same answers to DecideCheckSummary, which gives a verdict and
 * advice, and to DecideCheckLines, which gives the details behind it; both judge counting through
 * Counted, so they share one verdict. The functions here ask the platform nothing and keep no
 * state between calls, so the text follows from the answers alone. Strings stay in code page 1251
 * until the finished report is converted. The two echo tests stand apart: they recognise a
 * gateway's reply among received packets.
 */
#include "systemCheck.h"

#include <cstring>

#include "platform/textCodec.h"
#include "texts/texts.h"

namespace {

// These must equal the platform's own values, since the answers are compared with them directly.
constexpr std::uint32_t kAccessDenied = 5;    // ERROR_ACCESS_DENIED
constexpr int kSocketAccessDenied = 10013;    // WSAEACCES
constexpr std::uint32_t kServiceStopped = 1;  // SERVICE_STOPPED
constexpr std::uint32_t kServiceRunning = 4;  // SERVICE_RUNNING
constexpr int kProtocolIpv6 = 41;             // IPPROTO_IPV6
constexpr unsigned long kRcvallOn = 1;        // RCVALL_ON
// 4 << 20 is 4194304 bytes, which ReceiveLine prints as 4096 after dividing by 1024.
constexpr int kAskedBuffer = 4 << 20;         // what the program asks each socket for
constexpr std::uint32_t kTimedOut = 11010;    // IP_REQ_TIMED_OUT

std::string Num(std::uint64_t n) { return std::to_string(n); }

std::string Code(std::uint32_t code) { return std::string(texts::kCheckCode) + Num(code); }

const char* VerdictText(Verdict v) {
  switch (v) {
    case Verdict::kYes: return texts::kCheckYes;
    case Verdict::kNo: return texts::kCheckNo;
    // Leaves the switch for the return below, which also catches a value outside the enumeration.
    case Verdict::kUnknown: break;
  }
  return texts::kCheckUnknown;
}

// A platform step: done, failed with its code, or not made (the step before
// it failed, or there is nothing to ask).
CheckLine Step(const char* title, std::uint32_t result, std::string done = {}) {
  // Tested before the failure case: kNotAsked marks a step that was not made and must not be
  // printed as a platform code.
  if (result == kNotAsked) return {title, Verdict::kUnknown, texts::kCheckNotReached};
  if (result != 0) return {title, Verdict::kNo, Code(result)};
  return {title, Verdict::kYes, std::move(done)};
}

// The separator goes in front of an item once there is text, so "a" and "b" give "a, b" with
// nothing trailing.
std::string Joined(const std::vector<std::string>& items) {
  if (items.empty()) return texts::kCheckNoAddress;
  std::string text;
  for (const std::string& item : items) text += (text.empty() ? "" : ", ") + item;
  return text;
}

// What the system says arrived of the family during the sampling: for IPv6
// its own count; for IPv4 the interface's unicast packets less the IPv6 ones
// (the system's count, or the counted ones where it cannot be read).
std::optional<std::uint64_t> Arrived(const SystemCheckAnswers& a, bool v6) {
  // May be empty when the system's count could not be read; callers must tell that apart from a
  // count of zero.
  if (v6) return a.systemIpv6;
  if (!a.interfaceUnicast) return std::nullopt;
  const std::uint64_t other = a.systemIpv6 ? *a.systemIpv6 : a.v6.datagrams;
  // The two counts may not match exactly, and an unsigned difference below zero would wrap to a
  // huge number. With 100 unicast packets and 30 of IPv6 the result is 70; with 120 of IPv6 it is
  // 0.
  return *a.interfaceUnicast > other ? *a.interfaceUnicast - other : 0;
}

// Whether the family's socket took less than kCheckCountedShare of what the
// system says arrived of it.
bool ShareShort(const SystemCheckAnswers& a, bool v6) {
  const ReceiveAllAnswers& r = v6 ? a.v6 : a.v4;
  const std::optional<std::uint64_t> arrived = Arrived(a, v6);
  // Multiplying both sides avoids the rounding of an integer division: 40 datagrams of 100 arrived
  // compare 4000 with 100 times the share. An unopened socket, an unread count or nothing arrived
  // is not called short.
  return r.opened && arrived && *arrived > 0 && r.datagrams * 100 < *arrived * kCheckCountedShare;
}

// The closed filter drops paid packets after the interface counted them: a
// short share then says nothing about counting.
bool ClosedHides(const SystemCheckAnswers& a, bool v6) {
  // For IPv6 the closed filter is an excuse only in the WFP form; in another form a short IPv6
  // share is judged as it stands.
  return a.internetClosed && (!v6 || a.form == FilterFormName::kWfp) && a.interfaceIndex && ShareShort(a, v6);
}

// Whether the family is counted: its socket took the traffic that arrived,
// at least kCheckCountedShare of it where the system counted it.
Verdict Counted(const SystemCheckAnswers& a, bool v6) {
  // The tests run from the most basic obstacle to the finest, and the first that applies decides.
  // CountedLine and DecideCheckSummary rely on this order when they explain the verdict.
  const ReceiveAllAnswers& r = v6 ? a.v6 : a.v4;
  // A missing IPv6 address leaves that family undecided, while missing IPv4 is a failure.
  if (!a.interfaceIndex || !r.addressKnown) return v6 ? Verdict::kUnknown : Verdict::kNo;
  if (!r.opened) return Verdict::kNo;
  // Has to come before the tests on the datagrams, which would otherwise report a failure for
  // packets that the closed filter dropped.
  if (ClosedHides(a, v6)) return Verdict::kUnknown;
  const std::optional<std::uint64_t> arrived = Arrived(a, v6);
  // Zero datagrams are a failure only against known arrivals: 0 of 50 is No, but 0 of 0, or of an
  // unread count, proves nothing.
  if (r.datagrams == 0) return arrived && *arrived > 0 ? Verdict::kNo : Verdict::kUnknown;
  // Where the arrivals could not be read ShareShort is false, so a single datagram is enough for
  // Yes.
  return ShareShort(a, v6) ? Verdict::kNo : Verdict::kYes;
}

// Tells whether the receive-all socket could be opened and with what settings. Yes here does not
// mean that packets came in; CountedLine judges that.
CheckLine ReceiveLine(const SystemCheckAnswers& a, bool v6) {
  const ReceiveAllAnswers& r = v6 ? a.v6 : a.v4;
  const char* title = v6 ? texts::kCheckReceiveV6 : texts::kCheckReceiveV4;
  if (!a.interfaceIndex) return {title, Verdict::kUnknown, texts::kCheckNoRoute};
  if (!r.addressKnown) return {title, Verdict::kUnknown, v6 ? texts::kCheckNoAddressV6 : texts::kCheckNoAddressV4};
  std::string detail = texts::kCheckBoundTo + r.boundTo + texts::kCheckProtocol +
                       (r.protocol == kProtocolIpv6 ? "IPPROTO_IPV6" : "IPPROTO_IP");
  if (!r.opened) {
    detail += texts::kCheckFailedAt + r.failedStep + texts::kCheckError + Num(static_cast<unsigned>(r.error));
    return {title, Verdict::kNo, detail};
  }
  // Two names are known here: a mode other than kRcvallOn is printed as RCVALL_IPLEVEL.
  detail += texts::kCheckMode + std::string(r.mode == kRcvallOn ? "RCVALL_ON" : "RCVALL_IPLEVEL");
  // A size of zero or less means that there is no granted size to show, and the text says so in
  // place of a number.
  if (r.bufferGranted > 0)
    detail += texts::kCheckBuffer + Num(static_cast<unsigned>(r.bufferGranted) / 1024) + texts::kCheckBufferAsked +
              Num(kAskedBuffer / 1024) + texts::kCheckKilobytes;
  else detail += texts::kCheckBufferUntold;
  return {title, Verdict::kYes, detail};
}

// The verdict comes from Counted, and the early returns below check the same obstacles in the same
// order, so the reason printed belongs to the verdict beside it.
CheckLine CountedLine(const SystemCheckAnswers& a, bool v6) {
  const ReceiveAllAnswers& r = v6 ? a.v6 : a.v4;
  CheckLine line{v6 ? texts::kCheckCountedV6 : texts::kCheckCountedV4, Counted(a, v6), {}};
  if (!a.interfaceIndex) {
    line.detail = texts::kCheckNoRoute;
    return line;
  }
  if (!r.addressKnown) {
    line.detail = v6 ? texts::kCheckNoAddressV6 : texts::kCheckNoAddressV4;
    return line;
  }
  if (!r.opened) {
    line.detail = texts::kCheckNoSocket;
    return line;
  }
  line.detail = texts::kCheckCountedBefore + Num(a.sampleSeconds) + texts::kCheckCountedSeconds + Num(r.datagrams) +
                texts::kCheckDatagrams + Num(r.bytes) + texts::kCheckBytes;
  const std::optional<std::uint64_t> arrived = Arrived(a, v6);
  // Puts the system's figure beside the socket's, so the reader can see the share that decided the
  // verdict.
  if (arrived && *arrived > 0) line.detail += texts::kCheckArrived + Num(*arrived);
  else if (r.datagrams == 0) line.detail += texts::kCheckNothingArrived;
  // Explains an Unknown that would look odd next to two plain figures.
  if (ClosedHides(a, v6)) line.detail += texts::kCheckClosedHides;
  return line;
}

// Tells whether received IPv6 packets begin with their IPv6 header. IsEchoReplyV6 has to read the
// two layouts differently.
CheckLine HeaderLine(const SystemCheckAnswers& a) {
  const ReceiveAllAnswers& r = a.v6;
  CheckLine line{texts::kCheckIpv6Header, Verdict::kUnknown, {}};
  // Without a packet neither layout is shown; the detail then separates a socket that stayed quiet
  // from one that did not open.
  if (r.withHeader + r.withoutHeader == 0) {
    line.detail = r.opened ? texts::kCheckNoPackets : texts::kCheckNoSocket;
    return line;
  }
  // One packet without a header is enough for No: 9 with and 1 without give No, and the detail
  // shows both counts.
  line.verdict = r.withoutHeader == 0 ? Verdict::kYes : Verdict::kNo;
  line.detail = texts::kCheckWithHeader + Num(r.withHeader) + texts::kCheckWithoutHeader + Num(r.withoutHeader);
  return line;
}

CheckLine ServiceLine(const SystemCheckAnswers& a) {
  const char* title = texts::kCheckService;
  if (!a.wfpPresent) return {title, Verdict::kUnknown, texts::kCheckNoWfp};
  // Step gets a non-zero result here and on the next line, so it yields a failure or a step not
  // reached, and the state is read only after both calls succeeded.
  if (a.serviceOpen != 0) return Step(title, a.serviceOpen);
  if (a.serviceQuery != 0) return Step(title, a.serviceQuery);
  if (a.serviceState == kServiceRunning) return {title, Verdict::kYes, texts::kCheckServiceRunning};
  if (a.serviceState == kServiceStopped) return {title, Verdict::kNo, texts::kCheckServiceStopped};
  // States between stopped and running, such as starting or paused, count as not running and are
  // shown by number.
  return {title, Verdict::kNo, texts::kCheckServiceState + Num(a.serviceState)};
}

CheckLine NotifyLine(const SystemCheckAnswers& a) {
  const char* title = texts::kCheckNotify;
  // Comes before the WFP test, so a system that cannot notify gets No even where WFP is absent.
  if (!a.canNotify) return {title, Verdict::kNo, texts::kCheckNoNotify};
  if (!a.wfpPresent) return {title, Verdict::kUnknown, texts::kCheckNoWfp};
  // The platform keeps one notification, and the tray's watch holds it.
  if (a.fromTray)
    return a.watchArmed ? CheckLine{title, Verdict::kYes, texts::kCheckNotifyByWatch}
                        : CheckLine{title, Verdict::kUnknown, texts::kCheckNotifyNoWatch};
  // Outside the tray the check's own attempt at a notification decides.
  return Step(title, a.notifyResult);
}

CheckLine FormLine(const SystemCheckAnswers& a) {
  CheckLine line{texts::kCheckForm, Verdict::kYes, {}};
  switch (a.form) {
    case FilterFormName::kWfp: line.detail = texts::kCheckFormWfp; break;
    case FilterFormName::kLegacy:
      // Tells apart a legacy filter chosen although WFP is present from one used because there is
      // no WFP.
      line.detail = a.wfpPresent ? texts::kCheckFormLegacyFallback : texts::kCheckFormLegacyNoWfp;
      break;
    // Returns at once, so the remark below about the form in use is not added where there is no
    // filter.
    case FilterFormName::kNone: return {texts::kCheckForm, Verdict::kNo, texts::kCheckFormNone};
  }
  if (a.fromTray) line.detail += texts::kCheckFormInUse;
  return line;
}

// Reports the trial of adding and deleting filters, with its timings when both halves succeeded.
CheckLine FiltersLine(const SystemCheckAnswers& a) {
  if (!a.wfpPresent) return {texts::kCheckFilters, Verdict::kUnknown, texts::kCheckNoWfp};
  std::string done;
  if (a.filtersAdd == 0 && a.filtersDelete == 0) {
    // Adding half the count rounds to the nearest microsecond: 10 filters in 1234 give 123, in
    // 1235 give 124. A count of zero gives 0 instead of dividing by it.
    const std::uint64_t perFilter = a.filterCount ? (a.addMicroseconds + a.filterCount / 2) / a.filterCount : 0;
    done = Num(a.filterCount) + texts::kCheckFiltersBefore + Num(a.addMicroseconds / 1000) +
           texts::kCheckFiltersMiddle + Num(a.deleteMicroseconds / 1000) + texts::kCheckFiltersPerFilter +
           Num(perFilter) + texts::kCheckMicroseconds;
  }
  // The adding comes first, so its failure is the one shown when both failed. Step uses the
  // timings only when the result is 0.
  return Step(texts::kCheckFilters, a.filtersAdd != 0 ? a.filtersAdd : a.filtersDelete, done);
}

// Returns at least two lines: one or more on the profiles, then the permit. Yes on a profile means
// that its firewall is on, not that all is well.
std::vector<CheckLine> FirewallLines(const SystemCheckAnswers& a) {
  std::vector<CheckLine> lines;
  for (const FirewallProfile& p : a.firewall) {
    // A profile whose state could not be read is left out rather than shown as off.
    if (!p.on) continue;
    lines.push_back(
        {texts::kCheckFirewallBefore + std::string(p.name) + texts::kCheckFirewallAfter,
         *p.on ? Verdict::kYes : Verdict::kNo,
         p.source == FirewallSource::kPolicy ? texts::kCheckFirewallByPolicy : texts::kCheckFirewallByRegistry});
  }
  if (lines.empty()) lines.push_back({texts::kCheckFirewall, Verdict::kUnknown, texts::kCheckFirewallUnread});
  // This default stands where the permit does not apply; otherwise the result of asking for it
  // replaces the line.
  CheckLine permit{texts::kCheckPermit, Verdict::kUnknown, texts::kCheckPermitNoWfp};
  if (a.permitApplies) permit = Step(texts::kCheckPermit, a.permitResult);
  lines.push_back(permit);
  return lines;
}

// The echo to the family's gateway: whether it answered.
CheckLine EchoLine(const SystemCheckAnswers& a, bool v6) {
  const EchoAnswers& e = v6 ? a.echo6 : a.echo4;
  const ReceiveAllAnswers& r = v6 ? a.v6 : a.v4;
  CheckLine line{v6 ? texts::kCheckEchoV6 : texts::kCheckEchoV4, Verdict::kUnknown, {}};
  // The first obstacle found fills the detail, and a filled detail ends the function below with
  // the verdict still Unknown. A new case must therefore set a text that is not empty.
  if (!a.interfaceIndex) line.detail = texts::kCheckNoRoute;
  else if (!r.addressKnown) line.detail = v6 ? texts::kCheckNoAddressV6 : texts::kCheckNoAddressV4;
  else if (!e.canAsk) line.detail = v6 ? texts::kCheckNoEchoV6 : texts::kCheckNoEcho;
  else if (e.route != 0) line.detail = texts::kCheckNoGatewayRoute + Code(e.route);
  else if (e.gateway.empty()) line.detail = texts::kCheckNoGateway;
  if (!line.detail.empty()) return line;
  line.detail = texts::kCheckGateway + e.gateway;
  if (e.echo == 0) {
    line.verdict = Verdict::kYes;
    line.detail += texts::kCheckEchoAnswered + Num(e.roundTrip) + texts::kCheckMilliseconds;
    return line;
  }
  // The echo was not sent, so the verdict stays Unknown and the marker is not printed as a code.
  if (e.echo == kNotAsked) {
    line.detail += "; " + std::string(texts::kCheckNotReached);
    return line;
  }
  // A timeout is told as silence with the time waited; other failures show their code.
  line.detail += e.echo == kTimedOut ? texts::kCheckEchoSilent + Num(e.timeoutMilliseconds) + texts::kCheckMilliseconds
                                     : ", " + Code(e.echo);
  // The closed filter may drop the reply before the system takes it.
  if (a.internetClosed) line.detail += texts::kCheckEchoClosed;
  else line.verdict = Verdict::kNo;
  return line;
}

// True only when the system got the gateway's reply while the open receive-all socket did not see
// it. An unanswered echo says nothing about the socket, hence the test of EchoLine's verdict
// first.
bool EchoHidden(const SystemCheckAnswers& a, bool v6) {
  const EchoAnswers& e = v6 ? a.echo6 : a.echo4;
  return a.interfaceIndex && EchoLine(a, v6).verdict == Verdict::kYes && (v6 ? a.v6 : a.v4).opened && !e.seen;
}

// Whether the answered echo's reply reached the check's receive-all socket.
CheckLine EchoSeenLine(const SystemCheckAnswers& a, bool v6) {
  const EchoAnswers& e = v6 ? a.echo6 : a.echo4;
  const ReceiveAllAnswers& r = v6 ? a.v6 : a.v4;
  CheckLine line{v6 ? texts::kCheckEchoSeenV6 : texts::kCheckEchoSeenV4, Verdict::kUnknown, {}};
  const CheckLine echo = EchoLine(a, v6);
  if (echo.verdict != Verdict::kYes) {
    // An echo that failed is summed up as no answer; one that stayed undecided hands on its own
    // reason, such as a missing gateway.
    line.detail = echo.verdict == Verdict::kNo ? texts::kCheckEchoNoAnswer : echo.detail;
    return line;
  }
  if (!r.opened) {
    line.detail = texts::kCheckNoSocket;
    return line;
  }
  line.verdict = e.seen ? Verdict::kYes : Verdict::kNo;
  line.detail = (v6 ? texts::kCheckEchoSeenV6Detail : texts::kCheckEchoSeenV4Detail) + e.gateway +
                (e.seen ? texts::kCheckEchoSeenAfter : texts::kCheckEchoNotSeenAfter);
  return line;
}

// One profile known to be on is enough; an unread one counts as not on.
bool FirewallOn(const SystemCheckAnswers& a) {
  for (const FirewallProfile& p : a.firewall)
    if (p.on && *p.on) return true;
  return false;
}

// Every step must have returned 0 and the service must be running, so a step that was not made
// counts against it as well.
bool WfpWorks(const SystemCheckAnswers& a) {
  return a.engineOpen == 0 && a.subLayerAdd == 0 && a.subLayerRead == 0 && a.filtersAdd == 0 && a.filtersDelete == 0 &&
         a.serviceOpen == 0 && a.serviceQuery == 0 && a.serviceState == kServiceRunning;
}

// Asks for a known address first, because without one the error does not speak of a refused
// socket. Other socket errors do not point to missing rights.
bool Refused(const ReceiveAllAnswers& r) { return r.addressKnown && !r.opened && r.error == kSocketAccessDenied; }

}  // namespace

// Builds the sentences in three parts: what works, what to do about the rest, and one closing
// sentence. Each is chosen from the answers, so the same answers give the same summary.
std::vector<std::string> DecideCheckSummary(const SystemCheckAnswers& a) {
  std::vector<std::string> summary;
  const Verdict v4 = Counted(a, false), v6 = Counted(a, true);
  if (!a.interfaceIndex) {
    summary.push_back(texts::kCheckNoInterface);
  } else {
    // Unknown has two causes, and ClosedHides picks out the one the user can remove by opening the
    // Internet.
    summary.push_back(v4 == Verdict::kYes     ? texts::kCheckV4Works
                      : v4 == Verdict::kNo    ? texts::kCheckV4Fails
                      : ClosedHides(a, false) ? texts::kCheckV4Closed
                                              : texts::kCheckV4Unknown);
    // The address is tested first, since Counted returns Unknown without one and the reader would
    // not learn why.
    summary.push_back(!a.v6.addressKnown     ? texts::kCheckV6NoAddress
                      : v6 == Verdict::kYes  ? texts::kCheckV6Works
                      : v6 == Verdict::kNo   ? texts::kCheckV6Fails
                      : ClosedHides(a, true) ? texts::kCheckV6Closed
                                             : texts::kCheckV6Unknown);
  }
  const bool wfpForm = a.form == FilterFormName::kWfp;
  const bool filtering = wfpForm && WfpWorks(a);
  // A legacy filter is reported by its form alone, as WfpWorks does not apply to it. A WFP filter
  // with a failed step and no filter at all share the last text.
  summary.push_back(filtering                           ? texts::kCheckFilterWorks
                    : a.form == FilterFormName::kLegacy ? texts::kCheckFilterLegacy
                                                        : texts::kCheckFilterFails);

  // What to do, the likeliest cause first.
  const std::size_t said = summary.size();
  // An administrator answer that could not be read is not taken as a No. The WFP codes count only
  // when that form is in use.
  const bool denied =
      (a.administrator && !*a.administrator) || Refused(a.v4) || Refused(a.v6) ||
      (wfpForm && (a.engineOpen == kAccessDenied || a.subLayerAdd == kAccessDenied || a.filtersAdd == kAccessDenied));
  if (denied) summary.push_back(texts::kCheckAdviceAdmin);
  if (a.interfaceIndex && (ClosedHides(a, false) || ClosedHides(a, true))) summary.push_back(texts::kCheckAdviceOpen);
  // Both calls must have succeeded, or the state was not read and cannot be blamed.
  if (wfpForm && a.serviceOpen == 0 && a.serviceQuery == 0 && a.serviceState != kServiceRunning)
    summary.push_back(texts::kCheckAdviceService);
  // Sockets that took nothing, or too little, of what the interface received.
  const auto hidden = [&](bool v6) {
    const ReceiveAllAnswers& r = v6 ? a.v6 : a.v4;
    // The socket must be open: one that could not be opened also gives No, but a firewall or
    // another filter is not the advice for that.
    return r.opened && Counted(a, v6) == Verdict::kNo;
  };
  // The gateway's reply reached the system but not the receive-all socket:
  // what the system receives, the counting misses.
  const bool echo4 = EchoHidden(a, false), echo6 = EchoHidden(a, true);
  if (echo4 || echo6)
    summary.push_back(texts::kCheckAdviceEchoBefore +
                      std::string(echo4 && echo6 ? texts::kCheckAdviceEchoBoth
                                  : echo4        ? "IPv4"
                                                 : "IPv6") +
                      texts::kCheckAdviceEchoAfter);
  if (hidden(false) || hidden(true)) {
    // A permit that does not apply is not missing, whatever its result holds.
    const bool permitMissing = a.permitApplies && a.permitResult != 0;
    // The firewall is named only on evidence against it, while another filter remains possible in
    // either case and is named after it.
    if (permitMissing || FirewallOn(a)) summary.push_back(texts::kCheckAdviceFirewall);
    summary.push_back(texts::kCheckAdviceOtherFilter);
  }
  // A machine without an IPv6 address can still be well, but undecided IPv4 counting cannot, even
  // if no advice was added.
  const bool allWell = summary.size() == said && v4 == Verdict::kYes && (v6 == Verdict::kYes || !a.v6.addressKnown) &&
                       (filtering || a.form == FilterFormName::kLegacy);
  summary.push_back(allWell ? texts::kCheckAllWell : texts::kCheckAdviceSend);
  return summary;
}

// The order of the pushes is the order of the report. A point that could not be checked still gets
// its line, with Unknown and mostly a reason.
std::vector<CheckLine> DecideCheckLines(const SystemCheckAnswers& a) {
  std::vector<CheckLine> lines;
  // A major version of 0 stands for a version that could not be read.
  if (a.major == 0) {
    lines.push_back({texts::kCheckWindows, Verdict::kUnknown, {}});
  } else {
    std::string version = Num(a.major) + "." + Num(a.minor) + texts::kCheckBuild + Num(a.build);
    if (!a.servicePack.empty()) version += texts::kCheckServicePack + a.servicePack;
    lines.push_back({texts::kCheckWindows, Verdict::kYes, version});
  }
  lines.push_back({texts::kCheckAdmin,
                   !a.administrator   ? Verdict::kUnknown
                   : *a.administrator ? Verdict::kYes
                                      : Verdict::kNo,
                   {}});
  lines.push_back(FormLine(a));
  if (!a.wfpPresent) {
    lines.push_back({texts::kCheckEngine, Verdict::kUnknown, texts::kCheckNoWfp});
    lines.push_back({texts::kCheckSubLayer, Verdict::kUnknown, texts::kCheckNoWfp});
  } else {
    lines.push_back(Step(texts::kCheckEngine, a.engineOpen));
    // Reading the sublayer back matters only once adding it succeeded, so a failed add is shown
    // first.
    lines.push_back(Step(texts::kCheckSubLayer, a.subLayerAdd != 0 ? a.subLayerAdd : a.subLayerRead));
  }
  lines.push_back(FiltersLine(a));
  lines.push_back(ServiceLine(a));
  lines.push_back(NotifyLine(a));
  if (a.interfaceIndex)
    lines.push_back({texts::kCheckInterface, Verdict::kYes,
                     texts::kCheckIndex + Num(*a.interfaceIndex) + "; IPv4: " + Joined(a.v4Addresses) +
                         "; IPv6: " + Joined(a.v6Addresses)});
  else lines.push_back({texts::kCheckInterface, Verdict::kNo, texts::kCheckNoRoute});
  lines.push_back(ReceiveLine(a, false));
  lines.push_back(ReceiveLine(a, true));
  lines.push_back(CountedLine(a, false));
  lines.push_back(CountedLine(a, true));
  lines.push_back(HeaderLine(a));
  // Keeps each family's echo directly before the line on whether the socket saw its reply, which
  // depends on it.
  for (bool v6 : {false, true}) {
    lines.push_back(EchoLine(a, v6));
    lines.push_back(EchoSeenLine(a, v6));
  }
  if (a.interfaceUnicast) {
    std::string detail =
        texts::kCheckCountedBefore + Num(a.sampleSeconds) + texts::kCheckUnicastPackets + Num(*a.interfaceUnicast);
    // Avoids dividing by zero. With 45 IPv4 and 5 IPv6 datagrams against 200 packets this prints
    // 25; the figure is not capped at 100.
    if (*a.interfaceUnicast > 0)
      detail += texts::kCheckCountedShare + Num((a.v4.datagrams + a.v6.datagrams) * 100 / *a.interfaceUnicast) +
                texts::kCheckPercent;
    lines.push_back({texts::kCheckUnicast, Verdict::kYes, detail});
  } else {
    // With an interface an unread counter is a failure; without one there was nothing to read.
    lines.push_back({texts::kCheckUnicast, a.interfaceIndex ? Verdict::kNo : Verdict::kUnknown,
                     a.interfaceIndex ? texts::kCheckUnicastUnread : texts::kCheckNoRoute});
  }
  for (CheckLine& line : FirewallLines(a)) lines.push_back(std::move(line));
  return lines;
}

// Tests a received IPv4 packet, header included, for an echo reply from the gateway. The gateway
// must be in network byte order, as its bytes are compared with those of the packet.
bool IsEchoReplyV4(const unsigned char* d, std::size_t size, std::uint32_t gateway) {
  constexpr unsigned char kIcmp = 1, kEchoReply = 0;
  // The length is checked first, so the version at byte 0 and the protocol at byte 9 can be read.
  if (size < 20 || d[0] >> 4 != 4 || d[9] != kIcmp) return false;
  // The low half of the first byte counts words of 4 bytes: 0x45 gives 20, and 0x46, with options,
  // gives 24.
  const std::size_t headerSize = static_cast<std::size_t>(d[0] & 0x0F) * 4;
  // A header under 20 bytes is malformed, and the packet must go on past it for the ICMP type to
  // be there.
  if (headerSize < 20 || size <= headerSize) return false;
  return std::memcmp(d + 12, &gateway, 4) == 0 && d[headerSize] == kEchoReply;
}

// The source is passed separately because a packet delivered without its header does not carry it.
// Both addresses must point to 16 bytes.
bool IsEchoReplyV6(const unsigned char* d, std::size_t size, bool withHeader, const unsigned char* source,
                   const unsigned char* gateway) {
  constexpr unsigned char kIcmpv6 = 58, kEchoReply = 129;
  if (std::memcmp(source, gateway, 16) != 0) return false;
  // Without the header the data starts at the ICMPv6 type.
  if (!withHeader) return size > 0 && d[0] == kEchoReply;
  // The IPv6 header is 40 bytes, with the next header at byte 6. Extension headers are not
  // followed, so a reply behind one gives false.
  return size > 40 && d[6] == kIcmpv6 && d[40] == kEchoReply;
}

std::string FormatCheckReport(const SystemCheckAnswers& answers, const std::string& programVersion) {
  std::string text = texts::kCheckHeading + programVersion + "\r\n\r\n" + texts::kCheckSummaryHeading + "\r\n";
  for (const std::string& sentence : DecideCheckSummary(answers)) text += "- " + sentence + "\r\n";
  text += std::string("\r\n") + texts::kCheckDetailsHeading + "\r\n";
  for (const CheckLine& line : DecideCheckLines(answers)) {
    text += line.title + ": " + VerdictText(line.verdict);
    // A line without a detail ends after its verdict, with no empty brackets.
    if (!line.detail.empty()) text += " (" + line.detail + ")";
    text += "\r\n";
  }
  // Converted once, at the end: whatever is appended above must be code page 1251 or plain ASCII,
  // since text already in UTF-8 would be garbled here.
  return Utf8FromCp1251(text);
}
