// The tar reader: a forward-only walk through the headers.
#include <archive.h>
#include <archive_entry.h>

#include <optional>
#include <string>

#include "archive/internal.h"
#include "base/work_context.h"
#include "gofmt/format.h"

namespace archives::internal {
namespace {

class TarReader final : public Reader {
 public:
  TarReader(std::string bytes, EntryLimit limit)
      : bytes_(std::move(bytes)), limit_(std::move(limit)) {}

  base::Result<std::string> ReadFile(std::string_view name) override {
    for (;;) {
      CVX_ASSIGN(entry, NextHeader());
      if (entry == nullptr) return NotExist();
      std::string found = EntryName(entry);
      if (found != name) continue;
      auto data = ReadData(a_.get(), entry, bytes_.size(), limit_.For(found));
      if (!data)
        return Fail(gofmt::Errorf("%s: unable to read compressed file: %v", found, data.error()));
      return data;
    }
  }

  base::Result<std::optional<Entry>> ReadNext() override {
    CVX_ASSIGN(entry, NextHeader());
    if (entry == nullptr) return std::nullopt;
    std::string name = EntryName(entry);
    if (!IsLocalName(name)) return InsecureName(name);
    auto data = ReadData(a_.get(), entry, bytes_.size(), limit_.For(name));
    if (!data)
      return Fail(gofmt::Errorf("unable to read compressed file %q: %v", name, data.error()));
    return Entry{std::move(name), std::move(*data)};
  }

  base::Result<> Close() override {
    closed_ = true;
    a_.reset();
    bytes_.clear();
    return {};
  }

 private:
  // Moves to the next header: the entry, or null at the end of the archive.
  // libarchive skips whatever is left of the previous entry's data.
  base::Result<struct archive_entry*> NextHeader() {
    if (closed_) return base::Error("tar archive is not open");
    if (failed_) return *failed_;
    Utf8Locale locale;
    if (!a_) {
      auto opened = OpenMemory(bytes_, /*zip=*/false);
      if (!opened) return Fail(opened.error());
      a_ = std::move(*opened);
    }
    if (at_end_) return nullptr;
    // Each entry first looks at the caller's context (Ctrl-C, deadline).
    if (auto err = base::WorkContextErr()) return *err;
    struct archive_entry* entry = nullptr;
    int r = archive_read_next_header(a_.get(), &entry);
    if (r == ARCHIVE_EOF) {
      at_end_ = true;
      return nullptr;
    }
    if (r < ARCHIVE_WARN) return Fail(ArchiveError(a_.get(), "unable to read header"));
    return entry;
  }

  // A broken archive stays broken: later calls return the same error.
  base::Error Fail(base::Error err) {
    failed_ = err;
    return err;
  }

  std::string bytes_;
  EntryLimit limit_;
  ReadHandle a_;
  std::optional<base::Error> failed_;
  bool at_end_ = false;
  bool closed_ = false;
};

}  // namespace

std::unique_ptr<Reader> NewTarReader(std::string bytes, EntryLimit limit) {
  return std::make_unique<TarReader>(std::move(bytes), std::move(limit));
}

}  // namespace archives::internal
