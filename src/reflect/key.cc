#include "reflect/key.h"

namespace reflect {
namespace {

bool IsUpper(char c) {
  return c >= 'A' && c <= 'Z';
}
bool IsLower(char c) {
  return c >= 'a' && c <= 'z';
}

}  // namespace

std::string DerivedKey(std::string_view field_name) {
  std::size_t run = 0;
  while (run < field_name.size() && IsUpper(field_name[run])) run++;
  // The last capital of an initialism starts the word after it.
  if (run > 1 && run < field_name.size() && IsLower(field_name[run])) run--;
  std::string key(field_name);
  for (std::size_t i = 0; i < run; i++) key[i] = static_cast<char>(key[i] - 'A' + 'a');
  return key;
}

}  // namespace reflect
