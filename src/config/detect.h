// Which kind of configuration a file holds, told from its top-level keys.
//
// A file carries no marker: it is expanded as a template (so that keys
// written through actions count), decoded as YAML or TOML by its extension,
// and its top-level keys are compared, case-sensitively, with the keys of
// the cluster's static configuration record and of the provider record, as
// their descriptions give them.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/getenv.h"
#include "config/file/document.h"
#include "config/proxy/dynamic_config.h"
#include "reflect/reflect.h"

namespace config {

// The largest configuration file `apply` reads, and the largest expansion of
// one. A request built from it (the record's JSON, usually near the size of
// the file, in a message of a few bytes more) must stay within the control
// API's message limit of 2^31-1 bytes: a quarter of it leaves room for a
// JSON text of up to four times the file, the expansion's output as much.
inline constexpr std::size_t kMaxConfigFileSize = std::size_t{512} << 20;

enum Kind : int {
  kUndetermined = 0,  // the keys fit neither record
  kStatic = 1,        // static configuration
  kDynamic = 2,       // provider (dynamic) configuration
};

// The kind of the file at `path`. Every key of an empty document is a
// static key, so such a file is static. Reports nothing for an undetermined
// kind (the caller words it).
//
// Errors: "unable to read file: %w", the template engine's errors
// unchanged, "unsuported file type %q" (the lower-cased extension, spelled
// so: callers and scripts match it), "unable to decode YAML: %w" and
// "unable to decode TOML: %w".
// `getenv` gives the variables the template expansion reads.
[[nodiscard]] base::Result<Kind> Detect(const std::string& path, const base::Getenv& getenv);

// A configuration file read once: read, expanded and decoded a single time,
// its kind told from that decoding, so that the record is filled from the
// same document.
struct ConfigFile {
  std::string path;       // as messages name it: the path, or "-" for standard input
  std::string extension;  // lower-cased: ".toml", ".yml" or ".yaml"
  Kind kind = kUndetermined;
  // The document decoded from the expanded text. Decoding a record moves
  // its nodes into the record.
  file::Document document;
  // The text as read, kept only when the expansion changed it and the file
  // may be static: a static configuration is decoded from the file's own
  // text, not its expansion.
  std::optional<std::string> unexpanded;
};

// Reads the file at `path` as Detect does, a regular file of at most
// kMaxConfigFileSize bytes. Errors: Detect's.
[[nodiscard]] base::Result<ConfigFile> ReadConfigFile(const std::string& path,
                                                      const base::Getenv& getenv);

// ReadConfigFile for a text already read (standard input): `content`, read
// as the lower-cased extension `extension` says, named `name` in messages.
// Errors: Detect's but the read error.
[[nodiscard]] base::Result<ConfigFile> ReadConfigContent(std::string content, std::string extension,
                                                         std::string name,
                                                         const base::Getenv& getenv);

// Fills the static configuration record `element` from `file` (as
// file::Decode would from its path), and the provider configuration (as
// config::proxy::CreateConfiguration would, with no template functions added and
// false as data). Either uses up the document of `file`: one record per
// reading. Errors: those of the decoder.
[[nodiscard]] base::Result<> DecodeStatic(ConfigFile& file, reflect::Value element);
[[nodiscard]] base::Result<config::proxy::DynamicConfiguration> DecodeDynamic(ConfigFile& file);

// The keys of record `type` (a reference is followed) for the annotation
// `key` ("yaml" or "toml"), in field order: public fields only, the keys
// of embedded records in their place, each annotation cut at its first
// comma (a field without one gives the empty name). Empty for a type that
// is not a record.
std::vector<std::string> getFieldNames(const reflect::Type* type, std::string_view key);

// Whether every key of `map` (a map with text keys) is one of `names`;
// true for an empty map.
bool containsAll(reflect::Value map, const std::vector<std::string>& names);

// Whether every top-level key of `document` is one of `names`; true for an
// empty document.
bool containsAll(const file::Document& document, const std::vector<std::string>& names);

// Whether `key` is one of `names`, compared exactly.
bool contains(std::string_view key, const std::vector<std::string>& names);

}  // namespace config
