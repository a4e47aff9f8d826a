/*
 * Turns dotted labels into a node tree. DecodeToNode takes the kept keys in sorted order and
 * splits each one at its dots. CheckParts then checks the parts and separates list indexes from
 * names. InsertPath adds each path to one growing tree, in which names that differ only in case
 * meet at the same node.
 */
#include "config/parser/labels.h"

#include <algorithm>
#include <span>

#include "config/parser/text.h"
#include "gofmt/format.h"

namespace config::parser {
namespace {

// A key that matches several filters is pushed once per filter; the repeats insert the same value
// again, which changes nothing.
std::vector<std::string> SortKeys(const Labels& labels, const std::vector<std::string>& filters) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : labels) {
    if (filters.empty()) {
      keys.push_back(key);
      continue;
    }
    for (const auto& filter : filters) {
      if (HasPrefixFold(key, filter)) keys.push_back(key);
    }
  }
  std::sort(keys.begin(), keys.end());
  return keys;
}

// Always yields at least one part, and empty parts are kept ("a..b" gives "a", "", "b") so that
// CheckParts can refuse them.
std::vector<std::string> Split(std::string_view s, char sep) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = s.find(sep, start);
    parts.emplace_back(s.substr(start, end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

// Checks the parts of `key` and splits "name[i]" into "name" and "[i]".
base::Result<std::vector<std::string>> CheckParts(const std::vector<std::string>& parts,
                                                  std::string_view key) {
  std::vector<std::string> out;
  for (const auto& part : parts) {
    if (part.empty()) return gofmt::Errorf("invalid element: %s", key);
    if (part.front() == '[') {
      return gofmt::Errorf(
          "invalid leading character '[' in field name (bracket is a slice delimiter): %s", part);
    }
    // Example: "mirrors[0]" becomes "mirrors" followed by "[0]".
    if (part.back() == ']') {
      const std::size_t open = part.find('[');
      // "name]" without an opening bracket names no element.
      if (open == std::string::npos) return gofmt::Errorf("invalid element: %s", key);
      out.push_back(part.substr(0, open));
      out.push_back(part.substr(open));
      continue;
    }
    out.push_back(part);
  }
  return out;
}

Node* ContainsNode(std::vector<Node>& nodes, std::string_view name) {
  for (auto& node : nodes) {
    if (EqualFold(node.Name, name)) return &node;
  }
  return nullptr;
}

void InsertPath(Node& node, std::span<const std::string> path, const std::string& value) {
  // Only the root arrives unnamed; it takes the key's first part, which DecodeToNode has already
  // compared with the root name.
  if (node.Name.empty()) node.Name = path[0];
  if (path.size() == 1) {
    // Overwrites any earlier value, so among case twins the key that sorts last gives the value.
    node.Value = value;
    return;
  }
  // Matching ignores case, so "Kubernetes" and "kubernetes" share the node created by whichever
  // key sorted first.
  if (Node* child = ContainsNode(node.Children, path[1])) {
    InsertPath(*child, path.subspan(1), value);
    return;
  }
  Node child{.Name = path[1]};
  InsertPath(child, path.subspan(1), value);
  node.Children.push_back(std::move(child));
}

}  // namespace

base::Result<std::optional<Node>> DecodeToNode(const Labels& labels, std::string_view root_name,
                                               const std::vector<std::string>& filters) {
  std::optional<Node> root;
  for (const auto& key : SortKeys(labels, filters)) {
    const std::vector<std::string> split = Split(key, '.');
    // The root is compared with case, so "Corvane" is refused.
    if (split[0] != root_name) return gofmt::Errorf("invalid label root %s", split[0]);
    CVX_ASSIGN(parts, CheckParts(split, key));
    // The root is created on the first kept key, so when no key is kept the result is nullopt.
    if (!root) root.emplace();
    InsertPath(*root, parts, labels.at(key));
  }
  return root;
}

}  // namespace config::parser
