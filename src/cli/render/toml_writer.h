// The TOML writer over reflected values: the renderers' "toml" format.
//
// A TOML document is a table at its top level, so only a record (or a
// reference to one) or a mapping has a TOML form; anything else, a list in
// particular, is refused before anything is written.
//
// Layout: a table's plain keys first, in declaration order, then its
// sub-tables and lists of tables, each header preceded by an empty line and
// nested tables indented by two spaces per level:
//
//   name = "web"
//   ports = [80, 443]
//
//   [tls]
//     minVersion = "VersionTLS12"
//
//     [tls.options]
//       sniStrict = true
//
//   [[servers]]
//     url = "http://10.0.0.1"
//
// Keys follow the `toml:"key,omitempty"` annotations (the field name
// unchanged when there is none; "-" leaves a field out, "omitempty" leaves
// out a zero value). The fields of an embedded record without a key of its
// own sit at the level of the embedding record. TOML has no null: absent
// references and dynamic values are left out. Mappings are written with
// their keys sorted, durations as duration text ("1m30s").
//
// Stateless and thread-safe.
#pragma once

#include <string>

#include "base/error.h"
#include "reflect/reflect.h"

namespace cli::render {

// The TOML document for `v`. A list is refused with "toml: cannot write a
// list: a TOML document is a table" (other values that are not tables name
// their kind the same way). Fails with "toml: cannot marshal type T" for
// values TOML has no form for, "toml: cannot write a null value inside a
// list" for an absent element of a list, and "toml: integer out of range: N"
// for unsigned numbers above TOML's 64-bit signed range.
[[nodiscard]] base::Result<std::string> EncodeTOML(reflect::Value v);

}  // namespace cli::render
