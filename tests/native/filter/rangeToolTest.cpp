// lumvex-tool ranges and classify: the set-up's reading of the range files,
// and the report with exit code 255 for every kind of unreadable file.
#include "fakeSystem.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace {

// Runs the lumvex-tool binary through the shell and compares its standard output and exit code
// with exact expected text. Each test has a RangeDir put a peers.xml and usr.xml in place, then
// calls Tool, which starts a new process and hands back what it printed as a ToolRun. Calls
// without a folder argument read the files from the current folder, so the RangeDir must stay
// alive until the last Tool call of its test. Exit code 0 means success, 2 a bad address argument
// and 255 range files that could not be read.
struct ToolRun {
  std::string out;
  int code;
};

// stderr "/dev/null" drops the messages; "&1" puts them after the output.
ToolRun Tool(const std::string& args, const char* stderrTo = "/dev/null") {
  // The shell parses args, so callers put single quotes around folder paths and odd words
  // themselves. popen captures standard output alone; with "&1" the messages join it and can be
  // compared too.
  std::string command = std::string(LUMVEX_TOOL) + " " + args + " 2>" + stderrTo;
  // A code of -1 stays when the command cannot be started, and no test expects it.
  ToolRun r{"", -1};
  FILE* p = popen(command.c_str(), "r");
  if (!p) return r;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) r.out.append(buffer, n);
  // pclose waits for the end and gives a wait status, not the exit code, which has to be taken out
  // of it. Anything but a normal exit becomes -1.
  int status = pclose(p);
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

const char* const kPeers =
    "<RANGES>\n"
    "  <NET addr=\"10.0.0.0\" mask=\"255.0.0.0\"/>\n"
    "  <NET addr=\"192.168.1.77\" mask=\"255.255.255.0\"/>\n"
    "  <NET addr=\"0.0.0.0\" mask=\"255.0.0.0\"/>\n"
    "</RANGES>\n";
const char* const kUsr =
    "<RANGES>\n"
    "  <NET addr=\"81.1.2.0\" mask=\"255.255.255.0\"/>\n"
    "  <NET addr=\"81.6.7.8\" mask=\"255.255.0.0\" free/>\n"
    "</RANGES>\n";

TEST(RangeTool, RangesPrintsInSetupOrder) {
  RangeDir dir(kPeers, kUsr);
  const char* expected =
      "peers.xml free 10.0.0.0 255.0.0.0\n"
      "peers.xml pass 10.0.0.0 255.0.0.0\n"
      "peers.xml free 192.168.1.0 255.255.255.0\n"
      "peers.xml pass 192.168.1.77 255.255.255.0\n"
      "usr.xml pass 81.1.2.0 255.255.255.0\n"
      "usr.xml free 81.6.0.0 255.255.0.0\n"
      "usr.xml pass 81.6.7.8 255.255.0.0\n";
  ToolRun here = Tool("ranges");
  EXPECT_EQ(here.code, 0);
  EXPECT_EQ(here.out, expected);
  ToolRun there = Tool("ranges /");  // another directory has no range files
  EXPECT_EQ(there.code, 255);
  ToolRun named = Tool("ranges '" + dir.Path() + "'");
  EXPECT_EQ(named.out, expected);
}

TEST(RangeTool, ClassifyUsesTheFreeRanges) {
  RangeDir dir(kPeers, kUsr);
  ToolRun r = Tool("classify '" + dir.Path() + "' 10.200.0.1 192.168.1.5 81.1.2.3 81.6.255.255 8.8.8.8");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "10.200.0.1 free\n192.168.1.5 free\n81.1.2.3 paid\n81.6.255.255 free\n8.8.8.8 paid\n");
  EXPECT_EQ(Tool("classify 10.0.0.1").out, "10.0.0.1 free\n") << "DIR defaults to the current folder";
  EXPECT_EQ(Tool("classify 10.0.0.256").code, 2);
}

// The first word is DIR only when it is a folder: a mistyped address there
// gets the same answer as anywhere else, not a report about files in it.
TEST(RangeTool, ClassifyTakesOnlyAFolderForDir) {
  RangeDir dir(kPeers, kUsr);
  for (const char* word : {"fe80::1%eth0", "2001:db8::/32", "10.0.0.256", "no-such-folder"}) {
    SCOPED_TRACE(word);
    const std::string quoted = std::string("'") + word + "'";
    const std::string message = std::string("lumvex-tool classify: '") + word + "' is not an IPv4 or IPv6 address\n";
    // The bad word stands where DIR could be, after a good address, and alone. The exact
    // comparison also shows that no result is printed for the good address beside it.
    for (const std::string& args : {quoted + " 10.0.0.1", "10.0.0.1 " + quoted, quoted}) {
      ToolRun r = Tool("classify " + args, "&1");
      EXPECT_EQ(r.code, 2) << args;
      EXPECT_EQ(r.out, message) << args;
    }
  }
  EXPECT_EQ(Tool("classify . 10.0.0.1").out, "10.0.0.1 free\n") << "a folder by a relative name";
}

// IPv6 ranges in both files, in every form; the legacy form's skipping of
// them is said once, after the ranges.
TEST(RangeTool, Ipv6RangesAreShownCountedAndClassified) {
  const char* peers =
      "<RANGES>\n"
      "  <NET addr=\"2001:DB8:0:0:1::\" mask=\"64\"/>\n"
      "  <NET addr=\"192.0.2.0/24\"/>\n"
      "</RANGES>\n";
  // An entry without a mask covers one address, hence 128 for fe80::1. The :: entry gives no line
  // and is not counted, which leaves three ranges for the note.
  const char* usr =
      "<RANGES>\n"
      "  <NET addr=\"2001:db8:ff::/48\"/>\n"
      "  <NET addr=\"fe80::1\" free/>\n"
      "  <NET addr=\"::\" mask=\"64\"/>\n"
      "</RANGES>\n";
  RangeDir dir(peers, usr);
  ToolRun r = Tool("ranges");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out,
            "peers.xml free 2001:db8:: 64\n"
            "peers.xml pass 2001:db8:0:0:1:: 64\n"
            "peers.xml free 192.0.2.0 255.255.255.0\n"
            "peers.xml pass 192.0.2.0 255.255.255.0\n"
            "usr.xml pass 2001:db8:ff:: 48\n"
            "usr.xml free fe80::1 128\n"
            "usr.xml pass fe80::1 128\n"
            "note: 3 IPv6 ranges: passed by the WFP form (Vista and later) only; the legacy form "
            "(Windows 2000, XP, Server 2003) filters IPv4 alone and skips them\n");
  // 2001:db8:0:1::1 differs in the fourth group, inside the 64 bits, so it is paid. Addresses are
  // echoed as typed, so FE80::2 keeps its capitals.
  ToolRun c = Tool("classify 2001:db8::ffff 2001:db8:0:1::1 2001:db8:ff::1 fe80::1 FE80::2 192.0.2.9 ::");
  EXPECT_EQ(c.code, 0);
  EXPECT_EQ(c.out,
            "2001:db8::ffff free\n2001:db8:0:1::1 paid\n2001:db8:ff::1 paid\nfe80::1 free\nFE80::2 paid\n"
            "192.0.2.9 free\n:: paid\n");
  EXPECT_EQ(Tool("classify fe80::1%1").code, 2);
  EXPECT_EQ(Tool("classify 2001:db8:::1").code, 2);
}

// IPv4-mapped entries are listed as the IPv4 ranges they name, with a note;
// an IPv6 range that holds the whole mapped block gets a note of its own.
TEST(RangeTool, Ipv4MappedEntriesAreListedAndClassifiedAsIpv4) {
  // A mapped prefix loses 96 bits: /120 becomes /24, and no prefix, meaning 128, becomes /32. The
  // /95 stays IPv6; its mask clears the lowest bit of the ffff group, so the free line starts at
  // ::fffe:0:0.
  RangeDir dir("<RANGES><NET addr=\"::ffff:192.0.2.1\"/><NET addr=\"::ffff:0:0/95\"/></RANGES>",
               "<RANGES><NET addr=\"::FFFF:203.0.113.0/120\" free/></RANGES>");
  ToolRun r = Tool("ranges");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out,
            "peers.xml free 192.0.2.1 255.255.255.255\n"
            "peers.xml pass 192.0.2.1 255.255.255.255\n"
            "peers.xml free ::fffe:0:0 95\n"
            "peers.xml pass ::ffff:0:0 95\n"
            "usr.xml free 203.0.113.0 255.255.255.0\n"
            "usr.xml pass 203.0.113.0 255.255.255.0\n"
            "note: 1 IPv6 range: passed by the WFP form (Vista and later) only; the legacy form "
            "(Windows 2000, XP, Server 2003) filters IPv4 alone and skips them\n"
            "note: 2 IPv4-mapped entries (::ffff:a.b.c.d) listed as the IPv4 ranges named: only IPv4 "
            "packets carry these addresses\n"
            "note: 1 IPv6 range shorter than /96 holds ::ffff:0:0/96: no IPv4 traffic matches it; "
            "write the IPv4 range itself\n");
  ToolRun c = Tool("classify 192.0.2.1 ::ffff:192.0.2.1 ::ffff:c000:202 203.0.113.77 ::ffff:203.0.113.77 ::fffe:0:1");
  EXPECT_EQ(c.code, 0);
  EXPECT_EQ(c.out,
            "192.0.2.1 free\n::ffff:192.0.2.1 free\n::ffff:c000:202 paid\n203.0.113.77 free\n"
            "::ffff:203.0.113.77 free\n::fffe:0:1 free\n");
}

TEST(RangeTool, UnreadableFilesGiveOnlyTheReportAndExit255) {
  const char* const good = "<RANGES><NET addr=\"10.0.0.0\" mask=\"255.0.0.0\"/></RANGES>";
  struct Case {
    const char* peers;
    const char* usr;
    // Only the start of the output has to match, so an empty report accepts any text and leaves
    // that case to the exit code and the two searches below.
    const char* report;
  } cases[] = {
      {nullptr, good,
       "XML Parsing error inside file 'peers.xml'.\nError: Error: File not found\nAt line 0, column 0.\n"},
      {good, nullptr, "XML Parsing error inside file 'usr.xml'.\nError: Error: File not found\nAt line 0, column 0.\n"},
      {good, "<RANGES>\n<NET addr=>", "XML Parsing error inside file 'usr.xml'.\n"},
      {"<OTHER/>", good, "XML Parsing error inside file 'peers.xml'.\n"},
      {good, "", "XML Parsing error inside file 'usr.xml'.\n"},
      {"<RANGES></RANGES></X>", good, "XML Parsing error inside file 'peers.xml'.\n"},  // only a warning
      {good, "<RANGES><NET addr=\"&bogus;\" mask=\"255.0.0.0\"/></RANGES>", ""},        // the parser's own message
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.report);
    RangeDir dir(c.peers, c.usr);
    for (const char* command : {"ranges", "classify 10.0.0.1"}) {
      ToolRun r = Tool(command);
      EXPECT_EQ(r.code, 255);
      EXPECT_EQ(r.out.rfind(c.report, 0), 0u) << r.out;
      // The ranges command would print "pass" lines and classify a line ending in " free", so the
      // two searches cover both commands. They also show that a good peers.xml is not listed when
      // usr.xml fails.
      EXPECT_EQ(r.out.find("pass"), std::string::npos) << "nothing but the report";
      EXPECT_EQ(r.out.find(" free\n"), std::string::npos);
    }
  }
}

}  // namespace
