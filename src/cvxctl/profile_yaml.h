// The YAML form of the profile records (and of any record described through
// the reflection layer with `yaml:"key,omitempty"` annotations).
//
// Encoding writes one block-style document, the fields in declaration order
// under their annotated keys (the lower-cased field name when there is none;
// "-" leaves a field out, "omitempty" leaves out a zero value); an absent
// section is written as null unless "omitempty" says otherwise. Texts are
// written so that they read back byte for byte:
//   - bytes that are not valid UTF-8 as a base64 scalar tagged !!binary;
//   - text ending in one line feed (PEM, for example) in the literal block
//     style, "key: |" followed by the lines indented;
//   - other texts plainly, or double-quoted when they would read as
//     something else (true, 123, null) or cannot be written plainly.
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

namespace cvxctl {

// The YAML document for a record (or a reference to one), with a final line
// feed. Fails for values the encoder has no form for (dynamic values,
// durations).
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

}  // namespace cvxctl
