/*
 * Turns a configuration file into a DynamicConfiguration. The file is read and its whole text is
 * expanded as a template, using the default functions, then the caller's extra ones, executed
 * against data. Only then is the extension checked and the expanded text decoded. Decoding goes
 * into a configuration whose HTTP, TCP, UDP and TLS sections already exist, so sections the file
 * leaves out come back present but empty.
 */
#include "proxy/file_provider.h"

#include "config/file/file.h"
#include "config/parser/text.h"
#include "gofmt/format.h"
#include "pathutil/file.h"
#include "pathutil/path.h"
#include "template/library.h"
#include "template/template.h"

namespace proxy {

base::Result<std::string> ExpandTemplate(std::string_view name, std::string_view text,
                                         const tmpl::FuncMap& extra, reflect::Value data) {
  tmpl::Template t{std::string(name)};
  t.Funcs(tmpl::DefaultFuncs());
  if (!extra.empty()) t.Funcs(extra);
  CVX_TRY(t.Parse(text));
  return t.ExecuteToString(data);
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
                                                       reflect::Value data) {
  // An empty path is refused before any read is tried.
  if (path.empty()) return gofmt::Errorf("invalid filename: %s", path);
  auto content = pathutil::ReadFile(path);
  if (!content) {
    return gofmt::Errorf("error reading configuration file: %s - %w", path, content.error());
  }
  CVX_ASSIGN(expanded, ExpandTemplate("cfg", *content, extra, data));
  // Lowered, so "CFG.YAML" passes the same check as "cfg.yaml". The extension is judged after
  // expansion, so a template error in a file of an unsupported type is reported as the template
  // error.
  const std::string ext = config::parser::ToLower(pathutil::Ext(path));
  if (ext != ".toml" && ext != ".yml" && ext != ".yaml") {
    return gofmt::Errorf("unsupported file extension: %s", ext);
  }
  DynamicConfiguration configuration = EmptyConfiguration();
  CVX_TRY(config::file::DecodeContent(expanded, ext, reflect::ValueOf(configuration)));
  return configuration;
}

}  // namespace proxy
