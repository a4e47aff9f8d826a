#include "config/env/env.h"

#include <algorithm>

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
    out.push_back(std::string(prefix) + parser::ToUpper(field.name));
  }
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
    std::string key = parser::ToLower(name);
    std::replace(key.begin(), key.end(), '_', '.');
    labels[key] = eq == std::string::npos ? std::string() : entry.substr(eq + 1);
  }
  const std::string root = parser::ToLower(prefix.substr(0, prefix.size() - 1));
  return parser::Decode(labels, element, root);
}

}  // namespace config::env
