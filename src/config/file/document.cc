#include "config/file/document.h"

#include <yaml-cpp/yaml.h>

#include <toml++/toml.h>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <sstream>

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

bool IsDigits(std::string_view s, bool (*digit)(char)) {
  if (s.empty()) return false;
  for (char c : s) {
    if (!digit(c)) return false;
  }
  return true;
}
bool Dec(char c) {
  return c >= '0' && c <= '9';
}
bool Oct(char c) {
  return c >= '0' && c <= '7';
}
bool Hex(char c) {
  return Dec(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Whether s reads as a YAML 1.2 core float:
// [-+]? ( \. [0-9]+ | [0-9]+ ( \. [0-9]* )? ) ( [eE] [-+]? [0-9]+ )?
bool IsYamlFloat(std::string_view s) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) i++;
  std::size_t whole = 0, frac = 0;
  while (i < s.size() && Dec(s[i])) i++, whole++;
  if (i < s.size() && s[i] == '.') {
    i++;
    while (i < s.size() && Dec(s[i])) i++, frac++;
  }
  if (whole == 0 && frac == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    i++;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) i++;
    if (!IsDigits(s.substr(i), Dec)) return false;
    return true;
  }
  return i == s.size();
}

Any ResolvePlain(const std::string& s) {
  if (s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL") return Any();
  if (s == "true" || s == "True" || s == "TRUE") return Any::Of(true);
  if (s == "false" || s == "False" || s == "FALSE") return Any::Of(false);

  std::string_view digits = s;
  const bool neg = digits.starts_with('-');
  if (neg || digits.starts_with('+')) digits.remove_prefix(1);
  if (IsDigits(digits, Dec)) {
    if (auto v = parser::ParseInt(s, 64)) return Any::Of(*v);
    if (!neg) {
      if (auto v = parser::ParseUint(digits, 64)) return Any::Of(*v);
    }
    return Any::Of(std::strtod(s.c_str(), nullptr));
  }
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'o' || s[1] == 'x')) {
    const std::string_view rest = std::string_view(s).substr(2);
    if (IsDigits(rest, s[1] == 'o' ? Oct : Hex)) {
      errno = 0;
      const unsigned long long v =
          std::strtoull(std::string(rest).c_str(), nullptr, s[1] == 'o' ? 8 : 16);
      if (errno == 0 &&
          v <= static_cast<unsigned long long>(std::numeric_limits<std::int64_t>::max())) {
        return Any::Of(static_cast<std::int64_t>(v));
      }
      if (errno == 0) return Any::Of(static_cast<std::uint64_t>(v));
    }
  }

  std::string_view body = s;
  if (body.starts_with('+') || body.starts_with('-')) body.remove_prefix(1);
  if (body == ".inf" || body == ".Inf" || body == ".INF") {
    const double inf = std::numeric_limits<double>::infinity();
    return Any::Of(s[0] == '-' ? -inf : inf);
  }
  if (s == ".nan" || s == ".NaN" || s == ".NAN")
    return Any::Of(std::numeric_limits<double>::quiet_NaN());
  if (IsYamlFloat(s)) return Any::Of(std::strtod(s.c_str(), nullptr));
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
