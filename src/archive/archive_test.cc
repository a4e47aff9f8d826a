// Behaviour both archive formats share: round trips, missing entries, name
// checks, sink failures and file sinks.
#include "archive/archive.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <random>
#include <string>
#include <vector>

#include "archive/test_util.h"

namespace archives {
namespace {

// The fixed seed makes each call with the same n return the same bytes, and random bytes barely
// compress.
std::string RandomBytes(std::size_t n) {
  std::mt19937 gen(42);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(gen());
  return s;
}

// Uses EXPECT rather than ASSERT, since gtest's fatal assertions need a function returning void.
std::string Pack(Type type, const std::vector<Entry>& entries) {
  std::string out;
  StringSink sink(out);
  auto w = NewWriter(sink, type);
  EXPECT_TRUE(w) << base::ErrorText(w);
  for (const auto& e : entries) EXPECT_TRUE((*w)->AddFile(e.name, e.data)) << e.name;
  EXPECT_TRUE((*w)->Close());
  return out;
}

// A sink that records each write, fails once `limit` bytes went through, and
// claims the buffer size it is given.
class RecordingSink final : public Sink {
 public:
  // The defaults describe an unbuffered sink that never fails.
  explicit RecordingSink(std::size_t buffer = 0, std::size_t limit = SIZE_MAX)
      : buffer_(buffer), limit_(limit) {}
  base::Result<> Write(std::string_view bytes) override {
    // The check comes before counting, so a refused write adds nothing to total or writes. With
    // limit 0, every non-empty write fails.
    if (total_ + bytes.size() > limit_) return base::Error("write disk: no space left on device");
    total_ += bytes.size();
    writes.push_back(bytes.size());
    return {};
  }
  std::size_t BufferSize() const override { return buffer_; }
  std::size_t total() const { return total_; }
  std::vector<std::size_t> writes;

 private:
  std::size_t buffer_, limit_, total_ = 0;
};

TEST(ArchiveTest, UnknownTypesAreRefusedExactly) {
  // The cases probe case differences, the empty string, another extension and a trailing space.
  // Writer and reader must give the same message.
  for (const char* type : {"TAR", "Zip", "", "tgz", "tar "}) {
    std::string out;
    StringSink sink(out);
    std::string want = std::string("unknown archive type \"") + type + "\"";
    EXPECT_EQ(base::ErrorText(NewWriter(sink, type)), want);
    // The empty byte string shows that the type is rejected before any archive bytes are looked
    // at.
    EXPECT_EQ(base::ErrorText(NewReader("", type)), want);
  }
}

TEST(ArchiveTest, IsLocalName) {
  struct Case {
    std::string name;
    bool local;
  } cases[] = {
      {"ca.crt", true},  {"dir/x", true},        {"./x", true},   {"..x/y..", true},
      {"", false},       {"/etc/passwd", false}, {"..", false},   {"../x", false},
      {"a/../b", false}, {"a/..", false},        {"a\\b", false}, {std::string("a\0b", 3), false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsLocalName(c.name), c.local) << c.name;
}

class FormatTest : public testing::TestWithParam<const char*> {};

TEST_P(FormatTest, RoundTripKeepsNamesOrderAndBytes) {
  // Covers an empty entry, 200 KiB of random data, a 181-character name longer than ustar's
  // 100-byte name field, and a UTF-8 name.
  const std::vector<Entry> entries = {
      {"ca.crt", "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n"},
      {"empty", ""},
      {"dir/big.bin", RandomBytes(200 * 1024)},
      {std::string(120, 'd') + "/" + std::string(60, 'n'), "long name"},
      {"r\xc3\xa9sum\xc3\xa9.txt", "non-ASCII name"},
  };
  std::string bytes = Pack(GetParam(), entries);

  auto r = NewReader(bytes, GetParam());
  ASSERT_TRUE(r) << base::ErrorText(r);
  for (const auto& want : entries) {
    auto got = (*r)->ReadNext();
    ASSERT_TRUE(got) << got.error().message();
    ASSERT_TRUE(got->has_value()) << "missing " << want.name;
    EXPECT_EQ((*got)->name, want.name);
    EXPECT_TRUE((*got)->data == want.data) << want.name;
  }
  // Asking twice past the last entry shows that the end keeps reporting nullopt rather than
  // turning into an error.
  for (int i = 0; i < 2; ++i) {
    auto end = (*r)->ReadNext();
    ASSERT_TRUE(end) << end.error().message();
    EXPECT_FALSE(end->has_value());
  }
}

// An entry is read up to its limit and refused past it. In a zip the
// entries are deflated: megabytes of zeros take a few kilobytes.
TEST_P(FormatTest, EntriesPastTheirLimitAreRefused) {
  // 1 MiB; the three entries hold exactly the limit, one byte over it, and four times it.
  constexpr std::size_t kLimit = 1 << 20;
  const std::string bytes = Pack(GetParam(), {{"at-limit", std::string(kLimit, '\0')},
                                              {"past-limit", std::string(kLimit + 1, '\0')},
                                              {"free", std::string(4 * kLimit, '\0')}});
  // Only zip compresses; the tar form stores all 6 MiB of zeros plus headers.
  if (std::string_view(GetParam()) == kZip) {
    EXPECT_LT(bytes.size(), 64u * 1024);
  }
  // "free" gets 8 MiB, so its 4 MiB entry fits, while every other name gets 1 MiB.
  const EntryLimit limit(
      [&](std::string_view name) { return name == "free" ? 8 * kLimit : kLimit; });
  // The %d in the reader's message prints the size_t limit as 1048576.
  const std::string refused = "the entry is larger than its limit of 1048576 bytes";

  auto walk = NewReader(bytes, GetParam(), limit);
  ASSERT_TRUE(walk);
  auto first = (*walk)->ReadNext();
  ASSERT_TRUE(first && *first) << base::ErrorText(first);
  EXPECT_EQ((*first)->data.size(), kLimit);
  auto second = (*walk)->ReadNext();
  ASSERT_FALSE(second);
  // ReadNext prefixes the limit error with the entry name, and the wording of that prefix comes
  // from the format reader.
  EXPECT_EQ(second.error().message(), "unable to read compressed file \"past-limit\": " + refused);

  // One bound for every entry; ReadFile keeps it too.
  auto by_name = NewReader(bytes, GetParam(), kLimit);
  ASSERT_TRUE(by_name);
  auto big = (*by_name)->ReadFile("past-limit");
  ASSERT_FALSE(big);
  // Only the refused text is required here, since ReadFile may wrap it differently from ReadNext.
  EXPECT_NE(big.error().message().find(refused), std::string::npos) << big.error().message();
  // A fresh reader, so the read of "free" does not depend on a reader's state after a refused
  // entry.
  auto roomy = NewReader(bytes, GetParam(), limit);
  ASSERT_TRUE(roomy);
  auto free = (*roomy)->ReadFile("free");
  ASSERT_TRUE(free) << base::ErrorText(free);
  EXPECT_EQ(free->size(), 4 * kLimit);
}

TEST_P(FormatTest, AbsentEntryDoesNotExist) {
  auto r = NewReader(Pack(GetParam(), {{"ca.crt", "x"}}), GetParam());
  ASSERT_TRUE(r);
  auto got = (*r)->ReadFile("ca.key");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(), "file does not exist");
  // The error carries ENOENT, which IsNotExist recognises, and not just the message text.
  EXPECT_TRUE(got.error().IsNotExist());
}

// Refused names leave the writer usable: the later valid name is written, and it is the only entry
// read back.
TEST_P(FormatTest, WriterRefusesEscapingNamesAndGoesOn) {
  std::string out;
  StringSink sink(out);
  auto w = NewWriter(sink, GetParam());
  ASSERT_TRUE(w);
  EXPECT_EQ(base::ErrorText((*w)->AddFile("../ca.key", "k")),
            "insecure archive entry name \"../ca.key\"");
  EXPECT_EQ(base::ErrorText((*w)->AddFile("/ca.key", "k")),
            "insecure archive entry name \"/ca.key\"");
  ASSERT_TRUE((*w)->AddFile("ca.key", "k"));
  ASSERT_TRUE((*w)->Close());

  auto r = NewReader(out, GetParam());
  ASSERT_TRUE(r);
  auto first = (*r)->ReadNext();
  ASSERT_TRUE(first && first->has_value());
  EXPECT_EQ((*first)->name, "ca.key");
  auto end = (*r)->ReadNext();
  ASSERT_TRUE(end);
  EXPECT_FALSE(end->has_value());
}

TEST_P(FormatTest, SinkErrorIsReturnedUnchangedAndSticks) {
  // The sink fails on the first write: at once for the unbuffered tar
  // writer, on Close for the buffered zip writer.
  RecordingSink sink(/*buffer=*/0, /*limit=*/0);
  auto w = NewWriter(sink, GetParam());
  ASSERT_TRUE(w);
  const std::string want = "write disk: no space left on device";
  auto added = (*w)->AddFile("ca.crt", "certificate");
  if (std::string_view(GetParam()) == kTar) {
    EXPECT_EQ(base::ErrorText(added), want);
    EXPECT_EQ(base::ErrorText((*w)->AddFile("ca.key", "key")), want);
  } else {
    // The zip writer's 4096-byte block holds this small entry, so the failing sink is first
    // reached on Close.
    EXPECT_TRUE(added);
  }
  EXPECT_EQ(base::ErrorText((*w)->Close()), want);
  // The repeated Close returns the same error, showing that a failure sticks.
  EXPECT_EQ(base::ErrorText((*w)->Close()), want);
}

TEST_P(FormatTest, WriterDroppedWithoutCloseWritesNothingMore) {
  // A SIZE_MAX buffer makes the zip writer write through, so both formats have written before the
  // writer is destroyed.
  RecordingSink sink(/*buffer=*/SIZE_MAX);
  std::size_t written;
  {
    auto w = NewWriter(sink, GetParam());
    ASSERT_TRUE(w);
    ASSERT_TRUE((*w)->AddFile("ca.crt", "certificate"));
    written = sink.total();
  }
  EXPECT_EQ(sink.total(), written);
}

TEST_P(FormatTest, ClosedReaderFails) {
  auto r = NewReader(Pack(GetParam(), {{"ca.crt", "x"}}), GetParam());
  ASSERT_TRUE(r);
  EXPECT_TRUE((*r)->Close());
  // The message names the format, for example "zip archive is not open".
  std::string want = std::string(GetParam()) + " archive is not open";
  EXPECT_EQ(base::ErrorText((*r)->ReadNext()), want);
  EXPECT_EQ(base::ErrorText((*r)->ReadFile("ca.crt")), want);
}

INSTANTIATE_TEST_SUITE_P(Formats, FormatTest, testing::Values("tar", "zip"));

// 20000 incompressible bytes span at least five 4096-byte blocks (20000 / 4096 ≈ 4.9). Every write
// but the last must be exactly one block.
TEST(ZipWriterTest, BuffersThroughFourKilobytesUnlessTheSinkBuffers) {
  const std::string big = RandomBytes(20000);  // does not compress
  {
    RecordingSink sink;
    auto w = NewWriter(sink, kZip);
    ASSERT_TRUE(w);
    ASSERT_TRUE((*w)->AddFile("small", "x"));
    EXPECT_EQ(sink.total(), 0u) << "a small entry stays in the buffer";
    ASSERT_TRUE((*w)->AddFile("big", big));
    ASSERT_TRUE((*w)->Close());
    ASSERT_GE(sink.writes.size(), 5u);
    for (std::size_t i = 0; i + 1 < sink.writes.size(); ++i) EXPECT_EQ(sink.writes[i], 4096u) << i;
  }
  {
    // A sink buffering 4096 bytes meets the threshold, so the writer uses block 0 and writes
    // through.
    RecordingSink sink(/*buffer=*/4096);
    auto w = NewWriter(sink, kZip);
    ASSERT_TRUE(w);
    ASSERT_TRUE((*w)->AddFile("small", "x"));
    EXPECT_GT(sink.total(), 0u) << "a buffering sink is written through";
    ASSERT_TRUE((*w)->Close());
  }
}

using FileTest = testing_util::TempDirTest;

TEST_F(FileTest, MissingPathsGiveTheSystemError) {
  std::string path = Path("missing/bundle.zip");
  // Reading the file fails before the type matters, and the message carries the lower-cased system
  // error after "open <path>: ".
  auto r = NewReaderFromFile(path, kTar);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "open " + path + ": no such file or directory");
}

}  // namespace
}  // namespace archives
