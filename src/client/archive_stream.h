// A downloaded archive decoded from its response message as the message's
// bytes arrive, and handed on to an ArchiveWriter: the archive is never held
// in memory, whatever its size.
//
// BackupResponse and SupportDumpResponse carry the archive as their field 1
// (bytes). The decoder reads the message's field headers by hand: field 1's
// content is passed on as it comes, any other field is skipped as a parser
// skips unknown fields, and a field 1 that comes again replaces the earlier
// one (the writer starts over), as the last occurrence of a field counts.
//
// An ArchiveDecoder serves one call and is used from that call's thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "rpc/message.h"

namespace client {

// Where a downloaded archive goes as its bytes arrive.
class ArchiveWriter {
 public:
  virtual ~ArchiveWriter() = default;
  // The archive starts, `size` bytes long: anything written before is
  // dropped (the response carried the archive more than once).
  [[nodiscard]] virtual base::Result<> Start(std::uint64_t size) = 0;
  // The archive's next bytes.
  [[nodiscard]] virtual base::Result<> Write(std::string_view bytes) = 0;
};

// Told how many bytes of how many (0: not known) have moved.
using ProgressFn = std::function<void(std::uint64_t done, std::uint64_t total)>;

class ArchiveDecoder final : public rpc::MessageSink {
 public:
  // `malformed` is the error reported for bytes that are not a message of
  // the type. `progress`, if set, follows the archive's bytes.
  ArchiveDecoder(ArchiveWriter& out, base::Error malformed, ProgressFn progress = nullptr);

  rpc::Status Begin(std::size_t length) override;
  rpc::Status Write(std::string_view bytes) override;

  // Why the decoder stopped the call: the writer's error, or the malformed
  // error; nullopt while nothing failed.
  const std::optional<base::Error>& failure() const { return failure_; }

  // After the whole message was fed: fails with the malformed error when it
  // ended inside a field.
  [[nodiscard]] base::Result<> Finish();

 private:
  enum class State { kTag, kLength, kVarint, kSkip, kArchive };
  rpc::Status Fail(base::Error err);
  rpc::Status Malformed() { return Fail(malformed_); }
  rpc::Status OnTag(std::uint64_t tag);
  rpc::Status OnLength(std::uint64_t length);

  ArchiveWriter& out_;
  base::Error malformed_;
  ProgressFn progress_;
  std::optional<base::Error> failure_;
  std::uint64_t left_ = 0;  // bytes of the message not yet decoded
  State state_ = State::kTag;
  std::uint64_t varint_ = 0;
  int varint_shift_ = 0;
  std::uint32_t field_ = 0;       // the field whose length is being read
  std::uint64_t field_left_ = 0;  // bytes of the current field still to come
  std::uint64_t archive_size_ = 0;
  std::vector<std::uint32_t> groups_;  // open groups, by field number
};

}  // namespace client
