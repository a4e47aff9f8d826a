/*
 * Implements the lexical path functions as plain string work. Clean makes one pass over its input
 * with a read index `r`, appending elements to `out` and removing them again for each "..". Join
 * concatenates and then relies on Clean. Dir uses Split and Clean; Base and Ext scan the text
 * directly.
 */
#include "pathutil/path.h"

namespace pathutil {

std::string Clean(std::string_view path) {
  if (path.empty()) return ".";
  const bool rooted = path[0] == kSeparator;
  const std::size_t n = path.size();
  std::string out;
  out.reserve(n);
  std::size_t r = 0;
  // Elements of `out` before this length are ".." (or the root) and cannot
  // be removed by a later "..".
  std::size_t dotdot = 0;
  if (rooted) {
    out.push_back(kSeparator);
    r = 1;
    // The root counts as a fixed element, so no ".." can remove it.
    dotdot = 1;
  }
  while (r < n) {
    if (path[r] == kSeparator) {
      ++r;
    } else if (path[r] == '.' && (r + 1 == n || path[r + 1] == kSeparator)) {
      ++r;
    } else if (path[r] == '.' && path[r + 1] == '.' && (r + 2 == n || path[r + 2] == kSeparator)) {
      r += 2;
      if (out.size() > dotdot) {
        // Back up to the last separator after the barrier: "a/b" becomes "a", "a" becomes "", and
        // "/a" becomes "/" because w stops at dotdot == 1.
        std::size_t w = out.size() - 1;
        while (w > dotdot && out[w] != kSeparator) --w;
        out.resize(w);
      } else if (!rooted) {
        if (!out.empty()) out.push_back(kSeparator);
        out += "..";
        dotdot = out.size();
      }
    } else {
      // A separator goes before each new element unless `out` is only the root or empty.
      if ((rooted && out.size() != 1) || (!rooted && !out.empty())) out.push_back(kSeparator);
      while (r < n && path[r] != kSeparator) out.push_back(path[r++]);
    }
  }
  if (out.empty()) return ".";
  return out;
}

std::string Join(std::initializer_list<std::string_view> elems) {
  std::string joined;
  bool any = false;
  for (std::string_view e : elems) {
    // Skipping empty elements keeps Join({"", "x"}) from starting with a separator.
    if (e.empty()) continue;
    if (any) joined.push_back(kSeparator);
    joined += e;
    any = true;
  }
  // Unlike Clean, nothing to join gives "" rather than ".".
  if (!any) return "";
  return Clean(joined);
}

std::pair<std::string, std::string> Split(std::string_view path) {
  const std::size_t i = path.rfind(kSeparator);
  if (i == std::string_view::npos) return {"", std::string(path)};
  return {std::string(path.substr(0, i + 1)), std::string(path.substr(i + 1))};
}

std::string Dir(std::string_view path) {
  return Clean(Split(path).first);
}

std::string Base(std::string_view path) {
  if (path.empty()) return ".";
  while (!path.empty() && path.back() == kSeparator) path.remove_suffix(1);
  // Only separators remained, as in "///", so the root is the last element.
  if (path.empty()) return std::string(1, kSeparator);
  const std::size_t i = path.rfind(kSeparator);
  if (i != std::string_view::npos) path.remove_prefix(i + 1);
  return std::string(path);
}

std::string Ext(std::string_view path) {
  // The scan stops at a separator, so a "." in a directory name (dir.d/notes) gives no extension.
  for (std::size_t i = path.size(); i > 0 && path[i - 1] != kSeparator; --i) {
    if (path[i - 1] == '.') return std::string(path.substr(i - 1));
  }
  return "";
}

}  // namespace pathutil
