// Reading TOML and YAML documents into generic values: reflect::Dict maps
// with text keys, reflect::List lists, and bool, std::int64_t,
// std::uint64_t (YAML integers past the signed range), double and
// std::string scalars. An empty YAML value is a nil reflect::Any; a TOML
// date or time is a DateTime (a record, so that it is refused where only
// plain values are allowed).
//
// The reader libraries' exceptions stop here and come back as errors.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "reflect/reflect.h"

namespace config::file {

// A TOML date, time or date-time, kept as its text.
struct DateTime {
  std::string Text;
  friend bool operator==(const DateTime&, const DateTime&) = default;
};
CVX_REFLECT(DateTime, "time.Time") {
  r.Field("Text", &DateTime::Text);
}

// Parses a TOML document (parse::Toml, with its limits; `source` names the
// text in their errors). Errors read "toml: line %d, column %d: %s".
base::Result<reflect::Dict> ReadToml(std::string_view text, std::string_view source = {});

// Parses the first document of a YAML text. Plain scalars are resolved
// after YAML 1.2's core schema (null, booleans, integers in decimal, octal
// "0o" and hexadecimal "0x", floating point with ".inf" and ".nan"); quoted
// and block scalars are texts. An empty document gives an empty map.
// Read through parse::ReadYaml, with its limits (`source` names the text in
// their errors): aliases are copies of their anchors' values, a key twice in
// one mapping is an error. Errors read "yaml: line %d, column %d: %s".
base::Result<reflect::Dict> ReadYaml(std::string_view text, std::string_view source = {});

}  // namespace config::file
