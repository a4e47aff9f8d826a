// Number and boolean parsing for configuration values (flags, environment
// variables, labels), on base/number.h's rules, with the error texts
// operators know from the proxy's own tools:
//   strconv.ParseBool: parsing "x": invalid syntax
//   strconv.ParseInt: parsing "99999999999999999999": value out of range
// Integers are base 10 with an optional sign (unsigned: no sign); floating
// point accepts decimal and hexadecimal (with a "p" exponent) forms, "inf",
// "infinity" and "nan" in any case. Pure functions, thread-safe.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/error.h"

namespace config::parser {

// "1", "t", "T", "TRUE", "true", "True" and their false counterparts.
base::Result<bool> ParseBool(std::string_view s);
// A base-10 integer that fits in `bits` (8, 16, 32 or 64) bits.
base::Result<std::int64_t> ParseInt(std::string_view s, int bits);
base::Result<std::uint64_t> ParseUint(std::string_view s, int bits);
// A floating-point number of 32 or 64 bits; out of range when it overflows.
base::Result<double> ParseFloat(std::string_view s, int bits);

}  // namespace config::parser
