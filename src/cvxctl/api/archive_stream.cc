/*
 * Turns a received BackupResponse into a stream over its archive bytes. SingleField looks at the
 * first bytes of the chunks for the one layout read in place: field 1, length-delimited, covering
 * the whole message. In that case SliceStream reads the chunks after that header through SliceBuf,
 * which frees each chunk once the reader has moved on. Any other layout is flattened and parsed,
 * and the archive is moved into a string stream.
 */
#include "cvxctl/api/archive_stream.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <sstream>
#include <streambuf>
#include <utility>
#include <vector>

#include "cvxctl/api/api.pb.h"

namespace cvxctl {
namespace {

// Reads the bytes of `slices` after the first `skip`, releasing each slice
// once it was read.
class SliceBuf final : public std::streambuf {
 public:
  SliceBuf(std::vector<std::string> slices, std::size_t skip)
      : slices_(std::move(slices)), skip_(skip) {}

 protected:
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    while (next_ < slices_.size()) {
      // The slice read before is swapped with an empty string, which frees its storage; the get
      // area pointed into it and is replaced below.
      if (next_ > 0) std::string().swap(slices_[next_ - 1]);
      std::string& s = slices_[next_++];
      std::size_t size = s.size();
      // The header to skip may span several slices: with one-byte chunks and a three-byte header,
      // the first three slices are used up here and passed over by the continue.
      std::size_t from = std::min(skip_, size);
      skip_ -= from;
      if (from == size) continue;
      char* begin = s.data();
      setg(begin + from, begin + from, begin + size);
      return traits_type::to_int_type(*gptr());
    }
    // At the end the last slice is freed too, so an exhausted stream holds no archive bytes.
    if (next_ > 0) std::string().swap(slices_[next_ - 1]);
    return traits_type::eof();
  }

 private:
  std::vector<std::string> slices_;
  std::size_t next_ = 0;
  std::size_t skip_;
};

class SliceStream final : public std::istream {
 public:
  SliceStream(std::vector<std::string> slices, std::size_t skip)
      : std::istream(nullptr), buf_(std::move(slices), skip) {
    rdbuf(&buf_);
  }

 private:
  SliceBuf buf_;
};

// The length of the single bytes field 1 that makes up the whole message,
// and the size of the tag and length before it; nullopt for any other
// layout.
std::optional<std::pair<std::uint64_t, std::size_t>> SingleField(
    const std::vector<std::string>& slices, std::uint64_t total) {
  unsigned char head[11];
  std::size_t n = 0;
  for (const std::string& s : slices) {
    for (std::size_t i = 0; i < s.size() && n < sizeof head; ++i) {
      head[n++] = static_cast<unsigned char>(s[i]);
    }
    if (n == sizeof head) break;
  }
  // 0x0A is the tag of field 1 with the length-delimited wire type. Fewer than two bytes, or
  // another first tag, takes the ordinary parse.
  if (n < 2 || head[0] != 0x0A) return std::nullopt;  // field 1, length-delimited
  std::uint64_t length = 0;
  for (std::size_t i = 1; i < n && i <= 10; ++i) {
    // Worked example: a 300-byte archive starts 0A AC 02, and the varint gives 0x2C | 2<<7 = 300
    // with a header of 3. It is accepted only when the message is 303 bytes, so trailing or
    // repeated fields fall back.
    length |= static_cast<std::uint64_t>(head[i] & 0x7F) << (7 * (i - 1));
    if ((head[i] & 0x80) == 0) {
      const std::size_t header = i + 1;
      if (header + length != total) return std::nullopt;
      return std::make_pair(length, header);
    }
  }
  return std::nullopt;
}

}  // namespace

base::Result<std::unique_ptr<std::istream>> BackupArchiveStream(rpc::Message received) {
  if (auto field = SingleField(received.chunks, received.size())) {
    std::unique_ptr<std::istream> stream =
        std::make_unique<SliceStream>(std::move(received.chunks), field->second);
    return stream;
  }
  BackupResponse response;
  if (!response.ParseFromString(std::move(received).Flatten())) {
    return base::Error("unable to decode the backup response");
  }
  std::unique_ptr<std::istream> stream =
      std::make_unique<std::istringstream>(std::move(*response.mutable_archive()));
  return stream;
}

}  // namespace cvxctl
