// Configuration files: TOML and YAML documents decoded into settings
// records.
//
// A document becomes a node tree under the root name "corvane" (only the
// top-level keys that name a field of the record, compared without case;
// below the top level every key must name a field or a map entry), which is
// typed with the "file" annotation and written into the record. An empty
// mapping or table names its section (or map) with nothing set, as the
// renderers print a section that holds nothing: the section is created with
// its defaults. Lists of
// tables or mappings fill lists of records; lists of plain values reach the
// record as one text joined with ",". Floating-point values become text
// with six decimals, without a trailing ".000000" (2.0 gives "2", 2.5 gives
// "2.500000").
//
// Records are handed in as a reflect::Value of the record itself (the view
// stands for a reference to it); an invalid Value means "no record".
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "config/file/document.h"
#include "config/parser/node.h"
#include "reflect/reflect.h"

namespace config::file {

// Reads the file at `path` (".toml", or ".yml" / ".yaml"; the extension in
// any case) into `element`. Does nothing without a record. The file must be
// a regular file of at most pathutil::kMaxConfigSize bytes.
//
// Errors: the read error ("open %s: ...", "read %s: not a regular file",
// "read %s: file larger than N bytes"), the reader's errors,
// "unsupported file extension: %s" (the path), "no configuration found in
// file: %s" for an empty document, "no valid configuration found in file:
// %s" when no top-level key names a field, and those of the typing and fill
// passes.
base::Result<> Decode(const std::string& path, reflect::Value element);

// Decodes the document `content` with the extension `extension` (".toml",
// ".yml" or ".yaml", exactly) into `element`. A document without a known
// top-level key writes nothing and succeeds. `source` (a file name, or
// empty) names the document in the errors of the readers' limits.
//
// Errors: "unsupported file extension: %s" (the extension), the reader's
// errors, and those of the typing and fill passes.
base::Result<> DecodeContent(std::string_view content, std::string_view extension,
                             reflect::Value element, std::string_view source = {});

// Decode's steps after reading the file: `content` is the text read from
// `path` (a path, or "-" for standard input), read as `extension` (".toml",
// ".yml" or ".yaml", exactly) says; `document` that text already read
// (ReadTomlDocument, ReadYamlDocument), its nodes moved into the record.
// The errors of Decode but the read error, naming `path`.
base::Result<> DecodeFileContent(const std::string& path, std::string_view extension,
                                 std::string_view content, reflect::Value element);
base::Result<> DecodeFileDocument(const std::string& path, Document document,
                                  reflect::Value element);

// DecodeContent's step after reading: the document already read.
base::Result<> DecodeDocument(Document document, reflect::Value element);

template <reflect::Record T>
base::Result<> Decode(const std::string& path, T& record) {
  return Decode(path, reflect::ValueOf(record));
}
template <reflect::Record T>
base::Result<> DecodeContent(std::string_view content, std::string_view extension, T& record,
                             std::string_view source = {}) {
  return DecodeContent(content, extension, reflect::ValueOf(record), source);
}

}  // namespace config::file
