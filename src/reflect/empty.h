// The three rules for whether a value counts as empty.
//
// They agree on the plain kinds: false, 0, 0.0, "", an empty list or map and
// an absent reference are empty, every other value of those kinds is not.
// They differ on records, functions and dynamic values:
//
//   value                          OmitEmpty  IsZero           Truth
//   record                         kept       empty when all   true
//                                             fields are zero
//   function (absent / present)    kept       not zero         false / true
//   dynamic value (absent)         empty      zero             false
//   dynamic value holding x        kept       not zero         Truth(x)
//   invalid value                  empty      zero             false
//
// Each user picks the rule its format has: the JSON encoders' "omitempty"
// option takes OmitEmpty, the table, YAML and TOML renderers take IsZero, the
// template engine takes Truth (`if`, `with`, `and`, `or`, `not`; the
// library's `empty`, `default`, `coalesce`, `compact` and dictionary merges
// take its negation). Pure functions, thread-safe.
#pragma once

#include "reflect/reflect.h"

namespace reflect {

// Whether a field annotated "omitempty" is left out of a JSON document:
// false, 0, "", an empty list or map, an absent reference or dynamic value.
// Records and functions are never left out.
bool OmitEmpty(Value v);

// Whether `v` holds its type's zero value: what OmitEmpty leaves out, and a
// record all of whose fields (private ones included) are zero. An invalid
// value is zero; a function never is.
bool IsZero(Value v);

// The template language's truth: a dynamic value is judged by what it holds;
// an invalid value, false, 0, "", an empty list or map, an absent reference
// or function are false; every record is true.
bool Truth(Value v);

}  // namespace reflect
