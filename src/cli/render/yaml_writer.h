// The YAML writer over reflected values: the renderers' "yaml" format and
// the profile files share it.
//
// It writes one block-style document without start or end markers:
//   - a record is a mapping of its fields in declaration order, under the key
//     of their `yaml:"key,omitempty"` annotation (the lower-cased field name
//     when there is none; "-" leaves a field out, "omitempty" leaves out a
//     zero value, a record counting as zero when all its fields are); an
//     embedded record is a field like the others, under its own key;
//   - the entries of a mapping are written with their keys sorted; lists are
//     sequences; empty lists and mappings are written as [] and {};
//   - an absent reference or dynamic value is null;
//   - durations are written as duration text ("1m30s"); floating-point
//     numbers in their shortest form (.inf, -.inf and .nan for the special
//     values).
// Texts are written so that they read back byte for byte:
//   - bytes that are not valid UTF-8 as a base64 scalar tagged !!binary;
//   - text ending in one line feed (PEM, for example) in the literal block
//     style, "key: |" followed by the lines indented;
//   - other texts plainly, or double-quoted when they would read as
//     something else (true, 123, null, 1e3) or cannot be written plainly.
//
// Stateless and thread-safe; yaml-cpp exceptions do not leave it.
#pragma once

#include <optional>
#include <string>

#include "base/error.h"
#include "reflect/reflect.h"

namespace cli::render {

// The YAML document for `v` with a final line feed; an invalid value gives
// "null". Fails for values that have no YAML form (functions, and other
// special types than durations), with "yaml: cannot marshal type T".
[[nodiscard]] base::Result<std::string> EncodeYAML(reflect::Value v);

// The key a record field is written under, and whether a zero value is left
// out; nullopt for a field that takes no part (private or annotated "-").
// Readers of the same documents find fields by this key.
struct YAMLKey {
  std::string name;
  bool omit_empty = false;
};
std::optional<YAMLKey> YAMLKeyOf(const reflect::Field& f);

}  // namespace cli::render
