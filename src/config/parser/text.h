// Small text helpers shared by the configuration sources: case folding of
// names and reading one annotation out of a field's annotation text.
// Field names and keys are compared by ASCII case folding; other bytes must
// match exactly.
#pragma once

#include <string>
#include <string_view>

namespace config::parser {

// Whether a and b are equal when ASCII letters are compared without case.
bool EqualFold(std::string_view a, std::string_view b);
// Whether s begins with prefix, ASCII letters compared without case.
bool HasPrefixFold(std::string_view s, std::string_view prefix);

std::string ToLower(std::string_view s);
std::string ToUpper(std::string_view s);

// The value of annotation `key` in a field's annotation text
// (key:"value" pairs), or the empty text when it is absent.
std::string TagValue(std::string_view tag, std::string_view key);

}  // namespace config::parser
