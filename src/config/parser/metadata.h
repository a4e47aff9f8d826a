// Typing pass: matches the nodes of a tree to the fields of a settings record
// and records on each node the field's name, kind and annotations.
#pragma once

#include <string>

#include "base/error.h"
#include "config/parser/node.h"
#include "reflect/reflect.h"

namespace config::parser {

struct MetadataOptions {
  // The annotation that says whether a section may be named alone
  // ("label" for flags and variables, "file" for files).
  std::string tag_name = kTagLabel;
  // Whether a list of records may be written as one record under the name
  // its "label-slice-as-struct" annotation gives.
  bool allow_slice_as_struct = false;
};

// Types the tree under `root` in place against `element` (a record, see
// node.h). Field names match node names without regard to case. A section
// node whose value is neither empty nor "true" is marked Disabled when its
// field allows it to be empty. A section or map node without children fails
// unless its field allows it to be empty or the node is an EmptyMapping; the
// message names the field's type as "section" or "map".
//
// Succeeds without work when `root` is null. Errors: "invalid node %s: no
// child", "nil structure", "field not found, node: %s", "%s cannot be a
// standalone element (type %s)", "invalid node %s: %v", and those of
// IsSupportedType.
base::Result<> AddMetadata(reflect::Value element, Node* root, const MetadataOptions& opts);

// Refuses field types the parser cannot handle: lists of anything but
// booleans, numbers, texts, records and references ("unsupported slice
// type: %v"), and functions ("unsupported type: %v"). Maps always have text
// keys here.
base::Result<> IsSupportedType(const reflect::Type* type);

}  // namespace config::parser
