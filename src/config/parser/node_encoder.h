// Record to node tree: the first step of listing a command's flags in help.
#pragma once

#include <string>

#include "base/error.h"
#include "config/parser/node.h"
#include "reflect/reflect.h"

namespace config::parser {

struct EncoderToNodeOptions {
  std::string root_name;
  // Leave out empty texts and empty lists.
  bool omit_empty = false;
  // The annotation that hides a field ("-") or lets a section be empty.
  std::string tag_name = kTagLabel;
  // Encode a one-element list of records under its "label-slice-as-struct"
  // name, as one record.
  bool allow_slice_as_struct = false;
};

// Builds the untyped tree of `element` (a record, see node.h): one node per
// public field in declaration order, with its name, field name, description
// and current value as text. Absent sections and empty maps are left out; a
// present section without encodable fields stays only when it may be empty
// (value "true"). Map entries follow the map's (sorted) order; list elements
// of records become children "[0]", "[1]", ...; other lists become one text
// joined with ", ".
//
// Errors: those of IsSupportedType, and "node %s has too many slice entries:
// %d" for a list written as one record that holds more than one element.
base::Result<Node> EncodeToNode(reflect::Value element, const EncoderToNodeOptions& opts);

}  // namespace config::parser
