#include "kube/exec_plugin.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <nlohmann/json.hpp>
#include <vector>

#include "gofmt/excerpt.h"
#include "gofmt/format.h"
#include "parse/json.h"

extern char** environ;

namespace kube {
namespace {

using nlohmann::json;

std::string Trim(std::string s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
  std::size_t i = 0;
  while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
  return s.substr(i);
}

std::string ExecInfo(const ExecConfig& exec, const RestConfig& cluster, bool interactive) {
  json spec = {{"interactive", interactive}};
  if (exec.provide_cluster_info) {
    json c = json::object();
    if (!cluster.server.empty()) c["server"] = cluster.server;
    if (!cluster.tls_server_name.empty()) c["tls-server-name"] = cluster.tls_server_name;
    if (cluster.insecure) c["insecure-skip-tls-verify"] = true;
    if (!cluster.ca_pem.empty()) c["certificate-authority-data"] = Base64Encode(cluster.ca_pem);
    spec["cluster"] = c;
  }
  json info = {{"kind", "ExecCredential"}, {"apiVersion", exec.api_version}, {"spec", spec}};
  return info.dump();
}

// Parses an RFC 3339 time in UTC ("2026-01-02T03:04:05Z", fractions and
// numeric offsets allowed).
std::optional<std::chrono::system_clock::time_point> ParseTime(const std::string& text) {
  std::tm tm{};
  const char* rest = ::strptime(text.c_str(), "%Y-%m-%dT%H:%M:%S", &tm);
  if (!rest) return std::nullopt;
  if (*rest == '.')
    while (*++rest && std::isdigit(static_cast<unsigned char>(*rest))) {
    }
  long offset = 0;
  if (*rest == '+' || *rest == '-') {
    int h = 0, m = 0;
    if (std::sscanf(rest + 1, "%d:%d", &h, &m) != 2) return std::nullopt;
    offset = (h * 3600L + m * 60L) * (*rest == '-' ? -1 : 1);
  } else if (*rest != 'Z' && *rest != 'z') {
    return std::nullopt;
  }
  const std::time_t t = ::timegm(&tm) - offset;
  // Beyond the clock's range (about the year 2262): never expires.
  if (t > 9'000'000'000) return std::chrono::system_clock::time_point::max();
  return std::chrono::system_clock::from_time_t(t);
}

struct Output {
  int status = -1;
  std::string out;
  std::string err;
};

base::Result<Output> Spawn(const ExecConfig& exec, const std::vector<std::string>& env,
                           bool interactive) {
  int out[2], err[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return base::Error::FromErrno("pipe", "", errno);
  if (::pipe2(err, O_CLOEXEC) != 0) {
    ::close(out[0]);
    ::close(out[1]);
    return base::Error::FromErrno("pipe", "", errno);
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (!interactive) posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  if (!interactive) posix_spawn_file_actions_adddup2(&fa, err[1], 2);

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(exec.command.c_str()));
  for (const auto& a : exec.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  pid_t pid = 0;
  const int rc = ::posix_spawnp(&pid, exec.command.c_str(), &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  ::close(out[1]);
  ::close(err[1]);
  if (rc != 0) {
    ::close(out[0]);
    ::close(err[0]);
    return base::Error::Coded(std::strerror(rc), base::ErrorKind::kErrno, rc);
  }
  Output result;
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  int open = 2;
  char buf[4096];
  while (open > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        (i == 0 ? result.out : result.err).append(buf, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

}  // namespace

base::Result<ExecCredential> RunExecPlugin(const ExecConfig& exec, const RestConfig& cluster) {
  const std::string& name = exec.command;
  bool interactive = false;
  const bool tty = ::isatty(0) == 1;
  if (exec.interactive_mode == "Always") {
    if (!tty) return gofmt::Errorf("exec plugin %q: standard input is not a terminal", name);
    interactive = true;
  } else if (exec.interactive_mode == "IfAvailable") {
    interactive = tty;
  }

  std::vector<std::string> env;
  if (cluster.environment) {
    env = *cluster.environment;
  } else {
    for (char** e = environ; e && *e; ++e) env.emplace_back(*e);
  }
  for (const auto& var : exec.env) env.push_back(var.name + "=" + var.value);
  env.push_back("KUBERNETES_EXEC_INFO=" + ExecInfo(exec, cluster, interactive));

  auto run = Spawn(exec, env, interactive);
  if (!run) {
    if (run.error().Is(base::ErrorKind::kErrno, ENOENT)) {
      std::string text = gofmt::Sprintf("exec plugin %q: executable not found", name);
      if (!exec.install_hint.empty()) text += "\n\n" + gofmt::PeerText(exec.install_hint, true);
      return base::Error(text);
    }
    return gofmt::Errorf("exec plugin %q: %w", name, run.error());
  }
  if (run->status != 0) {
    std::string text = gofmt::Sprintf("exec plugin %q failed with exit code %d", name, run->status);
    if (std::string err = Trim(run->err); !err.empty()) text += ": " + gofmt::PeerText(err, true);
    if (run->status == 127 && !exec.install_hint.empty())
      text += "\n\n" + gofmt::PeerText(exec.install_hint, true);
    return base::Error(text);
  }

  json doc = parse::Json(run->out).value_or(json());
  if (!doc.is_object())
    return gofmt::Errorf("exec plugin %q: the output is not an ExecCredential", name);
  if (doc.value("kind", "") != "ExecCredential")
    return gofmt::Errorf("exec plugin %q: the output is not an ExecCredential", name);
  if (doc.value("apiVersion", "") != exec.api_version) {
    return gofmt::Errorf("exec plugin %q: plugin returned version %s, expected %s", name,
                         doc.value("apiVersion", ""), exec.api_version);
  }
  const json status = doc.value("status", json());
  if (!status.is_object()) return gofmt::Errorf("exec plugin %q: no status in the output", name);
  ExecCredential cred;
  cred.token = status.value("token", "");
  cred.cert_pem = status.value("clientCertificateData", "");
  cred.key_pem = status.value("clientKeyData", "");
  if (cred.cert_pem.empty() != cred.key_pem.empty()) {
    return gofmt::Errorf(
        "exec plugin %q: clientCertificateData and clientKeyData must come together", name);
  }
  if (cred.token.empty() && cred.cert_pem.empty())
    return gofmt::Errorf("exec plugin %q: the output holds neither a token nor a certificate",
                         name);
  if (std::string ts = status.value("expirationTimestamp", ""); !ts.empty()) {
    cred.expiry = ParseTime(ts);
    if (!cred.expiry)
      return gofmt::Errorf("exec plugin %q: invalid expirationTimestamp %q", name, ts);
  }
  return cred;
}

base::Result<ExecCredential> ExecAuthenticator::Get() {
  std::lock_guard lock(mu_);
  if (cached_ && (!cached_->expiry || *cached_->expiry > std::chrono::system_clock::now()))
    return *cached_;
  CVX_ASSIGN(cred, RunExecPlugin(exec_, cluster_));
  cached_ = cred;
  return cred;
}

void ExecAuthenticator::Invalidate() {
  std::lock_guard lock(mu_);
  cached_.reset();
}

}  // namespace kube
