/*
 * Turns a typed node tree, together with the record it describes, into help entries. EncodeToFlat
 * chooses where the walk starts: at the root, or at each of the root's children when skip_root is
 * set. EncoderToFlat::CreateFlat then walks the tree depth first, while GetField follows the
 * record alongside it, and the entries are sorted by name at the end. GetName joins node names
 * into flag names. GetNodeValue reads durations from the record and takes every other default from
 * the node's text.
 */
#include "config/parser/flat_encoder.h"

#include <algorithm>
#include <initializer_list>
#include <string_view>

#include "config/parser/text.h"
#include "gofmt/format.h"
#include "reflect/duration.h"

namespace config::parser {
namespace {

using reflect::Kind;

class EncoderToFlat {
 public:
  explicit EncoderToFlat(const FlatOptions& opts) : opts_(opts) {}

  // Adds an entry for `node` unless it is a map, is hidden by "-", is a section that cannot be
  // empty, or is a list element such as "[0]", and then recurses. Map keys are handled here rather
  // than by recursion: each key gets its own entry, which carries the map's description, and the
  // record fields of a key are visited one level down.
  void CreateFlat(std::vector<Flat>& entries, reflect::Value value, const std::string& name,
                  const Node& node) {
    // A description of "-" hides only this node's own entries; its children are still walked.
    if (node.Kind != Kind::kMap && node.Description != "-") {
      // A section whose field lacks allowEmpty can be reached only through its fields, so it gets
      // no entry of its own.
      const bool closed_section =
          node.Kind == Kind::kPtr && !node.Children.empty() && !AllowEmpty(node);
      if (!closed_section && !node.Name.starts_with('[')) {
        entries.push_back(Flat{.Name = GetName({name}),
                               .Description = node.Description,
                               .Default = GetNodeValue(value, node),
                               .Complete = TagValue(node.Tag, kTagComplete)});
      }
    }

    for (const auto& child : node.Children) {
      if (node.Kind != Kind::kMap) {
        CreateFlat(entries, GetField(value, child), GetName({name, child.Name}), child);
        continue;
      }
      // The children of a map are its keys, and the entry is looked up by the key stored in
      // FieldName.
      const reflect::Value entry = GetField(value, child);
      // A key whose value is a record shows "false", as a section does.
      if (node.Description != "-") {
        entries.push_back(
            Flat{.Name = GetName({name, child.Name}),
                 .Description = node.Description,
                 .Default = child.Kind == Kind::kStruct ? "false" : GetNodeValue(entry, child)});
      }
      // Keys that hold records or references to records list their fields under "map.key.field".
      if (child.Kind == Kind::kStruct || child.Kind == Kind::kPtr) {
        for (const auto& grandchild : child.Children) {
          CreateFlat(entries, GetField(entry, grandchild),
                     GetName({name, child.Name, grandchild.Name}), grandchild);
        }
      }
    }
  }

 private:
  bool AllowEmpty(const Node& node) const {
    return TagValue(node.Tag, opts_.tag_name) == kTagLabelAllowEmpty;
  }

  std::string GetName(std::initializer_list<std::string_view> parts) const {
    // Only the last part decides the separator: ("corvane.mirrors", "[0]") gives
    // "corvane.mirrors[0]", while ("corvane.mirrors[0]", "url") gives "corvane.mirrors[0].url".
    const std::string_view sep = std::data(parts)[parts.size() - 1].starts_with('[')
                                     ? std::string_view()
                                     : std::string_view(opts_.separator);
    std::string name;
    bool first = true;
    for (std::string_view part : parts) {
      if (!first) name += sep;
      name += part;
      first = false;
    }
    // The whole joined name is re-cased, so the parent's prefix and the new part always end up in
    // the same case.
    return EqualFold(opts_.letter_case, "upper") ? ToUpper(name) : ToLower(name);
  }

  static std::string GetNodeValue(reflect::Value value, const Node& node) {
    // A section with fields shows "false" as its default, whatever the record holds.
    if (node.Kind == Kind::kPtr && !node.Children.empty()) return "false";
    if (value.IsValid() && value.kind() == Kind::kInt64) {
      switch (value.type->special) {
        case reflect::Special::kProxyDuration:
          // Integer division drops any fraction: 90e9 nanoseconds gives "90", and 1.5 seconds
          // gives "1".
          return std::to_string(value.Int() / 1'000'000'000);
        case reflect::Special::kStdDuration:
          return reflect::FormatDuration(value.Int());
        default:
          break;
      }
    }
    return node.Value;
  }

  // The value of `node` below `value`.
  static reflect::Value GetField(reflect::Value value, const Node& node) {
    switch (value.kind()) {
      case Kind::kMap:
        return value.MapIndex(node.FieldName);
      case Kind::kPtr: {
        const reflect::Value target = value.Elem();
        if (target.kind() == Kind::kStruct) return target.FieldByName(node.FieldName);
        // A reference to something other than a record stands for its target value.
        return target;
      }
      case Kind::kStruct:
        return value.FieldByName(node.FieldName);
      default:
        // Lists and scalars are returned unchanged, so nodes below a list read their defaults from
        // the node text.
        return value;
    }
  }

  // Borrowed, so the encoder must not outlive the options it was built with.
  const FlatOptions& opts_;
};

}  // namespace

base::Result<std::vector<Flat>> EncodeToFlat(reflect::Value element, const Node* root,
                                             const FlatOptions& opts) {
  std::vector<Flat> entries;
  if (!element.IsValid() || root == nullptr) return entries;
  if (root->Kind == Kind::kInvalid) return gofmt::Errorf("missing node type: %s", root->Name);

  EncoderToFlat encoder(opts);
  // With skip_root set, names start at the root's children, and their fields are looked up
  // directly on the record.
  if (opts.skip_root) {
    for (const auto& child : root->Children) {
      encoder.CreateFlat(entries, element.FieldByName(child.FieldName), child.Name, child);
    }
  } else {
    // A root typed by AddMetadata is a reference with children and no annotation, so it adds no
    // entry of its own, only the prefix of every name.
    encoder.CreateFlat(entries, element, ToLower(root->Name), *root);
  }
  // A stable sort keeps entries with equal names in the order the walk produced them.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Flat& a, const Flat& b) { return a.Name < b.Name; });
  return entries;
}

}  // namespace config::parser
