/*
 * Builds an untyped node tree from a record's current values, for the help pages. EncodeToNode
 * starts EncoderToNode::SetNodeValue at the root. SetNodeValue writes scalars as text and sends
 * references, maps, lists and records to the matching Set...Value method, which creates child
 * nodes and calls SetNodeValue on each of them. Fields are filtered by their annotation and by
 * IsSkippedField before any node is made, and the first unsupported field type stops the walk.
 */
#include "config/parser/node_encoder.h"

#include <string>
#include <vector>

#include "config/parser/metadata.h"
#include "config/parser/text.h"
#include "gofmt/format.h"

namespace config::parser {
namespace {

using reflect::Kind;

// Uses fixed notation with six decimals: 0.5 gives "0.500000".
std::string FormatFixed6(double v) {
  return gofmt::FormatFloat(v, 'f', 6, 64);
}

// The text of a scalar value, or nullopt for kinds that have none.
std::optional<std::string> ScalarText(reflect::Value v) {
  const Kind k = v.kind();
  if (k == Kind::kBool) return v.Bool() ? "true" : "false";
  // Durations are signed integers here, so their text is the raw count.
  if (reflect::IsSignedInt(k)) return std::to_string(v.Int());
  if (reflect::IsUnsignedInt(k)) return std::to_string(v.Uint());
  if (reflect::IsFloat(k)) return FormatFixed6(v.Float());
  if (k == Kind::kString) return v.String();
  return std::nullopt;
}

// Absent references to records and empty maps are always dropped; empty texts and empty lists are
// dropped only with omit_empty.
bool IsSkippedField(const reflect::Type* type, reflect::Value value, bool omit_empty) {
  if (omit_empty && type->kind == Kind::kString && value.Len() == 0) return true;
  if (type->kind == Kind::kPtr && type->elem->kind == Kind::kStruct && value.IsNil()) return true;
  if (omit_empty && type->kind == Kind::kSlice && value.Len() == 0) return true;
  if (type->kind == Kind::kMap && value.Len() == 0) return true;
  return false;
}

class EncoderToNode {
 public:
  explicit EncoderToNode(const EncoderToNodeOptions& opts) : opts_(opts) {}

  base::Result<> SetNodeValue(Node& node, reflect::Value value) {
    if (auto text = ScalarText(value)) {
      node.Value = std::move(*text);
      return {};
    }
    switch (value.kind()) {
      case Kind::kPtr:
        // An absent reference leaves the node without a value or children.
        if (value.IsNil()) return {};
        return SetNodeValue(node, value.Elem());
      case Kind::kMap:
        return SetMapValue(node, value);
      case Kind::kSlice:
        return SetSliceValue(node, value);
      case Kind::kStruct:
        return SetStructValue(node, value);
      default:
        return {};
    }
  }

 private:
  base::Result<> SetStructValue(Node& node, reflect::Value record) {
    for (std::size_t i = 0; i < record.NumField(); i++) {
      const reflect::Field& field = record.type->fields[i];
      // A "-" under the asked annotation hides the field.
      if (!field.exported || field.Get(opts_.tag_name) == "-") continue;
      // Checked before the value is looked at, so an unsupported type fails even when the field is
      // empty.
      CVX_TRY(IsSupportedType(field.type));

      const reflect::Value value = record.Field(i);
      if (IsSkippedField(field.type, value, opts_.omit_empty)) continue;

      std::string name = field.name;
      // Unlike the typing pass, the alias applies only to list fields here.
      if (field.type->kind == Kind::kSlice && opts_.allow_slice_as_struct) {
        std::string alias = field.Get(kTagLabelSliceAsStruct);
        if (!alias.empty()) name = std::move(alias);
      }

      // An embedded record's fields go straight into `node`, as if they were declared there.
      if (field.embedded) {
        CVX_TRY(SetNodeValue(node, value));
        continue;
      }

      Node child{.Name = std::move(name),
                 .Description = field.Get(kTagDescription),
                 .FieldName = field.name};
      CVX_TRY(SetNodeValue(child, value));

      // A reference to a non-record is dropped when absent. A present section that produced no
      // children is kept only with allowEmpty, and then shows "true", which the typing pass reads
      // as enabled.
      if (field.type->kind == Kind::kPtr) {
        const bool to_record = field.type->elem->kind == Kind::kStruct;
        if (!to_record && value.IsNil()) continue;
        if (to_record && child.Children.empty()) {
          if (field.Get(opts_.tag_name) != kTagLabelAllowEmpty) continue;
          child.Value = "true";
        }
      }
      node.Children.push_back(std::move(child));
    }
    return {};
  }

  base::Result<> SetMapValue(Node& node, reflect::Value map) {
    // Each key becomes both the name and the field name, which lets GetField in the flat encoder
    // find the entry with MapIndex.
    for (const auto& key : map.MapKeys()) {
      Node child{.Name = key, .FieldName = key};
      CVX_TRY(SetNodeValue(child, map.MapIndex(key)));
      node.Children.push_back(std::move(child));
    }
    return {};
  }

  base::Result<> SetSliceValue(Node& node, reflect::Value list) {
    const reflect::Type* elem = list.type->elem;
    const std::size_t n = list.Len();
    // A list of records gets a node name that differs (ignoring case) from its field name only
    // when SetStructValue gave it an alias; that marks the list as written as one record.
    if (elem->kind == Kind::kStruct && !EqualFold(node.Name, node.FieldName)) {
      // The list is written as one record under its alternative name.
      if (n > 1) return gofmt::Errorf("node %s has too many slice entries: %d", node.Name, n);
      if (n == 0) return {};  // nothing to show: the node stays without value or children
      return SetNodeValue(node, list.Index(0));
    }
    if (elem->kind == Kind::kStruct ||
        (elem->kind == Kind::kPtr && elem->elem->kind == Kind::kStruct)) {
      for (std::size_t i = 0; i < n; i++) {
        // Elements get the bracket names "[0]", "[1]", and so on, with no field name.
        Node child{.Name = "[" + std::to_string(i) + "]"};
        CVX_TRY(SetNodeValue(child, list.Index(i)));
        node.Children.push_back(std::move(child));
      }
      return {};
    }
    // Example: {80, 443} gives "80, 443"; elements without scalar text are skipped, and an empty
    // list gives "".
    std::string joined;
    bool first = true;
    for (std::size_t i = 0; i < n; i++) {
      auto text = ScalarText(list.Index(i));
      if (!text) continue;
      if (!first) joined += ", ";
      joined += *text;
      first = false;
    }
    node.Value = std::move(joined);
    return {};
  }

  // Borrowed from the caller; the encoder lives only inside EncodeToNode.
  const EncoderToNodeOptions& opts_;
};

}  // namespace

base::Result<Node> EncodeToNode(reflect::Value element, const EncoderToNodeOptions& opts) {
  Node root{.Name = opts.root_name};
  // An invalid record gives a root with no value or children, not an error.
  if (element.IsValid()) CVX_TRY(EncoderToNode(opts).SetNodeValue(root, element));
  return root;
}

}  // namespace config::parser
