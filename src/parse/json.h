// The one reader of JSON texts, whatever they come from (files, servers,
// plugins, the sandbox's state): nlohmann-json's parser behind a nesting
// limit, so that nothing accepted is deeper than the code that walks or
// writes it back can follow (the library's writer recurses once per level).
//
// No exception leaves this layer. Pure functions; thread-safe.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "parse/limits.h"

namespace parse {

// Why a JSON text was refused.
struct JsonFault {
  // True when the text nests deeper than kMaxDepth; false for a syntax error.
  bool too_deep = false;
  // The byte offset where reading stopped.
  std::size_t byte = 0;
  // The library's own description ("parse error at line 1, column 2:
  // syntax error while parsing value - ..."), or "nested deeper than N
  // levels". It may quote what it read last: callers that read secrets
  // show Position() instead.
  std::string description;

  // "syntax error at byte N" or "nested deeper than N levels": the fault
  // without any of the text's content.
  std::string Position() const;
};

// Parses one JSON document (objects, arrays and scalars nested at most
// kMaxDepth levels; the outermost value is level 1; text after it is a
// syntax error). Strings must be UTF-8.
std::expected<nlohmann::json, JsonFault> Json(std::string_view text);

}  // namespace parse
