/*
 * Decides what a plain YAML scalar's text resolves to under one of two readings. The core reading
 * uses hand-written character checks. The wider reading uses RE2 patterns, each built once into a
 * function-local static on first use. Both try the kinds in a fixed order: null, boolean, integer,
 * float, then timestamp for the wider reading only; the first match wins, and anything left is
 * text. YAMLBool uses the same word tables, so a text that resolves to a boolean always has a
 * boolean value.
 */
#include "config/file/yaml_scalar.h"

#include <re2/re2.h>

#include <algorithm>
#include <iterator>

namespace config::file {
namespace {

// Each case variant is listed on its own, so mixed forms such as "tRUE" never match and stay text.
constexpr std::string_view kCoreTrue[] = {"true", "True", "TRUE"};
constexpr std::string_view kCoreFalse[] = {"false", "False", "FALSE"};
constexpr std::string_view kAnyTrue[] = {"true", "True", "TRUE", "yes", "Yes", "YES",
                                         "on",   "On",   "ON",   "y",   "Y"};
constexpr std::string_view kAnyFalse[] = {"false", "False", "FALSE", "no", "No", "NO",
                                          "off",   "Off",   "OFF",   "n",  "N"};

// Exact, byte-wise comparison against a fixed word table.
template <std::size_t N>
bool OneOf(std::string_view text, const std::string_view (&words)[N]) {
  return std::ranges::find(words, text) != std::end(words);
}

// An empty span is not digits, so a lone sign, "0x" or an exponent with nothing after it fails.
bool IsDigits(std::string_view s, bool (*digit)(char)) {
  return !s.empty() && std::ranges::all_of(s, digit);
}
bool Dec(char c) {
  return c >= '0' && c <= '9';
}
bool Oct(char c) {
  return c >= '0' && c <= '7';
}
bool Hex(char c) {
  return Dec(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// [-+]? ( \. [0-9]+ | [0-9]+ ( \. [0-9]* )? ) ( [eE] [-+]? [0-9]+ )?
bool IsCoreFloat(std::string_view s) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) i++;
  std::size_t whole = 0, frac = 0;
  while (i < s.size() && Dec(s[i])) i++, whole++;
  if (i < s.size() && s[i] == '.') {
    i++;
    while (i < s.size() && Dec(s[i])) i++, frac++;
  }
  // A float needs at least one digit on one side of the point: "." fails, while "1." and ".5"
  // pass.
  if (whole == 0 && frac == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    i++;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) i++;
    // The exponent's digits must run to the end of the text, so "1e" and "1e3x" fail.
    return IsDigits(s.substr(i), Dec);
  }
  // Without an exponent, the whole text must have been used: "1.2.3" stops at its second point and
  // is not a float.
  return i == s.size();
}

YAMLScalar ResolveCore(std::string_view s) {
  // An empty plain scalar counts as null.
  if (s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL") return YAMLScalar::kNull;
  if (OneOf(s, kCoreTrue) || OneOf(s, kCoreFalse)) return YAMLScalar::kBool;
  // Only the decimal and infinity checks ignore the sign. The prefixed forms are tested on `s`, so
  // "-0x1F" is text in this reading.
  std::string_view digits = s;
  if (digits.starts_with('-') || digits.starts_with('+')) digits.remove_prefix(1);
  if (IsDigits(digits, Dec)) return YAMLScalar::kInt;
  // The size check keeps at least one digit after the prefix. "0o19" fails the octal check and
  // later the float check, so it ends as text.
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'o' || s[1] == 'x') &&
      IsDigits(s.substr(2), s[1] == 'o' ? Oct : Hex)) {
    return YAMLScalar::kInt;
  }
  if (digits == ".inf" || digits == ".Inf" || digits == ".INF") return YAMLScalar::kFloat;
  // NaN is checked on `s`, not on `digits`, so a signed "+.nan" stays text.
  if (s == ".nan" || s == ".NaN" || s == ".NAN") return YAMLScalar::kFloat;
  if (IsCoreFloat(s)) return YAMLScalar::kFloat;
  return YAMLScalar::kText;
}

YAMLScalar ResolveAny(std::string_view s) {
  // The static pointers are built once on first call and never freed. FullMatch anchors each
  // pattern to the whole text.
  static const RE2* const kNull = new RE2("~|null|Null|NULL");
  // The last alternative takes sexagesimal integers such as "1:30".
  static const RE2* const kInt = new RE2(
      "[-+]?[0-9][0-9_]*"
      "|[-+]?0[xX][0-9a-fA-F_]+|[-+]?0[oO][0-7_]+|[-+]?0[bB][01_]+"
      "|[-+]?[0-9][0-9_]*(:[0-5]?[0-9])+");
  // The digits before the point are optional, and so are those after it, which is why "." and
  // "1.e5" are floats in this reading.
  static const RE2* const kFloat = new RE2(
      "[-+]?([0-9][0-9_]*)?\\.[0-9_]*([eE][-+]?[0-9]+)?"
      "|[-+]?[0-9][0-9_]*([eE][-+]?[0-9]+)"
      "|[-+]?[0-9][0-9_]*(:[0-5]?[0-9])+\\.[0-9_]*"
      "|[-+]?\\.(inf|Inf|INF)|\\.(nan|NaN|NAN)");
  static const RE2* const kTimestamp = new RE2(
      "[0-9]{4}-[0-9]{2}-[0-9]{2}"
      "|[0-9]{4}-[0-9]{1,2}-[0-9]{1,2}([Tt]|[ \\t]+)[0-9]{1,2}:[0-9]{2}:[0-9]{2}(\\.[0-9]*)?"
      "([ \\t]*(Z|[-+][0-9]{1,2}(:[0-9]{2})?))?");
  // Nulls are checked first, then the boolean words, so "y" and "n" become booleans before any
  // numeric pattern is tried.
  if (s.empty() || RE2::FullMatch(s, *kNull)) return YAMLScalar::kNull;
  if (OneOf(s, kAnyTrue) || OneOf(s, kAnyFalse)) return YAMLScalar::kBool;
  if (RE2::FullMatch(s, *kInt)) return YAMLScalar::kInt;
  if (RE2::FullMatch(s, *kFloat)) return YAMLScalar::kFloat;
  // Dates are tried only after the numbers, and both timestamp forms need four-digit years, so
  // "2001-12-14" lands here.
  if (RE2::FullMatch(s, *kTimestamp)) return YAMLScalar::kTimestamp;
  return YAMLScalar::kText;
}

}  // namespace

// Picks the reading; every value of the schema other than kCore gets the wider one.
YAMLScalar ResolveYAMLScalar(std::string_view text, YAMLSchema schema) {
  return schema == YAMLSchema::kCore ? ResolveCore(text) : ResolveAny(text);
}

std::optional<bool> YAMLBool(std::string_view text, YAMLSchema schema) {
  const bool core = schema == YAMLSchema::kCore;
  // The same tables as resolution, so "on" is true only in the wider reading, and "1" gives
  // nullopt in both.
  if (core ? OneOf(text, kCoreTrue) : OneOf(text, kAnyTrue)) return true;
  if (core ? OneOf(text, kCoreFalse) : OneOf(text, kAnyFalse)) return false;
  return std::nullopt;
}

}  // namespace config::file
