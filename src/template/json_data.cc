/*
 * Decodes JSON text into untyped template data in two passes: parse::Json checks the syntax and
 * the depth and returns a tree, and Convert then walks that tree, recursing once per level of
 * nesting.
 */
#include "template/json_data.h"

#include <nlohmann/json.hpp>

#include "gofmt/format.h"
#include "parse/json.h"

namespace tmpl {
namespace {

reflect::Any Convert(const nlohmann::json& j) {
  switch (j.type()) {
    case nlohmann::json::value_t::object: {
      reflect::Dict d;
      for (const auto& [k, v] : j.items()) d.emplace(k, Convert(v));
      return reflect::Any::Of(std::move(d));
    }
    case nlohmann::json::value_t::array: {
      reflect::List l;
      l.reserve(j.size());
      for (const auto& v : j) l.push_back(Convert(v));
      return reflect::Any::Of(std::move(l));
    }
    case nlohmann::json::value_t::string:
      return reflect::Any::Of(j.get<std::string>());
    case nlohmann::json::value_t::boolean:
      return reflect::Any::Of(j.get<bool>());
    // All three number kinds become a double, so 3 and 3.0 decode to the same value.
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    case nlohmann::json::value_t::number_float:
      return reflect::Any::Of(j.get<double>());
    // Null, and any other kind, becomes the empty Any, which the header describes as nil.
    default:
      return reflect::Any();
  }
}

}  // namespace

base::Result<reflect::Any> DecodeJSON(std::string_view text) {
  // Converting recurses once per level: the reader bounds the levels.
  auto j = parse::Json(text);
  if (!j) {
    if (j.error().too_deep) return gofmt::Errorf("invalid JSON: %s", j.error().description);
    // Every failure other than depth gets the same "syntax error" text; the reader's own
    // description is dropped.
    return gofmt::Errorf("invalid JSON: %s", "syntax error");
  }
  return Convert(*j);
}

}  // namespace tmpl
