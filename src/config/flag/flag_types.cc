/*
 * Builds, from a record's reflected type, a table that maps lower-case flag names to the kinds
 * that change how arguments are read, and looks names up in it. AddFlagType walks the type
 * recursively and GetName joins the parts of each path. At lookup, the matchers let a "<name>"
 * pattern stand for any map key.
 */
#include "config/flag/flag_types.h"

#include "config/parser/text.h"

namespace config::flag {
namespace {

using reflect::Kind;

constexpr std::string_view kMapKey = "<name>";

// A base of "" and a part of "Cluster" give ".cluster"; the leading dot is then dropped, leaving
// "cluster".
std::string GetName(std::string_view base, std::string_view part) {
  std::string name = parser::ToLower(std::string(base) + "." + std::string(part));
  if (name.starts_with('.')) name.erase(0, 1);
  return name;
}

// Only booleans, lists and pointers to records get an entry; other kinds are left out. A map adds
// the part "<name>" for its values, and a pointer to anything other than a record is simply walked
// through.
void AddFlagType(FlagTypes& types, const std::string& name, const reflect::Type* type) {
  switch (type->kind) {
    case Kind::kBool:
    case Kind::kSlice:
      types[name] = type->kind;
      return;
    case Kind::kMap:
      AddFlagType(types, GetName(name, kMapKey), type->elem);
      return;
    case Kind::kPtr:
      if (type->elem->kind == Kind::kStruct) types[name] = Kind::kPtr;
      AddFlagType(types, name, type->elem);
      return;
    case Kind::kStruct:
      for (const auto& field : type->fields) {
        if (!field.exported) continue;
        // An embedded field adds no part to the path, so its fields sit at the level of the
        // parent.
        if (field.embedded) {
          AddFlagType(types, parser::ToLower(name), field.type);
        } else {
          AddFlagType(types, GetName(name, field.name), field.type);
        }
      }
      return;
    default:
      return;
  }
}

// Whether `pattern` matches `name` from their starts on ("<name>" takes one
// or more characters other than "."); the end of `name` may stay unmatched.
bool MatchHere(std::string_view pattern, std::string_view name) {
  if (pattern.empty()) return true;
  if (pattern.starts_with(kMapKey)) {
    const std::string_view rest = pattern.substr(kMapKey.size());
    // "<name>" takes the first i+1 characters before the rest of the pattern is tried. It stops at
    // the first ".", so one key never spans two parts of the path.
    for (std::size_t i = 0; i < name.size() && name[i] != '.'; i++) {
      if (MatchHere(rest, name.substr(i + 1))) return true;
    }
    return false;
  }
  return !name.empty() && name[0] == pattern[0] && MatchHere(pattern.substr(1), name.substr(1));
}

bool MatchAnywhere(std::string_view pattern, std::string_view name) {
  // Using "<=" lets a match also start at the very end of the name, where only an empty pattern
  // can match.
  for (std::size_t start = 0; start <= name.size(); start++) {
    if (MatchHere(pattern, name.substr(start))) return true;
  }
  return false;
}

}  // namespace

FlagTypes GetFlagTypes(reflect::Value element) {
  FlagTypes types;
  if (element.IsValid()) AddFlagType(types, "", element.type);
  return types;
}

std::optional<reflect::Kind> GetFlagType(const FlagTypes& types, std::string_view name) {
  const std::string lower = parser::ToLower(name);
  if (auto it = types.find(lower); it != types.end()) return it->second;
  // Patterns are tried in sorted key order, and the first that matches anywhere in the name wins.
  // For example, "services.web.sticky" is found through a pattern that begins "services.<name>".
  for (const auto& [pattern, kind] : types) {
    if (pattern.find(kMapKey) != std::string::npos && MatchAnywhere(pattern, lower)) return kind;
  }
  return std::nullopt;
}

}  // namespace config::flag
