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

// An integer literal of 64 bits (base::kAnyBase: "0x", "0o", "0b" or a
// leading "0" for octal, "_" between digits; ParseInt also takes a sign):
// nullopt on a syntax error or when the value does not fit.
std::optional<std::uint64_t> ParseUint(std::string_view s);
std::optional<std::int64_t> ParseInt(std::string_view s);

// A floating-point literal (base::ParseDecimalFloat with underscores):
// nullopt on a syntax error or when it overflows a double.
std::optional<double> ParseFloat(std::string_view s);

// The text of a "..." or `...` literal: a raw `...` literal is taken as it is
// less its carriage returns; a "..." literal holds no line feed and reads
// its escapes as UnquoteChar does. nullopt on a syntax error.
std::optional<std::string> Unquote(std::string_view s);

// The first character of s and the rest of s in `tail`. A character is a
// UTF-8 sequence (an invalid one reads as U+FFFD, one byte long), a byte
// other than the quote and the backslash, or an escape: \a \b \f \n \r \t
// \v \\, the quote itself (\' in '...', \" in "..."), \xHH and three octal
// digits (a byte, at most \377), \uHHHH and \UHHHHHHHH (a Unicode scalar
// value, no surrogate). nullopt when s is empty, starts with the quote, or
// holds a malformed escape.
struct UnquotedChar {
  char32_t value;
  bool multibyte;  // written as UTF-8 rather than as one byte
  std::string_view tail;
};
std::optional<UnquotedChar> UnquoteChar(std::string_view s, char quote);

}  // namespace tmpl::parse
