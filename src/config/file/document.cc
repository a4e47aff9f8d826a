#include "config/file/document.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <sstream>

#include "base/number.h"
#include "config/file/yaml_scalar.h"
#include "config/parser/strconv.h"
#include "gofmt/format.h"
#include "parse/toml.h"
#include "parse/yaml.h"

namespace config::file {
namespace {

using reflect::Any;

// TOML ----------------------------------------------------------------------

template <class T>
std::string StreamText(const T& v) {
  std::ostringstream out;
  out << v;
  return out.str();
}

Any FromToml(const toml::node& node);

reflect::Dict FromTomlTable(const toml::table& table) {
  reflect::Dict dict;
  for (const auto& [key, value] : table) dict[std::string(key.str())] = FromToml(value);
  return dict;
}

Any FromToml(const toml::node& node) {
  switch (node.type()) {
    case toml::node_type::table:
      return Any::Of(FromTomlTable(*node.as_table()));
    case toml::node_type::array: {
      reflect::List list;
      for (const auto& item : *node.as_array()) list.push_back(FromToml(item));
      return Any::Of(std::move(list));
    }
    case toml::node_type::string:
      return Any::Of(std::string(node.as_string()->get()));
    case toml::node_type::integer:
      return Any::Of(std::int64_t{node.as_integer()->get()});
    case toml::node_type::floating_point:
      return Any::Of(double{node.as_floating_point()->get()});
    case toml::node_type::boolean:
      return Any::Of(bool{node.as_boolean()->get()});
    case toml::node_type::date:
      return Any::Of(DateTime{StreamText(node.as_date()->get())});
    case toml::node_type::time:
      return Any::Of(DateTime{StreamText(node.as_time()->get())});
    case toml::node_type::date_time:
      return Any::Of(DateTime{StreamText(node.as_date_time()->get())});
    default:
      return Any();
  }
}

// YAML ----------------------------------------------------------------------

base::Error YamlError(const parse::YamlMark& mark, std::string_view what) {
  return gofmt::Errorf("yaml: line %d, column %d: %s", mark.line, mark.column, what);
}

// A plain scalar as YAML 1.2's core schema reads it.
Any ResolvePlain(const std::string& s) {
  switch (ResolveYAMLScalar(s, YAMLSchema::kCore)) {
    case YAMLScalar::kNull:
      return Any();
    case YAMLScalar::kBool:
      return Any::Of(*YAMLBool(s, YAMLSchema::kCore));
    case YAMLScalar::kInt: {
      if (s.size() > 2 && s[0] == '0' && (s[1] == 'o' || s[1] == 'x')) {
        const base::IntegerForm form{.base = s[1] == 'o' ? 8 : 16, .sign = false};
        std::uint64_t v = 0;
        if (base::ParseUnsigned(std::string_view(s).substr(2), form, 64, &v) !=
            base::NumberFault::kNone) {
          return Any::Of(s);  // past 64 bits: a text
        }
        if (v <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
          return Any::Of(static_cast<std::int64_t>(v));
        }
        return Any::Of(v);
      }
      if (auto v = parser::ParseInt(s, 64)) return Any::Of(*v);
      if (!s.starts_with('-')) {
        const std::string_view digits = s.starts_with('+') ? std::string_view(s).substr(1) : s;
        if (auto v = parser::ParseUint(digits, 64)) return Any::Of(*v);
      }
      return Any::Of(std::strtod(s.c_str(), nullptr));
    }
    case YAMLScalar::kFloat: {
      std::string_view body = s;
      if (body.starts_with('+') || body.starts_with('-')) body.remove_prefix(1);
      if (body == ".inf" || body == ".Inf" || body == ".INF") {
        const double inf = std::numeric_limits<double>::infinity();
        return Any::Of(s[0] == '-' ? -inf : inf);
      }
      if (body.starts_with('.') && !body.empty() && (body[1] == 'n' || body[1] == 'N')) {
        return Any::Of(std::numeric_limits<double>::quiet_NaN());
      }
      return Any::Of(std::strtod(s.c_str(), nullptr));
    }
    case YAMLScalar::kTimestamp:
    case YAMLScalar::kText:
      break;
  }
  return Any::Of(s);
}

// A scalar's value: quoted and block scalars ("!" when written so) and
// explicit texts are never resolved.
Any ScalarValue(const parse::YamlEvent& e) {
  if ((e.tag.empty() && !e.plain) || e.tag == "!" || e.tag == "tag:yaml.org,2002:str") {
    return Any::Of(std::string(e.value));
  }
  if (e.IsNull()) return Any();
  return ResolvePlain(std::string(e.value));
}

// Builds the generic value of a document from its events.
class DictBuilder : public parse::YamlHandler {
 public:
  base::Result<> OnEvent(const parse::YamlEvent& e) override {
    using parse::YamlEventType;
    switch (e.type) {
      case YamlEventType::kMappingStart:
      case YamlEventType::kSequenceStart:
        if (!open_.empty() && open_.back().mapping && !open_.back().key) {
          return YamlError(e.mark, "mapping keys must be texts");
        }
        if (open_.empty()) root_mark_ = e.mark;
        open_.push_back(Open{.mapping = e.type == YamlEventType::kMappingStart});
        return {};
      case YamlEventType::kMappingEnd: {
        Any value = Any::Of(std::move(open_.back().dict));
        open_.pop_back();
        return Add(std::move(value));
      }
      case YamlEventType::kSequenceEnd: {
        Any value = Any::Of(std::move(open_.back().list));
        open_.pop_back();
        return Add(std::move(value));
      }
      case YamlEventType::kScalar:
        if (!open_.empty() && open_.back().mapping && !open_.back().key) {
          if (e.IsNull()) return YamlError(e.mark, "mapping keys must be texts");
          open_.back().key = std::string(e.value);
          return {};
        }
        if (open_.empty()) root_mark_ = e.mark;
        return Add(ScalarValue(e));
    }
    return {};
  }

  // The document's mapping, empty for an empty document.
  base::Result<reflect::Dict> Take() {
    if (!root_ || root_->IsNil()) return reflect::Dict{};
    if (auto* dict = root_->As<reflect::Dict>()) return std::move(*dict);
    return YamlError(root_mark_, "the document is not a mapping");
  }

 private:
  struct Open {
    bool mapping = false;
    std::optional<std::string> key;
    reflect::Dict dict;
    reflect::List list;
  };

  base::Result<> Add(Any value) {
    if (open_.empty()) {
      root_ = std::move(value);
      return {};
    }
    Open& top = open_.back();
    if (top.mapping) {
      top.dict[std::move(*top.key)] = std::move(value);
      top.key.reset();
    } else {
      top.list.push_back(std::move(value));
    }
    return {};
  }

  std::vector<Open> open_;
  std::optional<Any> root_;
  parse::YamlMark root_mark_;
};

}  // namespace

base::Result<reflect::Dict> ReadToml(std::string_view text, std::string_view source) {
  CVX_ASSIGN(table, parse::Toml(text, source));
  return FromTomlTable(table);
}

base::Result<reflect::Dict> ReadYaml(std::string_view text, std::string_view source) {
  DictBuilder builder;
  CVX_TRY(parse::ReadYaml(text, source, builder));
  return builder.Take();
}

}  // namespace config::file
