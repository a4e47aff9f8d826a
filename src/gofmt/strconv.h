// Text and number conversions behind the formatter: the printable-rune
// test, quoting of texts and runes (over codec/utf8.h's decoding, each byte
// of an invalid sequence reading as U+FFFD), and the decimal digits of
// floating-point numbers. Internal to the formatter; everything here is pure and
// thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace gofmt {

// Printable runes: letters, marks, numbers, punctuation, symbols and
// the ASCII space.
bool IsPrint(char32_t r);

// Appends `s` double-quoted: '"' and '\\' escaped with a backslash; \a \b
// \f \n \r \t \v for those controls; printable runes as they are (with
// `ascii_only`, only printable ASCII); other runes as \xHH (a byte of
// invalid UTF-8, and controls below U+0080 without a short form), \uHHHH
// or \UHHHHHHHH.
void AppendQuote(std::string& out, std::string_view s, bool ascii_only);
// Appends `s` with the escapes of AppendQuote for runes that are not
// printable and bytes of invalid UTF-8, and without quotes: '"' and '\\'
// stay as they are, and with `keep_lines` line feeds and tabs too.
void AppendEscaped(std::string& out, std::string_view s, bool keep_lines);
// Appends `r` single-quoted with the same escapes ('\'' for the quote); an
// invalid rune is written as U+FFFD.
void AppendQuoteRune(std::string& out, char32_t r, bool ascii_only);
// Whether s fits in a raw `...` literal unchanged: valid UTF-8 without
// backquotes, U+FEFF or control characters other than tab.
bool CanBackquote(std::string_view s);

}  // namespace gofmt
