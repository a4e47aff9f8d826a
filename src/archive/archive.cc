/*
 * Picks a tar or zip writer or reader from an exact type string and hands the work to the format
 * code, passing along the sink, the archive bytes and the entry limit. Zip writers get a 4096-byte
 * output block unless the sink buffers at least that much, while tar writers always write through.
 * The file also holds helpers that the formats share. These cover name checks, locale switching
 * around libarchive calls, turning libarchive errors into messages, bounded reading of an entry's
 * data, and opening a memory archive restricted to one format.
 */
#include "archive/archive.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "archive/internal.h"
#include "gofmt/format.h"
#include "pathutil/file.h"

namespace archives {

// Keeps the default entry bound equal to the largest archive file read, so the default never
// allows more than a whole archive could.
static_assert(kMaxEntrySize == pathutil::kMaxArchiveSize);

base::Result<> StringSink::Write(std::string_view bytes) {
  out_.append(bytes);
  return {};
}

base::Result<std::unique_ptr<Writer>> NewWriter(Sink& sink, Type type) {
  // With no output block, every AddFile reaches the sink at once, so tar sink errors appear on the
  // call that caused them.
  if (type == kTar) return internal::NewFormatWriter(sink, {.tar = true, .bytes_per_block = 0});
  if (type == kZip) {
    constexpr std::size_t kBuffer = 4096;
    // For example, a StringSink reports SIZE_MAX and gets block 0 (write through), while a sink
    // reporting 0 gets a 4096-byte block.
    std::size_t block = sink.BufferSize() >= kBuffer ? 0 : kBuffer;
    return internal::NewFormatWriter(sink, {.tar = false, .bytes_per_block = block});
  }
  // %q quotes the type as given, so "TAR" yields unknown archive type "TAR".
  return gofmt::Errorf("unknown archive type %q", type);
}

base::Result<std::unique_ptr<Reader>> NewReader(std::string bytes, Type type, EntryLimit limit) {
  if (type == kTar) return internal::NewTarReader(std::move(bytes), std::move(limit));
  if (type == kZip) return internal::NewZipReader(std::move(bytes), std::move(limit));
  return gofmt::Errorf("unknown archive type %q", type);
}

base::Result<std::unique_ptr<Reader>> NewReaderFromFile(const std::string& path, Type type,
                                                        EntryLimit limit) {
  CVX_ASSIGN(bytes, pathutil::ReadRegularFile(path, pathutil::kMaxArchiveSize));
  return NewReader(std::move(bytes), type, std::move(limit));
}

bool IsLocalName(std::string_view name) {
  if (name.empty() || name.front() == '/') return false;
  if (name.find('\\') != std::string_view::npos) return false;
  if (name.find('\0') != std::string_view::npos) return false;
  std::size_t start = 0;
  // The bound is <= rather than < so that the empty element after a trailing '/' is also examined.
  // Tracing "a/..": the element [0,1) is "a", then start is 2, find returns npos, end becomes 4,
  // and ".." is refused. "..x" passes because only an exact ".." element counts.
  while (start <= name.size()) {
    std::size_t end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    if (name.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

namespace internal {

// If newlocale fails, utf8 stays null and previous_ stays null, so neither the constructor nor the
// destructor switches locale.
Utf8Locale::Utf8Locale() {
  // Built once, on first use, and kept for the life of the process.
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  if (utf8 != nullptr) previous_ = uselocale(utf8);
}

Utf8Locale::~Utf8Locale() {
  if (previous_ != nullptr) uselocale(previous_);
}

base::Error ArchiveError(struct archive* a, std::string_view fallback) {
  const char* text = a != nullptr ? archive_error_string(a) : nullptr;
  std::string message = text != nullptr && *text != '\0' ? text : std::string(fallback);
  // Lower-cases only a capital followed by a non-capital: "Truncated input" becomes "truncated
  // input", but "ZIP ..." is left alone.
  if (message.size() > 1 && message[0] >= 'A' && message[0] <= 'Z' &&
      !(message[1] >= 'A' && message[1] <= 'Z')) {
    message[0] = static_cast<char>(message[0] - 'A' + 'a');
  }
  // An errno code is attached only when libarchive recorded a positive one; otherwise the error
  // carries just the message.
  int err = a != nullptr ? archive_errno(a) : 0;
  if (err > 0) return base::Error::Coded(std::move(message), base::ErrorKind::kErrno, err);
  return base::Error(std::move(message));
}

base::Error NotExist() {
  return base::Error::Coded("file does not exist", base::ErrorKind::kErrno, ENOENT);
}

base::Error InsecureName(std::string_view name) {
  return gofmt::Errorf("insecure archive entry name %q", name);
}

std::string EntryName(struct archive_entry* entry) {
  Utf8Locale locale;
  // The locale object stays alive across both lookups. The UTF-8 form is tried only when the
  // native one is absent, and an empty string results when neither exists.
  if (const char* name = archive_entry_pathname(entry)) return name;
  if (const char* name = archive_entry_pathname_utf8(entry)) return name;
  return {};
}

base::Result<std::string> ReadData(struct archive* a, struct archive_entry* entry,
                                   std::size_t archive_size, std::size_t limit) {
  std::string data;
  // The declared size only bounds the first reservation. A header claiming 4 GB in a 1 KB archive
  // reserves at most 1 KB, and an unset or zero size reserves nothing.
  if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > 0) {
    data.reserve(
        std::min({static_cast<std::size_t>(archive_entry_size(entry)), archive_size, limit}));
  }
  char buf[65536];
  for (;;) {
    la_ssize_t n = archive_read_data(a, buf, sizeof buf);
    if (n == 0) return data;
    if (n < 0) return ArchiveError(a, "unable to read data");
    // What the header declares plays no part: the bytes read decide.
    if (static_cast<std::size_t>(n) > limit - data.size()) {
      return gofmt::Errorf("the entry is larger than its limit of %d bytes", limit);
    }
    data.append(buf, static_cast<std::size_t>(n));
  }
}

base::Result<ReadHandle> OpenMemory(const std::string& bytes, bool zip) {
  ReadHandle a(archive_read_new());
  if (!a) return base::Error("out of memory");
  if (zip) {
    // The seekable zip reader parses the central directory up front. Tar is paired with the empty
    // format so that zero-byte input opens as an archive with no entries.
    archive_read_support_format_zip_seekable(a.get());
  } else {
    archive_read_support_format_tar(a.get());
    archive_read_support_format_empty(a.get());
  }
  // libarchive reads from this buffer in place, so `bytes` must outlive the returned handle.
  if (archive_read_open_memory(a.get(), bytes.data(), bytes.size()) != ARCHIVE_OK) {
    return ArchiveError(a.get(), "unable to open archive");
  }
  return a;
}

}  // namespace internal
}  // namespace archives
