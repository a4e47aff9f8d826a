/*
 * Percent-encodes and decodes text for the parts of a URL. PercentEscapes decides for each byte
 * and Escaping whether the byte stays. PercentEncode and PercentDecode walk the text byte by byte,
 * and BadPercentEscape finds the escapes that decoding would leave as they are. Decoding and that
 * check share EscapedByte, so both agree on what a whole escape is.
 */
#include "codec/percent.h"

namespace codec {
namespace {

constexpr char kUpperHex[] = "0123456789ABCDEF";

bool Unreserved(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '.' || c == '~';
}

bool Contains(std::string_view set, unsigned char c) {
  return set.find(static_cast<char>(c)) != std::string_view::npos;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The byte of the escape at `text[i]` ("%" and two hexadecimal digits), or
// -1 when there is none there.
int EscapedByte(std::string_view text, std::size_t i) {
  // Needs two bytes after the "%": in "a%4" the "%" is at 1, and 3 is not below the size 3, so it
  // is no escape.
  if (text[i] != '%' || i + 2 >= text.size()) return -1;
  const int hi = HexValue(text[i + 1]);
  const int lo = HexValue(text[i + 2]);
  // "%2f" and "%2F" both give 0x2F.
  return hi < 0 || lo < 0 ? -1 : hi << 4 | lo;
}

}  // namespace

bool PercentEscapes(unsigned char c, Escaping escaping) {
  // Every form keeps the unreserved bytes, so each case below lists only the extra bytes it keeps.
  if (Unreserved(c)) return false;
  switch (escaping) {
    case Escaping::kUnreserved:
    case Escaping::kQueryComponent:
      return true;
    case Escaping::kHost:
      return !Contains("!$&'()*+,;=:[]<>\"", c);
    case Escaping::kPath:
      return !Contains("$&+,/:;=@", c);
    case Escaping::kUserPassword:
      return !Contains("$&+,;=", c);
    case Escaping::kFragment:
      return !Contains("$&+,/:;=?@!()*", c);
  }
  // Reached only for a value outside the enum, and such a byte is escaped.
  return true;
}

std::string PercentEncode(std::string_view text, Escaping escaping) {
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    // Checked before PercentEscapes, which would otherwise turn the space into "%20".
    if (escaping == Escaping::kQueryComponent && c == ' ') {
      out += '+';
    } else if (PercentEscapes(c, escaping)) {
      out += '%';
      // Upper-case digits: 0xe9 gives "%E9".
      out += kUpperHex[c >> 4];
      out += kUpperHex[c & 15];
    } else {
      out += ch;
    }
  }
  return out;
}

std::string PercentDecode(std::string_view text, Escaping escaping) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (const int byte = EscapedByte(text, i); byte >= 0) {
      out += static_cast<char>(byte);
      // Skips the two digits; the loop's ++i then moves past the escape.
      i += 2;
    } else if (text[i] == '+' && escaping == Escaping::kQueryComponent) {
      out += ' ';
    } else {
      out += text[i];
    }
  }
  return out;
}

std::optional<std::size_t> BadPercentEscape(std::string_view text) {
  // Each search resumes after the last "%", or after its digits when the escape is whole, so
  // "%%41" reports 0.
  for (std::size_t i = text.find('%'); i != std::string_view::npos; i = text.find('%', i + 1)) {
    if (EscapedByte(text, i) < 0) return i;
    // The digits of a whole escape are not searched again.
    i += 2;
  }
  return std::nullopt;
}

}  // namespace codec
