// JSON encoding of reflected records, for the configurations sent to the
// cluster.
//
// The output, which the cluster's services decode:
//   - a record field's key is the name in its `json:"name"` annotation, else
//     the field's name; `json:"-"` leaves the field out, and the options
//     "omitempty" (leave out false, 0, "", empty lists and maps, absent
//     references and values) and "string" (a number or boolean as a quoted
//     text) are honoured; private fields are never written;
//   - the fields of an embedded record without a key of its own sit at the
//     level of the embedding record; when a key occurs more than once, the
//     least deeply embedded field wins, an annotated one among equals, and
//     the key is dropped when that leaves a tie;
//   - mappings are written with their keys in byte order;
//   - an absent reference or value, and an empty list or mapping, are null
//     (they read back as the unset field they come from);
//   - durations are integer counts of nanoseconds, lists of bytes are base64;
//   - texts escape control characters, "<", ">", "&", U+2028 and U+2029,
//     and replace invalid UTF-8 by U+FFFD.
// Compact output, no line feed at the end. Thread-safe.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "reflect/reflect.h"

namespace jsonenc {

// The JSON text of `v` (an invalid value is null). Fails on values JSON
// cannot carry: NaN and infinite numbers ("json: unsupported value: NaN") and
// functions ("json: unsupported type: ...").
[[nodiscard]] base::Result<std::string> Marshal(reflect::Value v);

// Appends `s` as a JSON string: double-quoted; '"', '\\', backspace, form
// feed, line feed, carriage return and tab as two-character escapes; other
// control characters, "<", ">" and "&" as \u00XX; U+2028 and U+2029 as
// \u2028 and \u2029; each byte of invalid UTF-8 as \ufffd; everything else
// as it is. Every JSON writer of the tool quotes texts through it.
void AppendString(std::string& out, std::string_view s);

}  // namespace jsonenc
