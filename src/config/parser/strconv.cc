#include "config/parser/strconv.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "config/parser/text.h"
#include "gofmt/format.h"

namespace config::parser {
namespace {

base::Error SyntaxError(std::string_view fn, std::string_view s) {
  return gofmt::Errorf("strconv.%s: parsing %q: invalid syntax", fn, s);
}

base::Error RangeError(std::string_view fn, std::string_view s) {
  return gofmt::Errorf("strconv.%s: parsing %q: value out of range", fn, s);
}

enum class Fail { kNone, kSyntax, kRange };

// Reads unsigned decimal digits; an overflow is reported as soon as it
// happens, an invalid byte before one as a syntax error.
Fail ReadDigits(std::string_view s, int bits, std::uint64_t* out) {
  if (s.empty()) return Fail::kSyntax;
  const std::uint64_t max =
      bits >= 64 ? std::numeric_limits<std::uint64_t>::max() : (std::uint64_t{1} << bits) - 1;
  std::uint64_t n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return Fail::kSyntax;
    const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    if (n > (max - d) / 10) return Fail::kRange;
    n = n * 10 + d;
  }
  *out = n;
  return Fail::kNone;
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
bool IsHexDigit(char c) {
  return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Whether s (sign removed) is a well-formed decimal or hexadecimal number.
bool WellFormedFloat(std::string_view s) {
  std::size_t i = 0;
  bool hex = s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
  if (hex) i = 2;
  auto digit = [&](char c) { return hex ? IsHexDigit(c) : IsDigit(c); };
  std::size_t mantissa = 0;
  while (i < s.size() && digit(s[i])) i++, mantissa++;
  if (i < s.size() && s[i] == '.') {
    i++;
    while (i < s.size() && digit(s[i])) i++, mantissa++;
  }
  if (mantissa == 0) return false;
  const char exp = hex ? 'p' : 'e';
  if (i < s.size() && (s[i] == exp || s[i] == exp - 'a' + 'A')) {
    i++;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) i++;
    std::size_t digits = 0;
    while (i < s.size() && IsDigit(s[i])) i++, digits++;
    if (digits == 0) return false;
  } else if (hex) {
    return false;  // a hexadecimal mantissa needs its "p" exponent
  }
  return i == s.size();
}

}  // namespace

base::Result<bool> ParseBool(std::string_view s) {
  if (s == "1" || s == "t" || s == "T" || s == "TRUE" || s == "true" || s == "True") return true;
  if (s == "0" || s == "f" || s == "F" || s == "FALSE" || s == "false" || s == "False")
    return false;
  return SyntaxError("ParseBool", s);
}

base::Result<std::uint64_t> ParseUint(std::string_view s, int bits) {
  std::uint64_t n = 0;
  switch (ReadDigits(s, bits, &n)) {
    case Fail::kSyntax:
      return SyntaxError("ParseUint", s);
    case Fail::kRange:
      return RangeError("ParseUint", s);
    case Fail::kNone:
      break;
  }
  return n;
}

base::Result<std::int64_t> ParseInt(std::string_view s, int bits) {
  std::string_view digits = s;
  bool neg = false;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
    neg = digits[0] == '-';
    digits.remove_prefix(1);
  }
  std::uint64_t n = 0;
  switch (ReadDigits(digits, 64, &n)) {
    case Fail::kSyntax:
      return SyntaxError("ParseInt", s);
    case Fail::kRange:
      return RangeError("ParseInt", s);
    case Fail::kNone:
      break;
  }
  const std::uint64_t cutoff = std::uint64_t{1} << (bits - 1);
  if (!neg && n >= cutoff) return RangeError("ParseInt", s);
  if (neg && n > cutoff) return RangeError("ParseInt", s);
  // Two's complement negation in unsigned arithmetic keeps -2^63 defined.
  return neg ? static_cast<std::int64_t>(~n + 1) : static_cast<std::int64_t>(n);
}

base::Result<double> ParseFloat(std::string_view s, int bits) {
  std::string_view body = s;
  bool neg = false;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
    neg = body[0] == '-';
    body.remove_prefix(1);
  }
  const double inf = std::numeric_limits<double>::infinity();
  if (EqualFold(body, "inf") || EqualFold(body, "infinity")) return neg ? -inf : inf;
  if (EqualFold(s, "nan")) return std::numeric_limits<double>::quiet_NaN();
  if (!WellFormedFloat(body)) return SyntaxError("ParseFloat", s);

  const std::string text(s);
  errno = 0;
  double v = 0;
  if (bits == 32) {
    v = std::strtof(text.c_str(), nullptr);
  } else {
    v = std::strtod(text.c_str(), nullptr);
  }
  // ERANGE also reports underflow, which rounds towards zero without error.
  if (errno == ERANGE && std::isinf(v)) return RangeError("ParseFloat", s);
  return v;
}

}  // namespace config::parser
