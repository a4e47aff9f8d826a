#include "parse/toml.h"

#include <vector>

#include "gofmt/format.h"

namespace parse {
namespace {

base::Error Limit(std::string_view source, int line, std::string_view what) {
  if (source.empty()) return gofmt::Errorf("toml: line %d: %s", line, what);
  return gofmt::Errorf("toml: %s: line %d: %s", source, line, what);
}

bool BareKeyByte(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-';
}

// The most parts any dotted key of `text` has, measured without parsing: a
// run of bare-key bytes, blanks, single-line strings and dots outside
// strings and comments holds every dotted key, so counting the dots of each
// run bounds them all (a number such as 1.5 is a run with one dot).
base::Result<> CheckDottedKeys(std::string_view text, std::string_view source) {
  int line = 1;
  int dots = 0;
  std::size_t i = 0;
  const std::size_t n = text.size();
  // Skips a string that opens at i; returns false when it spans lines.
  auto skip_string = [&]() {
    const char quote = text[i];
    const bool multi = i + 2 < n && text[i + 1] == quote && text[i + 2] == quote;
    i += multi ? 3 : 1;
    while (i < n) {
      const char c = text[i];
      if (c == '\n') {
        if (!multi) return true;  // the library reports it
        line++;
      } else if (c == '\\' && quote == '"' && i + 1 < n) {
        if (text[i + 1] == '\n') line++;
        i += 2;
        continue;
      } else if (c == quote) {
        if (!multi) {
          i++;
          return true;
        }
        if (i + 2 < n && text[i + 1] == quote && text[i + 2] == quote) {
          i += 3;
          while (i < n && text[i] == quote) i++;  // up to two quotes end the content
          return false;
        }
      }
      i++;
    }
    return !multi;
  };
  while (i < n) {
    const char c = text[i];
    if (c == '#') {
      while (i < n && text[i] != '\n') i++;
      continue;
    }
    if (c == '"' || c == '\'') {
      if (!skip_string()) dots = 0;
      continue;
    }
    if (c == '.') {
      if (++dots >= kMaxDepth) {
        return Limit(source, line, gofmt::Sprintf("dotted key with more than %d parts", kMaxDepth));
      }
    } else if (!BareKeyByte(c) && c != ' ' && c != '\t') {
      dots = 0;
      if (c == '\n') line++;
    }
    i++;
  }
  return {};
}

// The depth of the deepest table or array below `node`, counted without
// recursion (the library's tree may be as deep as its text allowed).
bool DeeperThan(const toml::node& root, int limit) {
  std::vector<std::pair<const toml::node*, int>> open{{&root, 1}};
  while (!open.empty()) {
    auto [node, depth] = open.back();
    open.pop_back();
    if (depth > limit) return true;
    if (const auto* table = node->as_table()) {
      for (const auto& [key, value] : *table) {
        if (value.is_table() || value.is_array()) open.emplace_back(&value, depth + 1);
      }
    } else if (const auto* array = node->as_array()) {
      for (const auto& value : *array) {
        if (value.is_table() || value.is_array()) open.emplace_back(&value, depth + 1);
      }
    }
  }
  return false;
}

}  // namespace

base::Result<toml::table> Toml(std::string_view text, std::string_view source) {
  CVX_TRY(CheckDottedKeys(text, source));
  try {
    toml::table table = toml::parse(text);
    if (DeeperThan(table, kMaxDepth)) {
      return Limit(source, 1, gofmt::Sprintf("tables nested deeper than %d levels", kMaxDepth));
    }
    return table;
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

}  // namespace parse
