// The one reader of numbers written as text: flags, environment variables,
// configuration and profile files, template literals and template functions
// all parse through it, each wrapping its own error text around the outcome.
//
// Integers (ParseInteger, ParseUnsigned):
//   - sign: an optional "+" or "-" first, where the form allows one (for
//     ParseUnsigned, "+" only);
//   - base: the form's, or with base 0 the prefix after the sign: "0x" 16,
//     "0o" 8, "0b" 2 (either case; each where the form lists it), a leading
//     "0" octal where the form says so, else 10; digits past 9 are letters
//     of either case;
//   - underscores, where the form allows them: "_" only between digits or
//     right after a base prefix;
//   - range: the value fits in `bits` bits (1 to 64), signed or unsigned;
//   - outcome: kSyntax for empty text (or a sign alone), a byte that is not
//     a digit of the base, or a misplaced underscore; kRange as soon as the
//     digits read so far exceed the unsigned `bits`-bit range (a bad byte
//     after that point is not looked at), and for a signed result when the
//     whole value is outside -2^(bits-1) .. 2^(bits-1)-1; on kRange the value
//     is set to the nearest limit, on kSyntax to 0.
// Floating point (ParseDecimalFloat):
//   - an optional sign; "inf", "infinity" and "nan" in any case; else a
//     decimal mantissa ("1", "1.", ".5", "1.5") with an optional exponent
//     ("e" or "E", optional sign, digits), or a hexadecimal one ("0x1.8p3")
//     whose "p" exponent is required; underscores where the form allows them,
//     as for integers;
//   - the value is the nearest double (or float, for 32 bits); kRange when it
//     overflows to infinity (underflow rounds towards zero without error).
//
// Pure functions; thread-safe.
#pragma once

#include <cstdint>
#include <string_view>

namespace base {

enum class NumberFault { kNone, kSyntax, kRange };

struct IntegerForm {
  int base = 10;                      // 2 to 36, or 0: from the prefix
  bool sign = true;                   // an optional "+" or "-" (ParseInteger only)
  bool underscores = false;           // "_" between digits and after a prefix
  std::string_view prefixes = "xob";  // with base 0: the prefix letters taken
  bool zero_octal = true;             // with base 0: a leading "0" means octal
};

// Go-like literal forms, named once.
inline constexpr IntegerForm kDecimal{};
inline constexpr IntegerForm kAnyBase{.base = 0, .underscores = true};

[[nodiscard]] NumberFault ParseInteger(std::string_view s, const IntegerForm& form, int bits,
                                       std::int64_t* out);
[[nodiscard]] NumberFault ParseUnsigned(std::string_view s, const IntegerForm& form, int bits,
                                        std::uint64_t* out);

[[nodiscard]] NumberFault ParseDecimalFloat(std::string_view s, bool underscores, int bits,
                                            double* out);

}  // namespace base
