/*
 * Decodes a protobuf message fed in chunks, without buffering it. Begin sets the total byte count.
 * Write drives a state machine over tag varints, length varints, plain varints, bytes to skip and
 * archive bytes. Only a length-delimited field 1 outside any group is streamed to the
 * ArchiveWriter through Start and Write, with progress reported as it goes. A writer error is
 * stored in failure_ and returned as an internal status. Finish then reports that error first, the
 * malformed error when the input stopped mid-field or inside a group, and success otherwise.
 */
#include "client/archive_stream.h"

#include <algorithm>
#include <utility>

namespace client {
namespace {

constexpr std::uint32_t kArchiveField = 1;
// Wire types, taken from the low three bits of a tag.
constexpr std::uint32_t kVarint = 0, kFixed64 = 1, kDelimited = 2, kStartGroup = 3, kEndGroup = 4,
                        kFixed32 = 5;
// Deeper nesting of groups than a parser accepts.
constexpr std::size_t kMaxGroups = 100;

}  // namespace

ArchiveDecoder::ArchiveDecoder(ArchiveWriter& out, base::Error malformed, ProgressFn progress)
    : out_(out), malformed_(std::move(malformed)), progress_(std::move(progress)) {}

rpc::Status ArchiveDecoder::Fail(base::Error err) {
  failure_ = std::move(err);
  return {rpc::Code::kInternal, failure_->message()};
}

rpc::Status ArchiveDecoder::Begin(std::size_t length) {
  left_ = length;
  return {};
}

// A tag is field << 3 | wire type: tag 10 is field 1, wire type 2. Field numbers must lie between
// 1 and 2^29 − 1. Groups only push and pop their field number, and their contents are parsed as
// ordinary fields.
rpc::Status ArchiveDecoder::OnTag(std::uint64_t tag) {
  const std::uint64_t field = tag >> 3;
  const auto wire = static_cast<std::uint32_t>(tag & 7);
  if (field == 0 || field > 0x1FFFFFFF) return Malformed();
  field_ = static_cast<std::uint32_t>(field);
  switch (wire) {
    case kVarint:
      state_ = State::kVarint;
      return {};
    case kFixed64:
    case kFixed32:
      field_left_ = wire == kFixed64 ? 8 : 4;
      // A fixed field longer than what remains of the message is rejected before any of it is
      // skipped.
      if (field_left_ > left_) return Malformed();
      state_ = State::kSkip;
      return {};
    case kDelimited:
      state_ = State::kLength;
      return {};
    case kStartGroup:
      if (groups_.size() == kMaxGroups) return Malformed();
      groups_.push_back(field_);
      return {};
    case kEndGroup:
      if (groups_.empty() || groups_.back() != field_) return Malformed();
      groups_.pop_back();
      return {};
    default:
      return Malformed();
  }
}

// The length is checked against the remaining bytes before Start is called, so a writer is never
// started for an archive the message cannot hold. Field 1 nested in a group is skipped.
rpc::Status ArchiveDecoder::OnLength(std::uint64_t length) {
  if (length > left_) return Malformed();
  field_left_ = length;
  if (field_ != kArchiveField || !groups_.empty()) {
    state_ = State::kSkip;
    return {};
  }
  archive_size_ = length;
  if (auto started = out_.Start(length); !started) return Fail(started.error());
  if (progress_) progress_(0, length);
  state_ = State::kArchive;
  return {};
}

rpc::Status ArchiveDecoder::Write(std::string_view bytes) {
  // A chunk that runs past the length given to Begin is rejected before anything is consumed.
  if (bytes.size() > left_) return Malformed();
  while (!bytes.empty()) {
    switch (state_) {
      case State::kTag:
      case State::kLength:
      case State::kVarint: {
        const auto b = static_cast<unsigned char>(bytes.front());
        bytes.remove_prefix(1);
        --left_;
        // At shift 63 only the lowest bit still fits in 64 bits. A byte with any of bits 1–6 set
        // would overflow, and a continuation bit leads to shift 70, which is rejected below.
        if (varint_shift_ == 63 && (b & 0x7E) != 0) return Malformed();
        varint_ |= static_cast<std::uint64_t>(b & 0x7F) << varint_shift_;
        if (b & 0x80) {
          varint_shift_ += 7;
          if (varint_shift_ > 63) return Malformed();
          continue;
        }
        // The accumulator resets for the next varint. The state falls back to kTag unless OnTag or
        // OnLength picks another, so the value of a plain varint field is discarded.
        const std::uint64_t value = std::exchange(varint_, 0);
        varint_shift_ = 0;
        const State was = std::exchange(state_, State::kTag);
        rpc::Status s;
        if (was == State::kTag) s = OnTag(value);
        if (was == State::kLength) s = OnLength(value);
        if (!s.ok()) return s;
        break;
      }
      case State::kSkip:
      case State::kArchive: {
        const std::size_t n =
            static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), field_left_));
        if (state_ == State::kArchive) {
          if (auto written = out_.Write(bytes.substr(0, n)); !written) {
            return Fail(written.error());
          }
          // Bytes written so far: with archive_size_ 100, field_left_ 60 and n 20, it reports 100
          // − 40 = 60.
          if (progress_) progress_(archive_size_ - (field_left_ - n), archive_size_);
        }
        field_left_ -= n;
        left_ -= n;
        bytes.remove_prefix(n);
        if (field_left_ == 0) state_ = State::kTag;
        break;
      }
    }
  }
  // A field that is whole: an empty one ends here too.
  if ((state_ == State::kSkip || state_ == State::kArchive) && field_left_ == 0) {
    state_ = State::kTag;
  }
  return {};
}

base::Result<> ArchiveDecoder::Finish() {
  if (failure_) return *failure_;
  // The input must end on a field boundary: every declared byte used, no varint half read and no
  // group left open.
  if (left_ != 0 || state_ != State::kTag || varint_shift_ != 0 || !groups_.empty()) {
    return malformed_;
  }
  return {};
}

}  // namespace client
