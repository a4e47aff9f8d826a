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
// Consequence of replacing rather than rewriting: the new file gets the
// requested mode even when the old file had another one. A destination that
// is a symbolic link keeps its link: the file it points to (at the end of a
// chain of links) is the one replaced, or created when missing.
//
// Errors carry errno (base::Error::IsNotExist and friends) and read like
// "open PATH: permission denied". Not thread-safe per object; distinct
// objects may be used from distinct threads.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "base/error.h"

namespace pathutil {

// The whole content of the file at `path`.
[[nodiscard]] base::Result<std::string> ReadFile(const std::string& path);

// Size limits of the inputs the tool reads whole, each far above what such an
// input holds in practice.
inline constexpr std::size_t kMaxCredentialSize = std::size_t{1} << 20;  // profiles, PEM files
inline constexpr std::size_t kMaxConfigSize = std::size_t{16} << 20;     // configuration, bundles
inline constexpr std::size_t kMaxArchiveSize = 2147483647;  // backups: the API's message limit

// The whole content of the regular file at `path`, which may hold at most
// `limit` bytes. Opening never blocks (a FIFO without writer is refused like
// any FIFO). Failures: "read PATH: is a directory", "read PATH: not a regular
// file" (a FIFO, a device, a socket), "read PATH: file larger than N bytes",
// and the errors of open and read.
[[nodiscard]] base::Result<std::string> ReadRegularFile(const std::string& path, std::size_t limit);

// A regular file open for reading in order, for a file too large to hold
// whole (a backup sent as it is read).
class RegularFile {
 public:
  // Opens `path` as ReadRegularFile does, with its checks and failures; the
  // file may hold at most `limit` bytes now.
  [[nodiscard]] static base::Result<RegularFile> Open(const std::string& path, std::size_t limit);

  RegularFile(RegularFile&& other) noexcept;
  RegularFile& operator=(RegularFile&& other) noexcept;
  RegularFile(const RegularFile&) = delete;
  RegularFile& operator=(const RegularFile&) = delete;
  ~RegularFile();

  // The file's size when it was opened.
  std::uint64_t size() const { return size_; }
  // Reads the next bytes, at most `n`: how many (0 at the end of the file),
  // or the read's error ("read PATH: ...").
  [[nodiscard]] base::Result<std::size_t> Read(char* buf, std::size_t n);

 private:
  RegularFile(std::string path, int fd, std::uint64_t size)
      : path_(std::move(path)), fd_(fd), size_(size) {}

  std::string path_;
  int fd_ = -1;
  std::uint64_t size_ = 0;
};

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
  // (subject to the umask); for a symbolic link, in the directory of the
  // file it points to, which path() then names. Fails when the directory does
  // not allow it, or for a chain of more than 40 links ("too many levels of
  // symbolic links").
  [[nodiscard]] static base::Result<AtomicFile> Create(std::string path, mode_t mode);

  AtomicFile(AtomicFile&& other) noexcept;
  AtomicFile& operator=(AtomicFile&& other) noexcept;
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;
  ~AtomicFile();

  // Appends bytes to the temporary file. A large file is handed to the disk
  // as it is written, so that Commit's flush has little left to do.
  [[nodiscard]] base::Result<> Write(std::string_view bytes);

  // Drops what was written so far; writing starts again at the beginning.
  [[nodiscard]] base::Result<> Rewind();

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
  std::uint64_t written_ = 0;    // bytes in the temporary file
  std::uint64_t writeback_ = 0;  // of which handed to the disk already
};

// Replaces the file at `path` with `bytes` through an AtomicFile.
[[nodiscard]] base::Result<> WriteFileAtomic(const std::string& path, std::string_view bytes,
                                             mode_t mode);

}  // namespace pathutil
