/*
 * Parses booleans against a fixed word list, and integers and floats through base/number.h,
 * turning every failure into one of two operator-facing messages that name the public function and
 * quote the input. The three numeric parsers share one shape: the base routine writes into a local
 * and returns a fault code, and FaultError picks the message from that code.
 */
#include "config/parser/strconv.h"

#include "base/number.h"
#include "gofmt/format.h"

namespace config::parser {
namespace {

base::Error SyntaxError(std::string_view fn, std::string_view s) {
  return gofmt::Errorf("strconv.%s: parsing %q: invalid syntax", fn, s);
}

base::Error RangeError(std::string_view fn, std::string_view s) {
  return gofmt::Errorf("strconv.%s: parsing %q: value out of range", fn, s);
}

// The error of a failed parse by `fn`, in the texts operators know.
base::Error FaultError(base::NumberFault fault, std::string_view fn, std::string_view s) {
  // Every fault other than kRange reads as invalid syntax, for example an empty text or a lone
  // "-".
  return fault == base::NumberFault::kRange ? RangeError(fn, s) : SyntaxError(fn, s);
}

}  // namespace

base::Result<bool> ParseBool(std::string_view s) {
  // Matching is exact and case-sensitive, so mixed forms such as "tRUE" fall through to the syntax
  // error.
  if (s == "1" || s == "t" || s == "T" || s == "TRUE" || s == "true" || s == "True") return true;
  if (s == "0" || s == "f" || s == "F" || s == "FALSE" || s == "false" || s == "False")
    return false;
  return SyntaxError("ParseBool", s);
}

base::Result<std::uint64_t> ParseUint(std::string_view s, int bits) {
  std::uint64_t n = 0;
  // With sign false, a leading "+" is rejected as well: "+1" gives invalid syntax.
  const base::IntegerForm form{.sign = false};
  const auto fault = base::ParseUnsigned(s, form, bits, &n);
  if (fault != base::NumberFault::kNone) return FaultError(fault, "ParseUint", s);
  return n;
}

base::Result<std::int64_t> ParseInt(std::string_view s, int bits) {
  std::int64_t n = 0;
  const auto fault = base::ParseInteger(s, base::kDecimal, bits, &n);
  if (fault != base::NumberFault::kNone) return FaultError(fault, "ParseInt", s);
  return n;
}

base::Result<double> ParseFloat(std::string_view s, int bits) {
  double v = 0;
  const auto fault = base::ParseDecimalFloat(s, false, bits, &v);
  if (fault != base::NumberFault::kNone) return FaultError(fault, "ParseFloat", s);
  return v;
}

}  // namespace config::parser
