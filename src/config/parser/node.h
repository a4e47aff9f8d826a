// The configuration node tree.
//
// Text sources (flags, environment variables, TOML and YAML files) never write
// into a settings record directly. They build a tree of named text nodes; the
// tree is then typed against the record's field layout (AddMetadata) and the
// typed tree writes the record (Fill). The help pages walk the same tree the
// other way: a record becomes a tree (EncodeToNode), which is flattened into
// help entries (EncodeToFlat).
//
// A Node owns its children. Nodes are plain values; nothing here is shared
// between threads.
//
// Records are handed to the parser as a reflect::Value of the record itself:
// the view stands for a reference to the record (the caller keeps the record
// and the parser writes through the view). An invalid Value means "no record".
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "reflect/reflect.h"

namespace config::parser {

// Annotation names and values the parser reads from record fields.
inline constexpr char kTagDescription[] = "description";
inline constexpr char kTagLabel[] = "label";
inline constexpr char kTagFile[] = "file";
inline constexpr char kTagLabelSliceAsStruct[] = "label-slice-as-struct";
inline constexpr char kTagLabelAllowEmpty[] = "allowEmpty";

// Dotted keys and their values: "corvane.kubernetes.namespace" -> "prod".
// The first part of a key is the root name; a part such as "hosts[0]" names
// element 0 of the list of records "hosts".
using Labels = std::map<std::string, std::string>;

struct Node {
  // The name as the source wrote it (case kept); the root carries the root
  // name given by the caller.
  std::string Name;
  // The field's "description" annotation; only set when the tree is built
  // from a record.
  std::string Description;
  // The record field the node was matched to (set by typing or encoding).
  std::string FieldName;
  // The raw value; empty when the source gave none.
  std::string Value;
  // The source wrote the node as an empty mapping (a file's `key: {}` or
  // empty table): a section or map with nothing set, which may stand alone.
  bool EmptyMapping = false;
  // The node switches its section off (a section annotated "allowEmpty"
  // given a value other than "true").
  bool Disabled = false;
  // The kind of the matched field's type; the root gets the reference kind.
  // kInvalid means the node has not been typed yet.
  reflect::Kind Kind = reflect::Kind::kInvalid;
  // The matched field's full annotation text: a view of the field's own,
  // which lives as long as the record types do (the program), so that a
  // large tree does not hold a copy per node.
  std::string_view Tag;
  std::vector<Node> Children;
};

}  // namespace config::parser
