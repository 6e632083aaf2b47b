#include "filter/freeListing.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "traffic/paidKeys.h"

namespace {

namespace fs = std::filesystem;

// Real files in a folder of the test's own, with steps that can be made to fail.
std::set<std::string> g_failing;  // "write", "replace", "move", "read"

ListingFiles RealFiles() {
  ListingFiles f;
  f.read = [](const std::string& path, std::string& bytes) {
    if (g_failing.count("read")) return ListingFiles::Read::kFailed;
    std::ifstream in(path, std::ios::binary);
    if (!in) return ListingFiles::Read::kMissing;
    bytes.assign(std::istreambuf_iterator<char>(in), {});
    return ListingFiles::Read::kFound;
  };
  f.write = [](const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (g_failing.count("write")) {
      out << bytes.substr(0, bytes.size() / 2);  // a disk that filled half way
      return false;
    }
    out << bytes;
    return static_cast<bool>(out.flush());
  };
  f.replace = [](const std::string& target, const std::string& replacement, const std::string& backup) {
    if (g_failing.count("replace")) return false;
    std::error_code e;
    fs::copy_file(target, backup, fs::copy_options::overwrite_existing, e);
    if (e) return false;
    fs::rename(replacement, target, e);
    return !e;
  };
  f.move = [](const std::string& from, const std::string& to) {
    if (g_failing.count("move")) return false;
    std::error_code e;
    fs::rename(from, to, e);
    return !e;
  };
  f.remove = [](const std::string& path) {
    std::error_code e;
    fs::remove(path, e);
  };
  return f;
}

std::string Read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void Write(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

std::uint64_t V4(unsigned a, unsigned b, unsigned c) {
  const unsigned char s[4] = {static_cast<unsigned char>(a), static_cast<unsigned char>(b),
                              static_cast<unsigned char>(c), 0};
  return NetworkKeyV4(s);
}

class FreeListingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_failing.clear();
    folder = fs::temp_directory_path() / ("lumvex-free-" + std::to_string(::getpid()) + "-" +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder);
    fs::create_directories(folder);
  }
  void TearDown() override { fs::remove_all(folder); }
  ListingResult List(std::uint64_t network) { return ListNetworkAsFree(folder.string() + "/", network, RealFiles()); }
  fs::path folder;
};

const char kUsr[] = "<RANGES>\r\n  <NET addr=\"203.0.113.0\" mask=\"255.255.255.128\"/>\r\n</RANGES>\r\n";

TEST_F(FreeListingTest, AppendsBeforeTheRootsEndAndKeepsTheOldFileAsBackup) {
  Write(folder / "usr.xml", kUsr);
  ASSERT_EQ(List(V4(192, 0, 2)), ListingResult::kListed);
  EXPECT_EQ(Read(folder / "usr.xml"),
            "<RANGES>\r\n  <NET addr=\"203.0.113.0\" mask=\"255.255.255.128\"/>\r\n"
            "  <NET addr=\"192.0.2.0\" mask=\"255.255.255.0\" free=\"1\"/>\r\n</RANGES>\r\n");
  EXPECT_EQ(Read(folder / "usr.xml.bak"), kUsr);
  EXPECT_FALSE(fs::exists(folder / "usr.xml.new"));
  // A second one: the backup is the file before it.
  const std::string once = Read(folder / "usr.xml");
  ASSERT_EQ(List(NetworkKeyV6(Ipv6Address{0x20, 0x01, 0x0d, 0xb8, 0, 5})), ListingResult::kListed);
  EXPECT_NE(Read(folder / "usr.xml").find("  <NET addr=\"2001:db8:5::/48\" free=\"1\"/>\r\n</RANGES>"),
            std::string::npos);
  EXPECT_EQ(Read(folder / "usr.xml.bak"), once);
}

TEST_F(FreeListingTest, AMissingFileIsCreatedInTheRangeFilesForm) {
  ASSERT_EQ(List(V4(198, 51, 100)), ListingResult::kListed);
  EXPECT_EQ(Read(folder / "usr.xml"),
            "<RANGES>\r\n  <NET addr=\"198.51.100.0\" mask=\"255.255.255.0\" free=\"1\"/>\r\n</RANGES>\r\n");
  EXPECT_FALSE(fs::exists(folder / "usr.xml.bak"));
}

// Whatever step fails, usr.xml is as it was and nothing is left beside it.
TEST_F(FreeListingTest, NothingIsLostOnAFailedWrite) {
  struct Case {
    const char* failing;
    bool existing;
    ListingResult result;
  } cases[] = {
      {"write", true, ListingResult::kWriteFailed},  {"replace", true, ListingResult::kWriteFailed},
      {"write", false, ListingResult::kWriteFailed}, {"move", false, ListingResult::kWriteFailed},
      {"read", true, ListingResult::kUnreadable},
  };
  for (const Case& c : cases) {
    fs::remove_all(folder);
    fs::create_directories(folder);
    if (c.existing) Write(folder / "usr.xml", kUsr);
    g_failing = {c.failing};
    EXPECT_EQ(List(V4(192, 0, 2)), c.result) << c.failing;
    EXPECT_EQ(fs::exists(folder / "usr.xml"), c.existing) << c.failing;
    if (c.existing) {
      EXPECT_EQ(Read(folder / "usr.xml"), kUsr) << c.failing;
    }
    EXPECT_FALSE(fs::exists(folder / "usr.xml.new")) << c.failing;
  }
}

TEST_F(FreeListingTest, AFileWithNoRootsEndIsLeftAlone) {
  Write(folder / "usr.xml", "<RANGES>\r\n  <NET addr=\"1.2.3.0\" mask=\"255.255.255.0\"/>\r\n");
  EXPECT_EQ(List(V4(192, 0, 2)), ListingResult::kNotARangeFile);
  EXPECT_EQ(Read(folder / "usr.xml"), "<RANGES>\r\n  <NET addr=\"1.2.3.0\" mask=\"255.255.255.0\"/>\r\n");
  EXPECT_FALSE(fs::exists(folder / "usr.xml.new"));
}

TEST(WithFreeEntry, FindsTheRootsEndInEitherEncodingAndCase) {
  const std::string entry = "<NET addr=\"192.0.2.0\" mask=\"255.255.255.0\" free=\"1\"/>";
  struct Case {
    const char* what;
    std::string before, after;
  } cases[] = {
      {"lower case, space before >", "<ranges><net addr=\"1.1.1.0\" mask=\"255.255.255.0\"/></ranges >",
       "<ranges><net addr=\"1.1.1.0\" mask=\"255.255.255.0\"/>  " + entry + "\r\n</ranges >"},
      {"the last of two", "<RANGES><!-- </RANGES> --></RANGES>",
       "<RANGES><!-- </RANGES> -->  " + entry + "\r\n</RANGES>"},
      {"an empty root", "<?xml version=\"1.0\"?>\r\n<RANGES />\r\n",
       "<?xml version=\"1.0\"?>\r\n<RANGES>\r\n  " + entry + "\r\n</RANGES>\r\n"},
      {"no root's end", "<RANGES>", ""},
      {"another root", "<OTHER></OTHER>", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(WithFreeEntry(c.before, entry), c.after) << c.what;
  // UTF-16 with its byte-order mark: the entry in UTF-16 too, the rest as it was.
  auto wide = [](const std::string& ascii) {
    std::string out;
    for (char ch : ascii) (out += ch) += '\0';
    return out;
  };
  const std::string bom = "\xFF\xFE";
  const std::string cyrillic = "\x3F\x04";  // one unit that is not ASCII
  EXPECT_EQ(WithFreeEntry(bom + wide("<RANGES>") + cyrillic + wide("</RANGES>"), entry),
            bom + wide("<RANGES>") + cyrillic + wide("  " + entry + "\r\n</RANGES>"));
}

TEST(FreeNetEntry, BothFamilies) {
  EXPECT_EQ(FreeNetEntry(V4(10, 1, 2)), "<NET addr=\"10.1.2.0\" mask=\"255.255.255.0\" free=\"1\"/>");
  EXPECT_EQ(FreeNetEntry(NetworkKeyV6(Ipv6Address{0x2a, 0x00, 0x14, 0x50})),
            "<NET addr=\"2a00:1450::/48\" free=\"1\"/>");
  EXPECT_EQ(FreeNetEntry(0), "");
}

}  // namespace
