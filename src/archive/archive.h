// Tar and zip archives behind one small interface.
//
// An archive here is a flat list of named files with their bytes: no
// directories, links or permissions to speak of. A Writer appends entries to a
// Sink (a memory buffer or any byte stream) and finishes the archive
// on Close. A Reader works on the complete archive held in memory:
//
//   - a tar Reader moves forward only; ReadFile and ReadNext both start after
//     the entry last read, so an entry that lies before it is not found;
//   - a zip Reader reads its directory once and finds entries by name in any
//     order; ReadNext walks the entries from the first one, independently of
//     ReadFile.
//
// An entry is read only up to the most bytes it may hold (EntryLimit), and
// refused past it whatever its header declares: a small archive whose entry
// inflates without end costs no more memory than the limit.
//
// Entry names must stay inside the directory an archive is extracted into:
// the writers refuse, and ReadNext reports, names that are empty, absolute,
// contain a ".." element, a backslash or a NUL byte (see IsLocalName).
//
// Writers and readers are not safe for concurrent use; distinct objects may be
// used on distinct threads.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace archives {

// Type names an archive kind. The known values are compared exactly
// (case-sensitive): "TAR" is not a tar archive.
using Type = std::string_view;
inline constexpr Type kTar = "tar";
inline constexpr Type kZip = "zip";

// Sink is the byte stream a Writer writes to. The writer does not own it; it
// must outlive the writer.
class Sink {
 public:
  virtual ~Sink() = default;
  // Writes all of `bytes`, or fails.
  virtual base::Result<> Write(std::string_view bytes) = 0;
  // How many bytes the sink buffers on its own before they reach their
  // destination; writers skip their own buffering when this is large enough.
  virtual std::size_t BufferSize() const { return 0; }
};

// StringSink appends to a string the caller owns. Memory never fails, so it
// counts as a sink with an unlimited buffer.
class StringSink final : public Sink {
 public:
  explicit StringSink(std::string& out) : out_(out) {}
  base::Result<> Write(std::string_view bytes) override;
  std::size_t BufferSize() const override { return static_cast<std::size_t>(-1); }

 private:
  std::string& out_;
};

// Writer appends file entries to an archive.
class Writer {
 public:
  virtual ~Writer() = default;
  // Appends one file entry; entries appear in the order they were added. An
  // error of the sink is returned unchanged. After a failure the archive is
  // unusable and every later call returns the same error.
  virtual base::Result<> AddFile(std::string_view name, std::string_view data) = 0;
  // Finishes the archive (tar trailer, zip central directory) and pushes all
  // buffered bytes to the sink. The sink itself is not closed. A writer
  // destroyed without Close writes nothing more.
  virtual base::Result<> Close() = 0;
};

// The most bytes an entry may hold when the reader's owner names no smaller
// bound: the largest archive the tool reads (pathutil::kMaxArchiveSize).
inline constexpr std::size_t kMaxEntrySize = 2147483647;

// How many bytes an entry may hold once read: one bound for every entry, or
// a bound chosen by the entry's name. Reading an entry larger than its bound
// fails with "the entry is larger than its limit of %d bytes".
class EntryLimit {
 public:
  // Implicit, so that a plain size is a limit.
  EntryLimit(std::size_t bytes = kMaxEntrySize) : bytes_(bytes) {}  // NOLINT
  explicit EntryLimit(std::function<std::size_t(std::string_view name)> by_name)
      : by_name_(std::move(by_name)) {}

  std::size_t For(std::string_view name) const { return by_name_ ? by_name_(name) : bytes_; }

 private:
  std::size_t bytes_ = kMaxEntrySize;
  std::function<std::size_t(std::string_view name)> by_name_;
};

// Entry is one file read from an archive.
struct Entry {
  std::string name;
  std::string data;
};

// Reader reads whole entries out of an archive held in memory.
class Reader {
 public:
  virtual ~Reader() = default;
  // The bytes of the entry named exactly `name`. An absent entry gives the
  // "file does not exist" error (IsNotExist() holds).
  virtual base::Result<std::string> ReadFile(std::string_view name) = 0;
  // The next entry, or nullopt at the end of the archive.
  virtual base::Result<std::optional<Entry>> ReadNext() = 0;
  // Releases the archive; later reads fail. Never fails.
  virtual base::Result<> Close() = 0;
};

// A writer of the given type on `sink`. "zip" output is buffered through 4096
// bytes unless the sink already buffers at least that much. Any other type
// fails with `unknown archive type "<type>"`.
base::Result<std::unique_ptr<Writer>> NewWriter(Sink& sink, Type type);

// A reader of the given type over the archive's bytes, which it keeps, whose
// entries hold at most `limit` bytes each. A zip directory is read at once
// ("unable to create reader: <cause>"). Any other type fails with
// `unknown archive type "<type>"`.
base::Result<std::unique_ptr<Reader>> NewReader(std::string bytes, Type type,
                                                EntryLimit limit = {});

// Reads the whole file at `path`, a regular file of at most
// pathutil::kMaxArchiveSize bytes ("open <path>: <reason>" and the like), and
// hands it to NewReader with `limit`.
base::Result<std::unique_ptr<Reader>> NewReaderFromFile(const std::string& path, Type type,
                                                        EntryLimit limit = {});

// Whether `name` stays inside the directory an archive is extracted into.
bool IsLocalName(std::string_view name);

}  // namespace archives
