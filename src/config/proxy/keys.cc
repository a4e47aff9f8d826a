/*
 * Builds the shared JSON, YAML and TOML tag; Keys("port") gives json:"port,omitempty", and the
 * same value for yaml and toml.
 */
#include "config/proxy/keys.h"

namespace config::proxy {

std::string Keys(std::string_view key, unsigned flags) {
  const std::string value = std::string(key) + ((flags & kKeepEmpty) != 0 ? "" : ",omitempty");
  std::string tag = "json:\"" + value + "\" yaml:\"" + value + "\" toml:\"" + value + "\"";
  if ((flags & kAllowEmpty) != 0) tag += " file:\"allowEmpty\" label:\"allowEmpty\"";
  return tag;
}

}  // namespace config::proxy
