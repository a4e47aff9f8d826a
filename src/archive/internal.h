// Pieces shared by the tar and zip implementations on top of libarchive.
#pragma once

#include <archive.h>

#include <locale.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "archive/archive.h"
#include "base/error.h"

namespace archives::internal {

// libarchive converts entry names through the calling thread's locale. Names
// are UTF-8 (or plain bytes) whatever locale the process runs in, so every
// libarchive call runs under a UTF-8 character type for its thread.
class Utf8Locale {
 public:
  Utf8Locale();
  ~Utf8Locale();
  Utf8Locale(const Utf8Locale&) = delete;
  Utf8Locale& operator=(const Utf8Locale&) = delete;

 private:
  locale_t previous_ = nullptr;
};

// The error libarchive reported for `a`, lower-cased like our own messages;
// `fallback` when it gave no text.
base::Error ArchiveError(struct archive* a, std::string_view fallback);

// The platform's "file does not exist" error.
base::Error NotExist();

// The error for an entry name that would escape an extraction directory.
base::Error InsecureName(std::string_view name);

// The name of the entry libarchive just read, as stored in the archive.
std::string EntryName(struct archive_entry* entry);

// Reads the data of the current entry whole, at most `limit` bytes: more
// fails with "the entry is larger than its limit of %d bytes"; other errors
// are libarchive's. The size the header declares is trusted for the first
// allocation only as far as the archive (archive_size bytes) could hold it.
base::Result<std::string> ReadData(struct archive* a, struct archive_entry* entry,
                                   std::size_t archive_size, std::size_t limit);

// How a FormatWriter lays out its archive.
struct WriterFormat {
  bool tar = false;                 // tar (ustar, pax when needed) or zip (deflate)
  std::size_t bytes_per_block = 0;  // output buffering; 0 writes through
};

// Deleters for libarchive handles.
struct ReadFree {
  void operator()(struct archive* a) const { archive_read_free(a); }
};
using ReadHandle = std::unique_ptr<struct archive, ReadFree>;

// A reader handle over `bytes` that knows only the given formats; `zip`
// selects the seekable zip format (which reads the central directory),
// otherwise tar (and the empty archive).
base::Result<ReadHandle> OpenMemory(const std::string& bytes, bool zip);

base::Result<std::unique_ptr<Writer>> NewFormatWriter(Sink& sink, WriterFormat format);
std::unique_ptr<Reader> NewTarReader(std::string bytes, EntryLimit limit);
base::Result<std::unique_ptr<Reader>> NewZipReader(std::string bytes, EntryLimit limit);

}  // namespace archives::internal
