// SPDY/3.1 framing as port-forwarding uses it: frames, and the header blocks
// compressed with zlib and the SPDY/3 dictionary.
//
// Each direction of a connection keeps one compression context for its
// whole life (a HeaderEncoder for what it sends, a HeaderDecoder for what it
// receives); blocks are flushed with Z_SYNC_FLUSH. Pure byte handling: no
// I/O here. Not thread-safe.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace kube::spdy {

enum FrameType : std::uint16_t {
  kSynStream = 1,
  kSynReply = 2,
  kRstStream = 3,
  kSettings = 4,
  kPing = 6,
  kGoAway = 7,
  kHeaders = 8,
  kWindowUpdate = 9,
};

inline constexpr std::uint8_t kFlagFin = 0x01;
inline constexpr std::uint32_t kCancel = 5;
inline constexpr std::uint32_t kProtocolError = 1;

using Headers = std::map<std::string, std::string>;

// The SPDY/3 header dictionary (1423 bytes).
const std::string& Dictionary();

class HeaderEncoder {
 public:
  HeaderEncoder();
  ~HeaderEncoder();
  HeaderEncoder(const HeaderEncoder&) = delete;
  HeaderEncoder& operator=(const HeaderEncoder&) = delete;
  // The compressed block of `headers` (names lower-case).
  [[nodiscard]] base::Result<std::string> Encode(const Headers& headers);

 private:
  z_stream z_{};
  bool ok_ = false;
};

// The most a received header block may decompress to.
inline constexpr std::size_t kMaxHeaderBlock = 1 << 20;

class HeaderDecoder {
 public:
  HeaderDecoder();
  ~HeaderDecoder();
  HeaderDecoder(const HeaderDecoder&) = delete;
  HeaderDecoder& operator=(const HeaderDecoder&) = delete;
  // Fails with "spdy: corrupt header block", "spdy: truncated header block"
  // or, past kMaxHeaderBlock bytes, "spdy: header block too large".
  [[nodiscard]] base::Result<Headers> Decode(std::string_view block);

 private:
  z_stream z_{};
  bool ok_ = false;
};

struct Frame {
  bool control = false;
  std::uint16_t type = 0;  // control frames
  std::uint8_t flags = 0;
  std::uint32_t stream_id = 0;  // data frames, and the id field of control frames
  std::string payload;          // data: the bytes; control: everything after the header
};

// Takes the first complete frame off the front of `buffer`; nullopt while it
// is incomplete.
std::optional<Frame> TakeFrame(std::string& buffer);

std::string SynStream(std::uint32_t id, std::uint8_t flags, std::string_view block);
std::string SynReply(std::uint32_t id, std::uint8_t flags, std::string_view block);
std::string Data(std::uint32_t id, std::uint8_t flags, std::string_view payload);
std::string RstStream(std::uint32_t id, std::uint32_t status);
std::string Ping(std::uint32_t id);
std::string GoAway(std::uint32_t last_good, std::uint32_t status);

// The header block of a SYN_STREAM or SYN_REPLY payload.
std::string_view HeaderBlock(const Frame& frame);

}  // namespace kube::spdy
