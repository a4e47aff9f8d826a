/*
 * Reads TOML and YAML text in two ways: into generic reflect values, or straight into the
 * parser::Node tree of a Document. TOML is parsed whole by parse::Toml and then walked, by
 * FromToml or by TomlNodes feeding a NodeBuilder. YAML arrives as events from parse::ReadYaml,
 * handled by DictBuilder or by YamlNodes, which forwards them to a NodeBuilder. Both builders keep
 * a stack of open collections: a start event pushes one, and an end pops it and adds the finished
 * value to the one below, or keeps it as the root. Plain YAML scalars go through ResolvePlain for
 * both outputs, so generic values and node texts agree.
 */
#include "config/file/document.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <numeric>
#include <sstream>
#include <type_traits>
#include <variant>

#include "base/number.h"
#include "base/work_context.h"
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

// Declared ahead because tables and arrays recurse back into it, tables through FromTomlTable.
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
      // Dates and times keep the library's printed text in a DateTime record, so code wanting a
      // plain value sees a record.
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

// A plain scalar as YAML 1.2's core schema reads it: null (monostate), a
// boolean, an integer (unsigned past the signed range), a floating-point
// value, or the text itself.
using Plain =
    std::variant<std::monostate, bool, std::int64_t, std::uint64_t, double, std::string_view>;

// Texts come back as views into `s`, so the caller's string must outlive the result; ScalarValue
// and YamlNodes pass a local copy that does.
Plain ResolvePlain(const std::string& s) {
  switch (ResolveYAMLScalar(s, YAMLSchema::kCore)) {
    case YAMLScalar::kNull:
      return std::monostate{};
    case YAMLScalar::kBool:
      return *YAMLBool(s, YAMLSchema::kCore);
    case YAMLScalar::kInt: {
      // The octal "0o" and hexadecimal "0x" forms parse the digits after the prefix as unsigned.
      // "0xFF" gives 255 as std::int64_t, while "0xFFFFFFFFFFFFFFFF" is past the signed maximum
      // and stays std::uint64_t.
      if (s.size() > 2 && s[0] == '0' && (s[1] == 'o' || s[1] == 'x')) {
        const base::IntegerForm form{.base = s[1] == 'o' ? 8 : 16, .sign = false};
        std::uint64_t v = 0;
        if (base::ParseUnsigned(std::string_view(s).substr(2), form, 64, &v) !=
            base::NumberFault::kNone) {
          return std::string_view(s);  // past 64 bits: a text
        }
        if (v <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
          return static_cast<std::int64_t>(v);
        }
        return v;
      }
      // Decimal forms try the signed range first, then, without a minus, the unsigned range, so
      // "18446744073709551615" becomes std::uint64_t. A number neither takes, such as one past 64
      // bits, falls to strtod and becomes a double.
      if (auto v = parser::ParseInt(s, 64)) return std::int64_t{*v};
      if (!s.starts_with('-')) {
        const std::string_view digits = s.starts_with('+') ? std::string_view(s).substr(1) : s;
        if (auto v = parser::ParseUint(digits, 64)) return std::uint64_t{*v};
      }
      return std::strtod(s.c_str(), nullptr);
    }
    case YAMLScalar::kFloat: {
      std::string_view body = s;
      // The sign is dropped only to match the infinity spellings, then read back from s[0] to give
      // the infinity its sign.
      if (body.starts_with('+') || body.starts_with('-')) body.remove_prefix(1);
      if (body == ".inf" || body == ".Inf" || body == ".INF") {
        const double inf = std::numeric_limits<double>::infinity();
        return s[0] == '-' ? -inf : inf;
      }
      if (body.starts_with('.') && !body.empty() && (body[1] == 'n' || body[1] == 'N')) {
        return std::numeric_limits<double>::quiet_NaN();
      }
      return std::strtod(s.c_str(), nullptr);
    }
    // Timestamps are not converted; like any unresolved scalar they stay texts.
    case YAMLScalar::kTimestamp:
    case YAMLScalar::kText:
      break;
  }
  return std::string_view(s);
}

// Whether the scalar is a text as written: quoted and block scalars ("!"
// when written so) and explicit texts are never resolved.
bool IsText(const parse::YamlEvent& e) {
  return (e.tag.empty() && !e.plain) || e.tag == "!" || e.tag == "tag:yaml.org,2002:str";
}

// A scalar's value.
Any ScalarValue(const parse::YamlEvent& e) {
  // Texts are checked before null, so a scalar IsText accepts is never turned into nil.
  if (IsText(e)) return Any::Of(std::string(e.value));
  if (e.IsNull()) return Any();
  const std::string text(e.value);
  return std::visit(
      [&](const auto& v) -> Any {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          return Any();
        } else if constexpr (std::is_same_v<T, std::string_view>) {
          // The view points into `text`, so it is copied before `text` goes away.
          return Any::Of(std::string(v));
        } else {
          return Any::Of(v);
        }
      },
      ResolvePlain(text));
}

// Builds the generic value of a document from its events.
class DictBuilder : public parse::YamlHandler {
 public:
  // Inside a mapping, keys and values alternate. A scalar arriving while the top mapping has no
  // key becomes its key, and the next finished value is stored under it.
  base::Result<> OnEvent(const parse::YamlEvent& e) override {
    using parse::YamlEventType;
    switch (e.type) {
      case YamlEventType::kMappingStart:
      case YamlEventType::kSequenceStart:
        // A mapping or list in key position has no text key, so it is refused.
        if (!open_.empty() && open_.back().mapping && !open_.back().key) {
          return YamlError(e.mark, "mapping keys must be texts");
        }
        // The root's position is kept so that Take can point at it when the root is not a mapping.
        if (open_.empty()) root_mark_ = e.mark;
        open_.push_back(Open{.mapping = e.type == YamlEventType::kMappingStart});
        return {};
      case YamlEventType::kMappingEnd: {
        // The finished collection is moved out before pop_back destroys its frame.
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
          // Keys are used as written, never resolved: a key 1 or true is the text "1" or "true".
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
    // No root and a null root both give an empty map. A root list or scalar, such as "- a" or "5",
    // is the error below.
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
      // Storing a value consumes the pending key, so the next scalar is read as a key again.
      top.dict[std::move(*top.key)] = std::move(value);
      top.key.reset();
    } else {
      top.list.push_back(std::move(value));
    }
    return {};
  }

  // open_ is the stack of unfinished collections, innermost last; root_ is set once the outermost
  // value finishes.
  std::vector<Open> open_;
  std::optional<Any> root_;
  parse::YamlMark root_mark_;
};

// Nodes ---------------------------------------------------------------------

using parser::Node;

// A floating-point value as the nodes hold it.
std::string FloatText(double v) {
  // Prints six fixed decimals and trims an all-zero fraction: 2.0 prints "2.000000" and becomes
  // "2", while 2.5 stays "2.500000".
  std::string text = gofmt::FormatFloat(v, 'f', 6, 64);
  if (text.ends_with(".000000")) text.resize(text.size() - 7);
  return text;
}

// A plain value's text; nullopt for null.
std::optional<std::string> PlainText(const Plain& plain) {
  return std::visit(
      [](const auto& v) -> std::optional<std::string> {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          return std::nullopt;
        } else if constexpr (std::is_same_v<T, std::string_view>) {
          return std::string(v);
        } else if constexpr (std::is_same_v<T, bool>) {
          return std::string(v ? "true" : "false");
        } else if constexpr (std::is_same_v<T, double>) {
          return FloatText(v);
        } else {
          // The remaining alternatives are the two integer types, printed in decimal.
          return std::to_string(v);
        }
      },
      plain);
}

// Builds a Document from a walk of the text's values: the root mapping is
// opened first; a mapping announces each value by its key.
class NodeBuilder {
 public:
  // Whether the open mapping waits for a key.
  bool ExpectsKey() const { return !open_.empty() && open_.back().mapping && !open_.back().keyed; }
  bool AtRoot() const { return open_.empty(); }

  // Precondition: the top frame is a mapping waiting for a key. The key is held until the value's
  // node takes it.
  void Key(std::string key) {
    open_.back().key = std::move(key);
    open_.back().keyed = true;
  }

  // A plain value's text.
  base::Result<> Text(std::string text) {
    // Stops with the error base::CheckWork reports before changing anything. A collection must be
    // open; YamlNodes handles root scalars itself.
    if (auto err = base::CheckWork()) return *err;
    Frame& top = open_.back();
    if (top.mapping) {
      Add(Node{.Name = TakeKey(top), .Value = std::move(text)}, std::nullopt);
    } else {
      // Plain values are joined with commas and counted by values. items counts every element, so
      // a mapping keeps its place in its "[i]" name: [a, {x: 1}, b] gives Value "a,b" and a child
      // named "[1]".
      if (top.values++ > 0) top.node.Value += ',';
      top.node.Value += text;
      ++top.items;
    }
    return {};
  }

  // A value that has no node, of kind `kind`.
  void Unsupported(reflect::Kind kind) {
    // Under a mapping, the key still gets a node, without a value, carrying the fault. In a list,
    // no node is added; only the list's first fault is kept, and the element still counts toward
    // items.
    Frame& top = open_.back();
    if (top.mapping) {
      std::string key = TakeKey(top);
      base::Error fault =
          gofmt::Errorf("field %s uses unsupported type: %s", key, reflect::KindName(kind));
      Add(Node{.Name = std::move(key)}, std::move(fault));
    } else {
      ListFault(top, kind);
      ++top.items;
    }
  }

  base::Result<> Start(bool mapping) {
    if (auto err = base::CheckWork()) return *err;
    Frame frame{.mapping = mapping};
    if (!open_.empty()) {
      Frame& top = open_.back();
      if (top.mapping) {
        frame.node.Name = TakeKey(top);
      } else if (mapping) {
        // A mapping inside a list is named by its index among all the list's elements, plain ones
        // included.
        frame.node.Name = "[" + std::to_string(top.items) + "]";
        ++top.items;
      } else {
        // A list inside a list: read, then dropped.
        ListFault(top, reflect::Kind::kSlice);
        ++top.items;
        // The inner list's frame is still pushed so its end event has a frame to pop, but End
        // discards it.
        frame.dropped = true;
      }
    }
    open_.push_back(std::move(frame));
    return {};
  }

  void End() {
    Frame frame = std::move(open_.back());
    open_.pop_back();
    std::optional<base::Error> fault = std::move(frame.fault);
    if (frame.mapping) {
      // Sort returns each child's new index, so faults recorded by insertion index can follow
      // their child.
      const std::vector<std::size_t> at = Sort(frame.node.Children);
      if (open_.empty()) {
        root_ = std::move(frame.node.Children);
        faults_.clear();
        if (!frame.faults.empty()) faults_.resize(root_.size());
        // Root faults are placed by sorted index. Children b (with a fault) and a sort to a, b, so
        // at is [1, 0] and the fault lands in faults_[1]. faults_ stays empty when no key has a
        // fault.
        for (auto& [index, error] : frame.faults) faults_[at[index]] = std::move(error);
        return;
      }
      // The first fault in the order of the sorted children.
      std::size_t first = 0;
      // Of a nested mapping's faults, only the one whose child sorts first is passed up with the
      // node.
      for (auto& [index, error] : frame.faults) {
        if (!fault || at[index] < first) {
          first = at[index];
          fault = std::move(error);
        }
      }
      // Only a mapping that is the value of a key is marked EmptyMapping; an empty mapping inside
      // a list is not.
      frame.node.EmptyMapping = open_.back().mapping && frame.node.Children.empty();
    }
    // A dropped list and a root list stop here; YamlNodes::Take reports a root list as not a
    // mapping.
    if (frame.dropped || open_.empty()) return;
    Add(std::move(frame.node), std::move(fault));
  }

  // Meant to be called after the root mapping's End. doc.root keeps the name kRootName from
  // Document's default.
  Document Take() {
    Document doc;
    doc.root.Children = std::move(root_);
    doc.faults = std::move(faults_);
    return doc;
  }

 private:
  struct Frame {
    bool mapping = false;
    bool keyed = false;    // a mapping's key is read, its value not yet
    bool dropped = false;  // a list inside a list
    std::string key;
    Node node;
    std::size_t items = 0;   // a list's elements so far
    std::size_t values = 0;  // a list's plain values so far
    // A mapping's faults, by child; a list's first fault.
    std::vector<std::pair<std::size_t, base::Error>> faults;
    std::optional<base::Error> fault;
  };

  // Clearing keyed makes the next scalar a key again.
  static std::string TakeKey(Frame& top) {
    top.keyed = false;
    return std::move(top.key);
  }

  static void ListFault(Frame& top, reflect::Kind kind) {
    if (!top.fault) {
      top.fault = gofmt::Errorf("unsupported simple value type: %s", reflect::KindName(kind));
    }
  }

  // Adds a finished node to the open collection.
  void Add(Node node, std::optional<base::Error> fault) {
    Frame& top = open_.back();
    if (fault) {
      if (top.mapping) {
        // A mapping records the fault with the index its child is about to take; End maps that
        // index to the sorted position.
        top.faults.emplace_back(top.node.Children.size(), std::move(*fault));
      } else if (!top.fault) {
        top.fault = std::move(fault);
      }
    }
    top.node.Children.push_back(std::move(node));
  }

  // Sorts `nodes` by name, byte-wise; returns where each one went.
  static std::vector<std::size_t> Sort(std::vector<Node>& nodes) {
    const auto by_name = [](const Node& a, const Node& b) { return a.Name < b.Name; };
    std::vector<std::size_t> at(nodes.size());
    // The already-sorted case skips the index sort and returns the identity.
    if (std::is_sorted(nodes.begin(), nodes.end(), by_name)) {
      std::iota(at.begin(), at.end(), std::size_t{0});
      return at;
    }
    std::vector<std::size_t> order(nodes.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return nodes[a].Name < nodes[b].Name; });
    std::vector<Node> sorted;
    sorted.reserve(nodes.size());
    for (std::size_t i = 0; i < order.size(); i++) {
      // order[i] is the old index of the node that lands at position i, so at inverts it. Names b,
      // c, a give order [2, 0, 1] and at [1, 2, 0].
      at[order[i]] = i;
      sorted.push_back(std::move(nodes[order[i]]));
    }
    nodes = std::move(sorted);
    return at;
  }

  std::vector<Frame> open_;
  std::vector<Node> root_;
  std::vector<std::optional<base::Error>> faults_;
};

// Feeds the YAML events of a document to a NodeBuilder.
class YamlNodes : public parse::YamlHandler {
 public:
  // Mirrors DictBuilder's key and value handling, but the NodeBuilder tracks which mapping waits
  // for a key.
  base::Result<> OnEvent(const parse::YamlEvent& e) override {
    using parse::YamlEventType;
    switch (e.type) {
      case YamlEventType::kMappingStart:
      case YamlEventType::kSequenceStart: {
        if (builder_.ExpectsKey()) return YamlError(e.mark, "mapping keys must be texts");
        const bool mapping = e.type == YamlEventType::kMappingStart;
        // Only the root event is noted here. A root list still goes through the builder, but it
        // makes Take fail.
        if (builder_.AtRoot()) {
          root_mark_ = e.mark;
          not_mapping_ = !mapping;
        }
        return builder_.Start(mapping);
      }
      case YamlEventType::kMappingEnd:
      case YamlEventType::kSequenceEnd:
        builder_.End();
        return {};
      case YamlEventType::kScalar:
        if (builder_.ExpectsKey()) {
          if (e.IsNull()) return YamlError(e.mark, "mapping keys must be texts");
          builder_.Key(std::string(e.value));
          return {};
        }
        // A root scalar opens no frame: a null one leaves an empty Document, and any other one
        // makes Take fail.
        if (builder_.AtRoot()) {
          root_mark_ = e.mark;
          not_mapping_ = !e.IsNull();
          return {};
        }
        // Texts go in verbatim. Other scalars are resolved and printed, so 0x10 becomes "16" and
        // 1.0 becomes "1".
        if (IsText(e)) return builder_.Text(std::string(e.value));
        if (e.IsNull()) {
          builder_.Unsupported(reflect::Kind::kInvalid);
          return {};
        }
        const std::string text(e.value);
        std::optional<std::string> value = PlainText(ResolvePlain(text));
        // A plain scalar that the core schema reads as null gets no node either.
        if (!value) {
          builder_.Unsupported(reflect::Kind::kInvalid);
          return {};
        }
        return builder_.Text(std::move(*value));
    }
    return {};
  }

  base::Result<Document> Take() {
    // Checked before the builder's result is used, so a document whose root is a list or scalar is
    // an error even though its values were walked.
    if (not_mapping_) return YamlError(root_mark_, "the document is not a mapping");
    return builder_.Take();
  }

 private:
  NodeBuilder builder_;
  bool not_mapping_ = false;
  parse::YamlMark root_mark_;
};

// Walks a TOML value into `builder`, releasing what it has walked.
base::Result<> TomlNodes(toml::node& node, NodeBuilder& builder) {
  // Each table entry is erased after it is walked, and each array is cleared after its items,
  // which frees the parsed table as the nodes are built. On an error the walk stops with the table
  // partly released.
  switch (node.type()) {
    case toml::node_type::table: {
      toml::table& table = *node.as_table();
      CVX_TRY(builder.Start(true));
      for (auto it = table.begin(); it != table.end(); it = table.erase(it)) {
        builder.Key(std::string(it->first.str()));
        CVX_TRY(TomlNodes(it->second, builder));
      }
      builder.End();
      return {};
    }
    case toml::node_type::array: {
      toml::array& array = *node.as_array();
      CVX_TRY(builder.Start(false));
      for (auto& item : array) CVX_TRY(TomlNodes(item, builder));
      array.clear();
      builder.End();
      return {};
    }
    case toml::node_type::string:
      // The string is moved out of its node, which is released right after.
      return builder.Text(std::move(node.as_string()->get()));
    case toml::node_type::integer:
      return builder.Text(std::to_string(node.as_integer()->get()));
    case toml::node_type::floating_point:
      return builder.Text(FloatText(node.as_floating_point()->get()));
    case toml::node_type::boolean:
      return builder.Text(node.as_boolean()->get() ? "true" : "false");
    case toml::node_type::date:
    case toml::node_type::time:
    case toml::node_type::date_time:
      // Dates and times have no node; they are reported with the kind struct.
      builder.Unsupported(reflect::Kind::kStruct);
      return {};
    default:
      builder.Unsupported(reflect::Kind::kInvalid);
      return {};
  }
}

}  // namespace

base::Result<reflect::Dict> ReadToml(std::string_view text, std::string_view source) {
  CVX_ASSIGN(table, parse::Toml(text, source));
  return FromTomlTable(table);
}

base::Result<reflect::Dict> ReadYaml(std::string_view text, std::string_view source) {
  DictBuilder builder;
  CVX_TRY(parse::ReadYaml(text, source, builder));
  // Take turns an absent or null root into an empty map and refuses any other root that is not a
  // mapping.
  return builder.Take();
}

// The binary search holds because End sorted the root's children byte-wise by name, the same
// std::string ordering used here.
bool Document::contains(std::string_view key) const {
  const auto it = std::lower_bound(root.Children.begin(), root.Children.end(), key,
                                   [](const Node& n, std::string_view k) { return n.Name < k; });
  return it != root.Children.end() && it->Name == key;
}

std::vector<std::string> Document::Keys() const {
  std::vector<std::string> keys;
  keys.reserve(root.Children.size());
  for (const Node& child : root.Children) keys.push_back(child.Name);
  return keys;
}

// The top-level table is walked like the table case of TomlNodes, but the root frame is started
// here, so the final End stores the sorted children as the root.
base::Result<Document> ReadTomlDocument(std::string_view text, std::string_view source) {
  CVX_ASSIGN(table, parse::Toml(text, source));
  NodeBuilder builder;
  CVX_TRY(builder.Start(true));
  for (auto it = table.begin(); it != table.end(); it = table.erase(it)) {
    builder.Key(std::string(it->first.str()));
    CVX_TRY(TomlNodes(it->second, builder));
  }
  builder.End();
  return builder.Take();
}

base::Result<Document> ReadYamlDocument(std::string_view text, std::string_view source) {
  YamlNodes nodes;
  CVX_TRY(parse::ReadYaml(text, source, nodes));
  // Take fails when the root is a list or a non-null scalar.
  return nodes.Take();
}

}  // namespace config::file
