// UTF-8: decoding one rune or a whole text, encoding runes, counting them.
//
// Decoding follows one rule everywhere: a valid sequence is the shortest
// encoding of a Unicode scalar value; anything else (a stray continuation
// byte, an overlong form, a surrogate, a rune past U+10FFFF, a sequence cut
// short) reads as U+FFFD one byte at a time, so that decoding always moves
// on. Encoding writes U+FFFD for a value that is not a scalar value.
//
// Pure functions; thread-safe.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace codec {

inline constexpr char32_t kRuneError = 0xFFFD;
inline constexpr char32_t kMaxRune = 0x10FFFF;

// The rune at the start of `s` and the bytes it takes: kRuneError with
// width 1 for an invalid sequence, kRuneError with width 0 for an empty text.
struct DecodedRune {
  char32_t rune;
  int width;
};
DecodedRune DecodeRune(std::string_view s);

// Whether `r` is a Unicode scalar value (not a surrogate, not past U+10FFFF).
bool ValidRune(char32_t r);

// Appends the encoding of `r`.
void AppendRune(std::string& out, char32_t r);

// The number of runes in `s`, each byte of an invalid sequence counting as
// one.
std::size_t RuneCount(std::string_view s);

// The runes of `s`, one U+FFFD for each byte of an invalid sequence.
std::u32string DecodeUTF8(std::string_view s);

// The encoding of `runes`.
std::string EncodeUTF8(std::u32string_view runes);

}  // namespace codec
