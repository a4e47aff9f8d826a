/*
 * Tests ParseSize against a table of accepted and refused sizes. It also checks that FillerBytes
 * gives the same non-constant bytes on every call, and that a backup holding filler still carries
 * the configuration, restores it and drops the filler.
 */
#include "sandbox/filler.h"

#include <gtest/gtest.h>

#include "archive/archive.h"
#include "sandbox/state.h"
#include "sandbox/test_sandbox.h"

namespace sandbox {
namespace {

TEST(FillerTest, ParsesSizes) {
  struct Case {
    const char* text;
    std::uint64_t want;  // 0: refused
  };
  // The cases cover each unit, the 2047MiB ceiling (2048MiB and 2GiB both exceed kMaxFiller
  // shifted right by the unit), an unknown unit, a unit with no number, a sign, empty text, and
  // one past the largest 64-bit number, which from_chars refuses as out of range.
  const Case cases[] = {
      {"4096", 4096},
      {"64KiB", 65536},
      {"512MiB", 512u << 20},
      {"1GiB", 1u << 30},
      {"2047MiB", 2047u << 20},
      {"2048MiB", 0},
      {"2GiB", 0},
      {"512MB", 0},
      {"MiB", 0},
      {"-1", 0},
      {"", 0},
      {"18446744073709551616", 0},
  };
  for (const Case& c : cases) {
    auto got = ParseSize(c.text);
    if (c.want == 0) {
      EXPECT_FALSE(got) << c.text;
    } else {
      // Comparing the error text with "" prints the message of a refused case instead of a bare
      // false.
      EXPECT_EQ(base::ErrorText(got), "") << c.text;
      if (got) {
        EXPECT_EQ(*got, c.want) << c.text;
      }
    }
  }
  EXPECT_EQ(ParseSize("512MB").error().message(),
            "invalid size \"512MB\": expected a number of bytes, KiB, MiB or GiB");
}

TEST(FillerTest, BackupsCarryItAndRestoresIgnoreIt) {
  // 100003 is three more than a multiple of eight, so only three bytes of the last generated word
  // are copied.
  const std::string filler = FillerBytes(100003);
  ASSERT_EQ(filler.size(), 100003u);
  // The generator starts from the same fixed state on every call, so equal sizes give equal bytes.
  EXPECT_EQ(FillerBytes(100003), filler);
  EXPECT_NE(filler.find_first_not_of(filler[0]), std::string::npos);

  for (const std::string type : {"tar", "zip"}) {
    testing::TempDir from_dir, to_dir;
    auto from = State::Open(from_dir / "data", 2);
    auto to = State::Open(to_dir / "data", 2);
    ASSERT_TRUE(from && to);
    ASSERT_TRUE((*from)->SetStaticConfiguration(R"({"a":1})"));
    (*from)->SetBackupFiller(filler);
    auto backup = (*from)->Backup(type);
    ASSERT_TRUE(backup) << backup.error().message();
    // The filler does not compress, so the archive keeps most of its size even in a compressing
    // format.
    EXPECT_GT((*backup)->size(), filler.size() / 2) << type;

    auto reader = archives::NewReader(**backup, type);
    ASSERT_TRUE(reader);
    EXPECT_EQ((*reader)->ReadFile("static.json").value(), R"({"a":1})") << type;
    EXPECT_EQ((*reader)->ReadFile(kFillerName).value(), filler) << type;

    // Restoring without force works because the target is empty, and Restore skips the filler
    // entry.
    ASSERT_TRUE((*to)->Restore(type, **backup, false)) << type;
    EXPECT_EQ((*to)->StaticConfiguration(), R"({"a":1})") << type;
  }
}

}  // namespace
}  // namespace sandbox
