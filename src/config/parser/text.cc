/*
 * Folds case by hand over ASCII letters only, so results never depend on the C locale and all
 * other bytes pass through unchanged. Annotation reading goes through reflect::Field's own tag
 * lookup.
 */
#include "config/parser/text.h"

#include "reflect/reflect.h"

namespace config::parser {
namespace {

char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
char Upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace

bool EqualFold(std::string_view a, std::string_view b) {
  // Folding never changes length, so texts of different sizes can never match.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); i++) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

bool HasPrefixFold(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && EqualFold(s.substr(0, prefix.size()), prefix);
}

std::string ToLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = Lower(c);
  return out;
}

std::string ToUpper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = Upper(c);
  return out;
}

std::string TagValue(std::string_view tag, std::string_view key) {
  // A throwaway Field holds the text, so Get reads it exactly as it reads a real field's
  // annotation.
  reflect::Field field;
  field.tag = std::string(tag);
  return field.Get(key);
}

}  // namespace config::parser
