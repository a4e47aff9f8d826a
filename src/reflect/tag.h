// The form of the annotations of record fields.
//
// An annotation is `key:"value"` pairs, one space between them; values are
// quoted with `\"` and `\\` escapes. The keys are the ones the layers above
// read: "description", "label", "file", "label-slice-as-struct" (settings
// parsers and help pages), "json", "yaml", "toml", "text", "env" (encoders
// and renderers). Each key is given once.
//
// Reading an annotation checks it first (Field::Lookup): a misspelt key or
// a broken quote is a fault of the program and ends it with a message on
// standard error, the first time the field's annotation is read, rather
// than losing a description or a key silently.
#pragma once

#include <string_view>

#include "base/error.h"

namespace reflect {

// Success when `tag` has the form above; failure names the first problem
// ("unknown key \"descripton\"").
[[nodiscard]] base::Result<> ValidateTag(std::string_view tag);

}  // namespace reflect
