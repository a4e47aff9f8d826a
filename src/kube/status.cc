/*
 * Turns an HTTP error response into a base::Error of kind kKubernetes, and answers questions about
 * such errors. StatusError reads message, reason and code from a JSON body whose "kind" is
 * "Status". If no reason comes from the body, it derives one from the HTTP code and method. All
 * server text goes through gofmt::PeerText. The Is* helpers find the first Kubernetes error in a
 * chain and match its reason; when that reason is not in the known list, they match its code
 * instead.
 */
#include "kube/status.h"

#include <array>
#include <nlohmann/json.hpp>

#include "gofmt/excerpt.h"
#include "gofmt/format.h"
#include "parse/json.h"

namespace kube {
namespace {

// The reasons treated as recognised, matched exactly and case-sensitively. A reason outside this
// list lets HasReason fall back on the numeric code.
constexpr std::array<std::string_view, 20> kKnownReasons = {
    "Unauthorized",
    "Forbidden",
    "NotFound",
    "AlreadyExists",
    "Conflict",
    "Gone",
    "Expired",
    "Invalid",
    "BadRequest",
    "MethodNotAllowed",
    "NotAcceptable",
    "RequestEntityTooLarge",
    "UnsupportedMediaType",
    "TooManyRequests",
    "InternalError",
    "ServerTimeout",
    "StorageReadError",
    "ServiceUnavailable",
    "Timeout",
    "Unknown",
};

bool Known(std::string_view reason) {
  for (auto r : kKnownReasons)
    if (r == reason) return true;
  return false;
}

// The reason this code assumes for an HTTP status. A code with no mapping gives "", so a 418
// yields an error with an empty reason. A 409 depends on the method: POST gives AlreadyExists,
// anything else gives Conflict.
std::string ReasonForCode(int code, std::string_view method) {
  switch (code) {
    case 400:
      return "BadRequest";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "NotFound";
    case 405:
      return "MethodNotAllowed";
    case 406:
      return "NotAcceptable";
    case 409:
      return method == "POST" ? "AlreadyExists" : "Conflict";
    case 410:
      return "Gone";
    case 413:
      return "RequestEntityTooLarge";
    case 415:
      return "UnsupportedMediaType";
    case 422:
      return "Invalid";
    case 429:
      return "TooManyRequests";
    case 500:
      return "InternalError";
    case 503:
      return "ServiceUnavailable";
    case 504:
      return "Timeout";
    default:
      return "";
  }
}

// True when the first Kubernetes error has exactly `reason`. Otherwise true only when `code` is
// non-zero, the error's reason is not a known one, and its code equals `code`. A 409 with reason
// "Weird" therefore counts as Conflict (409) but never as AlreadyExists (0).
bool HasReason(const base::Error& err, std::string_view reason, int code) {
  auto k = err.Find(base::ErrorKind::kKubernetes);
  if (!k) return false;
  if (k->reason() == reason) return true;
  return code != 0 && !Known(k->reason()) && k->code() == code;
}

}  // namespace

base::Error StatusError(int code, std::string_view body, std::string_view method) {
  std::string message;
  std::string reason;
  int status_code = code;
  // A body that does not parse becomes a null JSON value. Null is not an object, so it is handled
  // like any other body that is not a Status.
  auto doc = parse::Json(body).value_or(nlohmann::json());
  // value() throws for a key of another type: {"kind":5} is no Status either.
  const auto kind = doc.is_object() ? doc.find("kind") : doc.end();
  if (kind != doc.end() && kind->is_string() && kind->get<std::string>() == "Status") {
    if (doc.contains("message") && doc["message"].is_string())
      message = doc["message"].get<std::string>();
    if (doc.contains("reason") && doc["reason"].is_string())
      reason = doc["reason"].get<std::string>();
    // A Status code of 0, or one that is not an integer, leaves the HTTP code in place. A non-zero
    // Status code replaces it, both for deriving the reason and in the error.
    if (doc.contains("code") && doc["code"].is_number_integer() && doc["code"].get<int>() != 0)
      status_code = doc["code"].get<int>();
  }
  // Only an empty reason is replaced by the one derived from the code; an unknown reason that the
  // server sent is kept as sent.
  if (reason.empty() || !Known(reason)) {
    std::string derived = ReasonForCode(status_code, method);
    if (reason.empty()) reason = derived;
  }
  if (message.empty()) {
    // Falls back on at most the first 512 bytes of the body, with trailing CR and LF trimmed. The
    // text quotes the HTTP `code`, not the Status code; for example "<html>nope</html>\n" with 404
    // gives "the server responded with status 404: <html>nope</html>".
    std::string text(body.substr(0, 512));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    message = text.empty() ? gofmt::Sprintf("the server responded with status %d", code)
                           : gofmt::Sprintf("the server responded with status %d: %s", code,
                                            gofmt::PeerText(text));
  } else {
    // A message sent by the server is escaped and cut by PeerText too, just like body text.
    message = gofmt::PeerText(message);
  }
  return base::Error::Coded(std::move(message), base::ErrorKind::kKubernetes, status_code,
                            std::move(reason));
}

// Gives "" when no error in the chain has the Kubernetes kind.
std::string Reason(const base::Error& err) {
  auto k = err.Find(base::ErrorKind::kKubernetes);
  return k ? k->reason() : std::string();
}

bool IsNotFound(const base::Error& err) {
  return HasReason(err, "NotFound", 404);
}
bool IsConflict(const base::Error& err) {
  return HasReason(err, "Conflict", 409);
}
// No code fallback here: a 409 is also Conflict, so only an explicit AlreadyExists reason counts.
bool IsAlreadyExists(const base::Error& err) {
  return HasReason(err, "AlreadyExists", 0);
}
bool IsForbidden(const base::Error& err) {
  return HasReason(err, "Forbidden", 403);
}
bool IsUnauthorized(const base::Error& err) {
  return HasReason(err, "Unauthorized", 401);
}

}  // namespace kube
