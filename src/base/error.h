// Error values.
//
// An Error is a cheap, copyable value: the text an operator reads and an
// optional chain of causes that callers may examine (a missing file, a gRPC
// status code, a Kubernetes reason). Every fallible function returns a
// Result<T>: either the value or an Error. No exception crosses a module
// boundary; library exceptions are caught where the library is called.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace base {

// Kind names the family of a cause's code, so that callers can ask
// "is this a missing file?" without comparing texts.
enum class ErrorKind {
  kNone,
  kErrno,       // code is an errno value (ENOENT, EACCES, ...)
  kCanceled,    // the call context was cancelled
  kDeadline,    // the call context's deadline passed
  kRpcStatus,   // code is a gRPC status code
  kKubernetes,  // reason carries the Kubernetes status reason
  kExitStatus,  // code is the exit status the process ends with (an error's text may be empty)
};

class Error {
 public:
  // A plain error with its text.
  explicit Error(std::string message) : rep_(std::make_shared<Rep>()) {
    rep_->message = std::move(message);
  }

  // An error whose text is `message` and whose cause is `cause`; the text
  // normally already holds the cause's text (as "%w" gives).
  static Error Wrap(std::string message, const Error& cause) {
    Error e(std::move(message));
    e.rep_->cause = cause.rep_;
    return e;
  }

  // An error that carries a code callers can examine.
  static Error Coded(std::string message, ErrorKind kind, int code, std::string reason = {}) {
    Error e(std::move(message));
    e.rep_->kind = kind;
    e.rep_->code = code;
    e.rep_->reason = std::move(reason);
    return e;
  }

  // An operating-system error in the form "op path: strerror" (for example
  // "open /x: no such file or directory"), carrying errno.
  static Error FromErrno(std::string_view op, std::string_view path, int err);

  const std::string& message() const { return rep_->message; }
  std::string_view what() const { return rep_->message; }

  // The cause this error wraps, or nullopt.
  std::optional<Error> cause() const {
    if (!rep_->cause) return std::nullopt;
    return Error(rep_->cause);
  }

  ErrorKind kind() const { return rep_->kind; }
  int code() const { return rep_->code; }
  const std::string& reason() const { return rep_->reason; }

  // Whether this error or any of its causes has the given kind and code.
  bool Is(ErrorKind kind, int code) const;
  // Whether this error or any cause has the given kind (any code).
  bool HasKind(ErrorKind kind) const;
  // The first error in the chain (this one included) of that kind.
  std::optional<Error> Find(ErrorKind kind) const;

  // Shorthands for the causes callers ask about most.
  bool IsNotExist() const;
  bool IsCanceled() const { return HasKind(ErrorKind::kCanceled); }

 private:
  struct Rep {
    std::string message;
    ErrorKind kind = ErrorKind::kNone;
    int code = 0;
    std::string reason;
    std::shared_ptr<const Rep> cause;
  };
  explicit Error(std::shared_ptr<const Rep> rep)
      : rep_(std::const_pointer_cast<Rep>(std::move(rep))) {}

  std::shared_ptr<Rep> rep_;
};

// Result<T> holds either a T or an Error. Result<> is the result of an
// operation that yields nothing but may fail.
template <class T = void>
class [[nodiscard]] Result : public std::expected<T, Error> {
 public:
  using std::expected<T, Error>::expected;
  Result(const Error& e) : std::expected<T, Error>(std::unexpect, e) {}
  Result(Error&& e) : std::expected<T, Error>(std::unexpect, std::move(e)) {}
};

// Convenience: the message of a failed result, empty on success.
template <class T>
std::string ErrorText(const Result<T>& r) {
  return r ? std::string() : r.error().message();
}

}  // namespace base

// Propagates the error of a Result-returning expression.
#define CVX_TRY(expr)                                   \
  do {                                                  \
    auto cvx_try_result_ = (expr);                      \
    if (!cvx_try_result_) return cvx_try_result_.error(); \
  } while (0)

// Binds the value of a Result-returning expression to `var`, or returns its error.
#define CVX_ASSIGN(var, expr)                               \
  auto var##_result_ = (expr);                              \
  if (!var##_result_) return std::move(var##_result_).error(); \
  auto var = std::move(*var##_result_)
