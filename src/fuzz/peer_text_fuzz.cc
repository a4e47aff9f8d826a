// The sanitizer of text that peers send to be shown: whatever the input,
// the output holds no control character (line feeds and tabs only when
// lines are kept), is valid UTF-8, and stays within a fixed multiple of the
// cut.
#include "codec/utf8.h"
#include "fuzz/fuzz.h"
#include "gofmt/excerpt.h"
#include "gofmt/strconv.h"

namespace {

void Check(std::string_view shown, bool keep_lines) {
  if (shown.size() > 4 * gofmt::kPeerTextBytes + 40) __builtin_trap();
  while (!shown.empty()) {
    const codec::DecodedRune d = codec::DecodeRune(shown);
    if (d.width == 1 && d.rune == codec::kRuneError) __builtin_trap();
    const bool line = keep_lines && (d.rune == '\n' || d.rune == '\t');
    if (!line && !gofmt::IsPrint(d.rune)) __builtin_trap();
    shown.remove_prefix(static_cast<std::size_t>(d.width));
  }
}

}  // namespace

CVX_FUZZ_TARGET(peer_text) {
  if (size > 64 * 1024) return 0;
  const std::string_view text = fuzz::View(data, size);
  Check(gofmt::PeerText(text), false);
  Check(gofmt::PeerText(text, true), true);
  return 0;
}
