// The call context of the long local work running on a thread.
//
// Decoding a file, rendering a template or reading an archive can take long
// on large input, and takes no context parameter of its own: the caller
// installs its context for the thread, and the work checks it between steps
// (CheckWork every step, which looks at the context every kWorkCheckInterval
// steps), ending with the context's error ("context canceled", "context
// deadline exceeded") once the context ended:
//
//   base::ScopedWorkContext work(frame.context());
//   CVX_TRY(config::file::Decode(path, record));  // Ctrl-C ends it
//
// Without an installed context the checks cost a thread-local load and never
// fail. Installations nest; each belongs to the thread that made it.
#pragma once

#include <optional>

#include "base/context.h"
#include "base/error.h"

namespace base {

inline constexpr unsigned kWorkCheckInterval = 1024;

class ScopedWorkContext {
 public:
  explicit ScopedWorkContext(Context ctx);
  ~ScopedWorkContext();
  ScopedWorkContext(const ScopedWorkContext&) = delete;
  ScopedWorkContext& operator=(const ScopedWorkContext&) = delete;

 private:
  Context ctx_;
  const Context* previous_;
};

// The installed context's error, looked at now; nullopt while it runs or when
// none is installed.
std::optional<Error> WorkContextErr();

// Counts one step of long work; on every kWorkCheckInterval-th step of the
// thread, WorkContextErr().
std::optional<Error> CheckWork();

}  // namespace base
