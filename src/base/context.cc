#include "base/context.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace base {

struct Context::State {
  std::mutex mu;
  std::condition_variable cv;
  std::optional<Clock::time_point> deadline;
  std::optional<Error> err;  // set once, by Cancel
  std::map<std::uint64_t, std::function<void()>> callbacks;
  std::uint64_t next_id = 1;
  // Held while callbacks run, so that Stop can wait for a running one.
  // Recursive: a callback may end registrations of the same context.
  std::recursive_mutex run_mu;
  // This context's registration on its parent; released with the state.
  Registration parent;

  bool DeadlinePassed() const { return deadline && Clock::now() >= *deadline; }
  void Cancel();
};

void Context::State::Cancel() {
  std::map<std::uint64_t, std::function<void()>> run;
  std::unique_lock<std::recursive_mutex> running;
  {
    std::lock_guard<std::mutex> lock(mu);
    if (err) return;
    err = DeadlinePassed() ? DeadlineExceededError() : CanceledError();
    run.swap(callbacks);
    cv.notify_all();
    // Taken before mu is released: a Stop that no longer finds its callback
    // in the map then waits here until the callback has returned.
    running = std::unique_lock<std::recursive_mutex>(run_mu);
  }
  for (auto& [id, fn] : run) fn();
}

Context::Registration::Registration(Registration&& o) noexcept
    : state_(std::move(o.state_)), id_(std::exchange(o.id_, 0)) {}

Context::Registration& Context::Registration::operator=(Registration&& o) noexcept {
  if (this != &o) {
    Stop();
    state_ = std::move(o.state_);
    id_ = std::exchange(o.id_, 0);
  }
  return *this;
}

void Context::Registration::Stop() {
  if (!state_) return;
  auto state = std::move(state_);
  bool removed;
  {
    std::lock_guard<std::mutex> lock(state->mu);
    removed = state->callbacks.erase(id_) > 0;
  }
  // Not in the map any more: Cancel took it and may be running it right now.
  if (!removed) std::lock_guard<std::recursive_mutex> wait(state->run_mu);
}

Context Context::Derive(std::optional<Clock::time_point> deadline) const {
  auto child = std::make_shared<State>();
  if (auto parent = Deadline(); parent && (!deadline || *parent < *deadline)) deadline = parent;
  child->deadline = deadline;
  std::weak_ptr<State> weak = child;
  child->parent = AfterCancel([weak] {
    if (auto c = weak.lock()) c->Cancel();
  });
  return Context(std::move(child));
}

Context Context::WithCancel() const {
  return Derive(std::nullopt);
}

Context Context::WithDeadline(Clock::time_point deadline) const {
  return Derive(deadline);
}

Context Context::WithTimeout(Clock::duration timeout) const {
  return Derive(Clock::now() + timeout);
}

void Context::Cancel() const {
  if (state_) state_->Cancel();
}

std::optional<Context::Clock::time_point> Context::Deadline() const {
  if (!state_) return std::nullopt;
  return state_->deadline;  // set at creation, never changed
}

std::optional<Error> Context::Err() const {
  if (!state_) return std::nullopt;
  std::lock_guard<std::mutex> lock(state_->mu);
  if (state_->err) return state_->err;
  if (state_->DeadlinePassed()) return DeadlineExceededError();
  return std::nullopt;
}

bool Context::WaitFor(Clock::duration timeout) const {
  auto until = Clock::now() + timeout;
  if (!state_) {
    std::this_thread::sleep_until(until);
    return false;
  }
  if (state_->deadline && *state_->deadline < until) until = *state_->deadline;
  std::unique_lock<std::mutex> lock(state_->mu);
  state_->cv.wait_until(lock, until, [&] { return state_->err.has_value(); });
  return state_->err.has_value() || state_->DeadlinePassed();
}

void Context::Wait() const {
  if (!state_) {
    std::mutex mu;
    std::condition_variable never;
    std::unique_lock<std::mutex> lock(mu);
    never.wait(lock, [] { return false; });
  }
  std::unique_lock<std::mutex> lock(state_->mu);
  while (!state_->err) {
    if (state_->deadline) {
      if (Clock::now() >= *state_->deadline) return;
      state_->cv.wait_until(lock, *state_->deadline);
    } else {
      state_->cv.wait(lock);
    }
  }
}

Context::Registration Context::AfterCancel(std::function<void()> fn) const {
  Registration reg;
  if (!state_) return reg;
  {
    std::lock_guard<std::mutex> lock(state_->mu);
    if (!state_->err) {
      reg.state_ = state_;
      reg.id_ = state_->next_id++;
      state_->callbacks.emplace(reg.id_, std::move(fn));
      return reg;
    }
  }
  fn();
  return reg;
}

Error Context::CanceledError() {
  return Error::Coded("context canceled", ErrorKind::kCanceled, 0);
}

Error Context::DeadlineExceededError() {
  return Error::Coded("context deadline exceeded", ErrorKind::kDeadline, 0);
}

}  // namespace base
