// The tar format: header layout, forward-only reading, damaged archives, and
// archives exchanged with GNU tar.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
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

std::string Pack(const std::vector<Entry>& entries) {
  std::string out;
  StringSink sink(out);
  auto w = NewWriter(sink, kTar);
  EXPECT_TRUE(w);
  for (const auto& e : entries) EXPECT_TRUE((*w)->AddFile(e.name, e.data)) << e.name;
  EXPECT_TRUE((*w)->Close());
  return out;
}

std::unique_ptr<Reader> Open(std::string bytes) {
  auto r = NewReader(std::move(bytes), kTar);
  EXPECT_TRUE(r);
  return r ? std::move(*r) : nullptr;
}

long long Octal(std::string_view header, std::size_t offset, std::size_t len) {
  return std::strtoll(std::string(header.substr(offset, len)).c_str(), nullptr, 8);
}

TEST(TarTest, HeaderIsPlainUstarWithOwnerOnlyFileAndTrailer) {
  long long before = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
  std::string tar = Pack({{"srv.key", "12345"}});
  long long after = before + 2;

  // One header, one data block, and the two zero blocks of the trailer.
  ASSERT_EQ(tar.size(), 512u * 4);
  std::string_view h(tar.data(), 512);
  EXPECT_EQ(std::string(h.substr(0, 8).data()), "srv.key");
  EXPECT_EQ(Octal(h, 100, 8), 0600);
  EXPECT_EQ(Octal(h, 108, 8), 0) << "uid";
  EXPECT_EQ(Octal(h, 116, 8), 0) << "gid";
  EXPECT_EQ(Octal(h, 124, 12), 5) << "size";
  EXPECT_GE(Octal(h, 136, 12), before);
  EXPECT_LE(Octal(h, 136, 12), after);
  EXPECT_EQ(h[156], '0') << "regular file";
  EXPECT_EQ(h.substr(257, 8), std::string_view("ustar\0"
                                               "00",
                                               8));
  EXPECT_EQ(h[265], '\0') << "no owner name";
  EXPECT_EQ(h[297], '\0') << "no group name";
  EXPECT_EQ(std::string_view(tar).substr(512, 5), "12345");
  EXPECT_EQ(std::string_view(tar).substr(1024), std::string(1024, '\0'));
}

TEST(TarTest, ReadingMovesForwardOnly) {
  const std::string tar = Pack({{"a", "1"}, {"b", "2"}, {"c", "3"}});
  struct Case {
    const char* label;
    std::vector<std::string> reads;  // names asked for in turn
    std::vector<std::string> want;   // data, or "!" for "file does not exist"
  } cases[] = {
      {"archive order", {"a", "c"}, {"1", "3"}},
      {"reverse order", {"c", "a"}, {"3", "!"}},
      {"same entry twice", {"b", "b"}, {"2", "!"}},
  };
  for (const auto& c : cases) {
    auto r = Open(tar);
    for (std::size_t i = 0; i < c.reads.size(); ++i) {
      auto got = r->ReadFile(c.reads[i]);
      if (c.want[i] == "!") {
        EXPECT_EQ(base::ErrorText(got), "file does not exist") << c.label;
      } else {
        EXPECT_EQ(got.value_or("error: " + base::ErrorText(got)), c.want[i]) << c.label;
      }
    }
  }

  // ReadNext carries on after the entry ReadFile found.
  auto r = Open(tar);
  ASSERT_TRUE(r->ReadFile("b"));
  auto next = r->ReadNext();
  ASSERT_TRUE(next && next->has_value());
  EXPECT_EQ((*next)->name, "c");
}

TEST(TarTest, DamagedArchives) {
  const std::string tar = Pack({{"big", std::string(5000, 'b')}});
  const std::string truncated = tar.substr(0, 512 + 1000);

  auto r = Open(truncated);
  auto next = r->ReadNext();
  ASSERT_FALSE(next);
  EXPECT_TRUE(next.error().message().starts_with("unable to read compressed file \"big\": "))
      << next.error().message();
  EXPECT_EQ(base::ErrorText(r->ReadNext()), next.error().message()) << "the failure sticks";

  r = Open(truncated);
  auto file = r->ReadFile("big");
  ASSERT_FALSE(file);
  EXPECT_TRUE(file.error().message().starts_with("big: unable to read compressed file: "))
      << file.error().message();

  // Header failures come back as the tar layer words them.
  r = Open(std::string(1024, 'x'));
  next = r->ReadNext();
  ASSERT_FALSE(next);
  EXPECT_FALSE(next.error().message().starts_with("unable to")) << next.error().message();

  // Nothing at all is an empty archive.
  r = Open("");
  next = r->ReadNext();
  ASSERT_TRUE(next) << next.error().message();
  EXPECT_FALSE(next->has_value());
}

class GnuTarTest : public testing_util::TempDirTest {
 protected:
  void SetUp() override {
    if (!HaveTool("tar") || Shell("tar --version").out.find("GNU tar") == std::string::npos) {
      GTEST_SKIP() << "GNU tar is not installed";
    }
    TempDirTest::SetUp();
  }
};

TEST_F(GnuTarTest, GnuTarReadsOurArchive) {
  const std::string long_name = std::string(120, 'd') + "/" + std::string(60, 'n');
  const std::vector<Entry> entries = {
      {"ca.crt", "certificate\n"}, {"empty", ""}, {"dir/srv.key", "key\n"}, {long_name, "long\n"}};
  WriteFile("out.tar", Pack(entries));

  auto list = Shell("tar -tvf " + Path("out.tar"));
  ASSERT_EQ(list.status, 0) << list.out;
  std::istringstream lines(list.out);
  std::string line;
  for (const auto& e : entries) {
    ASSERT_TRUE(std::getline(lines, line)) << "missing " << e.name;
    std::regex want("-rw------- 0/0 +" + std::to_string(e.data.size()) + " \\S+ \\S+ (.*)");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, want)) << line;
    EXPECT_EQ(m[1], e.name);
  }
  EXPECT_FALSE(std::getline(lines, line)) << line;

  auto extract =
      Shell("mkdir " + Path("x") + " && tar -xf " + Path("out.tar") + " -C " + Path("x"));
  ASSERT_EQ(extract.status, 0) << extract.out;
  for (const auto& e : entries) {
    EXPECT_EQ(ReadFile("x/" + e.name), e.data) << e.name;
    struct stat st;
    ASSERT_EQ(stat(Path("x/" + e.name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << e.name;
  }
}

TEST_F(GnuTarTest, WeReadGnuTarArchives) {
  const std::string long_name = std::string(120, 'd') + "/" + std::string(60, 'n');
  std::vector<Entry> files = {
      {"a.txt", "alpha\n"}, {"sub/b.txt", std::string(3000, 'b')}, {"empty", ""}};
  for (const auto& f : files) WriteFile(f.name, f.data);
  WriteFile(long_name, "long\n");

  for (const char* format : {"gnu", "oldgnu", "pax", "ustar", "v7"}) {
    SCOPED_TRACE(format);
    std::vector<Entry> want = files;
    if (std::string_view(format) != "v7") want.push_back({long_name, "long\n"});
    std::string members;
    for (const auto& e : want) members += " " + e.name;
    std::string archive = Path(std::string(format) + ".tar");
    auto made = Shell("tar --format=" + std::string(format) + " -cf " + archive + " -C " +
                      dir_.string() + members);
    ASSERT_EQ(made.status, 0) << made.out;

    auto r = NewReaderFromFile(archive, kTar);
    ASSERT_TRUE(r) << base::ErrorText(r);
    for (const auto& e : want) {
      auto got = (*r)->ReadNext();
      ASSERT_TRUE(got) << got.error().message();
      ASSERT_TRUE(got->has_value()) << "missing " << e.name;
      EXPECT_EQ((*got)->name, e.name);
      EXPECT_EQ((*got)->data, e.data);
    }
    auto end = (*r)->ReadNext();
    ASSERT_TRUE(end) << end.error().message();
    EXPECT_FALSE(end->has_value());

    r = NewReaderFromFile(archive, kTar);
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)->ReadFile("sub/b.txt").value_or(""), files[1].data);
  }
}

TEST_F(GnuTarTest, ReadNextReportsEscapingNamesAndGoesOn) {
  WriteFile("a.txt", "a");
  WriteFile("b.txt", "b");
  auto made =
      Shell("cd " + dir_.string() + " && tar -P --transform='s,^a,../a,' -cf evil.tar a.txt b.txt");
  ASSERT_EQ(made.status, 0) << made.out;

  auto r = NewReaderFromFile(Path("evil.tar"), kTar);
  ASSERT_TRUE(r);
  EXPECT_EQ(base::ErrorText((*r)->ReadNext()), "insecure archive entry name \"../a.txt\"");
  auto next = (*r)->ReadNext();
  ASSERT_TRUE(next && next->has_value());
  EXPECT_EQ((*next)->name, "b.txt");
}

}  // namespace
}  // namespace archives
