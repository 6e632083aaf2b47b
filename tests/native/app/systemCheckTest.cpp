/*
 * Checks how a filled-in set of system answers turns into verdict lines, a summary and a UTF-8
 * report, and how a gateway's echo reply is picked out of raw datagrams. The verdict and report
 * tests start from one healthy set of answers, overwrite the few that matter and pass the result
 * to the deciding or formatting functions, so the answers come from the test and not from the
 * machine it runs on. The program's texts are in CP1251 and are converted to UTF-8 before they are
 * printed or searched for in a report. The tests share no changeable state, so they can run in any
 * order.
 */
#include "systemCheck.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/textCodec.h"
#include "texts/texts.h"

namespace {

// Windows 10 as it should answer: WFP, the engine running, both families
// counted in full, the firewall on and the permit standing.
SystemCheckAnswers Healthy() {
  // The figures here depend on each other and on the expected texts below. A changed number can
  // flip a verdict in the case table or break an exact line in the report test, so check both when
  // editing.
  SystemCheckAnswers a;
  a.major = 10;
  a.build = 19045;
  a.administrator = true;
  a.form = FilterFormName::kWfp;
  a.wfpPresent = true;
  // Zero means the step succeeded. The cases below put an error code here for a failed step, or
  // kNotAsked for one that was never tried.
  a.engineOpen = a.subLayerAdd = a.subLayerRead = a.filtersAdd = a.filtersDelete = 0;
  a.filterCount = 1000;
  // With 1000 filters, 41000 microseconds is reported both as 41 ms in total and as 41
  // microseconds for one filter.
  a.addMicroseconds = 41000;
  a.deleteMicroseconds = 12000;
  a.serviceOpen = a.serviceQuery = 0;
  a.serviceState = 4;
  a.canNotify = true;
  a.notifyResult = 0;
  a.interfaceIndex = 2;
  a.v4Addresses = {"10.0.2.15"};
  a.v6Addresses = {"fe80::1", "2001:db8::15"};
  a.sampleSeconds = 20;
  // The list holds pointers because a braced list of the structs themselves would hold copies, and
  // the assignments would never reach a.
  for (ReceiveAllAnswers* r : {&a.v4, &a.v6}) {
    r->addressKnown = r->opened = true;
    r->mode = 3;  // RCVALL_IPLEVEL
    r->bufferGranted = 4 << 20;
  }
  a.v4.boundTo = "10.0.2.15";
  a.v4.datagrams = 300;
  a.v4.bytes = 300000;
  a.v6.boundTo = "fe80::1";
  a.v6.protocol = 41;  // IPPROTO_IPV6
  a.v6.datagrams = 100;
  a.v6.bytes = 100000;
  a.v6.withHeader = 100;
  // The interface's count covers both families, so IPv4's share is measured against what is left
  // after IPv6: 400 - 100 = 300, which the 300 datagrams above match in full. IPv6 is measured
  // against its own 100.
  a.interfaceUnicast = 400;
  a.systemIpv6 = 100;
  // Each profile gets a line of its own in the report, and the source decides whether that line
  // names INetFwPolicy2 or the registry.
  a.firewall = {{texts::kCheckProfilePrivate, true, FirewallSource::kPolicy},
                {texts::kCheckProfilePublic, true, FirewallSource::kPolicy}};
  a.permitApplies = true;
  a.permitResult = 0;
  for (EchoAnswers* e : {&a.echo4, &a.echo6}) {
    e->canAsk = true;
    e->route = e->echo = 0;
    e->timeoutMilliseconds = 2000;
    e->roundTrip = 3;
    e->seen = true;
  }
  a.echo4.gateway = "10.0.2.1";
  a.echo6.gateway = "fe80::1";
  return a;
}

// Returns the verdict of the first line with this title. A missing title is recorded as a failure,
// not thrown, so the remaining expectations still run; the test fails even where the kUnknown
// returned here happens to be the verdict wanted.
Verdict VerdictOf(const std::vector<CheckLine>& lines, const char* title) {
  for (const CheckLine& line : lines)
    if (line.title == title) return line.verdict;
  ADD_FAILURE() << "no line " << Utf8FromCp1251(title);
  return Verdict::kUnknown;
}

// Converts both sides of a summary comparison, so that a mismatch is printed as readable Cyrillic
// instead of raw CP1251 bytes.
std::vector<std::string> Utf8(const std::vector<std::string>& sentences) {
  std::vector<std::string> out;
  for (const std::string& s : sentences) out.push_back(Utf8FromCp1251(s));
  return out;
}

// An expected verdict for one line, found by its title.
struct Line {
  const char* title;
  Verdict verdict;
};

// One scenario: how it departs from the healthy answers and what must follow. The lines are a
// selection, so a verdict not listed goes unchecked, while the summary must match in full, with no
// sentence extra, absent or out of order.
struct Case {
  const char* name;
  std::function<void(SystemCheckAnswers&)> change;
  std::vector<Line> lines;           // the verdicts these lines must give
  std::vector<std::string> summary;  // the whole summary, in order
};

constexpr Verdict kYes = Verdict::kYes, kNo = Verdict::kNo, kUnknown = Verdict::kUnknown;

TEST(SystemCheck, LinesAndSummaryFollowTheAnswers) {
  const Case cases[] = {
      {"healthy",
       [](SystemCheckAnswers&) {},
       {{texts::kCheckEngine, kYes},
        {texts::kCheckFilters, kYes},
        {texts::kCheckService, kYes},
        {texts::kCheckCountedV4, kYes},
        {texts::kCheckCountedV6, kYes},
        {texts::kCheckIpv6Header, kYes},
        {texts::kCheckPermit, kYes}},
       {texts::kCheckV4Works, texts::kCheckV6Works, texts::kCheckFilterWorks, texts::kCheckAllWell}},
      {"IPv6 without its header still counts",
       [](SystemCheckAnswers& a) {
         // The total stays at 100 datagrams and only moves from one kind to the other, so the
         // header line turns to no while counting stays yes.
         a.v6.withHeader = 0;
         a.v6.withoutHeader = 100;
       },
       {{texts::kCheckIpv6Header, kNo}, {texts::kCheckCountedV6, kYes}},
       {texts::kCheckV4Works, texts::kCheckV6Works, texts::kCheckFilterWorks, texts::kCheckAllWell}},
      {"no administrator: neither socket opens",
       [](SystemCheckAnswers& a) {
         // The echo answers are left as healthy on purpose. The gateway still answers, yet whether
         // the reply was seen must become unknown although seen is still true, because a socket
         // that never opened could not have seen it.
         a.administrator = false;
         for (ReceiveAllAnswers* r : {&a.v4, &a.v6}) {
           r->opened = false;
           r->failedStep = "socket";
           r->error = 10013;
           r->datagrams = r->bytes = r->withHeader = 0;
         }
         a.engineOpen = 5;
         // Steps that depend on an open engine were never tried, so they must read as unknown and
         // not as failed.
         a.subLayerAdd = a.subLayerRead = a.filtersAdd = a.filtersDelete = kNotAsked;
       },
       {{texts::kCheckAdmin, kNo},
        {texts::kCheckReceiveV4, kNo},
        {texts::kCheckEngine, kNo},
        {texts::kCheckSubLayer, kUnknown},
        {texts::kCheckCountedV4, kNo},
        {texts::kCheckIpv6Header, kUnknown},
        {texts::kCheckEchoV4, kYes},
        {texts::kCheckEchoSeenV4, kUnknown}},
       {texts::kCheckV4Fails, texts::kCheckV6Fails, texts::kCheckFilterFails, texts::kCheckAdviceAdmin,
        texts::kCheckAdviceSend}},
      {"the firewall hides what the interface received",
       [](SystemCheckAnswers& a) {
         // The sockets stay open and the interface still reports 400 packets, so receiving is yes
         // while counting is no: 0 of 300 for IPv4 and 0 of 100 for IPv6. This gap between the two
         // is what brings the firewall advice.
         a.permitResult = 5;
         a.v4.datagrams = a.v6.datagrams = a.v6.withHeader = 0;
         a.v4.bytes = a.v6.bytes = 0;
       },
       {{texts::kCheckCountedV4, kNo},
        {texts::kCheckCountedV6, kNo},
        {texts::kCheckPermit, kNo},
        {texts::kCheckReceiveV4, kYes}},
       {texts::kCheckV4Fails, texts::kCheckV6Fails, texts::kCheckFilterWorks, texts::kCheckAdviceFirewall,
        texts::kCheckAdviceOtherFilter, texts::kCheckAdviceSend}},
      {"a share below 80 % is not counting",
       [](SystemCheckAnswers& a) { a.v4.datagrams = 200; },
       {{texts::kCheckCountedV4, kNo}, {texts::kCheckCountedV6, kYes}},
       {texts::kCheckV4Fails, texts::kCheckV6Works, texts::kCheckFilterWorks, texts::kCheckAdviceFirewall,
        texts::kCheckAdviceOtherFilter, texts::kCheckAdviceSend}},
      {"the engine's service stopped",
       [](SystemCheckAnswers& a) {
         // The service line follows the state and not the two calls, which still hold zero. The
         // notification is judged apart from the engine and stays yes.
         a.serviceState = 1;
         a.engineOpen = 1753;  // EPT_S_NOT_REGISTERED
         a.subLayerAdd = a.subLayerRead = a.filtersAdd = a.filtersDelete = kNotAsked;
       },
       {{texts::kCheckService, kNo},
        {texts::kCheckEngine, kNo},
        {texts::kCheckFilters, kUnknown},
        {texts::kCheckNotify, kYes}},
       {texts::kCheckV4Works, texts::kCheckV6Works, texts::kCheckFilterFails, texts::kCheckAdviceService,
        texts::kCheckAdviceSend}},
      {"Windows XP: IP Helper, no WFP, no notification, no IPv6",
       [](SystemCheckAnswers& a) {
         a.major = 5;
         a.minor = 1;
         a.form = FilterFormName::kLegacy;
         // A system that cannot notify gets a plain no, whereas the engine, service and permit
         // questions do not apply and stay unknown. None of these spoils the all-well summary.
         a.wfpPresent = a.canNotify = a.permitApplies = false;
         a.engineOpen = a.subLayerAdd = a.subLayerRead = a.filtersAdd = a.filtersDelete = kNotAsked;
         a.serviceOpen = a.serviceQuery = a.notifyResult = a.permitResult = kNotAsked;
         // Without an IPv6 address the empty answers mean there is nothing to check, so the
         // summary says there is no address instead of reporting a failure.
         a.v6 = {};
         a.v6Addresses.clear();
         a.systemIpv6.reset();
         // There is no IPv6 count to take away here, so the whole 300 is IPv4's and the 300
         // datagrams still make a full share.
         a.interfaceUnicast = 300;
       },
       {{texts::kCheckEngine, kUnknown},
        {texts::kCheckService, kUnknown},
        {texts::kCheckNotify, kNo},
        {texts::kCheckReceiveV6, kUnknown},
        {texts::kCheckCountedV6, kUnknown},
        {texts::kCheckPermit, kUnknown},
        {texts::kCheckCountedV4, kYes}},
       {texts::kCheckV4Works, texts::kCheckV6NoAddress, texts::kCheckFilterLegacy, texts::kCheckAllWell}},
      {"nothing arrived while sampling",
       [](SystemCheckAnswers& a) {
         // With 400 and 100 both down to zero there is nothing to take a share of, so counting is
         // unknown and not no. The unicast line stays yes, because a count of zero is still a
         // reading.
         a.v4.datagrams = a.v6.datagrams = a.v6.withHeader = 0;
         a.interfaceUnicast = 0;
         a.systemIpv6 = 0;
       },
       {{texts::kCheckCountedV4, kUnknown},
        {texts::kCheckCountedV6, kUnknown},
        {texts::kCheckIpv6Header, kUnknown},
        {texts::kCheckUnicast, kYes}},
       {texts::kCheckV4Unknown, texts::kCheckV6Unknown, texts::kCheckFilterWorks, texts::kCheckAdviceSend}},
      {"no route",
       [](SystemCheckAnswers& a) {
         // An empty optional means no reading at all, unlike the zero in the case before, so the
         // unicast line turns unknown. In the summary one sentence about the interface replaces
         // the two about the families.
         a.interfaceIndex.reset();
         a.v4 = a.v6 = {};
         a.interfaceUnicast.reset();
         a.systemIpv6.reset();
       },
       {{texts::kCheckInterface, kNo}, {texts::kCheckCountedV4, kNo}, {texts::kCheckUnicast, kUnknown}},
       {texts::kCheckNoInterface, texts::kCheckFilterWorks, texts::kCheckAdviceSend}},
      {"SIO_RCVALL refused on IPv6 alone",
       [](SystemCheckAnswers& a) {
         // A socket that failed to open gives no for IPv6 alone and brings no firewall advice,
         // since that advice belongs to sockets that open but count too little.
         a.v6.opened = false;
         a.v6.failedStep = "SIO_RCVALL";
         a.v6.error = 10022;
         a.v6.datagrams = a.v6.withHeader = 0;
       },
       {{texts::kCheckReceiveV6, kNo}, {texts::kCheckCountedV6, kNo}, {texts::kCheckCountedV4, kYes}},
       {texts::kCheckV4Works, texts::kCheckV6Fails, texts::kCheckFilterWorks, texts::kCheckAdviceSend}},
      // While closed the filter drops paid packets after the interface
      // counted them: a short share is no verdict then, a healthy one is.
      {"closed: both families short, WFP drops IPv6 too",
       [](SystemCheckAnswers& a) {
         a.internetClosed = true;
         // 20 of 300 is about 7 %, which would be no with the Internet open. Closed, it becomes
         // unknown, and the advice is to open it and check again.
         a.v4.datagrams = 20;
         a.v6.datagrams = a.v6.withHeader = 0;
       },
       {{texts::kCheckCountedV4, kUnknown}, {texts::kCheckCountedV6, kUnknown}},
       {texts::kCheckV4Closed, texts::kCheckV6Closed, texts::kCheckFilterWorks, texts::kCheckAdviceOpen,
        texts::kCheckAdviceSend}},
      {"closed: a healthy share is counting all the same",
       [](SystemCheckAnswers& a) { a.internetClosed = true; },
       {{texts::kCheckCountedV4, kYes}, {texts::kCheckCountedV6, kYes}},
       {texts::kCheckV4Works, texts::kCheckV6Works, texts::kCheckFilterWorks, texts::kCheckAllWell}},
      {"closed: a socket that did not open is still no",
       [](SystemCheckAnswers& a) {
         // Being closed excuses a short share only on a socket that opened. A failed bind has
         // nothing to do with the filter, so the verdict stays no and the advice to open is
         // absent.
         a.internetClosed = true;
         a.v4.opened = false;
         a.v4.failedStep = "bind";
         a.v4.error = 10049;
         a.v4.datagrams = 0;
       },
       {{texts::kCheckCountedV4, kNo}, {texts::kCheckCountedV6, kYes}},
       {texts::kCheckV4Fails, texts::kCheckV6Works, texts::kCheckFilterWorks, texts::kCheckAdviceSend}},
      {"closed under IP Helper: IPv6 is not filtered, its short share stays no",
       [](SystemCheckAnswers& a) {
         a.internetClosed = true;
         // The legacy form filters IPv4 alone. So 0 of 300 for IPv4 is excused as unknown, while
         // 10 of 100 for IPv6 cannot be blamed on the filter and stays no, and the summary carries
         // both kinds of advice.
         a.form = FilterFormName::kLegacy;
         a.v4.datagrams = 0;
         a.v6.datagrams = 10;
       },
       {{texts::kCheckCountedV4, kUnknown}, {texts::kCheckCountedV6, kNo}},
       {texts::kCheckV4Closed, texts::kCheckV6Fails, texts::kCheckFilterLegacy, texts::kCheckAdviceOpen,
        texts::kCheckAdviceFirewall, texts::kCheckAdviceOtherFilter, texts::kCheckAdviceSend}},
      // From the tray the program's watch holds the one notification.
      {"from the tray with the watch armed",
       [](SystemCheckAnswers& a) {
         a.fromTray = true;
         // The check did not register for itself, so the armed watch stands in as proof that
         // notification works.
         a.watchArmed = true;
         a.notifyResult = kNotAsked;
       },
       {{texts::kCheckNotify, kYes}},
       {texts::kCheckV4Works, texts::kCheckV6Works, texts::kCheckFilterWorks, texts::kCheckAllWell}},
      {"from the tray with no watch armed",
       [](SystemCheckAnswers& a) {
         a.fromTray = true;
         // With neither a registration of its own nor a watch to rely on, the check has no
         // evidence either way. That gives unknown, and the summary still says all is well.
         a.notifyResult = kNotAsked;
       },
       {{texts::kCheckNotify, kUnknown}},
       {texts::kCheckV4Works, texts::kCheckV6Works, texts::kCheckFilterWorks, texts::kCheckAllWell}},
      {"the gateway answered, but its reply never reached the receive-all socket",
       [](SystemCheckAnswers& a) { a.echo4.seen = false; },
       {{texts::kCheckEchoV4, kYes},
        {texts::kCheckEchoSeenV4, kNo},
        {texts::kCheckEchoSeenV6, kYes},
        {texts::kCheckCountedV4, kYes}},
       {texts::kCheckV4Works, texts::kCheckV6Works, texts::kCheckFilterWorks,
        std::string(texts::kCheckAdviceEchoBefore) + "IPv4" + texts::kCheckAdviceEchoAfter, texts::kCheckAdviceSend}},
      {"neither family's reply reached its socket",
       [](SystemCheckAnswers& a) { a.echo4.seen = a.echo6.seen = false; },
       {{texts::kCheckEchoSeenV4, kNo}, {texts::kCheckEchoSeenV6, kNo}},
       {texts::kCheckV4Works, texts::kCheckV6Works, texts::kCheckFilterWorks,
        std::string(texts::kCheckAdviceEchoBefore) + texts::kCheckAdviceEchoBoth + texts::kCheckAdviceEchoAfter,
        texts::kCheckAdviceSend}},
      {"a silent gateway says nothing of counting",
       [](SystemCheckAnswers& a) {
         a.echo4.echo = 11010;  // IP_REQ_TIMED_OUT
         // A reply that never came cannot be missed by the socket, so the seen line is unknown and
         // no echo advice appears, unlike the two cases above where the gateway did answer.
         a.echo4.seen = false;
       },
       {{texts::kCheckEchoV4, kNo}, {texts::kCheckEchoSeenV4, kUnknown}},
       {texts::kCheckV4Works, texts::kCheckV6Works, texts::kCheckFilterWorks, texts::kCheckAllWell}},
      {"the closed filter may have dropped the reply",
       [](SystemCheckAnswers& a) {
         a.internetClosed = true;
         // The same timeout gave no in the case before. Here the closed filter could have dropped
         // the reply, so it is unknown, while the IPv4 reply that did arrive still counts as yes.
         a.echo6.echo = 11010;
         a.echo6.seen = false;
       },
       {{texts::kCheckEchoV6, kUnknown}, {texts::kCheckEchoSeenV6, kUnknown}, {texts::kCheckEchoV4, kYes}},
       {texts::kCheckV4Works, texts::kCheckV6Works, texts::kCheckFilterWorks, texts::kCheckAllWell}},
      {"no gateway to ask: none on the route, no GetBestRoute2, the lookup failed",
       [](SystemCheckAnswers& a) {
         // IPv4 was looked up but found no gateway, and IPv6 goes back to its default answers.
         // Neither counts against the system, so all four echo lines are unknown and the summary
         // is unchanged.
         a.echo4.gateway.clear();
         a.echo4.echo = kNotAsked;
         a.echo6 = EchoAnswers{};
       },
       {{texts::kCheckEchoV4, kUnknown},
        {texts::kCheckEchoSeenV4, kUnknown},
        {texts::kCheckEchoV6, kUnknown},
        {texts::kCheckEchoSeenV6, kUnknown}},
       {texts::kCheckV4Works, texts::kCheckV6Works, texts::kCheckFilterWorks, texts::kCheckAllWell}},
      {"the firewall's state unreadable, the version too",
       [](SystemCheckAnswers& a) {
         // With no profiles listed, a single general firewall line must take their place and read
         // unknown. An unread version or administrator state is likewise unknown and brings no
         // advice.
         a.firewall.clear();
         a.major = 0;
         a.administrator.reset();
       },
       {{texts::kCheckFirewall, kUnknown}, {texts::kCheckWindows, kUnknown}, {texts::kCheckAdmin, kUnknown}},
       {texts::kCheckV4Works, texts::kCheckV6Works, texts::kCheckFilterWorks, texts::kCheckAllWell}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Built anew for each case, so one case's changes cannot leak into the next.
    SystemCheckAnswers a = Healthy();
    c.change(a);
    const std::vector<CheckLine> lines = DecideCheckLines(a);
    for (const Line& want : c.lines)
      EXPECT_EQ(VerdictOf(lines, want.title), want.verdict) << Utf8FromCp1251(want.title);
    // The summary is decided from the answers themselves and not from the lines above, so both
    // must be checked for the two to stay in step.
    EXPECT_EQ(Utf8(DecideCheckSummary(a)), Utf8(c.summary));
  }
}

// The report a user sends: UTF-8, the summary first, each line with its
// verdict word and the numbers it was decided from.
TEST(SystemCheck, ReportIsUtf8WithTheFigures) {
  const std::string report = FormatCheckReport(Healthy(), "1.2.3");
  EXPECT_EQ(report.find(Utf8FromCp1251(texts::kCheckHeading) + "1.2.3\r\n"), 0u);
  EXPECT_LT(report.find(Utf8FromCp1251(texts::kCheckAllWell)),
            report.find(Utf8FromCp1251(texts::kCheckDetailsHeading)));
  // These are UTF-8 literals, so they are searched for without conversion. The closing \r\n pins
  // the end of each line, so text added after the details would be noticed. The buffer of 4 << 20
  // bytes appears as 4096 KB, and the 300 packets by the system's counter are 400 - 100.
  for (const char* want :
       {"Версия Windows: да (10.0, сборка 19045)\r\n",
        "WFP: фильтры добавляются и удаляются одной транзакцией: да (1000 фильтров: добавление 41 мс, удаление 12 "
        "мс; на один фильтр 41 мкс)\r\n",
        "Приём всех пакетов IPv6 включается: да (адрес fe80::1, протокол IPPROTO_IPV6, режим RCVALL_IPLEVEL, буфер "
        "приёма 4096 КБ (запрошено 4096 КБ))\r\n",
        "Пакеты IPv4 учитываются: да (за 20 с учтено 300 датаграмм, 300000 байт; по счётчику системы пришло 300)\r\n",
        "Пакеты IPv6 приходят со своим заголовком: да (с заголовком 100, без заголовка 0)\r\n",
        "Интерфейс в Интернет: да (номер 2; IPv4: 10.0.2.15; IPv6: fe80::1, 2001:db8::15)\r\n",
        "Брандмауэр Windows включён, профиль «частный»: да (по INetFwPolicy2)\r\n",
        "Шлюз IPv4 отвечает на эхо-запрос: да (шлюз 10.0.2.1, ответ за 3 мс)\r\n",
        "Ответ шлюза IPv6 виден приёму всех пакетов: да (ответ (ICMPv6, тип 129) от fe80::1 пришёл на сокет приёма "
        "всех пакетов)\r\n"})
    EXPECT_NE(report.find(want), std::string::npos) << want;
}

// The lines' details say why there was no verdict, or who registered.
TEST(SystemCheck, DetailsSayWhy) {
  SystemCheckAnswers closed = Healthy();
  closed.internetClosed = true;
  // 20 of 300 is far below the 80 % limit, so the line has to explain that the closed filter hides
  // the count.
  closed.v4.datagrams = 20;
  const std::string report = FormatCheckReport(closed, "1");
  EXPECT_NE(report.find(Utf8FromCp1251(texts::kCheckClosedHides)), std::string::npos);
  EXPECT_NE(report.find(Utf8FromCp1251(texts::kCheckAdviceOpen)), std::string::npos);

  SystemCheckAnswers silent = Healthy();
  // The seen flag is left true, yet the report must say the gateway did not answer. The silence is
  // put as 2000 ms, the healthy set's timeout.
  silent.echo4.echo = 11010;
  // A failed route lookup outranks the echo result, which is still zero here: the line is unknown
  // and quotes the route's code.
  silent.echo6.route = 1231;  // ERROR_NETWORK_UNREACHABLE
  silent.firewall = {{texts::kCheckProfilePublic, false, FirewallSource::kRegistry}};
  const std::string silentReport = FormatCheckReport(silent, "1");
  for (const char* want : {"Шлюз IPv4 отвечает на эхо-запрос: нет (шлюз 10.0.2.1, ответа нет за 2000 мс)\r\n",
                           "Ответ шлюза IPv4 виден приёму всех пакетов: не удалось проверить (шлюз не ответил)\r\n",
                           "Шлюз IPv6 отвечает на эхо-запрос: не удалось проверить (маршрут к шлюзу не найден, код "
                           "1231)\r\n",
                           "Брандмауэр Windows включён, профиль «общедоступный»: нет (по реестру)\r\n"})
    EXPECT_NE(silentReport.find(want), std::string::npos) << want;

  SystemCheckAnswers tray = Healthy();
  tray.fromTray = tray.watchArmed = true;
  tray.notifyResult = kNotAsked;
  for (const CheckLine& line : DecideCheckLines(tray)) {
    if (line.title == texts::kCheckNotify) {
      EXPECT_EQ(line.detail, texts::kCheckNotifyByWatch);
    }
  }
}

// The gateway's reply among what a receive-all socket takes: by its source,
// its protocol and its ICMP type, with or without the IPv6 header.
TEST(SystemCheck, EchoReplyIsToldApart) {
  // The address is copied byte by byte, so the integer has the same layout in memory as the source
  // field of a header, on any byte order. Writing it as a number such as 0x0A000201 would reverse
  // it on a little-endian machine.
  const unsigned char gateway4[4] = {10, 0, 2, 1};
  std::uint32_t gateway;
  std::memcpy(&gateway, gateway4, 4);
  // Builds a minimal IPv4 datagram: a header of ihl 32-bit words, then 8 bytes of ICMP. The first
  // byte joins version 4 and ihl, the protocol is at offset 9, the source at 12, and the ICMP type
  // follows the header: offset 20 for ihl 5, 24 for ihl 6. Lengths and checksums stay zero, so a
  // reply has to be recognised without them.
  auto v4 = [&](unsigned char ihl, unsigned char protocol, unsigned char from, unsigned char type) {
    std::vector<unsigned char> d(ihl * 4 + 8, 0);
    d[0] = static_cast<unsigned char>(0x40 | ihl);
    d[9] = protocol;
    const unsigned char source[4] = {10, 0, 2, from};
    std::memcpy(&d[12], source, 4);
    d[ihl * 4] = type;
    return d;
  };
  std::vector<unsigned char> headerAlone = v4(5, 1, 1, 0);
  // Cuts the datagram just before the type byte at offset 20, so a reply can be ruled out only by
  // checking the size before reading the type.
  headerAlone.resize(20);
  // Each false row spoils one thing in the genuine reply: the type (8 is a request, 0 a reply),
  // the sender, the protocol (17 is UDP, 1 is ICMP) or the length.
  struct Case4 {
    const char* name;
    std::vector<unsigned char> datagram;
    bool reply;
  } const cases4[] = {{"the reply", v4(5, 1, 1, 0), true},  {"the reply after IP options", v4(6, 1, 1, 0), true},
                      {"a request", v4(5, 1, 1, 8), false}, {"from another host", v4(5, 1, 9, 0), false},
                      {"UDP", v4(5, 17, 1, 0), false},      {"a header alone", headerAlone, false}};
  for (const Case4& c : cases4)
    EXPECT_EQ(IsEchoReplyV4(c.datagram.data(), c.datagram.size(), gateway), c.reply) << c.name;

  // This is fe80::1, as the bytes not listed are zero. The other address, fe80::2, differs in the
  // last byte alone, so a comparison that stopped early would take one for the other.
  unsigned char gateway6[16] = {0xFE, 0x80};
  gateway6[15] = 1;
  unsigned char other[16] = {0xFE, 0x80};
  other[15] = 2;
  // 40 bytes of IPv6 header and 8 of ICMPv6. The first byte gives version 6, offset 6 the next
  // header (58 for ICMPv6), offset 8 the source, and offset 40 the type, where 129 is a reply and
  // 128 a request.
  std::vector<unsigned char> withHeader(48, 0);
  withHeader[0] = 0x60;
  withHeader[6] = 58;
  withHeader[40] = 129;
  std::memcpy(&withHeader[8], gateway6, 16);
  std::vector<unsigned char> request = withHeader;
  request[40] = 128;
  // The same ICMPv6 message without its header, so the type is now at offset 0 and the sender is
  // known only from the address passed in.
  const std::vector<unsigned char> bare(withHeader.begin() + 40, withHeader.end());
  EXPECT_TRUE(IsEchoReplyV6(withHeader.data(), withHeader.size(), true, gateway6, gateway6));
  EXPECT_FALSE(IsEchoReplyV6(request.data(), request.size(), true, gateway6, gateway6));
  // The header still names the gateway as its source. The differing sender address passed in must
  // be enough to reject the datagram.
  EXPECT_FALSE(IsEchoReplyV6(withHeader.data(), withHeader.size(), true, other, gateway6));
  EXPECT_TRUE(IsEchoReplyV6(bare.data(), bare.size(), false, gateway6, gateway6));
  EXPECT_FALSE(IsEchoReplyV6(bare.data(), bare.size(), false, other, gateway6));
  // Skips the header, so the type 128 comes first and must be refused in the bare form too.
  EXPECT_FALSE(IsEchoReplyV6(request.data() + 40, 8, false, gateway6, gateway6));
}

}  // namespace
