// Expansion of environment references in a text, as a shell reads the simple
// forms: "$NAME" and "${NAME}" give the value `lookup` finds for NAME, an
// unset variable the empty string.
//   - NAME is a run of ASCII letters, digits and "_"; a single special
//     character ("*", "#", "$", "@", "!", "?", "-" or a digit) is a name by
//     itself, with or without braces ("$1x" is $1 then "x");
//   - "${...}" takes everything up to the next "}" as the name;
//   - a "$" followed by nothing that reads as a name stays ("$/", a final
//     "$"); a malformed "${" (no closing brace) or "${}" is dropped.
// The lookup decides where values come from (the process environment, a
// command's environment, a test's table); it is called once per reference.
//
// Pure apart from `lookup`; thread-safe when `lookup` is.
#pragma once

#include <string>
#include <string_view>

#include "base/getenv.h"

namespace codec {

// `text` with every reference replaced.
std::string ExpandEnv(std::string_view text, const base::Getenv& lookup);

}  // namespace codec
