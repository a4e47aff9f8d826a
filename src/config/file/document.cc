#include "config/file/document.h"

#include <yaml-cpp/yaml.h>

#include <toml++/toml.h>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <sstream>

#include "base/number.h"
#include "config/file/yaml_scalar.h"
#include "config/parser/strconv.h"
#include "gofmt/format.h"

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

base::Error YamlError(const YAML::Mark& mark, std::string_view what) {
  return gofmt::Errorf("yaml: line %d, column %d: %s", mark.line + 1, mark.column + 1, what);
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

base::Result<Any> FromYaml(const YAML::Node& node);

base::Result<reflect::Dict> FromYamlMap(const YAML::Node& node) {
  reflect::Dict dict;
  for (const auto& entry : node) {
    if (!entry.first.IsScalar()) return YamlError(entry.first.Mark(), "mapping keys must be texts");
    CVX_ASSIGN(value, FromYaml(entry.second));
    dict[entry.first.Scalar()] = std::move(value);
  }
  return dict;
}

base::Result<Any> FromYaml(const YAML::Node& node) {
  switch (node.Type()) {
    case YAML::NodeType::Map: {
      CVX_ASSIGN(dict, FromYamlMap(node));
      return Any::Of(std::move(dict));
    }
    case YAML::NodeType::Sequence: {
      reflect::List list;
      for (const auto& item : node) {
        CVX_ASSIGN(value, FromYaml(item));
        list.push_back(std::move(value));
      }
      return Any::Of(std::move(list));
    }
    case YAML::NodeType::Scalar: {
      const std::string& tag = node.Tag();
      // Quoted and block scalars ("!") and explicit texts are never resolved.
      if (tag == "!" || tag == "tag:yaml.org,2002:str") return Any::Of(node.Scalar());
      return ResolvePlain(node.Scalar());
    }
    default:
      return Any();
  }
}

}  // namespace

base::Result<reflect::Dict> ReadToml(std::string_view text) {
  try {
    return FromTomlTable(toml::parse(text));
  } catch (const toml::parse_error& e) {
    // Our messages read in lower case; the reader starts its own with a capital.
    std::string what(e.description());
    if (what.size() > 1 && what[0] >= 'A' && what[0] <= 'Z' && what[1] >= 'a' && what[1] <= 'z') {
      what[0] = static_cast<char>(what[0] - 'A' + 'a');
    }
    return gofmt::Errorf("toml: line %d, column %d: %s", e.source().begin.line,
                         e.source().begin.column, what);
  } catch (const std::exception& e) {
    return gofmt::Errorf("toml: %s", e.what());
  }
}

base::Result<reflect::Dict> ReadYaml(std::string_view text) {
  try {
    const YAML::Node root = YAML::Load(std::string(text));
    if (!root.IsDefined() || root.IsNull()) return reflect::Dict{};
    if (!root.IsMap()) return YamlError(root.Mark(), "the document is not a mapping");
    return FromYamlMap(root);
  } catch (const YAML::Exception& e) {
    return YamlError(e.mark, e.msg);
  } catch (const std::exception& e) {
    return gofmt::Errorf("yaml: %s", e.what());
  }
}

}  // namespace config::file
