// Which kind of configuration a file holds, told from its top-level keys.
//
// A file carries no marker: it is expanded as a template (so that keys
// written through actions count), decoded as YAML or TOML by its extension,
// and its top-level keys are compared, case-sensitively, with the keys of
// the cluster's static configuration record and of the provider record, as
// their descriptions give them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "reflect/reflect.h"

namespace config {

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
[[nodiscard]] base::Result<Kind> Detect(const std::string& path);

// Detect for a document already read (standard input): `content`, read as
// the lower-cased extension `ext` says. Errors: Detect's but the first.
[[nodiscard]] base::Result<Kind> DetectContent(std::string_view content, std::string_view ext);

// The keys of record `type` (a reference is followed) for the annotation
// `key` ("yaml" or "toml"), in field order: public fields only, the keys
// of embedded records in their place, each annotation cut at its first
// comma (a field without one gives the empty name). Empty for a type that
// is not a record.
std::vector<std::string> getFieldNames(const reflect::Type* type, std::string_view key);

// Whether every key of `map` (a map with text keys) is one of `names`;
// true for an empty map.
bool containsAll(reflect::Value map, const std::vector<std::string>& names);

// Whether `key` is one of `names`, compared exactly.
bool contains(std::string_view key, const std::vector<std::string>& names);

}  // namespace config
