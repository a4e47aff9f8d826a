// Replays the inputs kept under testdata/TARGET/ (each one once made a fuzz
// target crash, leak or hang) through the fuzz targets' own entry points.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/fuzz.h"
#include "pathutil/file.h"

// The sanitizers' allocation hooks; absent (null) in a build without them.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*,
                                                                             std::size_t),
                                                         void (*free_hook)(const volatile void*))
    __attribute__((weak));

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

// The largest single allocation since the last reset, as the fuzz runs limit
// it (-malloc_limit_mb): a size taken from the input must not be allocated
// before the input shows it can be filled.
std::atomic<std::size_t> largest{0};
constexpr std::size_t kAllocationLimit = std::size_t{2} << 30;

void OnMalloc(const volatile void*, std::size_t size) {
  std::size_t seen = largest.load(std::memory_order_relaxed);
  while (size > seen && !largest.compare_exchange_weak(seen, size, std::memory_order_relaxed)) {
  }
}
void OnFree(const volatile void*) {}

TEST(FuzzReplay, KeptInputsRunCleanly) {
  const bool hooked = __sanitizer_install_malloc_and_free_hooks != nullptr &&
                      __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree) != 0;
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
      largest = 0;
      EXPECT_EQ(target.entry(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()),
                0);
      if (hooked) {
        EXPECT_LE(largest.load(), kAllocationLimit) << "largest single allocation";
      }
      replayed++;
    }
  }
  EXPECT_GT(replayed, 0);
}

}  // namespace
}  // namespace fuzz
