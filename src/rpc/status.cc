/*
 * Converts gRPC status codes and related header values to and from their wire text. This covers
 * code names, the grpc-status number, the status implied by a bare HTTP error, grpc-message
 * decoding and grpc-timeout encoding.
 */
#include "rpc/status.h"

#include <array>
#include <charconv>
#include <cstdint>

#include "codec/percent.h"

namespace rpc {

std::string_view CodeName(Code code) {
  static constexpr std::array<std::string_view, 17> kNames = {
      "OK",       "Canceled",        "Unknown",          "InvalidArgument",   "DeadlineExceeded",
      "NotFound", "AlreadyExists",   "PermissionDenied", "ResourceExhausted", "FailedPrecondition",
      "Aborted",  "OutOfRange",      "Unimplemented",    "Internal",          "Unavailable",
      "DataLoss", "Unauthenticated",
  };
  const int i = static_cast<int>(code);
  // Going through int also covers values outside the enum, such as 42.
  if (i < 0 || i >= static_cast<int>(kNames.size())) return "Unknown";
  return kNames[static_cast<std::size_t>(i)];
}

std::optional<Code> ParseCode(std::string_view text) {
  std::uint32_t value = 0;
  auto [end, err] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Only text made entirely of decimal digits that fits in 32 bits passes. "", "4x", "-1" and an
  // overflowing value all give nullopt.
  if (err != std::errc() || end != text.data() + text.size() || text.empty()) {
    return std::nullopt;
  }
  if (value > static_cast<std::uint32_t>(Code::kUnauthenticated)) return Code::kUnknown;
  return static_cast<Code>(value);
}

Status StatusFromHTTP(int http_status) {
  Code code;
  switch (http_status) {
    case 400:
      code = Code::kInternal;
      break;
    case 401:
      code = Code::kUnauthenticated;
      break;
    case 403:
      code = Code::kPermissionDenied;
      break;
    case 404:
      code = Code::kUnimplemented;
      break;
    case 429:
    case 502:
    case 503:
    case 504:
      code = Code::kUnavailable;
      break;
    default:
      // Any other status, 500 included, reads as kUnknown.
      code = Code::kUnknown;
  }
  return {code, "unexpected HTTP status code received from server: " + std::to_string(http_status)};
}

std::string DecodeMessage(std::string_view text) {
  return codec::PercentDecode(text, codec::Escaping::kUnreserved);
}

std::string EncodeTimeout(std::chrono::nanoseconds timeout) {
  constexpr std::int64_t kMaxValue = 99'999'999;
  const std::int64_t ns = timeout.count();
  if (ns <= 0) return "0n";
  struct Unit {
    std::int64_t ns;
    char name;
  };
  static constexpr Unit kUnits[] = {
      {1, 'n'}, {1'000, 'u'}, {1'000'000, 'm'}, {1'000'000'000, 'S'}, {60'000'000'000, 'M'},
  };
  for (const Unit& u : kUnits) {
    // This is ceiling division. For example, 100,000,001 ns in microseconds is 100000 plus 1 for
    // the remainder, which gives 100001u.
    const std::int64_t value = ns / u.ns + (ns % u.ns != 0 ? 1 : 0);
    if (value <= kMaxValue) return std::to_string(value) + u.name;
  }
  // This is reached only when even minutes need nine digits, that is, more than 99,999,999
  // minutes.
  constexpr std::int64_t kHour = 3'600'000'000'000;
  return std::to_string(ns / kHour + (ns % kHour != 0 ? 1 : 0)) + 'H';
}

}  // namespace rpc
