// JSON decoding into reflected records, for the configurations the cluster
// answers with; the counterpart of json_encode.h.
//
// Decoding, as the cluster's services decode their own records:
//   - an object fills a record by key: the key of a field's `json:"name"`
//     annotation (else the field's name), matched exactly first and then
//     without regard to case; the fields of an embedded record without a
//     key of its own count as the embedding record's; keys the record does
//     not know are ignored;
//   - an object fills a mapping entry by entry, an array a list (replacing
//     its elements);
//   - an absent reference is created for a value (no SetDefaults: the
//     answer says everything), and null leaves references, lists and
//     mappings empty and other fields as they are;
//   - durations take an integer count of nanoseconds or a duration text
//     ("1m30s").
// Thread-safe.
#pragma once

#include <string_view>

#include "base/error.h"
#include "reflect/reflect.h"

namespace jsonenc {

// Decodes the JSON text `text` into `v`. Fails with "json: ..." for a text
// that does not parse, and with "json: cannot unmarshal KIND into Go struct
// field RECORD.PATH of type TYPE" (or "... into Go value of type TYPE" at
// the top) for a value the field cannot hold; fields decoded before the
// failure keep their values.
[[nodiscard]] base::Result<> Unmarshal(std::string_view text, reflect::Value v);

}  // namespace jsonenc
