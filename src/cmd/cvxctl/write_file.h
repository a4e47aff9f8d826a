// Writing a downloaded stream (a backup, a support dump) to a local file.
#pragma once

#include <istream>
#include <string>

#include "base/context.h"
#include "base/error.h"

namespace cvxctl {

// Writes the whole of `src` to `path`, creating missing parent directories
// (0755). Backups and support dumps hold the cluster's private keys, so the
// file gets mode 0600, also when it replaces an older file. The file is
// replaced only once everything was written and flushed to disk: a failure
// leaves an earlier file at `path` as it was and no partial file. Failures:
// "unable create path %q: %w", "unable to create file: %w", "unable to write
// file: %w", and the commit's own error.
[[nodiscard]] base::Result<> writeFile(const std::string& path, std::istream& src);

// As above, and gives up (keeping an earlier file) with "unable to write
// file: %w" around the context's error once `ctx` was cancelled: an
// interrupt while the file is written stops the command without replacing
// anything. A deadline that passes does not stop the write: it bounds the
// download, and what was downloaded is complete.
[[nodiscard]] base::Result<> writeFile(const std::string& path, std::istream& src,
                                       const base::Context& ctx);

}  // namespace cvxctl
