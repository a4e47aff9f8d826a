// How a plain YAML scalar (unquoted, untagged) reads back: the one check
// behind the file decoder's resolution of plain scalars, the YAML writer's
// choice to quote a text, and the profiles' booleans.
//
// Two readings:
//   kCore, YAML 1.2's core schema, as the file decoder resolves:
//     null     "", "~", "null", "Null", "NULL"
//     boolean  "true", "True", "TRUE", "false", "False", "FALSE"
//     integer  [-+]?[0-9]+, 0o[0-7]+, 0x[0-9a-fA-F]+
//     float    [-+]?(.inf|.Inf|.INF), .nan, .NaN, .NAN, and
//              [-+]?(.[0-9]+|[0-9]+(.[0-9]*)?)([eE][-+]?[0-9]+)?
//   kAny, every form a YAML 1.1 or 1.2 reader resolves to something other
//   than text, which a writer must quote to keep a text a text: the above,
//   plus the booleans y, n, yes, no, on, off (in lower, capitalised or upper
//   case), "_" in numbers, "0b", "0X" and "0O" prefixes, signs on prefixed
//   numbers, sexagesimal numbers ("1:30"), floats without digits around the
//   point (".", "1.e5"), and timestamps ("2001-12-14", "2001-12-14 21:59:43.10 -5").
// Pure functions; thread-safe.
#pragma once

#include <optional>
#include <string_view>

namespace config::file {

enum class YAMLSchema { kCore, kAny };
enum class YAMLScalar { kNull, kBool, kInt, kFloat, kTimestamp, kText };

// What the plain scalar `text` resolves to under `schema`.
YAMLScalar ResolveYAMLScalar(std::string_view text, YAMLSchema schema);

// The value of the boolean `text` under `schema`; nullopt when it is none.
std::optional<bool> YAMLBool(std::string_view text, YAMLSchema schema);

}  // namespace config::file
