// The annotations every field of the proxy configuration model carries.
//
// A field is described once: its key is the same in JSON, YAML and TOML, it
// is left out of all three when empty unless said otherwise, and a section
// that may be named with no content says so to the file decoder and to the
// flag and environment parsers alike.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "reflect/reflect.h"

namespace config::proxy {

enum KeyFlag : unsigned {
  // The section may be given empty (`ping: {}`, `[ping]`, `ping = true`) and
  // is then created with its defaults.
  kAllowEmpty = 1u << 0,
  // Written even when empty: false, 0, or null for an absent optional value.
  kKeepEmpty = 1u << 1,
};

// `json:"key,omitempty" yaml:"key,omitempty" toml:"key,omitempty"`, without
// the omitempty option under kKeepEmpty, and `file:"allowEmpty"
// label:"allowEmpty"` under kAllowEmpty.
std::string Keys(std::string_view key, unsigned flags = 0);

// A duration of whole seconds.
constexpr reflect::Duration Seconds(std::int64_t s) {
  return {s * 1'000'000'000};
}

// A text that is either a file path or the content itself.
using FileOrContent = std::string;

}  // namespace config::proxy
