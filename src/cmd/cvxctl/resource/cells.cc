/*
 * Small text helpers for listing cells: ASCII title-casing of state strings, and a length cap on
 * the alternative-names cell.
 */
#include "cmd/cvxctl/resource/cells.h"

namespace cvxctl::resource {
namespace {

bool IsASCIILetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool IsWordChar(char c) {
  return IsASCIILetter(c) || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

std::string ToTitleCase(std::string_view text) {
  std::string out(text);
  for (std::size_t i = 0; i < out.size(); ++i) {
    char& c = out[i];
    if (!IsASCIILetter(c)) continue;
    const bool starts_word = i == 0 || !IsWordChar(out[i - 1]);
    // For an ASCII letter, clearing bit 0x20 gives the upper case and setting it gives the lower
    // case: 'r' (0x72) becomes 'R' (0x52), and 'E' (0x45) becomes 'e' (0x65).
    c = starts_word ? static_cast<char>(c & ~0x20) : static_cast<char>(c | 0x20);
  }
  return out;
}

std::string ShownSANs(std::string sans, std::string_view format, bool notrunc) {
  // A 90-byte list becomes its first 77 bytes plus "...", 80 bytes in all.
  if (!notrunc && format == "text" && sans.size() > kMaxSANsLength) {
    sans.resize(kMaxSANsLength);
    sans += "...";
  }
  return sans;
}

}  // namespace cvxctl::resource
