/*
 * Writes bytes as lower-case hex, either plain or grouped as a UUID's text.
 */
#include "codec/hex.h"

namespace codec {
namespace {

constexpr char kLowerHex[] = "0123456789abcdef";

void AppendHex(std::string& out, unsigned char b) {
  // High nibble first: 0xa0 gives "a0".
  out += kLowerHex[b >> 4];
  out += kLowerHex[b & 0xF];
}

}  // namespace

std::string HexEncode(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char c : bytes) AppendHex(out, static_cast<unsigned char>(c));
  return out;
}

std::string UUIDText(const unsigned char (&bytes)[16]) {
  std::string out;
  out.reserve(36);
  for (int i = 0; i < 16; i++) {
    // Dashes before bytes 4, 6, 8 and 10 give groups of 8, 4, 4, 4 and 12 digits.
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    AppendHex(out, bytes[i]);
  }
  return out;
}

}  // namespace codec
