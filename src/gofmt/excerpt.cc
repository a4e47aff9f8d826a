#include "gofmt/excerpt.h"

#include "gofmt/format.h"

namespace gofmt {

bool LooksLikePrivateKey(std::string_view text) {
  for (std::size_t at = text.find("PRIVATE KEY"); at != std::string_view::npos;
       at = text.find("PRIVATE KEY", at + 1)) {
    // "-----BEGIN EC PRIVATE KEY-----": the armour's dashes follow the type.
    const std::string_view after = text.substr(at + 11);
    if (after.starts_with("-----")) return true;
  }
  return false;
}

std::string Excerpt(std::string_view text) {
  if (LooksLikePrivateKey(text)) return "(private key not shown)";
  if (text.size() <= kExcerptBytes) return Quote(text);
  std::size_t end = kExcerptBytes;
  // When the cut falls inside a UTF-8 sequence, the cut moves back to the
  // sequence's first byte; bytes that are not UTF-8 are escaped by %q anyway.
  auto continuation = [&](std::size_t i) {
    return (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80;
  };
  if (continuation(end)) {
    for (std::size_t i = end; i > 0 && i + 4 > end;) {
      --i;
      if (!continuation(i)) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0xC0) end = i;
        break;
      }
    }
  }
  return Quote(text.substr(0, end)) + "...";
}

}  // namespace gofmt
