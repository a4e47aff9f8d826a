// Percent-encoding of text put into URLs, and its decoding.
//
// A byte is escaped as "%" and two upper-case hexadecimal digits. Which bytes
// stay as they are depends on where the text goes; every form keeps the
// unreserved bytes (ASCII letters and digits, "-", "_", ".", "~") and each
// Escaping below names what it keeps besides:
//   kUnreserved      nothing else: a REST path segment (a namespace, an
//                    object name) or a query value, so that no "/", "?",
//                    "#", "%", "+" or space can change what it addresses;
//   kQueryComponent  a query key or value as HTML forms write it: a space is
//                    "+", every other byte escaped;
//   kPath            a URL's path: also "$&+,/:;=@" ("?" is escaped);
//   kHost            a URL's host: also "!$&'()*+,;=:[]<>\"" (a host read
//                    from text may hold bytes from 0x80 up as they are; a
//                    host written out has them escaped);
//   kUserPassword    a URL's user name or password: also "$&+,;=" ("@", "/",
//                    "?" and ":" are escaped);
//   kFragment        a URL's fragment: also "$&+,/:;=?@!()*".
// Decoding reads "%XX" with two hexadecimal digits of either case as the
// byte XX.
//
// Pure functions; thread-safe.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace codec {

enum class Escaping { kUnreserved, kQueryComponent, kPath, kHost, kUserPassword, kFragment };

// Whether `escaping` escapes the byte `c`.
bool PercentEscapes(unsigned char c, Escaping escaping);

// `text` with every byte that `escaping` does not keep escaped (and, for
// kQueryComponent, a space as "+").
std::string PercentEncode(std::string_view text, Escaping escaping);

// `text` with every "%XX" decoded and, for kQueryComponent only, every "+"
// read as a space. A "%" that two hexadecimal digits do not follow stays as
// it is; callers that refuse such text check it first (BadPercentEscape).
std::string PercentDecode(std::string_view text, Escaping escaping);

// The offset of the first "%" in `text` that two hexadecimal digits do not
// follow, or nullopt when every escape is whole.
std::optional<std::size_t> BadPercentEscape(std::string_view text);

}  // namespace codec
