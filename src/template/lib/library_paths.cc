// The path functions of the library, on slash-separated texts (not the
// machine's file system): base, dir, clean, ext and isAbs.
#include <vector>

#include "template/lib/library.h"
#include "template/lib/library_util.h"

namespace tmpl::lib {
namespace {

// The shortest equivalent path: repeated slashes, "." and "dir/.." taken out.
std::string Clean(std::string_view path) {
  if (path.empty()) return ".";
  bool rooted = path[0] == '/';
  std::vector<std::string> pieces = SplitText(path, "/");
  std::vector<std::string_view> parts;
  for (std::string_view piece : pieces) {
    if (piece.empty() || piece == ".") continue;
    if (piece == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(piece);
      }
      continue;
    }
    parts.push_back(piece);
  }
  std::string out = rooted ? "/" : "";
  for (std::size_t i = 0; i < parts.size(); i++) {
    if (i > 0) out += '/';
    out += parts[i];
  }
  return out.empty() ? "." : out;
}

std::string Base(std::string_view path) {
  if (path.empty()) return ".";
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  if (path == "/") return "/";
  if (auto slash = path.rfind('/'); slash != std::string_view::npos) path.remove_prefix(slash + 1);
  return std::string(path);
}

std::string Dir(std::string_view path) {
  auto slash = path.rfind('/');
  return Clean(slash == std::string_view::npos ? "" : path.substr(0, slash + 1));
}

std::string Ext(std::string_view path) {
  for (std::size_t i = path.size(); i > 0 && path[i - 1] != '/'; i--) {
    if (path[i - 1] == '.') return std::string(path.substr(i - 1));
  }
  return "";
}

}  // namespace

void AddPathFuncs(FuncMap& m) {
  m["base"] = Func::Of([](std::string p) { return Base(p); });
  m["dir"] = Func::Of([](std::string p) { return Dir(p); });
  m["clean"] = Func::Of([](std::string p) { return Clean(p); });
  m["ext"] = Func::Of([](std::string p) { return Ext(p); });
  m["isAbs"] = Func::Of([](std::string p) { return p.starts_with('/'); });
}

}  // namespace tmpl::lib
