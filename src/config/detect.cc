/*
 * Reads a configuration file, expands it as a template when it holds an action, decodes it as YAML
 * or TOML by its extension, and sorts it by comparing its top-level keys with the annotated field
 * names of the static and provider records. ReadConfigFile passes the text to ReadConfigContent,
 * which builds a ConfigFile. Detect keeps only its kind, while DecodeStatic or DecodeDynamic
 * consume its document, once. getFieldNames, contains and containsAll supply the key comparison.
 */
#include "config/detect.h"

#include "config/file/document.h"
#include "config/file/file.h"
#include "config/parser/text.h"
#include "config/proxy/dynamic_config.h"
#include "config/proxy/file_provider.h"
#include "config/static/static.h"
#include "gofmt/format.h"
#include "pathutil/file.h"
#include "pathutil/path.h"

namespace config {
namespace {

// Exported fields are walked recursively, and embedded records or references to them are
// flattened, so their keys count as top-level keys. A reference at the top is followed once.
void AppendFieldNames(std::vector<std::string>& names, const reflect::Type* type,
                      std::string_view key) {
  if (type->kind == reflect::Kind::kPtr) type = type->elem;
  if (type->kind != reflect::Kind::kStruct) return;
  for (const auto& field : type->fields) {
    if (!field.exported) continue;
    const reflect::Type* t = field.type;
    if (field.embedded &&
        (t->kind == reflect::Kind::kStruct ||
         (t->kind == reflect::Kind::kPtr && t->elem->kind == reflect::Kind::kStruct))) {
      AppendFieldNames(names, t, key);
      continue;
    }
    std::string name = field.Get(key);
    // Options after the first comma are dropped, so "log,omitempty" gives "log".
    if (const auto comma = name.find(','); comma != std::string::npos) name.resize(comma);
    names.push_back(std::move(name));
  }
}

}  // namespace

std::vector<std::string> getFieldNames(const reflect::Type* type, std::string_view key) {
  std::vector<std::string> names;
  AppendFieldNames(names, type, key);
  return names;
}

bool contains(std::string_view key, const std::vector<std::string>& names) {
  for (const auto& name : names) {
    if (name == key) return true;
  }
  return false;
}

bool containsAll(reflect::Value map, const std::vector<std::string>& names) {
  for (const auto& key : map.MapKeys()) {
    if (!contains(key, names)) return false;
  }
  return true;
}

bool containsAll(const file::Document& document, const std::vector<std::string>& names) {
  for (const auto& child : document.root.Children) {
    if (!contains(child.Name, names)) return false;
  }
  return true;
}

base::Result<ConfigFile> ReadConfigFile(const std::string& path, const base::Getenv& getenv) {
  // The extension is lower-cased before the content is read, so a.YAML is read as YAML.
  auto content = pathutil::ReadRegularFile(path, kMaxConfigFileSize);
  if (!content) return gofmt::Errorf("unable to read file: %w", content.error());
  return ReadConfigContent(std::move(*content), parser::ToLower(pathutil::Ext(path)), path, getenv);
}

base::Result<ConfigFile> ReadConfigContent(std::string content, std::string extension,
                                           std::string name, const base::Getenv& getenv) {
  // A text without an action is its own expansion: it is read as it stands.
  std::optional<std::string> expanded;
  // Without "{{" the template run, and the copy of its output, are skipped.
  if (content.find("{{") != std::string::npos) {
    // The expansion gets the constant false as data and no extra functions, and its output is
    // capped at kMaxConfigFileSize.
    const bool data = false;
    CVX_ASSIGN(text, config::proxy::ExpandTemplate("cfg", content, {}, reflect::ValueOf(data),
                                                   getenv, kMaxConfigFileSize));
    // An expansion equal to the input is dropped, so unexpanded stays empty and the document comes
    // from content.
    if (text != content) expanded = std::move(text);
  }
  const std::string_view text = expanded ? *expanded : content;

  std::string annotation;
  // The extension is checked only after the expansion, so a template error is reported even for an
  // unsupported type, as in the test's .json case.
  if (extension == ".yml" || extension == ".yaml") {
    annotation = "yaml";
  } else if (extension == ".toml") {
    annotation = "toml";
  } else {
    return gofmt::Errorf("unsuported file type %q", extension);
  }

  ConfigFile file{.path = std::move(name), .extension = std::move(extension)};
  if (annotation == "yaml") {
    auto read = file::ReadYamlDocument(text, file.path);
    if (!read) return gofmt::Errorf("unable to decode YAML: %w", read.error());
    file.document = std::move(*read);
  } else {
    auto read = file::ReadTomlDocument(text, file.path);
    if (!read) return gofmt::Errorf("unable to decode TOML: %w", read.error());
    file.document = std::move(*read);
  }
  // The flag is kept before the expanded copy is freed, since from here on only its presence
  // matters.
  const bool was_expanded = expanded.has_value();
  expanded.reset();

  // Static is tried first. An empty document matches every list and is static, while one with both
  // static and provider keys matches neither and stays kUndetermined.
  if (containsAll(file.document,
                  getFieldNames(reflect::TypeOf<static_config::Config>(), annotation))) {
    file.kind = kStatic;
  } else if (containsAll(file.document,
                         getFieldNames(reflect::TypeOf<config::proxy::DynamicConfiguration>(),
                                       annotation))) {
    file.kind = kDynamic;
  }
  // Only a static configuration is decoded from the text as written.
  if (was_expanded && file.kind != kDynamic) file.unexpanded = std::move(content);
  return file;
}

base::Result<config::Kind> Detect(const std::string& path, const base::Getenv& getenv) {
  CVX_ASSIGN(file, ReadConfigFile(path, getenv));
  return file.kind;
}

base::Result<> DecodeStatic(ConfigFile& file, reflect::Value element) {
  if (file.unexpanded) {
    // When the expansion changed the text, the raw text is decoded instead of the document.
    // Otherwise the document is moved into element, so the file cannot be decoded a second time.
    return file::DecodeFileContent(file.path, file.extension, *file.unexpanded, element);
  }
  return file::DecodeFileDocument(file.path, std::move(file.document), element);
}

base::Result<config::proxy::DynamicConfiguration> DecodeDynamic(ConfigFile& file) {
  // This moves the document out, leaving the file with no nodes for another decode.
  return config::proxy::ConfigurationFromDocument(std::move(file.document));
}

}  // namespace config
