#include "pathutil/pathutil.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "gofmt/format.h"
#include "pathutil/path.h"

namespace pathutil {

base::Result<std::string> HomeDir() {
  const uid_t uid = getuid();
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  if (size <= 0) size = 1024;
  std::vector<char> buf(static_cast<std::size_t>(size));
  passwd pw{};
  passwd* found = nullptr;
  int rc;
  while ((rc = getpwuid_r(uid, &pw, buf.data(), buf.size(), &found)) == ERANGE) {
    buf.resize(buf.size() * 2);
  }
  const auto id = static_cast<unsigned long long>(uid);
  if (rc != 0) {
    return gofmt::Errorf("user: lookup userid %d: %w", id,
                         base::Error::FromErrno("getpwuid_r", "", rc));
  }
  if (found == nullptr) return gofmt::Errorf("user: unknown userid %d", id);
  if (pw.pw_dir == nullptr || pw.pw_dir[0] == '\0') {
    return gofmt::Errorf("user: no home directory for userid %d", id);
  }
  return std::string(pw.pw_dir);
}

std::optional<std::string> Find(const std::vector<std::string>& candidates) {
  for (const std::string& path : candidates) {
    struct stat st;
    if (!path.empty() && ::stat(path.c_str(), &st) == 0) return path;
  }
  return std::nullopt;
}

namespace {

bool IsShellSpecial(char c) {
  return std::strchr("*#$@!?-0123456789", c) != nullptr && c != '\0';
}

bool IsNameChar(char c) {
  return c == '_' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Reads the variable name after a "$" in `s` (not empty). Returns the name
// and how many bytes it used; an empty name with a width means malformed
// syntax to drop, an empty name without a width a lone "$".
std::pair<std::string_view, std::size_t> ShellName(std::string_view s) {
  if (s[0] == '{') {
    if (s.size() > 2 && IsShellSpecial(s[1]) && s[2] == '}') return {s.substr(1, 1), 3};
    for (std::size_t i = 1; i < s.size(); ++i) {
      if (s[i] == '}') {
        if (i == 1) return {{}, 2};
        return {s.substr(1, i - 1), i + 1};
      }
    }
    return {{}, 1};
  }
  if (IsShellSpecial(s[0])) return {s.substr(0, 1), 1};
  std::size_t i = 0;
  while (i < s.size() && IsNameChar(s[i])) ++i;
  return {s.substr(0, i), i};
}

}  // namespace

std::string ExpandEnv(std::string_view text, const base::Getenv& getenv) {
  std::string out;
  std::size_t i = 0;  // start of the text not yet copied
  for (std::size_t j = 0; j < text.size(); ++j) {
    if (text[j] != '$' || j + 1 >= text.size()) continue;
    out.append(text.substr(i, j - i));
    auto [name, width] = ShellName(text.substr(j + 1));
    if (name.empty() && width == 0) {
      out.push_back('$');
    } else if (!name.empty()) {
      if (const auto v = getenv(name)) out += *v;
    }
    j += width;
    i = j + 1;
  }
  out.append(text.substr(std::min(i, text.size())));
  return out;
}

std::string Expand(std::string_view path, const base::Getenv& getenv) {
  if (path.empty()) return std::string();
  std::string expanded = ExpandEnv(path, getenv);
  if (expanded.empty() || expanded[0] != '~') return expanded;
  auto home = HomeDir();
  if (!home) return expanded;
  return Join({*home, std::string_view(expanded).substr(1)});
}

std::string UniquePath(std::string_view path, std::string_view ext) {
  return UniquePath(path, ext, std::chrono::system_clock::now());
}

std::string UniquePath(std::string_view path, std::string_view ext,
                       std::chrono::system_clock::time_point now) {
  auto [dir, name] = Split(path);
  if (ext.starts_with('.')) ext.remove_prefix(1);
  const std::string suffix = "." + std::string(ext);
  if (name.ends_with(suffix)) name.resize(name.size() - suffix.size());
  if (name.empty()) {
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&t, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H%M%S", &local);
    name = stamp;
  }
  return Join({dir, name + suffix});
}

}  // namespace pathutil
