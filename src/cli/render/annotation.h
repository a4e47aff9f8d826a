// Field names and annotations as the renderers read them.
//
// A rendered record is described once through the reflection layer; its
// fields' Go-style annotations say how each output form names them:
//   text:"CN,omitempty"   the table header (kept as written) and its options
//   env:"NAME"            the shell variable name
//   json:"k" yaml:"k" toml:"k,omitempty"   document keys
// "-" under any of these leaves the field out of that form; the values are
// split into name and options by reflect::SplitTagValue. Everything here is
// pure and thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "reflect/reflect.h"

namespace cli::render {

// The upper-case header or variable name of a field name: words split where
// the case changes ("NotAfter" gives "NOT AFTER", "TLSCert" with '_' gives
// "TLS_CERT"). Names shorter than two characters are only upper-cased.
std::string FormatName(std::string_view name, char separator);

// The text of a boolean, number or text field as tables and export lines
// print it: "true", "-3", "0.5", "1e+06", the text
// unchanged. Every integer width prints in decimal, floats in their shortest
// form. nullopt for the other kinds, which these forms leave out.
std::optional<std::string> ScalarText(reflect::Value v);

// Text with white space removed from both ends.
std::string_view TrimSpace(std::string_view s);

}  // namespace cli::render
