// Call contexts: a deadline and a cancellation flag that travel with a call.
//
// A Context is a cheap handle to shared state; copies refer to the same
// context. The empty context (Background) never ends. A derived context ends
// when its own deadline passes, when it is cancelled, or when its parent ends,
// whichever comes first; cancelling it never affects the parent.
//
//   base::Context ctx = base::Context::Background().WithTimeout(30s);
//   ... a watcher thread may call ctx.Cancel() at any time ...
//   if (auto err = ctx.Err()) return *err;
//
// Thread-safety: every operation may be called from any thread at any time.
// Cancel is meant for a thread that watches for signals, not for a signal
// handler itself (it takes a lock).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "base/error.h"

namespace base {

class Context {
  struct State;

 public:
  using Clock = std::chrono::steady_clock;

  // The context that never ends (no deadline, cannot be cancelled).
  Context() = default;
  static Context Background() { return Context(); }

  // A child that ends when this context ends or when it is cancelled.
  Context WithCancel() const;
  // A child that also ends at `deadline` (or earlier, at the parent's).
  Context WithDeadline(Clock::time_point deadline) const;
  Context WithTimeout(Clock::duration timeout) const;

  // Ends this context and its children with the cancellation error. Later
  // calls do nothing; on the Background context it does nothing.
  void Cancel() const;

  // The time at which the context ends by itself, if any.
  std::optional<Clock::time_point> Deadline() const;

  // Why the context ended: an error of kind kCanceled ("context canceled") or
  // kDeadline ("context deadline exceeded"); nullopt while it runs.
  std::optional<Error> Err() const;
  bool Done() const { return Err().has_value(); }

  // Blocks until the context ends or `timeout` passes; true when it ended.
  bool WaitFor(Clock::duration timeout) const;
  // Blocks until the context ends. Never returns for Background.
  void Wait() const;

  // A callback registered with AfterCancel. Destroying (or Stop-ping) the
  // registration unregisters the callback and, when it is running on another
  // thread, waits until it has returned, so whatever the callback touches may
  // be released right afterwards.
  class Registration {
   public:
    Registration() = default;
    Registration(Registration&&) noexcept;
    Registration& operator=(Registration&&) noexcept;
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;
    ~Registration() { Stop(); }
    void Stop();

   private:
    friend class Context;
    std::shared_ptr<Context::State> state_;
    std::uint64_t id_ = 0;
  };

  // Runs `fn` once when this context is cancelled (directly or through a
  // parent), on the cancelling thread; at once, on this thread, if it already
  // was. Deadlines do not run callbacks: a waiter sees them through WaitFor or
  // Deadline. `fn` must not stop its own registration.
  [[nodiscard]] Registration AfterCancel(std::function<void()> fn) const;

  // The kCanceled and kDeadline errors Err returns.
  static Error CanceledError();
  static Error DeadlineExceededError();

 private:
  explicit Context(std::shared_ptr<State> state) : state_(std::move(state)) {}
  Context Derive(std::optional<Clock::time_point> deadline) const;

  std::shared_ptr<State> state_;
};

}  // namespace base
