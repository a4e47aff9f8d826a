// The zip reader.
//
// NewReader reads the central directory by itself: the entries' names in
// directory order and where each entry's local header lies. Nothing else is
// checked up front, so a damaged entry fails only when it is read.
//
// libarchive opens and decompresses the entries. It hands them out one after
// the other in the order of their local headers, so reaching an entry means
// walking the headers before it. A cursor stays on the entry last read: a
// ReadNext walk costs one header per entry, and a jump backwards starts afresh.
#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "archive/internal.h"
#include "base/work_context.h"
#include "gofmt/format.h"

namespace archives::internal {
namespace {

std::uint64_t Le(std::string_view b, std::size_t at, int n) {
  std::uint64_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(b[at + i]);
  return v;
}

struct DirEntry {
  std::string name;
  std::uint64_t offset = 0;  // of the local header
  std::size_t walk = 0;      // position in libarchive's walk
};

base::Error NotZip() {
  return base::Error("not a valid zip file");
}

// The entries of the central directory, in its order.
base::Result<std::vector<DirEntry>> ReadDirectory(std::string_view b) {
  constexpr std::size_t kEndLen = 22;
  if (b.size() < kEndLen) return NotZip();
  // The end record is followed only by its comment (at most 64 KiB).
  std::optional<std::size_t> end;
  std::size_t lowest = b.size() - kEndLen > 0xffff ? b.size() - kEndLen - 0xffff : 0;
  for (std::size_t at = b.size() - kEndLen + 1; at-- > lowest;) {
    if (b.compare(at, 4, "PK\x05\x06") == 0 && at + kEndLen + Le(b, at + 20, 2) <= b.size()) {
      end = at;
      break;
    }
  }
  if (!end) return NotZip();
  std::uint64_t count = Le(b, *end + 10, 2);
  std::uint64_t size = Le(b, *end + 12, 4);
  std::uint64_t start = Le(b, *end + 16, 4);
  if (count == 0xffff || size == 0xffffffff || start == 0xffffffff) {
    // Zip64: a locator right before the end record points at the zip64 end record.
    if (*end < 20 || b.compare(*end - 20, 4, "PK\x06\x07") != 0) return NotZip();
    std::uint64_t at = Le(b, *end - 20 + 8, 8);
    if (at > b.size() || b.size() - at < 56 || b.compare(at, 4, "PK\x06\x06") != 0) return NotZip();
    count = Le(b, at + 32, 8);
    size = Le(b, at + 40, 8);
    start = Le(b, at + 48, 8);
  }
  if (start > b.size() || size > b.size() - start) return NotZip();

  std::vector<DirEntry> entries;
  std::string_view dir = b.substr(start, size);
  std::size_t at = 0;
  for (std::uint64_t i = 0; i < count; ++i) {
    if (dir.size() - at < 46 || dir.compare(at, 4, "PK\x01\x02") != 0) return NotZip();
    std::size_t name_len = Le(dir, at + 28, 2), extra_len = Le(dir, at + 30, 2);
    std::size_t comment_len = Le(dir, at + 32, 2);
    if (dir.size() - at - 46 < name_len + extra_len + comment_len) return NotZip();
    DirEntry e{std::string(dir.substr(at + 46, name_len)), Le(dir, at + 42, 4)};
    if (e.offset == 0xffffffff) {
      // The zip64 extra field holds the 64-bit values whose short field is
      // all ones, in the order: size, compressed size, local header offset.
      std::string_view extra = dir.substr(at + 46 + name_len, extra_len);
      int skip = (Le(dir, at + 24, 4) == 0xffffffff) + (Le(dir, at + 20, 4) == 0xffffffff);
      for (std::size_t x = 0; x + 4 <= extra.size();) {
        std::size_t len = Le(extra, x + 2, 2);
        if (len > extra.size() - x - 4) break;
        if (Le(extra, x, 2) == 1 && len >= 8u * (skip + 1))
          e.offset = Le(extra, x + 4 + 8 * skip, 8);
        x += 4 + len;
      }
    }
    entries.push_back(std::move(e));
    at += 46 + name_len + extra_len + comment_len;
  }

  std::vector<std::size_t> order(entries.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
    return entries[x].offset < entries[y].offset;
  });
  for (std::size_t k = 0; k < order.size(); ++k) entries[order[k]].walk = k;
  return entries;
}

class ZipReader final : public Reader {
 public:
  ZipReader(std::string bytes, std::vector<DirEntry> entries, EntryLimit limit)
      : bytes_(std::move(bytes)), entries_(std::move(entries)), limit_(std::move(limit)) {}

  base::Result<std::string> ReadFile(std::string_view name) override {
    if (closed_) return NotOpen();
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      if (auto err = base::CheckWork()) return *err;
      if (entries_[i].name == name) return ReadAt(i);
    }
    return NotExist();
  }

  base::Result<std::optional<Entry>> ReadNext() override {
    if (closed_) return NotOpen();
    if (next_ >= entries_.size()) return std::nullopt;
    // Each entry first looks at the caller's context (Ctrl-C, deadline).
    if (auto err = base::WorkContextErr()) return *err;
    std::size_t i = next_++;
    if (!IsLocalName(entries_[i].name)) return InsecureName(entries_[i].name);
    CVX_ASSIGN(data, ReadAt(i));
    return Entry{entries_[i].name, std::move(data)};
  }

  base::Result<> Close() override {
    closed_ = true;
    cursor_.reset();
    entries_.clear();
    bytes_.clear();
    return {};
  }

 private:
  static base::Error NotOpen() { return base::Error("zip archive is not open"); }

  base::Result<std::string> ReadAt(std::size_t i) {
    const DirEntry& want = entries_[i];
    auto open_error = [&](const base::Error& cause) {
      cursor_.reset();
      return gofmt::Errorf("unable to open compressed file %q: %v", want.name, cause);
    };
    Utf8Locale locale;
    if (!cursor_ || cursor_next_ > want.walk) {
      auto opened = OpenMemory(bytes_, /*zip=*/true);
      if (!opened) return open_error(opened.error());
      cursor_ = std::move(*opened);
      cursor_next_ = 0;
    }
    struct archive_entry* entry = nullptr;
    while (cursor_next_ <= want.walk) {
      int r = archive_read_next_header(cursor_.get(), &entry);
      if (r == ARCHIVE_EOF) return open_error(base::Error("unexpected end of archive"));
      if (r < ARCHIVE_WARN) return open_error(ArchiveError(cursor_.get(), "unable to read header"));
      ++cursor_next_;
    }
    if (std::string found = EntryName(entry); found != want.name) {
      return open_error(gofmt::Errorf("found entry %q in its place", found));
    }
    auto data = ReadData(cursor_.get(), entry, bytes_.size(), limit_.For(want.name));
    if (!data) {
      cursor_.reset();
      return gofmt::Errorf("unable to read compressed file %q: %v", want.name, data.error());
    }
    return data;
  }

  std::string bytes_;
  std::vector<DirEntry> entries_;
  EntryLimit limit_;
  std::size_t next_ = 0;  // index of the entry ReadNext returns next
  ReadHandle cursor_;
  std::size_t cursor_next_ = 0;  // walk position the cursor reads next
  bool closed_ = false;
};

}  // namespace

base::Result<std::unique_ptr<Reader>> NewZipReader(std::string bytes, EntryLimit limit) {
  auto entries = ReadDirectory(bytes);
  if (!entries) return gofmt::Errorf("unable to create reader: %v", entries.error());
  return std::unique_ptr<Reader>(
      new ZipReader(std::move(bytes), std::move(*entries), std::move(limit)));
}

}  // namespace archives::internal
