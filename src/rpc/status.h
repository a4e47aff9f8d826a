// The outcome of a call as the gRPC protocol carries it: a status code and
// a description, and the helpers that read and write them on the wire.
//
// Everything here is a pure function of its arguments; thread-safe.
#pragma once

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace rpc {

// The protocol's status codes, with their numeric values.
enum class Code : int {
  kOk = 0,
  kCanceled = 1,
  kUnknown = 2,
  kInvalidArgument = 3,
  kDeadlineExceeded = 4,
  kNotFound = 5,
  kAlreadyExists = 6,
  kPermissionDenied = 7,
  kResourceExhausted = 8,
  kFailedPrecondition = 9,
  kAborted = 10,
  kOutOfRange = 11,
  kUnimplemented = 12,
  kInternal = 13,
  kUnavailable = 14,
  kDataLoss = 15,
  kUnauthenticated = 16,
};

// The name errors print for a code ("Canceled", "DeadlineExceeded", ...);
// "Unknown" for a value outside the list.
std::string_view CodeName(Code code);

// A call's status: kOk, or a code and the description of the failure.
struct Status {
  Code code = Code::kOk;
  std::string message;

  bool ok() const { return code == Code::kOk; }
  bool operator==(const Status&) const = default;
};

// A call's value or its failed status.
template <class T>
using StatusOr = std::expected<T, Status>;

// The code of a "grpc-status" value: its decimal number, any number outside
// the list reading as kUnknown; nullopt when it is not a number.
std::optional<Code> ParseCode(std::string_view text);

// The status a response without "grpc-status" stands for, from its HTTP
// status, as the protocol maps them (404 is Unimplemented, 503 Unavailable,
// and so on).
Status StatusFromHTTP(int http_status);

// A "grpc-message" value decoded: "%XX" with two hexadecimal digits is the
// byte XX; anything else, a malformed escape included, stays as it is.
std::string DecodeMessage(std::string_view text);

// A "grpc-timeout" value for `timeout`: at most eight digits and a unit
// (n, u, m, S, M, H), rounded up so that the server never ends the call
// before the client would; "0n" for a timeout that has already passed.
std::string EncodeTimeout(std::chrono::nanoseconds timeout);

}  // namespace rpc
