/*
 * Types a node tree against a record's field layout. AddMetadata marks the root as a reference and
 * hands it to MetadataBuilder, whose BrowseChildren and Add recurse into each other. Add finds the
 * field a node names and stores its kind and annotation text on the node. It also checks sections
 * and maps that are named without children, then descends into records, map values or list
 * elements according to the field's type. The first error stops the walk and leaves the nodes
 * typed so far.
 */
#include "config/parser/metadata.h"

#include "config/parser/text.h"
#include "gofmt/format.h"

namespace config::parser {
namespace {

using reflect::Kind;

bool IsStructOrStructRef(const reflect::Type* t) {
  return t->kind == Kind::kStruct || (t->kind == Kind::kPtr && t->elem->kind == Kind::kStruct);
}

class MetadataBuilder {
 public:
  explicit MetadataBuilder(const MetadataOptions& opts) : opts_(opts) {}

  base::Result<> BrowseChildren(const reflect::Type* type, Node& node) {
    for (auto& child : node.Children) {
      CVX_TRY(Add(type, child));
    }
    return {};
  }

 private:
  base::Result<> Add(const reflect::Type* type, Node& node) {
    // Children reached through a reference are typed against the record it points to.
    if (type->kind == Kind::kPtr) type = type->elem;

    const reflect::Field* field = FindTypedField(type, node);
    if (field == nullptr) return gofmt::Errorf("field not found, node: %s", node.Name);
    const reflect::Type* ftype = field->type;
    // Checked before Kind is set, so an unsupported field leaves its node untyped.
    CVX_TRY(IsSupportedType(ftype));

    node.Kind = ftype->kind;
    node.Tag = field->tag;

    // A section or map needs children unless its field is allowEmpty under the asked annotation or
    // the source wrote an empty mapping.
    if (IsStructOrStructRef(ftype) || ftype->kind == Kind::kMap) {
      const bool allow_empty = field->Get(opts_.tag_name) == kTagLabelAllowEmpty;
      if (node.Children.empty() && !allow_empty && !node.EmptyMapping) {
        // The field's type as the operator writes it, not as the code names it.
        return gofmt::Errorf("%s cannot be a standalone element (type %s)", node.Name,
                             ftype->kind == Kind::kMap ? "map" : "section");
      }
      // Example: the value "false" or "no" on an allowEmpty section disables it, while "", "true"
      // or "TRUE" do not. Without allowEmpty, no value disables the section.
      node.Disabled = !node.Value.empty() && !EqualFold(node.Value, "true") && allow_empty;
    }

    if (node.Children.empty()) return {};

    if (IsStructOrStructRef(ftype)) return BrowseChildren(ftype, node);

    if (ftype->kind == Kind::kMap) {
      const reflect::Type* value_type = ftype->elem;
      // Map keys are not matched against fields, so any key is accepted, and each entry node takes
      // the kind of the value type.
      for (auto& child : node.Children) {
        child.Kind = value_type->kind;
        if (IsStructOrStructRef(value_type)) CVX_TRY(BrowseChildren(value_type, child));
      }
      return {};
    }

    if (ftype->kind == Kind::kSlice) {
      // The node itself stands for the list's single element, so its children are typed against
      // the element record.
      if (opts_.allow_slice_as_struct && !field->Get(kTagLabelSliceAsStruct).empty()) {
        return BrowseChildren(ftype->elem, node);
      }
      // Otherwise each child, such as "[0]", is one element and is typed against the element type.
      for (auto& child : node.Children) {
        child.Kind = ftype->elem->kind;
        CVX_TRY(BrowseChildren(ftype->elem, child));
      }
      return {};
    }

    // Any other kind that has children ends here; for example, "cluster.name" gives "invalid node
    // cluster: string".
    return gofmt::Errorf("invalid node %s: %v", node.Name, reflect::KindName(ftype->kind));
  }

  // The field of `type` that `node` names, searching embedded records; on a
  // match the node learns the field's name.
  const reflect::Field* FindTypedField(const reflect::Type* type, Node& node) {
    // Fields are tried in declaration order and the first match wins, with embedded records
    // searched in place.
    for (const auto& field : type->fields) {
      if (!field.exported) continue;
      std::string name = field.name;
      if (opts_.allow_slice_as_struct) {
        // The alias replaces the field's name for matching on any field that carries it, while
        // FieldName still receives the real name.
        std::string alias = field.Get(kTagLabelSliceAsStruct);
        if (!alias.empty()) name = std::move(alias);
      }
      // An embedded record's own name is never matched; only its fields are.
      if (field.embedded && field.type->kind == Kind::kStruct) {
        if (const reflect::Field* inner = FindTypedField(field.type, node)) return inner;
        continue;
      }
      if (EqualFold(name, node.Name)) {
        node.FieldName = field.name;
        return &field;
      }
    }
    return nullptr;
  }

  const MetadataOptions& opts_;
};

bool IsSupportedSliceElem(Kind k) {
  return k == Kind::kBool || reflect::IsSignedInt(k) || reflect::IsUnsignedInt(k) ||
         reflect::IsFloat(k) || k == Kind::kString || k == Kind::kStruct || k == Kind::kPtr;
}

}  // namespace

base::Result<> IsSupportedType(const reflect::Type* type) {
  if (type->kind == Kind::kSlice && !IsSupportedSliceElem(type->elem->kind)) {
    return gofmt::Errorf("unsupported slice type: %v", type->name);
  }
  if (type->kind == Kind::kFunc) return gofmt::Errorf("unsupported type: %v", type->name);
  return {};
}

base::Result<> AddMetadata(reflect::Value element, Node* root, const MetadataOptions& opts) {
  if (root == nullptr) return {};
  // The child check runs before the record check, so a root without children fails even when there
  // is no record.
  if (root->Children.empty()) return gofmt::Errorf("invalid node %s: no child", root->Name);
  if (!element.IsValid()) return gofmt::Errorf("nil structure");
  // The caller's view of its record stands for a reference to it.
  root->Kind = Kind::kPtr;
  return MetadataBuilder(opts).BrowseChildren(element.type, *root);
}

}  // namespace config::parser
