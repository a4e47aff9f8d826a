#include "cmd/cvxctl/write_file.h"

#include <optional>

#include "gofmt/format.h"
#include "pathutil/file.h"
#include "pathutil/path.h"

namespace cvxctl {

base::Result<> writeFile(const std::string& path, std::istream& src) {
  return writeFile(path, src, base::Context::Background());
}

base::Result<> writeFile(const std::string& path, std::istream& src, const base::Context& ctx) {
  if (auto r = pathutil::MkdirAll(pathutil::Dir(path), 0755); !r) {
    return gofmt::Errorf("unable create path %q: %w", path, r.error());
  }
  auto file = pathutil::AtomicFile::Create(path, 0600);
  if (!file) return gofmt::Errorf("unable to create file: %w", file.error());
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
    if (n <= 0) break;
    if (auto r = file->Write(std::string_view(buf, static_cast<std::size_t>(n))); !r) {
      return gofmt::Errorf("unable to write file: %w", r.error());
    }
  }
  if (src.bad()) return gofmt::Errorf("unable to write file: %w", base::Error("read error"));
  if (auto ended = interrupted()) return gofmt::Errorf("unable to write file: %w", *ended);
  return file->Commit();
}

}  // namespace cvxctl
