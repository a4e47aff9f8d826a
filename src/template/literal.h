// Literals of the template language: integers in
// every base (0x, 0o, 0b, leading 0 for octal) with '_' separators, floating
// point numbers (decimal and hexadecimal), quoted and raw strings, and
// character constants. Internal to the template engine; pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tmpl::parse {

// strconv.ParseUint(s, 0, 64) and strconv.ParseInt(s, 0, 64): nullopt on a
// syntax error or when the value does not fit.
std::optional<std::uint64_t> ParseUint(std::string_view s);
std::optional<std::int64_t> ParseInt(std::string_view s);

// strconv.ParseFloat(s, 64): nullopt on a syntax error or an overflow.
std::optional<double> ParseFloat(std::string_view s);

// strconv.Unquote for "..." and `...` literals: nullopt on a syntax error.
std::optional<std::string> Unquote(std::string_view s);

// strconv.UnquoteChar: the first character of s (which may be an escape
// sequence valid inside the given quote), and the rest of s in `tail`.
struct UnquotedChar {
  char32_t value;
  bool multibyte;  // written as UTF-8 rather than as one byte
  std::string_view tail;
};
std::optional<UnquotedChar> UnquoteChar(std::string_view s, char quote);

}  // namespace tmpl::parse
