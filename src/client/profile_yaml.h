// The YAML form of the profile records (and of any record described through
// the reflection layer with `yaml:"key,omitempty"` annotations).
//
// Encoding is the renderers' YAML writer (cli/render/yaml_writer.h), so that
// a profile printed by a command reads exactly like a profile file: one
// block-style document, the fields in declaration order under their
// annotated keys (the lower-cased field name when there is none; "-" leaves
// a field out, "omitempty" leaves out a zero value); an absent section is
// written as null unless "omitempty" says otherwise. Texts read back byte for
// byte: PEM in literal blocks, invalid UTF-8 as !!binary, texts that would
// read as something else (true, 123, null) double-quoted.
//
// Decoding ignores unknown keys, leaves fields whose key is missing or null
// as they are (a null section becomes absent), accepts any scalar for a text
// and decodes !!binary scalars to their bytes. A value of the wrong shape
// fails with "yaml: line N: cannot unmarshal !!seq into string" and the like;
// malformed YAML with the parser's "yaml: line N: ..." message.
//
// Both functions are stateless and thread-safe; yaml-cpp exceptions do not
// leave them.
#pragma once

#include <string>
#include <string_view>
#include <type_traits>

#include "base/error.h"
#include "reflect/reflect.h"

namespace client {

// The YAML document for a record (or a reference to one), with a final line
// feed. Fails for anything else, and for values the writer has no form for.
[[nodiscard]] base::Result<std::string> EncodeYAML(reflect::Value record);

template <class T>
requires(!std::is_same_v<T, reflect::Value>)
    [[nodiscard]] base::Result<std::string> EncodeYAML(const T& record) {
  return EncodeYAML(reflect::ValueOf(record));
}

// Decodes the first YAML document in `text` into the record `record` points
// at. An empty document leaves the record unchanged. On failure the record
// may be partly filled.
[[nodiscard]] base::Result<> DecodeYAML(std::string_view text, reflect::Value record);

template <class T>
requires(!std::is_same_v<T, reflect::Value>)
    [[nodiscard]] base::Result<> DecodeYAML(std::string_view text, T& record) {
  return DecodeYAML(text, reflect::ValueOf(record));
}

}  // namespace client
