#include "gofmt/excerpt.h"

#include "gofmt/format.h"
#include "gofmt/strconv.h"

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

namespace {

// How much of `text` a cut at `limit` bytes keeps: when the cut falls inside
// a UTF-8 sequence, it moves back to the sequence's first byte; bytes that
// are not UTF-8 are escaped anyway.
std::size_t CutAt(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text.size();
  std::size_t end = limit;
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
  return end;
}

}  // namespace

std::string Excerpt(std::string_view text) {
  if (LooksLikePrivateKey(text)) return "(private key not shown)";
  if (text.size() <= kExcerptBytes) return Quote(text);
  return Quote(text.substr(0, CutAt(text, kExcerptBytes))) + "...";
}

std::string PeerText(std::string_view text, bool keep_lines) {
  const std::size_t end = CutAt(text, kPeerTextBytes);
  std::string out;
  AppendEscaped(out, text.substr(0, end), keep_lines);
  if (end < text.size()) out += Sprintf("... (%d more bytes)", text.size() - end);
  return out;
}

}  // namespace gofmt
