/*
 * Builds and parses the SPDY/3 frames of a port-forward session. Control and Data lay out the
 * 8-byte frame header in big-endian order, the SynStream, SynReply, RstStream, Ping and GoAway
 * helpers wrap their payloads in it, and TakeFrame cuts whole frames off the front of a receive
 * buffer. Header blocks are length-prefixed name/value lists compressed with zlib over a preset
 * dictionary. HeaderEncoder and HeaderDecoder each keep one zlib stream across calls, so blocks
 * must be encoded and decoded in the order they travel.
 */
#include "kube/spdy.h"

#include <cstring>

namespace kube::spdy {
namespace {

// Appends v most significant byte first; 0x00000105 appends 00 00 01 05.
void Put32(std::string& out, std::uint32_t v) {
  out.push_back(static_cast<char>(v >> 24));
  out.push_back(static_cast<char>(v >> 16));
  out.push_back(static_cast<char>(v >> 8));
  out.push_back(static_cast<char>(v));
}

// The caller must make sure four bytes are readable at p.
std::uint32_t Get32(const unsigned char* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// The first two bytes hold the control bit and version 3, then come the 16-bit type and a word
// with the flags in its top byte and a 24-bit length. For type 3, no flags and an 8-byte payload,
// the header is 80 03 00 03 00 00 00 08.
std::string Control(std::uint16_t type, std::uint8_t flags, std::string_view payload) {
  std::string out;
  out.push_back(static_cast<char>(0x80));
  out.push_back(3);
  out.push_back(static_cast<char>(type >> 8));
  out.push_back(static_cast<char>(type));
  Put32(out, std::uint32_t{flags} << 24 | static_cast<std::uint32_t>(payload.size()));
  out.append(payload);
  return out;
}

}  // namespace

// Built once on the first call and shared by every encoder and decoder. Each word goes in as a
// 4-byte big-endian length and then its bytes. Both sides must use byte-for-byte the same
// dictionary; on a mismatch inflateSetDictionary fails and Decode reports a bad dictionary.
const std::string& Dictionary() {
  static const std::string dictionary = [] {
    static const char* const kWords[] = {"options",
                                         "head",
                                         "post",
                                         "put",
                                         "delete",
                                         "trace",
                                         "accept",
                                         "accept-charset",
                                         "accept-encoding",
                                         "accept-language",
                                         "accept-ranges",
                                         "age",
                                         "allow",
                                         "authorization",
                                         "cache-control",
                                         "connection",
                                         "content-base",
                                         "content-encoding",
                                         "content-language",
                                         "content-length",
                                         "content-location",
                                         "content-md5",
                                         "content-range",
                                         "content-type",
                                         "date",
                                         "etag",
                                         "expect",
                                         "expires",
                                         "from",
                                         "host",
                                         "if-match",
                                         "if-modified-since",
                                         "if-none-match",
                                         "if-range",
                                         "if-unmodified-since",
                                         "last-modified",
                                         "location",
                                         "max-forwards",
                                         "pragma",
                                         "proxy-authenticate",
                                         "proxy-authorization",
                                         "range",
                                         "referer",
                                         "retry-after",
                                         "server",
                                         "te",
                                         "trailer",
                                         "transfer-encoding",
                                         "upgrade",
                                         "user-agent",
                                         "vary",
                                         "via",
                                         "warning",
                                         "www-authenticate",
                                         "method",
                                         "get",
                                         "status",
                                         "200 OK",
                                         "version",
                                         "HTTP/1.1",
                                         "url",
                                         "public",
                                         "set-cookie",
                                         "keep-alive",
                                         "origin"};
    std::string d;
    for (const char* w : kWords) {
      Put32(d, static_cast<std::uint32_t>(std::strlen(w)));
      d += w;
    }
    // This tail is appended as it is, with no length prefix.
    d += "10010120120220520630030230330430530630740240540640740840941041141241341441541641"
         "7502504505203 Non-Authoritative Information204 No Content301 Moved Permanently40"
         "0 Bad Request401 Unauthorized403 Forbidden404 Not Found500 Internal Server Error"
         "501 Not Implemented503 Service UnavailableJan Feb Mar Apr May Jun Jul Aug Sept O"
         "ct Nov Dec 00:00:00 Mon, Tue, Wed, Thu, Fri, Sat, Sun, GMTchunked,text/html,imag"
         "e/png,image/jpg,image/gif,application/xml,application/xhtml+xml,text/plain,text/"
         "javascript,publicprivatemax-age=gzip,deflate,sdchcharset=utf-8charset=iso-8859-1"
         ",utf-,*,enq=0.";
    return d;
  }();
  return dictionary;
}

// The dictionary is set right after deflateInit, before any deflate call. ok_ records a failure of
// either step so that Encode reports it instead of using the stream.
HeaderEncoder::HeaderEncoder() {
  ok_ = deflateInit(&z_, Z_DEFAULT_COMPRESSION) == Z_OK;
  if (ok_) {
    const std::string& d = Dictionary();
    ok_ = deflateSetDictionary(&z_, reinterpret_cast<const Bytef*>(d.data()),
                               static_cast<uInt>(d.size())) == Z_OK;
  }
}

HeaderEncoder::~HeaderEncoder() {
  deflateEnd(&z_);
}

// The raw block is a 4-byte count, then a 4-byte length and the bytes of each name and of each
// value. {"a":"b"} becomes 00000001 00000001 'a' 00000001 'b'. Z_SYNC_FLUSH ends the output on a
// byte boundary, so the peer can inflate this block alone while the compression state carries on
// to the next one.
base::Result<std::string> HeaderEncoder::Encode(const Headers& headers) {
  if (!ok_) return base::Error("spdy: the header compressor could not be set up");
  std::string raw;
  Put32(raw, static_cast<std::uint32_t>(headers.size()));
  for (const auto& [name, value] : headers) {
    Put32(raw, static_cast<std::uint32_t>(name.size()));
    raw += name;
    Put32(raw, static_cast<std::uint32_t>(value.size()));
    raw += value;
  }
  std::string out;
  z_.next_in = reinterpret_cast<Bytef*>(raw.data());
  z_.avail_in = static_cast<uInt>(raw.size());
  unsigned char buf[4096];
  // A completely filled buffer means deflate may still have output pending, so the loop runs
  // again. It stops once deflate leaves room.
  do {
    z_.next_out = buf;
    z_.avail_out = sizeof buf;
    if (deflate(&z_, Z_SYNC_FLUSH) == Z_STREAM_ERROR)
      return base::Error("spdy: unable to compress a header block");
    out.append(reinterpret_cast<char*>(buf), sizeof buf - z_.avail_out);
  } while (z_.avail_out == 0);
  return out;
}

// No dictionary is set here: inflate asks for it with Z_NEED_DICT when it reads the first block.
HeaderDecoder::HeaderDecoder() {
  ok_ = inflateInit(&z_) == Z_OK;
}

HeaderDecoder::~HeaderDecoder() {
  inflateEnd(&z_);
}

base::Result<Headers> HeaderDecoder::Decode(std::string_view block) {
  if (!ok_) return base::Error("spdy: the header decompressor could not be set up");
  std::string raw;
  z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(block.data()));
  z_.avail_in = static_cast<uInt>(block.size());
  unsigned char buf[4096];
  for (;;) {
    z_.next_out = buf;
    z_.avail_out = sizeof buf;
    int rc = inflate(&z_, Z_SYNC_FLUSH);
    // After the dictionary is set, the loop retries with the same remaining input. No output was
    // produced before the request, so nothing is lost.
    if (rc == Z_NEED_DICT) {
      const std::string& d = Dictionary();
      if (inflateSetDictionary(&z_, reinterpret_cast<const Bytef*>(d.data()),
                               static_cast<uInt>(d.size())) != Z_OK)
        return base::Error("spdy: bad header dictionary");
      continue;
    }
    // Z_BUF_ERROR means inflate could make no progress. It is treated as the end of the block, not
    // as corruption.
    if (rc != Z_OK && rc != Z_BUF_ERROR) return base::Error("spdy: corrupt header block");
    raw.append(reinterpret_cast<char*>(buf), sizeof buf - z_.avail_out);
    // Deflate packs a thousand bytes into one: a small block must not grow
    // into gigabytes.
    if (raw.size() > kMaxHeaderBlock) return base::Error("spdy: header block too large");
    // The loop ends when no progress was possible, or when all input is used and the output buffer
    // was not filled. A full buffer may hide more output, so the loop goes on.
    if (rc == Z_BUF_ERROR || (z_.avail_in == 0 && z_.avail_out != 0)) break;
  }
  Headers headers;
  const auto* p = reinterpret_cast<const unsigned char*>(raw.data());
  std::size_t left = raw.size();
  // take reads a 4-byte length and then that many bytes. It checks left against n before copying,
  // so a length past the end fails rather than reading beyond raw.
  auto take = [&](std::string& out) {
    if (left < 4) return false;
    std::uint32_t n = Get32(p);
    p += 4;
    left -= 4;
    if (left < n) return false;
    out.assign(reinterpret_cast<const char*>(p), n);
    p += n;
    left -= n;
    return true;
  };
  if (left < 4) return base::Error("spdy: truncated header block");
  std::uint32_t count = Get32(p);
  p += 4;
  left -= 4;
  // count comes from the peer. Each pass consumes at least 8 bytes or fails, so an inflated count
  // ends in the truncation error. A repeated name keeps its last value.
  for (std::uint32_t i = 0; i < count; ++i) {
    std::string name, value;
    if (!take(name) || !take(value)) return base::Error("spdy: truncated header block");
    headers[name] = value;
  }
  return headers;
}

// Returns nullopt and leaves the buffer alone until it holds the 8-byte header plus the 24-bit
// length. A buffer of 8 + 5 bytes announcing length 5 yields one frame and is left empty.
std::optional<Frame> TakeFrame(std::string& buffer) {
  if (buffer.size() < 8) return std::nullopt;
  const auto* p = reinterpret_cast<const unsigned char*>(buffer.data());
  const std::uint32_t length = Get32(p + 4) & 0xffffff;
  if (buffer.size() < 8 + length) return std::nullopt;
  Frame f;
  f.control = (p[0] & 0x80) != 0;
  f.flags = p[4];
  if (f.control) {
    f.type = static_cast<std::uint16_t>(p[2] << 8 | p[3]);
    // For control frames the id is the first payload word, when there is one. For GoAway that word
    // is the last good stream id.
    if (length >= 4) f.stream_id = Get32(p + 8) & 0x7fffffff;
  } else {
    // A data frame starts with its stream id; masking clears the control bit.
    f.stream_id = Get32(p) & 0x7fffffff;
  }
  f.payload = buffer.substr(8, length);
  buffer.erase(0, 8 + length);
  return f;
}

// A SYN_STREAM payload starts with 10 bytes before its header block, as SynStream writes them, and
// other types start with the 4-byte stream id. A payload shorter than that gives an empty block.
std::string_view HeaderBlock(const Frame& frame) {
  std::string_view p = frame.payload;
  const std::size_t skip = frame.type == kSynStream ? 10 : 4;
  return p.size() < skip ? std::string_view() : p.substr(skip);
}

// The stream id is followed by a zero word and two zero bytes, 10 bytes in all, matching the skip
// in HeaderBlock.
std::string SynStream(std::uint32_t id, std::uint8_t flags, std::string_view block) {
  std::string payload;
  Put32(payload, id);
  Put32(payload, 0);
  payload.push_back(0);
  payload.push_back(0);
  payload.append(block);
  return Control(kSynStream, flags, payload);
}

std::string SynReply(std::uint32_t id, std::uint8_t flags, std::string_view block) {
  std::string payload;
  Put32(payload, id);
  payload.append(block);
  return Control(kSynReply, flags, payload);
}

// The stream id's top bit is cleared so the frame cannot read as a control frame. Flags and the
// 24-bit length follow, as in Control.
std::string Data(std::uint32_t id, std::uint8_t flags, std::string_view payload) {
  std::string out;
  Put32(out, id & 0x7fffffff);
  Put32(out, std::uint32_t{flags} << 24 | static_cast<std::uint32_t>(payload.size()));
  out.append(payload);
  return out;
}

// The payload is the stream id followed by the status word.
std::string RstStream(std::uint32_t id, std::uint32_t status) {
  std::string payload;
  Put32(payload, id);
  Put32(payload, status);
  return Control(kRstStream, 0, payload);
}

std::string Ping(std::uint32_t id) {
  std::string payload;
  Put32(payload, id);
  return Control(kPing, 0, payload);
}

// last_good tells the peer the highest stream id accepted before the session closes.
std::string GoAway(std::uint32_t last_good, std::uint32_t status) {
  std::string payload;
  Put32(payload, last_good);
  Put32(payload, status);
  return Control(kGoAway, 0, payload);
}

}  // namespace kube::spdy
