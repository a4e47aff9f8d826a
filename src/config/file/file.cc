#include "config/file/file.h"

#include <algorithm>

#include "base/work_context.h"
#include "config/file/document.h"
#include "config/parser/filler.h"
#include "config/parser/metadata.h"
#include "config/parser/text.h"
#include "gofmt/format.h"
#include "pathutil/file.h"

namespace config::file {
namespace {

using parser::Node;
using reflect::Kind;

// The names of the record's public fields, embedded records' fields in
// their place.
void GetFieldNames(std::vector<std::string>& names, const reflect::Type* type) {
  if (type->kind == Kind::kPtr) type = type->elem;
  if (type->kind != Kind::kStruct) return;
  for (const auto& field : type->fields) {
    if (!field.exported) continue;
    const reflect::Type* t = field.type;
    if (field.embedded &&
        (t->kind == Kind::kStruct || (t->kind == Kind::kPtr && t->elem->kind == Kind::kStruct))) {
      GetFieldNames(names, t);
      continue;
    }
    names.push_back(field.name);
  }
}

std::vector<std::string> GetRootFieldNames(reflect::Value element) {
  std::vector<std::string> names;
  if (element.IsValid()) GetFieldNames(names, element.type);
  return names;
}

bool IsSimpleKind(Kind k) {
  return k == Kind::kBool || reflect::IsSignedInt(k) || reflect::IsUnsignedInt(k) ||
         reflect::IsFloat(k) || k == Kind::kString;
}

// A generic value with its dynamic value unwrapped.
reflect::Value Concrete(reflect::Value v) {
  return v.kind() == Kind::kInterface ? v.Elem() : v;
}

base::Result<std::string> GetSimpleValue(reflect::Value v) {
  const Kind k = v.kind();
  if (k == Kind::kBool) return std::string(v.Bool() ? "true" : "false");
  if (reflect::IsSignedInt(k)) return std::to_string(v.Int());
  if (reflect::IsUnsignedInt(k)) return std::to_string(v.Uint());
  if (reflect::IsFloat(k)) {
    std::string text = gofmt::FormatFloat(v.Float(), 'f', 6, 64);
    if (text.ends_with(".000000")) text.resize(text.size() - 7);
    return text;
  }
  if (k == Kind::kString) return v.String();
  return gofmt::Errorf("unsupported simple value type: %s", reflect::KindName(k));
}

std::vector<std::string> SortKeys(reflect::Value map, const std::vector<std::string>& names) {
  std::vector<std::string> keys;
  for (const auto& key : map.MapKeys()) {
    if (names.empty()) {
      keys.push_back(key);
      continue;
    }
    for (const auto& name : names) {
      if (parser::EqualFold(name, key)) keys.push_back(key);
    }
  }
  std::sort(keys.begin(), keys.end());
  return keys;
}

bool IsAllowedSliceElem(Kind k) {
  return k == Kind::kBool || reflect::IsSignedInt(k) || reflect::IsUnsignedInt(k) ||
         k == Kind::kMap || k == Kind::kString || k == Kind::kInterface;
}

base::Result<> DecodeRaw(Node& node, reflect::Value map, const std::vector<std::string>& names);

base::Result<> DecodeList(Node& child, reflect::Value list) {
  if (!IsAllowedSliceElem(list.type->elem->kind)) {
    return gofmt::Errorf("field %s uses unsupported slice type: %s", child.Name,
                         reflect::KindName(list.type->elem->kind));
  }
  std::vector<std::string> values;
  for (std::size_t j = 0; j < list.Len(); j++) {
    if (auto err = base::CheckWork()) return *err;
    const reflect::Value item = Concrete(list.Index(j));
    if (item.kind() == Kind::kMap) {
      Node element{.Name = "[" + std::to_string(j) + "]"};
      CVX_TRY(DecodeRaw(element, item, {}));
      child.Children.push_back(std::move(element));
      continue;
    }
    CVX_ASSIGN(text, GetSimpleValue(item));
    values.push_back(std::move(text));
  }
  std::string joined;
  for (std::size_t i = 0; i < values.size(); i++) {
    if (i > 0) joined += ',';
    joined += values[i];
  }
  child.Value = std::move(joined);
  return {};
}

base::Result<> DecodeRaw(Node& node, reflect::Value map, const std::vector<std::string>& names) {
  for (const auto& key : SortKeys(map, names)) {
    if (auto err = base::CheckWork()) return *err;
    Node child{.Name = key};
    const reflect::Value value = Concrete(map.MapIndex(key));
    const Kind k = value.kind();
    if (IsSimpleKind(k)) {
      CVX_ASSIGN(text, GetSimpleValue(value));
      child.Value = std::move(text);
    } else if (k == Kind::kMap) {
      CVX_TRY(DecodeRaw(child, value, {}));
      child.EmptyMapping = child.Children.empty();
    } else if (k == Kind::kSlice) {
      CVX_TRY(DecodeList(child, value));
    } else {
      return gofmt::Errorf("field %s uses unsupported type: %s", child.Name, reflect::KindName(k));
    }
    node.Children.push_back(std::move(child));
  }
  return {};
}

const reflect::Type* Deref(const reflect::Type* type) {
  return type->kind == Kind::kPtr ? type->elem : type;
}

// A document value written where the record wants a list of records (a
// text, a number, a list of plain values) leaves that node without children
// but with a value; filled, it would read as an empty list. Checked on the
// typed tree, whose nodes name their fields.
base::Result<> CheckListsOfRecords(const reflect::Type* type, const Node& node) {
  for (const Node& child : node.Children) {
    const reflect::Type* record = Deref(type);
    if (record->kind != Kind::kStruct) continue;
    const reflect::Field* field = reflect::FindField(record, child.FieldName);
    if (field == nullptr) continue;
    const reflect::Type* ftype = Deref(field->type);
    if (ftype->kind == Kind::kSlice && Deref(ftype->elem)->kind == Kind::kStruct) {
      if (child.Children.empty() && !child.Value.empty()) {
        return gofmt::Errorf("field %s wants a list of records, not the value %q", child.Name,
                             child.Value);
      }
      for (const Node& item : child.Children) CVX_TRY(CheckListsOfRecords(ftype->elem, item));
    } else if (ftype->kind == Kind::kMap) {
      for (const Node& item : child.Children) CVX_TRY(CheckListsOfRecords(ftype->elem, item));
    } else if (ftype->kind == Kind::kStruct) {
      CVX_TRY(CheckListsOfRecords(ftype, child));
    }
  }
  return {};
}

base::Result<> TypeAndFill(reflect::Value element, Node& root) {
  CVX_TRY(parser::AddMetadata(element, &root,
                              {.tag_name = parser::kTagFile, .allow_slice_as_struct = false}));
  CVX_TRY(CheckListsOfRecords(element.type, root));
  return parser::Fill(element, &root, {.allow_slice_as_struct = false});
}

base::Result<reflect::Dict> ReadDocument(std::string_view content, std::string_view ext,
                                         std::string_view shown, std::string_view source) {
  if (ext == ".toml") return ReadToml(content, source);
  if (ext == ".yml" || ext == ".yaml") return ReadYaml(content, source);
  return gofmt::Errorf("unsupported file extension: %s", shown);
}

// The extension of the path's last element, from its last "." on.
std::string_view Ext(std::string_view path) {
  for (std::size_t i = path.size(); i > 0; i--) {
    if (path[i - 1] == '/') break;
    if (path[i - 1] == '.') return path.substr(i - 1);
  }
  return {};
}

}  // namespace

base::Result<Node> DecodeRawToNode(reflect::Value map, std::string_view root_name,
                                   const std::vector<std::string>& names) {
  Node root{.Name = std::string(root_name)};
  CVX_TRY(DecodeRaw(root, map, names));
  return root;
}

base::Result<> DecodeFileDocument(const std::string& path, const reflect::Dict& document,
                                  reflect::Value element) {
  if (!element.IsValid()) return {};
  if (document.empty()) return gofmt::Errorf("no configuration found in file: %s", path);
  CVX_ASSIGN(root,
             DecodeRawToNode(reflect::ValueOf(document), kRootName, GetRootFieldNames(element)));
  if (root.Children.empty()) return gofmt::Errorf("no valid configuration found in file: %s", path);
  return TypeAndFill(element, root);
}

base::Result<> DecodeDocument(const reflect::Dict& document, reflect::Value element) {
  CVX_ASSIGN(root,
             DecodeRawToNode(reflect::ValueOf(document), kRootName, GetRootFieldNames(element)));
  if (root.Children.empty()) return {};
  return TypeAndFill(element, root);
}

base::Result<> DecodeFileContent(const std::string& path, std::string_view extension,
                                 std::string_view content, reflect::Value element) {
  if (!element.IsValid()) return {};
  CVX_ASSIGN(document, ReadDocument(content, extension, path, path));
  if (auto err = base::WorkContextErr()) return *err;
  return DecodeFileDocument(path, document, element);
}

base::Result<> Decode(const std::string& path, reflect::Value element) {
  if (!element.IsValid()) return {};
  CVX_ASSIGN(content, pathutil::ReadRegularFile(path, pathutil::kMaxConfigSize));
  return DecodeFileContent(path, parser::ToLower(Ext(path)), content, element);
}

base::Result<> DecodeContent(std::string_view content, std::string_view extension,
                             reflect::Value element, std::string_view source) {
  CVX_ASSIGN(document, ReadDocument(content, extension, extension, source));
  if (auto err = base::WorkContextErr()) return *err;
  return DecodeDocument(document, element);
}

}  // namespace config::file
