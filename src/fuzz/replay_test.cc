// Replays the inputs kept under testdata/TARGET/ (each one once made a fuzz
// target crash, leak or hang) through the fuzz targets' own entry points.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/fuzz.h"
#include "pathutil/file.h"

namespace fuzz {

std::vector<Target>& Registry() {
  static std::vector<Target> targets;
  return targets;
}

bool Register(const char* name, Entry entry) {
  Registry().push_back({name, entry});
  return true;
}

const std::vector<Target>& Targets() {
  return Registry();
}

namespace {

TEST(FuzzReplay, KeptInputsRunCleanly) {
  const char* source = std::getenv("CVX_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  const std::filesystem::path root = std::filesystem::path(source) / "src/fuzz/testdata";
  ASSERT_FALSE(Targets().empty());
  int replayed = 0;
  for (const Target& target : Targets()) {
    const auto dir = root / target.name;
    if (!std::filesystem::is_directory(dir)) continue;
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
      files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
      SCOPED_TRACE(file.string());
      auto bytes = pathutil::ReadRegularFile(file.string(), std::size_t{1} << 20);
      ASSERT_TRUE(bytes) << bytes.error().message();
      EXPECT_EQ(target.entry(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()),
                0);
      replayed++;
    }
  }
  EXPECT_GT(replayed, 0);
}

}  // namespace
}  // namespace fuzz
