/*
 * Resolves operator paths: HomeDir reads the account database with getpwuid_r, and Expand combines
 * codec::ExpandEnv, HomeDir and Join. Find stats each candidate in turn. UniquePath reshapes a
 * path with Split and Join without touching the disk.
 */
#include "pathutil/pathutil.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "codec/expand.h"
#include "gofmt/format.h"
#include "pathutil/path.h"

namespace pathutil {

base::Result<std::string> HomeDir() {
  const uid_t uid = getuid();
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when the system sets no size, so 1024 is a starting guess that the loop below
  // can grow.
  if (size <= 0) size = 1024;
  std::vector<char> buf(static_cast<std::size_t>(size));
  passwd pw{};
  passwd* found = nullptr;
  int rc;
  // ERANGE means the buffer is too small for the entry, so it is doubled and the lookup repeated.
  while ((rc = getpwuid_r(uid, &pw, buf.data(), buf.size(), &found)) == ERANGE) {
    buf.resize(buf.size() * 2);
  }
  const auto id = static_cast<unsigned long long>(uid);
  if (rc != 0) {
    return gofmt::Errorf("user: lookup userid %d: %w", id,
                         base::Error::FromErrno("getpwuid_r", "", rc));
  }
  // A return code of 0 with no result means the user has no entry at all.
  if (found == nullptr) return gofmt::Errorf("user: unknown userid %d", id);
  if (pw.pw_dir == nullptr || pw.pw_dir[0] == '\0') {
    return gofmt::Errorf("user: no home directory for userid %d", id);
  }
  return std::string(pw.pw_dir);
}

std::optional<std::string> Find(const std::vector<std::string>& candidates) {
  for (const std::string& path : candidates) {
    struct stat st;
    // stat follows links, so a dangling link does not count as existing.
    if (!path.empty() && ::stat(path.c_str(), &st) == 0) return path;
  }
  return std::nullopt;
}

std::string ExpandEnv(std::string_view text, const base::Getenv& getenv) {
  return codec::ExpandEnv(text, getenv);
}

std::string Expand(std::string_view path, const base::Getenv& getenv) {
  if (path.empty()) return std::string();
  std::string expanded = ExpandEnv(path, getenv);
  // The "~" is checked after expansion, so a variable whose value starts with "~" is resolved too.
  if (expanded.empty() || expanded[0] != '~') return expanded;
  auto home = HomeDir();
  if (!home) return expanded;
  // Dropping the "~" and joining covers all forms: "~/x" and "~x" both give HOME/x, and "~" alone
  // gives HOME because Join skips the empty rest.
  return Join({*home, std::string_view(expanded).substr(1)});
}

std::string UniquePath(std::string_view path, std::string_view ext, std::string_view stamp) {
  auto [dir, name] = Split(path);
  // For ext "tar.gz" the suffix is ".tar.gz"; "dump.tar.gz" is cut to "dump", which gets the
  // suffix back, so it is never doubled.
  if (ext.starts_with('.')) ext.remove_prefix(1);
  const std::string suffix = "." + std::string(ext);
  if (name.ends_with(suffix)) name.resize(name.size() - suffix.size());
  // A name that was only the suffix, or empty as after "out/", becomes the stamp.
  if (name.empty()) name = stamp;
  return Join({dir, name + suffix});
}

}  // namespace pathutil
