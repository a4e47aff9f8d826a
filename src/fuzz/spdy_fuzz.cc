// SPDY frames as a port-forward reads them: frames taken off a buffer fed in
// pieces, the header blocks of SYN frames through one decompression context.
#include "fuzz/fuzz.h"
#include "kube/spdy.h"

CVX_FUZZ_TARGET(spdy) {
  if (size > 64 * 1024) return 0;
  kube::spdy::HeaderDecoder decoder;
  std::string buffer;
  // Pieces of at most 97 bytes: frames straddle reads.
  for (std::size_t at = 0; at < size; at += 97) {
    buffer.append(fuzz::View(data + at, std::min<std::size_t>(97, size - at)));
    while (auto frame = kube::spdy::TakeFrame(buffer)) {
      if (frame->control &&
          (frame->type == kube::spdy::kSynStream || frame->type == kube::spdy::kSynReply)) {
        (void)decoder.Decode(kube::spdy::HeaderBlock(*frame));
      }
    }
  }
  return 0;
}
