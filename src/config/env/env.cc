#include "config/env/env.h"

#include <algorithm>
#include <ranges>

#include "config/parser/parser.h"
#include "config/parser/text.h"
#include "gofmt/format.h"

namespace config::env {
namespace {

using reflect::Kind;

constexpr char kPrefixPattern[] = "[a-zA-Z0-9]+_";

bool IsStructOrStructRef(const reflect::Type* t) {
  return t->kind == Kind::kStruct || (t->kind == Kind::kPtr && t->elem->kind == Kind::kStruct);
}

void GetPrefixes(std::vector<std::string>& out, std::string_view prefix,
                 const reflect::Type* type) {
  if (type->kind == Kind::kPtr) type = type->elem;
  if (type->kind != Kind::kStruct) return;
  for (const auto& field : type->fields) {
    if (!field.exported) continue;
    if (field.embedded && IsStructOrStructRef(field.type)) {
      GetPrefixes(out, prefix, field.type);
      continue;
    }
    out.push_back(VariableName(prefix, field.name));
  }
}

const reflect::Type* Referenced(const reflect::Type* t) {
  return t != nullptr && t->kind == Kind::kPtr ? t->elem : t;
}

// How many of `parts`, from `at`, name a field of record `type` (embedded
// records searched): the words of a name with "-" take one part each, and the
// longest name wins. 0 when none does; else `field_type` is the field's type.
// A list of records written as one record is named by its "label-slice-as-
// struct" alias, as the labels name it.
std::size_t FieldWords(const reflect::Type* type, const std::vector<std::string>& parts,
                       std::size_t at, const reflect::Type** field_type) {
  std::size_t best = 0;
  for (const auto& field : type->fields) {
    if (!field.exported) continue;
    if (field.embedded && IsStructOrStructRef(field.type)) {
      const reflect::Type* inner_type = nullptr;
      const std::size_t inner = FieldWords(Referenced(field.type), parts, at, &inner_type);
      if (inner > best) {
        best = inner;
        *field_type = inner_type;
      }
      continue;
    }
    const std::string alias = field.Get(parser::kTagLabelSliceAsStruct);
    const std::string name = parser::ToLower(alias.empty() ? field.name : alias);
    const auto n = static_cast<std::size_t>(std::count(name.begin(), name.end(), '-')) + 1;
    if (n <= best || at + n > parts.size()) continue;
    std::string run = parts[at];
    for (std::size_t i = at + 1; i < at + n; i++) run += "-" + parts[i];
    if (run == name) {
      best = n;
      *field_type = field.type;
    }
  }
  return best;
}

// The label key of the part of a variable's name after the prefix, in lower
// case: "_" separates the parts, except between the words of a field name
// that has "-" ("DRY_RUN" names the field "Dry-Run"). Map keys and parts
// that name no field are taken as they stand.
std::string LabelPath(std::string_view rest, const reflect::Type* type) {
  std::vector<std::string> parts;
  const std::string lower = parser::ToLower(rest);
  for (const auto part : std::views::split(lower, '_'))
    parts.emplace_back(part.begin(), part.end());
  std::string key;
  for (std::size_t at = 0; at < parts.size();) {
    if (at > 0) key += '.';
    type = Referenced(type);
    const reflect::Type* next = nullptr;
    std::size_t words = 0;
    if (type != nullptr && type->kind == Kind::kStruct) words = FieldWords(type, parts, at, &next);
    if (words == 0) {
      words = 1;
      if (type != nullptr && type->kind == Kind::kMap) next = type->elem;
    }
    key += parts[at];
    for (std::size_t i = at + 1; i < at + words; i++) key += "-" + parts[i];
    at += words;
    type = next != nullptr && next->kind == Kind::kSlice ? next->elem : next;
  }
  return key;
}

// The prefix must hold, somewhere, letters or digits followed by "_".
bool IsAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool CheckPrefix(std::string_view prefix) {
  for (std::size_t i = 1; i < prefix.size(); i++) {
    if (prefix[i] == '_' && IsAlnum(prefix[i - 1])) return true;
  }
  return false;
}

}  // namespace

std::string VariableName(std::string_view prefix, std::string_view name) {
  std::string out(prefix);
  for (const char c : parser::ToUpper(name)) out += c == '.' || c == '-' ? '_' : c;
  return out;
}

std::vector<std::string> FindPrefixedEnvVars(const std::vector<std::string>& entries,
                                             std::string_view prefix, reflect::Value element) {
  std::vector<std::string> found;
  if (!element.IsValid()) return found;
  std::vector<std::string> roots;
  GetPrefixes(roots, prefix, element.type);
  for (const auto& root : roots) {
    for (const auto& entry : entries) {
      if (entry.starts_with(root)) found.push_back(entry);
    }
  }
  return found;
}

base::Result<> Decode(const std::vector<std::string>& entries, std::string_view prefix,
                      reflect::Value element) {
  if (!CheckPrefix(prefix)) {
    return gofmt::Errorf(
        "invalid prefix %q, the prefix pattern must match the following pattern: %s", prefix,
        kPrefixPattern);
  }
  parser::Labels labels;
  for (const auto& entry : entries) {
    const std::size_t eq = entry.find('=');
    const std::string name = entry.substr(0, eq);
    if (!parser::ToUpper(name).starts_with(prefix)) continue;
    std::string key = parser::ToLower(name.substr(0, prefix.size()));
    std::replace(key.begin(), key.end(), '_', '.');
    key += LabelPath(std::string_view(name).substr(prefix.size()), element.type);
    labels[key] = eq == std::string::npos ? std::string() : entry.substr(eq + 1);
  }
  const std::string root = parser::ToLower(prefix.substr(0, prefix.size() - 1));
  return parser::Decode(labels, element, root);
}

}  // namespace config::env
