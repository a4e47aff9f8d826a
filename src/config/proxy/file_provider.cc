/*
 * Turns a provider file into a DynamicConfiguration: the text is read under a size cap, expanded
 * as a template into a BoundedBuffer, and decoded by its extension into EmptyConfiguration().
 * BoundedBuffer turns output past the limit into a stream failure, and ExpandTemplate reports that
 * failure as its own size error. ConfigurationFromDocument skips reading and expansion and only
 * decodes a document that is already parsed.
 */
#include "config/proxy/file_provider.h"

#include <cstdint>
#include <ostream>
#include <streambuf>

#include "config/file/file.h"
#include "config/parser/text.h"
#include "gofmt/format.h"
#include "pathutil/file.h"
#include "pathutil/path.h"
#include "template/lib/library.h"
#include "template/template.h"

namespace config::proxy {

namespace {

// Collects at most `limit` bytes; a write past it fails the stream.
class BoundedBuffer final : public std::streambuf {
 public:
  explicit BoundedBuffer(std::size_t limit) : limit_(limit) {}
  std::string& text() { return text_; }
  bool overflowed() const { return overflowed_; }

 protected:
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    const auto size = static_cast<std::size_t>(n);
    // text_.size() never exceeds limit_, so the subtraction cannot wrap; with a limit of 16777216
    // and 16777200 bytes held, a 20-byte write fails, while a 16-byte write fits exactly.
    if (size > limit_ - text_.size()) {
      overflowed_ = true;
      // None of the chunk is kept, and the short count makes the ostream set badbit, which ends
      // Execute with an error.
      return 0;
    }
    text_.append(s, size);
    return n;
  }
  int_type overflow(int_type c) override {
    // EOF is not data, so it reports success without writing.
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char ch = traits_type::to_char_type(c);
    return xsputn(&ch, 1) == 1 ? c : traits_type::eof();
  }

 private:
  std::size_t limit_;
  std::string text_;
  bool overflowed_ = false;
};

}  // namespace

base::Result<std::string> ExpandTemplate(std::string_view name, std::string_view text,
                                         const tmpl::FuncMap& extra, reflect::Value data,
                                         const base::Getenv& getenv, std::size_t limit) {
  tmpl::Template t{std::string(name)};
  t.Funcs(tmpl::lib::DefaultFuncs()).Environment(getenv);
  if (!extra.empty()) t.Funcs(extra);
  CVX_TRY(t.Parse(text));
  // The expansion is a configuration file: it may not grow past one.
  BoundedBuffer buffer(limit);
  std::ostream out(&buffer);
  // The overflow flag decides which error is returned, so a failure caused by the limit gets the
  // size message instead of the engine's.
  if (auto done = t.Execute(out, data); !done) {
    if (buffer.overflowed()) {
      return gofmt::Errorf("template: %s: expansion larger than %d bytes", name,
                           static_cast<std::uint64_t>(limit));
    }
    return done.error();
  }
  return std::move(buffer.text());
}

DynamicConfiguration EmptyConfiguration() {
  DynamicConfiguration c;
  c.HTTP.emplace();
  c.TCP.emplace();
  c.UDP.emplace();
  c.TLS.emplace();
  return c;
}

base::Result<DynamicConfiguration> CreateConfiguration(const std::string& path,
                                                       const tmpl::FuncMap& extra,
                                                       reflect::Value data,
                                                       const base::Getenv& getenv) {
  if (path.empty()) return gofmt::Errorf("invalid filename: %s", path);
  auto content = pathutil::ReadRegularFile(path, pathutil::kMaxConfigSize);
  if (!content) {
    return gofmt::Errorf("error reading configuration file: %s - %w", path, content.error());
  }
  // Expansion runs before the extension check, so a file with a bad extension and a broken
  // template reports the template error.
  CVX_ASSIGN(expanded, ExpandTemplate("cfg", *content, extra, data, getenv));
  const std::string ext = config::parser::ToLower(pathutil::Ext(path));
  if (ext != ".toml" && ext != ".yml" && ext != ".yaml") {
    return gofmt::Errorf("unsupported file extension: %s", ext);
  }
  // Because the four sections exist before decoding, they get no defaults, while records created
  // inside them do.
  DynamicConfiguration configuration = EmptyConfiguration();
  CVX_TRY(config::file::DecodeContent(expanded, ext, reflect::ValueOf(configuration), path));
  return configuration;
}

base::Result<DynamicConfiguration> ConfigurationFromDocument(config::file::Document document) {
  DynamicConfiguration configuration = EmptyConfiguration();
  CVX_TRY(config::file::DecodeDocument(std::move(document), reflect::ValueOf(configuration)));
  return configuration;
}

}  // namespace config::proxy
