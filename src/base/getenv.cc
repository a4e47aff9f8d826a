/*
 * Reads the process environment and copies the value out; an unset variable gives nullopt.
 */
#include "base/getenv.h"

#include <cstdlib>

namespace base {

std::optional<std::string> ProcessGetenv(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace base
