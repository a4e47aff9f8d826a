/*
 * Decodes and encodes UTF-8 with one decoder and one encoder at the core. DecodeRune reads a
 * single rune and reports its width. RuneCount and DecodeUTF8 loop over it, removing that width
 * each time, so an invalid byte costs exactly one step and both loops end. AppendRune passes its
 * input through ValidRune before writing, and EncodeUTF8 calls it for each rune.
 */
#include "codec/utf8.h"

namespace codec {
namespace {

bool InRange(unsigned char c, unsigned char lo, unsigned char hi) {
  return c >= lo && c <= hi;
}

}  // namespace

DecodedRune DecodeRune(std::string_view s) {
  if (s.empty()) return {kRuneError, 0};
  auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char c0 = b(0);
  if (c0 < 0x80) return {c0, 1};
  int need;
  // The second byte's range, narrowed where it would give an overlong form,
  // a surrogate or a rune past U+10FFFF.
  unsigned char lo = 0x80, hi = 0xBF;
  // Lead bytes C0 and C1 could only start overlong two-byte forms, and F5 up would start runes
  // past U+10FFFF, so both fall to the error branch along with 0x80 to 0xBF.
  if (InRange(c0, 0xC2, 0xDF)) {
    need = 1;
  } else if (InRange(c0, 0xE0, 0xEF)) {
    need = 2;
    if (c0 == 0xE0) lo = 0xA0;
    if (c0 == 0xED) hi = 0x9F;
  } else if (InRange(c0, 0xF0, 0xF4)) {
    need = 3;
    if (c0 == 0xF0) lo = 0x90;
    if (c0 == 0xF4) hi = 0x8F;
  } else {
    return {kRuneError, 1};
  }
  // A text cut short or a bad second byte fails with width 1, so the bytes after the lead are
  // decoded afresh: E6 97 reads as two replacement runes.
  if (s.size() < static_cast<std::size_t>(need) + 1 || !InRange(b(1), lo, hi)) {
    return {kRuneError, 1};
  }
  // The lead keeps 5, 4 or 3 bits by length, then each continuation adds six: C3 A9 gives (0x03 <<
  // 6) | 0x29 = 0xE9.
  char32_t r = c0 & (need == 1 ? 0x1F : need == 2 ? 0x0F : 0x07);
  r = (r << 6) | (b(1) & 0x3F);
  for (int i = 2; i <= need; i++) {
    if (!InRange(b(i), 0x80, 0xBF)) return {kRuneError, 1};
    r = (r << 6) | (b(i) & 0x3F);
  }
  return {r, need + 1};
}

bool ValidRune(char32_t r) {
  return r <= kMaxRune && !(r >= 0xD800 && r <= 0xDFFF);
}

void AppendRune(std::string& out, char32_t r) {
  if (!ValidRune(r)) r = kRuneError;
  if (r < 0x80) {
    out += static_cast<char>(r);
  } else if (r < 0x800) {
    out += static_cast<char>(0xC0 | (r >> 6));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else if (r < 0x10000) {
    out += static_cast<char>(0xE0 | (r >> 12));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (r >> 18));
    out += static_cast<char>(0x80 | ((r >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  }
}

std::size_t RuneCount(std::string_view s) {
  std::size_t n = 0;
  while (!s.empty()) {
    // ASCII skips DecodeRune, and a non-empty text always yields a width of at least 1, so the
    // loop ends.
    s.remove_prefix(static_cast<unsigned char>(s[0]) < 0x80 ? 1 : DecodeRune(s).width);
    n++;
  }
  return n;
}

std::u32string DecodeUTF8(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  while (!s.empty()) {
    const auto [rune, width] = DecodeRune(s);
    out.push_back(rune);
    s.remove_prefix(static_cast<std::size_t>(width));
  }
  return out;
}

std::string EncodeUTF8(std::u32string_view runes) {
  std::string out;
  out.reserve(runes.size());
  for (const char32_t r : runes) AppendRune(out, r);
  return out;
}

}  // namespace codec
