#include "config/file/file.h"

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

// The root's children that name a field of the record (compared without
// case), in their order; a child named by two fields comes twice. The first
// fault under a chosen child is the error.
base::Result<Node> Select(Document document, const std::vector<std::string>& names) {
  Node root = std::move(document.root);
  std::vector<Node> children = std::move(root.Children);
  root.Children.clear();
  for (std::size_t i = 0; i < children.size(); i++) {
    std::size_t matches = 0;
    for (const auto& name : names) matches += parser::EqualFold(name, children[i].Name) ? 1 : 0;
    if (matches == 0) continue;
    if (i < document.faults.size() && document.faults[i]) return std::move(*document.faults[i]);
    for (std::size_t m = 1; m < matches; m++) root.Children.push_back(children[i]);
    root.Children.push_back(std::move(children[i]));
  }
  return root;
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

base::Result<Document> ReadDocument(std::string_view content, std::string_view ext,
                                    std::string_view shown, std::string_view source) {
  if (ext == ".toml") return ReadTomlDocument(content, source);
  if (ext == ".yml" || ext == ".yaml") return ReadYamlDocument(content, source);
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

base::Result<> DecodeFileDocument(const std::string& path, Document document,
                                  reflect::Value element) {
  if (!element.IsValid()) return {};
  if (document.empty()) return gofmt::Errorf("no configuration found in file: %s", path);
  CVX_ASSIGN(root, Select(std::move(document), GetRootFieldNames(element)));
  if (root.Children.empty()) return gofmt::Errorf("no valid configuration found in file: %s", path);
  return TypeAndFill(element, root);
}

base::Result<> DecodeDocument(Document document, reflect::Value element) {
  CVX_ASSIGN(root, Select(std::move(document), GetRootFieldNames(element)));
  if (root.Children.empty()) return {};
  return TypeAndFill(element, root);
}

base::Result<> DecodeFileContent(const std::string& path, std::string_view extension,
                                 std::string_view content, reflect::Value element) {
  if (!element.IsValid()) return {};
  CVX_ASSIGN(document, ReadDocument(content, extension, path, path));
  if (auto err = base::WorkContextErr()) return *err;
  return DecodeFileDocument(path, std::move(document), element);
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
  return DecodeDocument(std::move(document), element);
}

}  // namespace config::file
