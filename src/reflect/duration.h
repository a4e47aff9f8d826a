// Duration texts as operators write them: a sequence of decimal numbers, each
// with a unit ("ns", "us", "µs", "ms", "s", "m", "h"), such as "1m30s".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace reflect {

// The canonical text of a duration in nanoseconds: "0s", "1.5s", "1m30s",
// "1h0m0s", "250ms", "-2µs".
std::string FormatDuration(std::int64_t nanos);

// Parses a duration text into nanoseconds: an optional sign, then one or
// more decimal numbers (digits with an optional fraction, ".5" and "1."
// included), each followed by its unit; "0" alone needs no unit. The total
// must fit in a signed 64-bit count of nanoseconds. Fails with
// `time: invalid duration "x"`, `time: missing unit in duration "x"` or
// `time: unknown unit "u" in duration "x"`.
base::Result<std::int64_t> ParseDuration(std::string_view text);

}  // namespace reflect
