// Fuzz targets: one per parser of outside input, each in its own NAME_fuzz.cc
// written as
//
//   CVX_FUZZ_TARGET(name) { ...use data and size... return 0; }
//
// With CVX_FUZZ a target is a libFuzzer program of its own (its entry point
// is LLVMFuzzerTestOneInput); in the test build every target joins the
// replay test, which runs the inputs under testdata/NAME/ through the same
// code. Each call starts from fresh state and refuses inputs larger than
// the bound it names, so that the memory limit of a run catches unbounded
// allocation rather than a large input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

using Entry = int (*)(const std::uint8_t* data, std::size_t size);

// Adds a target to the replay test's list; returns true.
bool Register(const char* name, Entry entry);

struct Target {
  const char* name;
  Entry entry;
};
const std::vector<Target>& Targets();

inline std::string_view View(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The pieces of `text` between `sep` bytes.
inline std::vector<std::string> Split(std::string_view text, char sep) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find(sep, start);
    out.emplace_back(text.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) return out;
    start = end + 1;
  }
}

}  // namespace fuzz

#ifdef CVX_FUZZ_REPLAY
#define CVX_FUZZ_TARGET(name)                                            \
  static int FuzzOne_##name(const std::uint8_t* data, std::size_t size); \
  [[maybe_unused]] static const bool fuzz_registered_##name =            \
      ::fuzz::Register(#name, FuzzOne_##name);                           \
  static int FuzzOne_##name(const std::uint8_t* data, std::size_t size)
#else
#define CVX_FUZZ_TARGET(name) \
  extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
#endif
