// Writing a downloaded archive (a backup, a support dump) to a local file:
// as its bytes arrive (ArchiveFile), or from a whole stream (writeFile).
#pragma once

#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"
#include "client/archive_stream.h"
#include "pathutil/file.h"

namespace cvxctl {

// An archive written to `path` as it arrives. Missing parent directories are
// created (0755) when the first byte comes, not before. Backups and support
// dumps hold the cluster's private keys, so the file gets mode 0600, also
// when it replaces an older file. The file is replaced only by Commit, once
// everything was written and flushed to disk: a failure, or an ArchiveFile
// dropped without Commit, leaves an earlier file at `path` as it was and no
// partial file. Failures: "unable create path %q: %w", "unable to create
// file: %w", "unable to write file: %w", and the commit's own error.
class ArchiveFile final : public client::ArchiveWriter {
 public:
  explicit ArchiveFile(std::string path) : path_(std::move(path)) {}

  // Starts the file, or starts it over.
  base::Result<> Start(std::uint64_t size) override;
  base::Result<> Write(std::string_view bytes) override;

  // The first failure of Start or Write, kept: a download stopped by it is
  // reported as a failure to save.
  const std::optional<base::Error>& failure() const { return failure_; }

  // Writes what is held, flushes and replaces the file at `path` (an
  // archive that never started is empty).
  [[nodiscard]] base::Result<> Commit();

 private:
  base::Result<> Open();
  base::Result<> Flush();
  base::Result<> Keep(base::Result<> r);

  std::string path_;
  std::optional<pathutil::AtomicFile> file_;
  std::string buffer_;
  std::optional<base::Error> failure_;
};

// Writes the whole of `src` to `path` through an ArchiveFile.
[[nodiscard]] base::Result<> writeFile(const std::string& path, std::istream& src);

// As above, and gives up (keeping an earlier file) with "unable to write
// file: %w" around the context's error once `ctx` was cancelled: an
// interrupt while the file is written stops the command without replacing
// anything. A deadline that passes does not stop the write: it bounds the
// download, and what was downloaded is complete.
[[nodiscard]] base::Result<> writeFile(const std::string& path, std::istream& src,
                                       const base::Context& ctx);

}  // namespace cvxctl
