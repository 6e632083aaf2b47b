/*
 * Checks how bytes counted per port become bytes per program. PortOwners learns about the system
 * through two functions: one reads the table of ports and process ids, the other finds the program
 * of an id. The fakes answer from globals that the fixture refills before each test, so a test can
 * change the table or make its reading fail between calls. What was read is kept for a while, and
 * the time passed to Name decides when the table is read again.
 */
#include "usage/portOwners.h"

#include <gtest/gtest.h>

#include <map>

namespace {

std::vector<PortOwner> g_table;
bool g_tableReadable = true;
std::map<std::uint32_t, std::string> g_programs;
unsigned g_programLookups = 0;

OwnerSystem FakeSystem() {
  OwnerSystem system;
  system.readOwners = [](std::vector<PortOwner>& out) {
    if (!g_tableReadable) return false;
    out = g_table;
    return true;
  };
  system.programOf = [](std::uint32_t pid, std::string& name) {
    // Counted before the search, so a lookup that finds nothing counts as well.
    ++g_programLookups;
    const auto it = g_programs.find(pid);
    if (it == g_programs.end()) return false;
    name = it->second;
    return true;
  };
  return system;
}

class PortOwnersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // TCP 443 is listed twice with the higher pid first, so taking the first entry found would
    // name the wrong program.
    g_table = {{PortKey(kProtocolUdp, 53), 400},
               {PortKey(kProtocolTcp, 443), 300},
               {PortKey(kProtocolTcp, 443), 200},  // a listener and a connection: the lower pid
               {PortKey(kProtocolTcp, 8080), 0},
               {PortKey(kProtocolTcp, 22), 999}};
    g_tableReadable = true;
    g_programs = {{200, "C:\\Program Files\\Mozilla Firefox\\firefox.exe"},
                  {300, "C:\\x\\other.exe"},
                  {400, "C:\\Windows\\System32\\svchost.exe"}};
    g_programLookups = 0;
  }
  PortOwners owners;
};

TEST_F(PortOwnersTest, EachPortsBytesGoToItsOwnersProgram) {
  const std::vector<PortBytes> ports = {{PortKey(kProtocolUdp, 53), 100},
                                        {PortKey(kProtocolTcp, 443), 1000},
                                        {PortKey(kProtocolUdp, 443), 7},   // UDP 443 has no owner
                                        {PortKey(kProtocolTcp, 8080), 5},  // the idle process
                                        {PortKey(kProtocolTcp, 22), 3},    // a process gone
                                        {0, 11}};
  // The four ports without a known program are added up under the empty name: 7 + 5 + 3 + 11 = 26.
  // Entries come in the order of their names, not of their bytes.
  EXPECT_EQ(owners.Name(ports, 0, FakeSystem()), (std::vector<PortOwners::Named>{
                                                     {"", 26},
                                                     {"firefox.exe", 1000},
                                                     {"svchost.exe", 100},
                                                 }));
}

TEST_F(PortOwnersTest, TablesReadOnlyWithPortsAndAtMostEverySoOften) {
  const std::vector<PortBytes> ports = {{PortKey(kProtocolUdp, 53), 1}};
  EXPECT_TRUE(owners.Name({}, 0, FakeSystem()).empty());
  EXPECT_EQ(owners.Reads(), 0u);  // nothing paid: nothing read
  owners.Name(ports, 1000, FakeSystem());
  // One millisecond before the table is due again, so the first reading still serves.
  owners.Name(ports, 1000 + kOwnerRefreshMs - 1, FakeSystem());
  EXPECT_EQ(owners.Reads(), 1u);
  EXPECT_EQ(g_programLookups, 1u);  // the pid's name kept between reads
  // Between reads the port passes to another process: seen at the next read.
  g_table = {{PortKey(kProtocolUdp, 53), 300}};
  // At exactly kOwnerRefreshMs after the last reading the table is read anew, and the port's bytes
  // go to pid 300.
  EXPECT_EQ(owners.Name(ports, 1000 + kOwnerRefreshMs, FakeSystem()).front().program, "other.exe");
  EXPECT_EQ(owners.Reads(), 2u);
}

// Without the tables (XP before SP2) or with a read that fails, every owner is unknown.
TEST_F(PortOwnersTest, WithoutTheTablesEverythingIsUnknown) {
  const std::vector<PortBytes> ports = {{PortKey(kProtocolUdp, 53), 4}, {PortKey(kProtocolTcp, 443), 6}};
  OwnerSystem none;
  EXPECT_EQ(owners.Name(ports, 0, none), (std::vector<PortOwners::Named>{{"", 10}}));
  PortOwners failing;
  g_tableReadable = false;
  EXPECT_EQ(failing.Name(ports, 0, FakeSystem()), (std::vector<PortOwners::Named>{{"", 10}}));
  // Here the table can be read but no id can be given a name, so 4 + 6 bytes end up under the
  // empty one.
  OwnerSystem noNames = FakeSystem();
  noNames.programOf = nullptr;
  g_tableReadable = true;
  PortOwners nameless;
  EXPECT_EQ(nameless.Name(ports, 0, noNames), (std::vector<PortOwners::Named>{{"", 10}}));
}

TEST(FileNameOf, AfterTheLastSlash) {
  EXPECT_EQ(FileNameOf("C:\\a\\b.exe"), "b.exe");
  EXPECT_EQ(FileNameOf("\\Device\\HarddiskVolume1\\w\\c.exe"), "c.exe");
  EXPECT_EQ(FileNameOf("d.exe"), "d.exe");
  // A path that ends in a slash leaves an empty name, the same one that stands for an unknown
  // owner.
  EXPECT_EQ(FileNameOf("C:\\a\\"), "");
}

}  // namespace
