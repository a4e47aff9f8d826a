// The tar and zip writers: libarchive's writers on a Sink.
#include <archive.h>
#include <archive_entry.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "archive/internal.h"

namespace archives::internal {
namespace {

struct EntryFree {
  void operator()(struct archive_entry* e) const { archive_entry_free(e); }
};

// The current time rounded to the nearest second.
time_t NowRounded() {
  auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
                   .count();
  return static_cast<time_t>((nanos + 500'000'000) / 1'000'000'000);
}

class FormatWriter final : public Writer {
 public:
  FormatWriter(Sink& sink, WriterFormat format) : sink_(sink), format_(format) {}

  ~FormatWriter() override {
    // Freeing an open libarchive writer finishes the archive; a writer that
    // was never closed must not write anything more.
    discard_ = true;
    if (a_ != nullptr) archive_write_free(a_);
  }

  base::Result<> Open() {
    Utf8Locale locale;
    a_ = archive_write_new();
    if (a_ == nullptr) return base::Error("out of memory");
    int r;
    if (format_.tar) {
      // Plain ustar headers, with a pax extended header only for what does
      // not fit them.
      r = archive_write_set_format_pax_restricted(a_);
    } else {
      r = archive_write_set_format_zip(a_);
      if (r == ARCHIVE_OK) r = archive_write_zip_set_compression_deflate(a_);
    }
    if (r == ARCHIVE_OK)
      r = archive_write_set_bytes_per_block(a_, static_cast<int>(format_.bytes_per_block));
    // No padding after the end of the archive.
    if (r == ARCHIVE_OK) r = archive_write_set_bytes_in_last_block(a_, 1);
    if (r == ARCHIVE_OK)
      r = archive_write_open(a_, this, nullptr, &FormatWriter::WriteCallback, nullptr);
    if (r != ARCHIVE_OK) return ArchiveError(a_, "unable to open archive writer");
    return {};
  }

  base::Result<> AddFile(std::string_view name, std::string_view data) override {
    if (failed_) return *failed_;
    if (closed_) return base::Error("archive writer is closed");
    if (!IsLocalName(name)) return InsecureName(name);

    Utf8Locale locale;
    std::unique_ptr<struct archive_entry, EntryFree> entry(archive_entry_new());
    if (!entry) return base::Error("out of memory");
    archive_entry_copy_pathname(entry.get(), std::string(name).c_str());
    archive_entry_set_filetype(entry.get(), AE_IFREG);
    // Owner read and write only. A zip entry needs its bits too: extracting
    // tools apply them, and none at all would leave the file unreadable.
    archive_entry_set_perm(entry.get(), 0600);
    archive_entry_set_size(entry.get(), static_cast<la_int64_t>(data.size()));
    if (format_.tar) {
      archive_entry_set_mtime(entry.get(), NowRounded(), 0);
      archive_entry_set_uid(entry.get(), 0);
      archive_entry_set_gid(entry.get(), 0);
    }
    if (archive_write_header(a_, entry.get()) < ARCHIVE_WARN || sink_error_) {
      return Fail("unable to write header");
    }
    while (!data.empty()) {
      la_ssize_t n = archive_write_data(a_, data.data(), data.size());
      if (n <= 0 || sink_error_) return Fail("unable to write data");
      data.remove_prefix(static_cast<std::size_t>(n));
    }
    if (archive_write_finish_entry(a_) < ARCHIVE_WARN || sink_error_)
      return Fail("unable to write data");
    return {};
  }

  base::Result<> Close() override {
    if (failed_) return *failed_;
    if (closed_) return {};
    closed_ = true;
    Utf8Locale locale;
    if (archive_write_close(a_) != ARCHIVE_OK || sink_error_)
      return Fail("unable to finish archive");
    return {};
  }

 private:
  static la_ssize_t WriteCallback(struct archive*, void* self, const void* buf, size_t n) {
    auto* w = static_cast<FormatWriter*>(self);
    if (w->discard_) return static_cast<la_ssize_t>(n);
    auto r = w->sink_.Write(std::string_view(static_cast<const char*>(buf), n));
    if (!r) {
      // Failing the callback would put libarchive into a state in which it
      // leaks its output buffer; the writer reports the error itself and
      // throws away whatever comes after it.
      w->sink_error_ = r.error();
      w->discard_ = true;
    }
    return static_cast<la_ssize_t>(n);
  }

  // Records the first failure: the sink's own error when the sink failed,
  // libarchive's otherwise.
  base::Error Fail(std::string_view fallback) {
    if (!failed_) failed_ = sink_error_ ? *sink_error_ : ArchiveError(a_, fallback);
    return *failed_;
  }

  Sink& sink_;
  WriterFormat format_;
  struct archive* a_ = nullptr;
  std::optional<base::Error> sink_error_;
  std::optional<base::Error> failed_;
  bool closed_ = false;
  bool discard_ = false;
};

}  // namespace

base::Result<std::unique_ptr<Writer>> NewFormatWriter(Sink& sink, WriterFormat format) {
  auto w = std::make_unique<FormatWriter>(sink, format);
  CVX_TRY(w->Open());
  return std::unique_ptr<Writer>(std::move(w));
}

}  // namespace archives::internal
