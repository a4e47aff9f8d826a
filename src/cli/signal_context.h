// A call context that the first interrupt or termination signal cancels.
#pragma once

#include "base/context.h"

namespace cli {

// Returns a child of `parent` that is cancelled by the first SIGINT or
// SIGTERM. From then on these signals no longer end the process: the first
// one cancels the context, later ones are dropped. Call it before any thread
// that should not receive these signals is started (the signals are blocked
// in the calling thread, and threads started later inherit that).
base::Context ContextWithSignal(const base::Context& parent);

}  // namespace cli
