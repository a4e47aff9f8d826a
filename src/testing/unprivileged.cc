/*
 * Runs a test callback as the unprivileged user when the process is root, and directly otherwise.
 * HandOver first gives the working tree to that user and opens the path down to it. Then a forked
 * child drops its groups, group and user, runs the callback and writes the text it returns into a
 * pipe. The parent reads that pipe to end of file before reaping the child.
 */
#include "testing/unprivileged.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace cvxtest {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;

// Owns `workdir`'s tree by the unprivileged user and lets it pass through the
// directories between the temporary directory and `workdir`.
std::string HandOver(const fs::path& workdir) {
  std::error_code ec;
  if (::chown(workdir.c_str(), kNobody, kNobody) != 0)
    return "chown " + workdir.string() + ": " + std::strerror(errno);
  for (const auto& entry : fs::recursive_directory_iterator(workdir, ec)) {
    // lchown changes symlinks themselves, not their targets.
    if (::lchown(entry.path().c_str(), kNobody, kNobody) != 0)
      return "chown " + entry.path().string() + ": " + std::strerror(errno);
  }
  if (ec) return "walk " + workdir.string() + ": " + ec.message();
  const fs::path tmp = fs::temp_directory_path(ec);
  if (ec) return "temporary directory: " + ec.message();
  // Take tmp "/tmp" and workdir "/tmp/cvx-test-ab12/w": only "/tmp/cvx-test-ab12" gains search
  // permission for others. "/tmp" is not longer than tmp, so the loop stops there.
  for (fs::path dir = workdir.parent_path();
       !ec && dir.string().starts_with(tmp.string()) && dir.string().size() > tmp.string().size();
       dir = dir.parent_path()) {
    fs::permissions(dir, fs::perms::others_exec, fs::perm_options::add, ec);
  }
  return ec ? "chmod: " + ec.message() : "";
}

void WriteAll(int fd, const std::string& text) {
  for (size_t off = 0; off < text.size();) {
    const ssize_t n = ::write(fd, text.data() + off, text.size() - off);
    if (n <= 0) return;
    off += static_cast<size_t>(n);
  }
}

}  // namespace

std::string RunUnprivileged(const std::string& workdir, const std::function<std::string()>& body) {
  if (::geteuid() != 0) return body();
  if (std::string fault = HandOver(workdir); !fault.empty()) return "unprivileged run: " + fault;

  int fds[2];
  if (::pipe(fds) != 0) return std::string("unprivileged run: pipe: ") + std::strerror(errno);
  const pid_t pid = ::fork();
  if (pid < 0) return std::string("unprivileged run: fork: ") + std::strerror(errno);
  if (pid == 0) {
    ::close(fds[0]);
    // The groups and group IDs must be dropped first, because once the user ID is no longer root
    // the process may no longer change them.
    if (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
        ::setresuid(kNobody, kNobody, kNobody) != 0) {
      WriteAll(fds[1], std::string("unprivileged run: drop privileges: ") + std::strerror(errno));
      ::_exit(1);
    }
    WriteAll(fds[1], body());
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string out;
  char buf[4096];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A child that fails to drop privileges exits normally with its own prefixed message. So this
  // prefix is added only when the child was ended by a signal.
  if (!WIFEXITED(status)) return "unprivileged run: the child died: " + out;
  return out;
}

}  // namespace cvxtest
