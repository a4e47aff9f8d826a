// Reading whole files, creating directories, and replacing files safely.
//
// Every file the tool writes (profiles, the tool configuration, credential
// bundles, backups, support dumps) goes through AtomicFile or
// WriteFileAtomic: the bytes are written to a temporary file beside the
// destination, flushed to disk and renamed over the destination. A reader
// therefore sees either the old file or the complete new one; a failed or
// interrupted write never destroys the old file, and a failed write leaves
// no temporary file behind (only a killed process can leave one, named
// ".NAME.tmp-XXXXXXXX" beside NAME, or ".tmp-XXXXXXXX" when NAME is long).
//
// Consequences of replacing rather than rewriting: the new file gets the
// requested mode even when the old file had another one, and a destination
// that is a symbolic link is replaced by a regular file.
//
// Errors carry errno (base::Error::IsNotExist and friends) and read like
// "open PATH: permission denied". Not thread-safe per object; distinct
// objects may be used from distinct threads.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "base/error.h"

namespace pathutil {

// The whole content of the file at `path`.
[[nodiscard]] base::Result<std::string> ReadFile(const std::string& path);

// Creates `path` and any missing parents with `mode` (subject to the umask).
// Succeeds when `path` already is a directory; fails when it or a parent is
// something else.
[[nodiscard]] base::Result<> MkdirAll(const std::string& path, mode_t mode);

// A file being written that replaces `path` only when committed.
//
//   CVX_ASSIGN(file, AtomicFile::Create(path, 0600));
//   CVX_TRY(file.Write(bytes));
//   CVX_TRY(file.Commit());
//
// Destroying an AtomicFile that was not committed removes the temporary file
// and leaves `path` as it was.
class AtomicFile {
 public:
  // Creates the temporary file in the destination's directory with `mode`
  // (subject to the umask). Fails when the directory does not allow it.
  [[nodiscard]] static base::Result<AtomicFile> Create(std::string path, mode_t mode);

  AtomicFile(AtomicFile&& other) noexcept;
  AtomicFile& operator=(AtomicFile&& other) noexcept;
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;
  ~AtomicFile();

  // Appends bytes to the temporary file.
  [[nodiscard]] base::Result<> Write(std::string_view bytes);

  // Flushes the temporary file to disk, renames it over the destination and
  // flushes the directory. On failure the temporary file is removed and the
  // destination is unchanged. Committing twice, or after Abort, fails.
  [[nodiscard]] base::Result<> Commit();

  // Drops what was written; the destination is unchanged.
  void Abort();

  const std::string& path() const { return path_; }
  const std::string& temp_path() const { return temp_path_; }

 private:
  AtomicFile(std::string path, std::string temp_path, int fd)
      : path_(std::move(path)), temp_path_(std::move(temp_path)), fd_(fd) {}

  std::string path_;
  std::string temp_path_;
  int fd_ = -1;
  bool done_ = false;
};

// Replaces the file at `path` with `bytes` through an AtomicFile.
[[nodiscard]] base::Result<> WriteFileAtomic(const std::string& path, std::string_view bytes,
                                             mode_t mode);

}  // namespace pathutil
