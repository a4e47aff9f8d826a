/*
 * Writes a downloaded archive to an atomically replaced file. ArchiveFile gathers incoming bytes
 * up to a 1 MiB block and opens the file on the first Start, Write or Commit. It remembers its
 * first failure, so later calls return it at once. writeFile drives an ArchiveFile from an istream
 * in 64 KiB reads and checks for cancellation between reads.
 */
#include "cmd/cvxctl/write_file.h"

#include "gofmt/format.h"
#include "pathutil/path.h"

namespace cvxctl {
namespace {

// Bytes gathered before they are written: a download arrives in pieces of a
// TLS record or so.
constexpr std::size_t kWriteBlock = 1 << 20;

}  // namespace

// Only the first error is recorded. r is returned either way, so callers can pass it on.
base::Result<> ArchiveFile::Keep(base::Result<> r) {
  if (!r && !failure_) failure_ = r.error();
  return r;
}

base::Result<> ArchiveFile::Open() {
  if (auto r = pathutil::MkdirAll(pathutil::Dir(path_), 0755); !r) {
    return gofmt::Errorf("unable create path %q: %w", path_, r.error());
  }
  auto file = pathutil::AtomicFile::Create(path_, 0600);
  if (!file) return gofmt::Errorf("unable to create file: %w", file.error());
  file_.emplace(std::move(*file));
  // Reserving once keeps appends below kWriteBlock from reallocating.
  buffer_.reserve(kWriteBlock);
  return {};
}

// The size is ignored. A restart drops buffered bytes and rewinds an opened file, so a retried
// download writes from the beginning again. A file not yet opened is opened now.
base::Result<> ArchiveFile::Start(std::uint64_t) {
  if (failure_) return *failure_;
  buffer_.clear();
  if (!file_) return Keep(Open());
  if (auto r = file_->Rewind(); !r)
    return Keep(gofmt::Errorf("unable to write file: %w", r.error()));
  return {};
}

base::Result<> ArchiveFile::Flush() {
  if (buffer_.empty()) return {};
  auto r = file_->Write(buffer_);
  buffer_.clear();
  if (!r) return Keep(gofmt::Errorf("unable to write file: %w", r.error()));
  return {};
}

base::Result<> ArchiveFile::Write(std::string_view bytes) {
  if (failure_) return *failure_;
  if (!file_) CVX_TRY(Keep(Open()));
  // For example, with 900 KiB buffered, a 200 KiB piece would pass 1 MiB, so the 900 KiB are
  // written first and the piece is buffered.
  if (buffer_.size() + bytes.size() > kWriteBlock) CVX_TRY(Flush());
  // A piece of a whole block or more goes straight to the file, after the buffer was emptied,
  // which keeps the bytes in order.
  if (bytes.size() >= kWriteBlock) {
    if (auto r = file_->Write(bytes); !r) {
      return Keep(gofmt::Errorf("unable to write file: %w", r.error()));
    }
    return {};
  }
  buffer_.append(bytes);
  return {};
}

base::Result<> ArchiveFile::Commit() {
  if (failure_) return *failure_;
  // Opening here lets an archive that never started commit as an empty file.
  if (!file_) CVX_TRY(Keep(Open()));
  CVX_TRY(Flush());
  return file_->Commit();
}

base::Result<> writeFile(const std::string& path, std::istream& src) {
  return writeFile(path, src, base::Context::Background());
}

base::Result<> writeFile(const std::string& path, std::istream& src, const base::Context& ctx) {
  ArchiveFile file(path);
  CVX_TRY(file.Start(0));
  // An interrupt cancels the context and stops the write; its deadline is
  // for the download and does not cut short the saving of a complete one.
  const auto interrupted = [&ctx]() -> std::optional<base::Error> {
    auto ended = ctx.Err();
    return ended && ended->IsCanceled() ? ended : std::nullopt;
  };
  char buf[64 * 1024];
  while (src) {
    if (auto ended = interrupted()) return gofmt::Errorf("unable to write file: %w", *ended);
    src.read(buf, sizeof(buf));
    std::streamsize n = src.gcount();
    // gcount is zero only when nothing was read. A short final read still has its bytes written,
    // then the loop ends on the failed stream.
    if (n <= 0) break;
    CVX_TRY(file.Write(std::string_view(buf, static_cast<std::size_t>(n))));
  }
  // bad() marks a read error, while eof or fail alone is the normal end of input.
  if (src.bad()) return gofmt::Errorf("unable to write file: %w", base::Error("read error"));
  // Checked again, so a cancel during the last read still prevents Commit.
  if (auto ended = interrupted()) return gofmt::Errorf("unable to write file: %w", *ended);
  return file.Commit();
}

}  // namespace cvxctl
