// The form of the annotations of record fields.
//
// An annotation is `key:"value"` pairs, one space between them; values are
// quoted with `\"` and `\\` escapes. The keys are the ones the layers above
// read: "description", "label", "file", "label-slice-as-struct" (settings
// parsers and help pages), "complete" (how shells complete a flag's value:
// "file" for a path), "json", "yaml", "toml", "text", "env" (encoders and
// renderers). Each key is given once.
//
// Reading an annotation checks it first (Field::Lookup): a misspelt key or
// a broken quote is a fault of the program and ends it with a message on
// standard error, the first time the field's annotation is read, rather
// than losing a description or a key silently.
//
// The value under "json", "yaml", "toml" and "text" is a name followed by
// comma-separated options ("name,omitempty,string"); SplitTagValue is the one
// reader of that form.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace reflect {

// Success when `tag` has the form above; failure names the first problem
// ("unknown key \"descripton\"").
[[nodiscard]] base::Result<> ValidateTag(std::string_view tag);

// The options after a value's name, comma-separated ("omitempty").
class TagOptions {
 public:
  TagOptions() = default;
  explicit TagOptions(std::string_view options) : options_(options) {}

  // Whether `option` is one of the comma-separated options, compared exactly
  // ("omitemptyx" is not "omitempty").
  bool Contains(std::string_view option) const;

 private:
  std::string options_;
};

struct TagValue {
  std::string name;
  TagOptions options;
};

// Splits a value at its first comma into name and options; without a comma
// everything is the name and there are no options.
TagValue SplitTagValue(std::string_view value);

}  // namespace reflect
