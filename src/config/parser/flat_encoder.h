// Typed node tree to help entries: the last step of listing a command's
// flags.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "config/parser/node.h"
#include "reflect/reflect.h"

namespace config::parser {

// One help entry.
// The annotation that says how shells complete a flag's value ("file").
inline constexpr char kTagComplete[] = "complete";

struct Flat {
  std::string Name;         // dotted flag name without the root: "kubernetes.namespace"
  std::string Description;  // the field's "description" annotation
  std::string Default;      // the field's current value as text
  std::string Complete;     // the field's "complete" annotation
  friend bool operator==(const Flat&, const Flat&) = default;
};

struct FlatOptions {
  // "upper" (in any case) gives upper-case names; anything else lower case.
  std::string letter_case;
  std::string separator = ".";
  // Leave the root's name out of the entries' names.
  bool skip_root = false;
  std::string tag_name = kTagLabel;
};

// Flattens the typed tree `root` of `element` (a record, see node.h) into
// help entries sorted byte-wise by name. A section is listed with the
// default "false" and then field by field; a map is listed once per entry
// key; list elements of records are addressed as "name[0].field".
// Durations show their text ("0s") or, for reflect::Duration, whole seconds.
//
// Gives an empty list when `element` is invalid or `root` is null. Errors:
// "missing node type: %s" for an untyped root.
base::Result<std::vector<Flat>> EncodeToFlat(reflect::Value element, const Node* root,
                                             const FlatOptions& opts);

}  // namespace config::parser
