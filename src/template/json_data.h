// Template data from JSON, decoded into untyped values: objects as
// reflect::Dict, arrays as reflect::List, every number a double, null as nil.
// Used by the tests and the test driver.
#pragma once

#include <string_view>

#include "base/error.h"
#include "parse/limits.h"
#include "reflect/reflect.h"

namespace tmpl {

// How deep arrays and objects may nest.
inline constexpr int kMaxJSONDepth = parse::kMaxDepth;

// Fails with "invalid JSON: ..." when the text does not parse or nests deeper
// than kMaxJSONDepth.
base::Result<reflect::Any> DecodeJSON(std::string_view text);

}  // namespace tmpl
