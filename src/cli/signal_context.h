// A call context that the first interrupt or termination signal cancels.
#pragma once

#include "base/context.h"

namespace cli {

// The exit status when a second signal ends the process (128 + SIGINT, as
// shells report an interrupted command).
inline constexpr int kSecondSignalStatus = 130;

// Returns a child of `parent` that is cancelled by the first SIGINT or
// SIGTERM: the command then ends with the context's error. A second SIGINT or
// SIGTERM ends the process at once with kSecondSignalStatus, without
// unwinding. Call it before any thread that should not receive these
// signals is started (the signals are blocked in the calling thread, and
// threads started later inherit that).
base::Context ContextWithSignal(const base::Context& parent);

}  // namespace cli
