/*
 * Parses integer and floating-point text by hand. ReadUnsigned handles digits, base prefixes,
 * underscores and overflow for both integer entry points, which add the sign. ParseDecimalFloat
 * checks the text's shape itself, then hands an underscore-free copy to strtod or strtof. Each
 * entry point writes *out even when it fails: zero on a syntax fault, and the clamped bound or
 * infinity with kRange.
 */
#include "base/number.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

namespace base {
namespace {

char Lower(char c) {
  // Setting bit 0x20 lowers ASCII capitals and leaves digits as they are; callers compare its
  // result only with lower-case letters.
  return static_cast<char>(c | 0x20);
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
bool IsHexDigit(char c) {
  return IsDigit(c) || (Lower(c) >= 'a' && Lower(c) <= 'f');
}

// Underscores only between digits, or right after a base prefix.
bool UnderscoreOK(std::string_view s) {
  char saw = '^';  // ^ start, 0 digit or prefix, _ underscore, ! other
  std::size_t i = 0;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
  bool hex = false;
  // A base prefix counts as a digit, so "0x_1f" passes, while "_1", "1__2" and a trailing "1_"
  // fail.
  if (s.size() >= 2 && s[0] == '0' &&
      (Lower(s[1]) == 'b' || Lower(s[1]) == 'o' || Lower(s[1]) == 'x')) {
    i = 2;
    saw = '0';
    hex = Lower(s[1]) == 'x';
  }
  for (; i < s.size(); i++) {
    const char c = s[i];
    if (IsDigit(c) || (hex && IsHexDigit(c))) {
      saw = '0';
      continue;
    }
    if (c == '_') {
      if (saw != '0') return false;
      saw = '_';
      continue;
    }
    if (saw == '_') return false;
    saw = '!';
  }
  return saw != '_';
}

// The digits of an unsigned number, after any sign.
NumberFault ReadUnsigned(std::string_view s, const IntegerForm& form, int bits,
                         std::uint64_t* out) {
  *out = 0;
  if (s.empty()) return NumberFault::kSyntax;
  const std::string_view s0 = s;
  int base = form.base;
  const bool base0 = base == 0;
  if (base0) {
    base = 10;
    if (s[0] == '0') {
      // Requiring three characters means "0x" alone is no prefix; it then falls to the zero-octal
      // or decimal reading and fails on the "x".
      const char p = s.size() >= 3 ? Lower(s[1]) : '\0';
      if (p != '\0' && form.prefixes.find(p) != std::string_view::npos &&
          (p == 'b' || p == 'o' || p == 'x')) {
        base = p == 'b' ? 2 : p == 'o' ? 8 : 16;
        s.remove_prefix(2);
      } else if (form.zero_octal) {
        base = 8;
        s.remove_prefix(1);
      }
    }
  }
  const std::uint64_t max =
      bits >= 64 ? std::numeric_limits<std::uint64_t>::max() : (std::uint64_t{1} << bits) - 1;
  bool underscores = false;
  std::uint64_t n = 0;
  for (const char c : s) {
    unsigned d = 0;
    // Underscores are skipped only when the base is inferred. Their placement is checked after the
    // digits are read, against the unprefixed text s0.
    if (c == '_' && base0 && form.underscores) {
      underscores = true;
      continue;
    } else if (IsDigit(c)) {
      d = static_cast<unsigned>(c - '0');
    } else if (Lower(c) >= 'a' && Lower(c) <= 'z') {
      d = static_cast<unsigned>(Lower(c) - 'a' + 10);
    } else {
      return NumberFault::kSyntax;
    }
    if (d >= static_cast<unsigned>(base)) return NumberFault::kSyntax;
    // This tests n * base + d <= max without overflowing. With bits 8 and base 10, n = 25 and d =
    // 6 give 25 > 249 / 10 = 24, so "256" is a range fault; "255" passes.
    if (n > (max - d) / static_cast<unsigned>(base)) {
      *out = max;
      return NumberFault::kRange;
    }
    n = n * static_cast<unsigned>(base) + d;
  }
  if (underscores && !UnderscoreOK(s0)) return NumberFault::kSyntax;
  *out = n;
  return NumberFault::kNone;
}

// Whether s (sign removed, underscores allowed where `underscores`) is a
// well-formed decimal or hexadecimal number; `clean` gets it without
// underscores.
bool WellFormedFloat(std::string_view s, bool underscores, std::string* clean) {
  std::size_t i = 0;
  const bool hex = s.size() > 2 && s[0] == '0' && Lower(s[1]) == 'x';
  if (hex) {
    *clean += "0x";
    i = 2;
  }
  auto digit = [&](char c) { return hex ? IsHexDigit(c) : IsDigit(c); };
  bool saw_underscore = false;
  // Reads mantissa digits, or the exponent's decimal ones.
  auto take_digits = [&](bool exponent) {
    std::size_t n = 0;
    for (; i < s.size(); ++i) {
      if (s[i] == '_' && underscores) {
        saw_underscore = true;
      } else if (exponent ? IsDigit(s[i]) : digit(s[i])) {
        *clean += s[i];
        ++n;
      } else {
        break;
      }
    }
    return n;
  };
  std::size_t mantissa = take_digits(false);
  if (i < s.size() && s[i] == '.') {
    *clean += '.';
    ++i;
    mantissa += take_digits(false);
  }
  // At least one digit is needed on one side of the point or the other, so "." and "e5" fail while
  // "5." and ".5" pass.
  if (mantissa == 0) return false;
  const char exp = hex ? 'p' : 'e';
  if (i < s.size() && Lower(s[i]) == exp) {
    *clean += exp;
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) *clean += s[i++];
    if (i >= s.size() || !IsDigit(s[i])) return false;
    take_digits(true);
  } else if (hex) {
    return false;  // a hexadecimal mantissa needs its "p" exponent
  }
  if (i != s.size()) return false;
  // The placement check runs on the text before cleaning; a hexadecimal "0x" is still present, so
  // UnderscoreOK treats it as a prefix.
  return !saw_underscore || UnderscoreOK(s);
}

bool EqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

}  // namespace

NumberFault ParseUnsigned(std::string_view s, const IntegerForm& form, int bits,
                          std::uint64_t* out) {
  if (form.sign && s.starts_with('+')) s.remove_prefix(1);
  return ReadUnsigned(s, form, bits, out);
}

NumberFault ParseInteger(std::string_view s, const IntegerForm& form, int bits, std::int64_t* out) {
  *out = 0;
  bool neg = false;
  if (form.sign && !s.empty() && (s[0] == '+' || s[0] == '-')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  std::uint64_t n = 0;
  const NumberFault fault = ReadUnsigned(s, form, bits, &n);
  if (fault == NumberFault::kSyntax) return fault;
  // For bits 8 the cutoff is 128: a positive value may reach 127 and a negative one -128, so n =
  // 128 is accepted only with a minus sign.
  const std::uint64_t cutoff = std::uint64_t{1} << (bits - 1);
  if (!neg && n >= cutoff) {
    *out = static_cast<std::int64_t>(cutoff - 1);
    return NumberFault::kRange;
  }
  if (neg && n > cutoff) {
    *out = static_cast<std::int64_t>(~cutoff + 1);
    return NumberFault::kRange;
  }
  // Two's complement negation in unsigned arithmetic keeps -2^63 defined.
  *out = neg ? static_cast<std::int64_t>(~n + 1) : static_cast<std::int64_t>(n);
  return fault;
}

NumberFault ParseDecimalFloat(std::string_view s, bool underscores, int bits, double* out) {
  *out = 0;
  std::string_view body = s;
  std::string clean;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
    clean += body[0];
    body.remove_prefix(1);
  }
  const double inf = std::numeric_limits<double>::infinity();
  if (EqualFold(body, "inf") || EqualFold(body, "infinity")) {
    *out = s[0] == '-' ? -inf : inf;
    return NumberFault::kNone;
  }
  // NaN is matched against the whole of s, so a signed "+nan" misses here and later fails as
  // syntax.
  if (EqualFold(s, "nan")) {
    *out = std::numeric_limits<double>::quiet_NaN();
    return NumberFault::kNone;
  }
  if (!WellFormedFloat(body, underscores, &clean)) return NumberFault::kSyntax;
  errno = 0;
  // clean holds only the sign, digits, point and exponent, so strtod or strtof reads all of it.
  // With bits 32, strtof judges range for a float.
  const double v =
      bits == 32 ? std::strtof(clean.c_str(), nullptr) : std::strtod(clean.c_str(), nullptr);
  *out = v;
  // ERANGE also reports underflow, which rounds towards zero without error.
  if (errno == ERANGE && std::isinf(v)) return NumberFault::kRange;
  return NumberFault::kNone;
}

}  // namespace base
