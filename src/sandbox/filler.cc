#include "sandbox/filler.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "gofmt/format.h"

namespace sandbox {

namespace {
// The largest backup a message carries is 2147483647 bytes: this much
// generated content leaves room for the archive's own entries.
constexpr std::uint64_t kMaxFiller = std::uint64_t{2047} << 20;
}  // namespace

base::Result<std::uint64_t> ParseSize(std::string_view text) {
  std::uint64_t number = 0;
  const char* end = text.data() + text.size();
  auto [rest, ec] = std::from_chars(text.data(), end, number);
  if (ec != std::errc() || rest == text.data()) {
    return gofmt::Errorf("invalid size %q: expected a number of bytes, KiB, MiB or GiB", text);
  }
  const std::string_view unit(rest, static_cast<std::size_t>(end - rest));
  int shift = unit.empty() ? 0 : unit == "KiB" ? 10 : unit == "MiB" ? 20 : unit == "GiB" ? 30 : -1;
  if (shift < 0) {
    return gofmt::Errorf("invalid size %q: expected a number of bytes, KiB, MiB or GiB", text);
  }
  if (number > (kMaxFiller >> shift)) {
    return gofmt::Errorf("invalid size %q: at most 2047MiB", text);
  }
  return number << shift;
}

std::string FillerBytes(std::uint64_t size) {
  std::string out(size, '\0');
  // xorshift64*: fast, and its output does not compress.
  std::uint64_t state = 0x9E3779B97F4A7C15u;
  for (std::uint64_t at = 0; at < size; at += sizeof state) {
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    const std::uint64_t word = state * 0x2545F4914F6CDD1Du;
    std::memcpy(out.data() + at, &word, std::min<std::uint64_t>(sizeof word, size - at));
  }
  return out;
}

}  // namespace sandbox
