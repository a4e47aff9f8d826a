#include "template/json_data.h"

#include <nlohmann/json.hpp>

#include "gofmt/format.h"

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
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    case nlohmann::json::value_t::number_float:
      return reflect::Any::Of(j.get<double>());
    default:
      return reflect::Any();
  }
}

}  // namespace

base::Result<reflect::Any> DecodeJSON(std::string_view text) {
  // Converting recurses once per level.
  bool too_deep = false;
  auto depth = [&](int level, nlohmann::json::parse_event_t, nlohmann::json&) {
    if (level >= kMaxJSONDepth) too_deep = true;  // the outermost level is 0
    return true;
  };
  nlohmann::json j = nlohmann::json::parse(text, depth, /*allow_exceptions=*/false);
  if (j.is_discarded()) return gofmt::Errorf("invalid JSON: %s", "syntax error");
  if (too_deep) return gofmt::Errorf("invalid JSON: nested deeper than %d levels", kMaxJSONDepth);
  return Convert(j);
}

}  // namespace tmpl
