// The zip format: reading by name in any order, the ReadNext walk, damaged
// archives, and our archives read by unzip.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/test_util.h"

namespace archives {
namespace {

using cvxtest::Shell;
using testing_util::HaveTool;

const std::vector<Entry> kBundle = {
    {"ca.crt", "-----BEGIN CERTIFICATE-----\nCA\n-----END CERTIFICATE-----\n"},
    {"ca.key", "-----BEGIN EC PRIVATE KEY-----\nCA\n-----END EC PRIVATE KEY-----\n"},
    {"srv.crt", "-----BEGIN CERTIFICATE-----\nSRV\n-----END CERTIFICATE-----\n"},
    {"srv.key", "-----BEGIN EC PRIVATE KEY-----\nSRV\n-----END EC PRIVATE KEY-----\n"},
};

std::string Pack(const std::vector<Entry>& entries) {
  std::string out;
  StringSink sink(out);
  auto w = NewWriter(sink, kZip);
  EXPECT_TRUE(w);
  for (const auto& e : entries) EXPECT_TRUE((*w)->AddFile(e.name, e.data)) << e.name;
  EXPECT_TRUE((*w)->Close());
  return out;
}

std::string DataOf(std::string_view name) {
  for (const auto& e : kBundle) {
    if (e.name == name) return e.data;
  }
  return {};
}

TEST(ZipTest, ReadFileFindsEntriesInAnyOrderWithoutMovingReadNext) {
  auto r = NewReader(Pack(kBundle), kZip);
  ASSERT_TRUE(r) << base::ErrorText(r);
  for (const char* name : {"srv.key", "ca.crt", "srv.crt", "ca.key", "ca.crt", "srv.key"}) {
    auto got = (*r)->ReadFile(name);
    ASSERT_TRUE(got) << name << ": " << got.error().message();
    EXPECT_EQ(*got, DataOf(name)) << name;
  }
  for (const auto& want : kBundle) {
    auto next = (*r)->ReadNext();
    ASSERT_TRUE(next) << next.error().message();
    ASSERT_TRUE(next->has_value());
    EXPECT_EQ((*next)->name, want.name);
    EXPECT_EQ((*next)->data, want.data);
    // Reading another entry between two ReadNext calls changes nothing.
    EXPECT_TRUE((*r)->ReadFile("ca.crt"));
  }
  auto end = (*r)->ReadNext();
  ASSERT_TRUE(end);
  EXPECT_FALSE(end->has_value());
}

TEST(ZipTest, EmptyArchiveAndNonArchives) {
  auto empty = NewReader(Pack({}), kZip);
  ASSERT_TRUE(empty) << base::ErrorText(empty);
  auto next = (*empty)->ReadNext();
  ASSERT_TRUE(next);
  EXPECT_FALSE(next->has_value());

  for (std::string bytes : {std::string(), std::string(100, 'x'), Pack(kBundle).substr(0, 60)}) {
    auto r = NewReader(bytes, kZip);
    ASSERT_FALSE(r) << bytes.size();
    EXPECT_TRUE(r.error().message().starts_with("unable to create reader: "))
        << r.error().message();
  }
}

TEST(ZipTest, DamagedEntries) {
  const std::string zip = Pack({{"first", std::string(1000, 'f')}, {"second", "s"}});
  // Local header: 30 fixed bytes, then the name and the extra field.
  const std::size_t data_at = 30 + 5 + (static_cast<unsigned char>(zip[28]) | zip[29] << 8);
  struct Case {
    const char* label;
    std::size_t offset;
    const char* want;
    bool next_readable;  // entries after a broken local header cannot be reached
  } cases[] = {
      {"local header signature", 0, "unable to open compressed file \"first\": ", false},
      {"compressed data", data_at + 2, "unable to read compressed file \"first\": ", true},
  };
  for (const auto& c : cases) {
    std::string bad = zip;
    bad[c.offset] = static_cast<char>(bad[c.offset] ^ 0x5a);
    auto r = NewReader(bad, kZip);
    ASSERT_TRUE(r) << c.label << ": " << base::ErrorText(r);
    auto file = (*r)->ReadFile("first");
    ASSERT_FALSE(file) << c.label;
    EXPECT_TRUE(file.error().message().starts_with(c.want))
        << c.label << ": " << file.error().message();
    auto next = (*r)->ReadNext();
    ASSERT_FALSE(next) << c.label;
    EXPECT_TRUE(next.error().message().starts_with(c.want))
        << c.label << ": " << next.error().message();
    if (!c.next_readable) continue;
    // The walk goes on with the next entry.
    next = (*r)->ReadNext();
    ASSERT_TRUE(next && next->has_value()) << c.label;
    EXPECT_EQ((*next)->name, "second");
  }
}

// An entry whose headers claim a few bytes but whose data inflates to more
// than its limit is refused all the same.
TEST(ZipTest, DeclaredSizesDoNotMoveTheLimit) {
  constexpr std::size_t kLimit = 1 << 20;
  std::string zip = Pack({{"env.sh", std::string(8 * kLimit, '\0')}});
  const auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) zip[at + i] = static_cast<char>(v >> (8 * i));
  };
  // The uncompressed size in the local header and in the directory entry.
  put32(22, 16);
  const std::size_t dir = zip.rfind("PK\x01\x02");
  ASSERT_NE(dir, std::string::npos);
  put32(dir + 24, 16);

  auto r = NewReader(zip, kZip, kLimit);
  ASSERT_TRUE(r) << base::ErrorText(r);
  auto got = (*r)->ReadFile("env.sh");
  ASSERT_FALSE(got) << got->size();
  EXPECT_EQ(got.error().message(),
            "unable to read compressed file \"env.sh\": the entry is larger than its limit of "
            "1048576 bytes");
}

class UnzipTest : public testing_util::TempDirTest {
 protected:
  void SetUp() override {
    if (!HaveTool("unzip")) GTEST_SKIP() << "unzip is not installed";
    TempDirTest::SetUp();
  }
};

TEST_F(UnzipTest, ListsEntriesInOrderDeflatedAndUnchanged) {
  WriteFile("bundle.zip", Pack(kBundle));

  auto list = Shell("unzip -l " + Path("bundle.zip"));
  ASSERT_EQ(list.status, 0) << list.out;
  std::vector<std::string> names;
  std::regex entry(R"(\s*(\d+)\s+\S+\s+\S+\s+(\S+))");
  std::istringstream lines(list.out);
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (std::regex_match(line, m, entry)) names.push_back(m[2]);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"ca.crt", "ca.key", "srv.crt", "srv.key"}))
      << list.out;

  auto verbose = Shell("unzip -v " + Path("bundle.zip"));
  ASSERT_EQ(verbose.status, 0) << verbose.out;
  std::size_t deflated = 0;
  for (std::size_t at = 0; (at = verbose.out.find("Defl:", at)) != std::string::npos; ++at)
    ++deflated;
  EXPECT_EQ(deflated, kBundle.size()) << verbose.out;

  auto test = Shell("unzip -tq " + Path("bundle.zip"));
  EXPECT_EQ(test.status, 0) << test.out;
  for (const auto& e : kBundle) {
    auto shown = Shell("unzip -p " + Path("bundle.zip") + " " + e.name);
    EXPECT_EQ(shown.out, e.data) << e.name;
  }
}

}  // namespace
}  // namespace archives
