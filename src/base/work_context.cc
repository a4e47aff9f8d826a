/*
 * Holds, per thread, the innermost installed context and a step counter; each ScopedWorkContext
 * saves the outer pointer and restores it on destruction, so scopes must end in reverse order.
 */
#include "base/work_context.h"

namespace base {
namespace {

thread_local const Context* current = nullptr;
thread_local unsigned steps = 0;

}  // namespace

ScopedWorkContext::ScopedWorkContext(Context ctx) : ctx_(std::move(ctx)), previous_(current) {
  current = &ctx_;
}

ScopedWorkContext::~ScopedWorkContext() {
  current = previous_;
}

std::optional<Error> WorkContextErr() {
  if (!current) return std::nullopt;
  return current->Err();
}

std::optional<Error> CheckWork() {
  if (!current || ++steps < kWorkCheckInterval) return std::nullopt;
  steps = 0;
  return current->Err();
}

}  // namespace base
