/*
 * Encodes bytes as padded standard base64 and decodes it back strictly, one quantum of four at a
 * time. Any error names the offset of the byte that breaks the form.
 */
#include "codec/base64.h"

namespace codec {
namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

bool IsLineBreak(char c) {
  return c == '\n' || c == '\r';
}

base::Error Illegal(std::size_t at) {
  return base::Error("illegal base64 data at input byte " + std::to_string(at));
}

}  // namespace

int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

std::string Base64Encode(std::string_view bytes) {
  std::string out;
  // Four characters for each started group of three bytes: 4 bytes reserve 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  auto byte = [&](std::size_t j) {
    return static_cast<unsigned>(static_cast<unsigned char>(bytes[j]));
  };
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // Three bytes pack into 24 bits, which are read as four 6-bit indices from the top.
    const unsigned n = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
    for (int shift = 18; shift >= 0; shift -= 6) out += kAlphabet[(n >> shift) & 63];
  }
  if (const std::size_t rest = bytes.size() - i; rest > 0) {
    // A missing byte counts as zero, so the last digit written keeps only real bits: "f" (0x66)
    // gives "Zg==".
    const unsigned n = byte(i) << 16 | (rest == 2 ? byte(i + 1) << 8 : 0);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += rest == 2 ? kAlphabet[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

base::Result<std::string> Base64Decode(std::string_view text) {
  std::string out;
  // An estimate only: line breaks and padding make the real output smaller.
  out.reserve(text.size() / 4 * 3);
  std::size_t si = 0;
  auto skip_breaks = [&] {
    while (si < text.size() && IsLineBreak(text[si])) si++;
  };
  while (true) {
    unsigned digits[4] = {0, 0, 0, 0};
    int count = 4;  // digits of this quantum, fewer when padding ends it
    bool last = false;
    for (int j = 0; j < 4; j++) {
      if (si == text.size()) {
        // Input may end without padding only on a quantum boundary.
        if (j == 0) return out;
        // Names the offset of the quantum's first digit: "Zm9vY" fails at 4.
        return Illegal(si - j);
      }
      const char in = text[si++];
      if (const int d = Base64Value(in); d >= 0) {
        digits[j] = static_cast<unsigned>(d);
        continue;
      }
      if (IsLineBreak(in)) {
        // A line break takes no digit slot, so the same j is filled by the next byte.
        j--;
        continue;
      }
      // Padding: "xx==" or "xxx=", then only line breaks.
      if (in != '=' || j < 2) return Illegal(si - 1);
      // A pad in slot 2 needs a second pad, with only line breaks allowed between the two.
      if (j == 2) {
        skip_breaks();
        if (si == text.size()) return Illegal(text.size());
        if (text[si] != '=') return Illegal(si - 1);
        si++;
      }
      skip_breaks();
      // Any byte other than a line break after the padding is refused, at its own offset.
      if (si < text.size()) return Illegal(si);
      count = j;
      last = true;
      break;
    }
    const unsigned n = digits[0] << 18 | digits[1] << 12 | digits[2] << 6 | digits[3];
    const char decoded[3] = {static_cast<char>(n >> 16), static_cast<char>(n >> 8),
                             static_cast<char>(n)};
    // count digits give count-1 bytes: two digits and "==" give one byte, three digits and "="
    // give two, four digits give three.
    out.append(decoded, static_cast<std::size_t>(count - 1));
    if (last) return out;
  }
}

}  // namespace codec
