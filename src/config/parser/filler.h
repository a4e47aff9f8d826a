// Fill pass: writes a typed node tree into a settings record.
#pragma once

#include "base/error.h"
#include "config/parser/node.h"
#include "reflect/reflect.h"

namespace config::parser {

struct FillerOptions {
  // Whether a list of records may be written as one record (see
  // MetadataOptions); must match the typing pass.
  bool allow_slice_as_struct = false;
};

// Writes the values of the typed tree under `root` into `element` (a record,
// see node.h). Sections (references to records) are created when absent and
// then receive their SetDefaults; disabled nodes write nothing. Lists of
// values are split at ","; numbers are base 10; durations take a number
// (seconds for reflect::Duration, nanoseconds for reflect::StdDuration) or a
// duration text such as "1m30s".
//
// Succeeds without work when `element` is invalid or `root` is null. The
// first error stops the pass and leaves the fields written before it:
// "missing node type: %s", "field not found, node: %s (%s)",
// "invalid slice: node %s", "unsupported type: %s", and the number and
// duration parsers' errors.
base::Result<> Fill(reflect::Value element, const Node* root, const FillerOptions& opts);

}  // namespace config::parser
