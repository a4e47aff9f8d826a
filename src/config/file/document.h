// Reading TOML and YAML documents, either into generic values (reflect::Dict
// maps with text keys, reflect::List lists, and bool, std::int64_t,
// std::uint64_t (YAML integers past the signed range), double and
// std::string scalars; an empty YAML value is a nil reflect::Any; a TOML
// date or time is a DateTime, a record, so that it is refused where only
// plain values are allowed), or straight into the configuration node tree
// a record is filled from (Document), with nothing in between.
//
// The reader libraries' exceptions stop here and come back as errors.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "config/parser/node.h"
#include "reflect/reflect.h"

namespace config::file {

// The root name of file trees.
inline constexpr char kRootName[] = "corvane";

// A TOML date, time or date-time, kept as its text.
struct DateTime {
  std::string Text;
  friend bool operator==(const DateTime&, const DateTime&) = default;
};
CVX_REFLECT(DateTime, "time.Time") {
  r.Field("Text", &DateTime::Text);
}

// Parses a TOML document (parse::Toml, with its limits; `source` names the
// text in their errors). Errors read "toml: line %d, column %d: %s".
base::Result<reflect::Dict> ReadToml(std::string_view text, std::string_view source = {});

// Parses the first document of a YAML text. Plain scalars are resolved
// after YAML 1.2's core schema (null, booleans, integers in decimal, octal
// "0o" and hexadecimal "0x", floating point with ".inf" and ".nan"); quoted
// and block scalars are texts. An empty document gives an empty map.
// Read through parse::ReadYaml, with its limits (`source` names the text in
// their errors): aliases are copies of their anchors' values, a key twice in
// one mapping is an error. Errors read "yaml: line %d, column %d: %s".
base::Result<reflect::Dict> ReadYaml(std::string_view text, std::string_view source = {});

// A document read into configuration nodes. `root` is named kRootName and
// holds a node per top-level key, in byte-wise order of the
// keys. Below it:
//   - a plain value is a node with its text as Value: texts as written,
//     booleans "true" / "false", integers in decimal, floating-point values
//     with six decimals, without a trailing ".000000" (2.0 gives "2", 2.5
//     gives "2.500000");
//   - a mapping or table is a node with a child per key, in byte-wise order,
//     marked EmptyMapping when it has none;
//   - a list is a node whose Value joins its plain values with ",", and
//     whose children are its mappings, named "[i]" after their index in the
//     list.
// A value that has no node (an empty YAML value, a TOML date or time, a
// list inside a list) leaves a fault instead, reported only when the top
// level key it stands under is decoded: "field %s uses unsupported type:
// %s" (the key, the kind: "invalid", "struct") for the value of a key,
// "unsupported simple value type: %s" for an element of a list. Only the
// first fault under a key is kept, the first a walk of the nodes in their
// order meets.
struct Document {
  parser::Node root{.Name = kRootName};
  // Parallel to root.Children; empty when no key has a fault.
  std::vector<std::optional<base::Error>> faults;

  bool empty() const { return root.Children.empty(); }
  // Whether `key` is a top-level key, compared exactly.
  bool contains(std::string_view key) const;
  // The top-level keys, in byte-wise order.
  std::vector<std::string> Keys() const;
};

// ReadToml and ReadYaml, into nodes: the same texts accepted and the same
// errors.
base::Result<Document> ReadTomlDocument(std::string_view text, std::string_view source = {});
base::Result<Document> ReadYamlDocument(std::string_view text, std::string_view source = {});

}  // namespace config::file
