#include "kube/exec_plugin.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <nlohmann/json.hpp>
#include <utility>
#include <vector>

#include "codec/base64.h"
#include "gofmt/excerpt.h"
#include "gofmt/format.h"
#include "parse/json.h"

namespace kube {
namespace {

using nlohmann::json;

std::string ExecInfo(const ExecConfig& exec, const RestConfig& cluster, bool interactive) {
  json spec = {{"interactive", interactive}};
  if (exec.provide_cluster_info) {
    json c = json::object();
    if (!cluster.server.empty()) c["server"] = cluster.server;
    if (!cluster.tls_server_name.empty()) c["tls-server-name"] = cluster.tls_server_name;
    if (cluster.insecure) c["insecure-skip-tls-verify"] = true;
    if (!cluster.ca_pem.empty())
      c["certificate-authority-data"] = codec::Base64Encode(cluster.ca_pem);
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
  // Beyond the clock's range (about the years 1678 and 2262): never
  // expires, or expired long ago.
  if (t > 9'000'000'000) return std::chrono::system_clock::time_point::max();
  if (t < -9'000'000'000) return std::chrono::system_clock::time_point::min();
  return std::chrono::system_clock::from_time_t(t);
}

struct Output {
  int status = -1;
  std::string out;
  std::string err;
};

// Standard error is kept up to this much for the error of a failed run.
constexpr std::size_t kMaxErrorOutput = 64 * 1024;
// How long a wait for output lasts before the plugin's state is looked at.
constexpr int kPollMillis = 50;

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  ~Fd() { Close(); }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int get() const { return fd_; }

 private:
  int fd_ = -1;
};

base::Result<std::pair<Fd, Fd>> Pipe() {
  int p[2];
  if (::pipe2(p, O_CLOEXEC) != 0) return base::Error::FromErrno("pipe", "", errno);
  return std::pair<Fd, Fd>(Fd(p[0]), Fd(p[1]));
}

// The file to run for `command`: itself when it holds a "/", else the first
// executable regular file of that name in the directories of PATH as
// `environment` gives it (the system's default path when it is unset; an
// empty entry is the current directory); nullopt when there is none.
std::optional<std::string> Executable(const std::string& command,
                                      const std::vector<std::string>& environment) {
  if (command.find('/') != std::string::npos) return command;
  if (command.empty()) return std::nullopt;
  std::optional<std::string> search;
  for (const std::string& entry : environment) {
    if (entry.starts_with("PATH=")) {
      search = entry.substr(5);
      break;
    }
  }
  if (!search) {
    const std::size_t size = ::confstr(_CS_PATH, nullptr, 0);
    std::string fallback(size, '\0');
    if (size > 0) ::confstr(_CS_PATH, fallback.data(), size);
    search = fallback.c_str();
  }
  std::string_view dirs = *search;
  for (;;) {
    const std::size_t colon = dirs.find(':');
    const std::string_view dir = dirs.substr(0, colon);
    const std::string candidate =
        dir.empty() ? command : std::string(dir) + (dir.ends_with('/') ? "" : "/") + command;
    struct stat st {};
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        ::access(candidate.c_str(), X_OK) == 0) {
      return dir.empty() ? "./" + command : candidate;
    }
    if (colon == std::string_view::npos) return std::nullopt;
    dirs.remove_prefix(colon + 1);
  }
}

// Runs the plugin until it exits, the context ends, or its standard output
// passes kMaxOutput bytes. Outside interactive runs it leads a process group
// of its own, and the end of the context or too much output kills that
// group. Once the plugin has exited, what its output holds is read and the
// pipe left, even when a child of the plugin still holds it open. The
// plugin starts with standard input, output and error only.
base::Result<Output> Spawn(const base::Context& ctx, const ExecConfig& exec,
                           const std::string& path, const std::vector<std::string>& env,
                           bool interactive) {
  CVX_ASSIGN(out, Pipe());
  CVX_ASSIGN(err, Pipe());
  CVX_ASSIGN(wake, Pipe());
  ::fcntl(wake.second.get(), F_SETFL, O_NONBLOCK);

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (!interactive) posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, out.second.get(), 1);
  if (!interactive) posix_spawn_file_actions_adddup2(&fa, err.second.get(), 2);
  // The plugin is another program: none of the tool's descriptors (its
  // connections, the files it writes) reaches it, marked close-on-exec or not.
  posix_spawn_file_actions_addclosefrom_np(&fa, 3);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // The plugin starts with no signal blocked and the usual dispositions,
  // whatever the command's signal handling set up.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT}) sigaddset(&defaults, sig);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (!interactive) {
    posix_spawnattr_setpgroup(&attr, 0);
    flags |= POSIX_SPAWN_SETPGROUP;
  }
  posix_spawnattr_setflags(&attr, flags);

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(exec.command.c_str()));
  for (const auto& a : exec.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, path.c_str(), &fa, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  out.second.Close();
  err.second.Close();
  if (rc != 0) return base::Error::Coded(std::strerror(rc), base::ErrorKind::kErrno, rc);

  auto kill_plugin = [&] {
    ::kill(interactive ? pid : -pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  };
  auto registration = ctx.AfterCancel([fd = wake.second.get()] {
    const char byte = 1;
    (void)!::write(fd, &byte, 1);
  });

  Output result;
  bool exited = false;
  int status = 0;
  Fd* streams[2] = {&out.first, &err.first};
  char buf[16 * 1024];
  for (;;) {
    if (ctx.Done()) {
      registration.Stop();
      kill_plugin();
      return *ctx.Err();
    }
    if (!exited) {
      pid_t done = ::waitpid(pid, &status, WNOHANG);
      exited = done == pid;
    }
    int timeout = exited ? 0 : kPollMillis;
    if (auto deadline = ctx.Deadline(); deadline && !exited) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          *deadline - base::Context::Clock::now());
      timeout = static_cast<int>(std::clamp<std::int64_t>(left.count() + 1, 0, kPollMillis));
    }
    pollfd fds[3] = {{streams[0]->get(), POLLIN, 0},
                     {streams[1]->get(), POLLIN, 0},
                     {wake.first.get(), POLLIN, 0}};
    const int ready = ::poll(fds, 3, timeout);
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) {
      // Nothing more to read: once the plugin has exited, its output is
      // complete, whoever else holds the pipe.
      if (exited) break;
      continue;
    }
    for (int i = 0; i < 2; ++i) {
      if (streams[i]->get() < 0 || fds[i].revents == 0) continue;
      const ssize_t n = ::read(streams[i]->get(), buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        streams[i]->Close();
        continue;
      }
      if (i == 0) {
        result.out.append(buf, static_cast<std::size_t>(n));
        if (result.out.size() > kMaxOutput) {
          registration.Stop();
          kill_plugin();
          return gofmt::Errorf("the credential is larger than %d bytes", kMaxOutput);
        }
      } else {
        result.err.append(buf, std::min<std::size_t>(
                                   static_cast<std::size_t>(n),
                                   kMaxErrorOutput - std::min(kMaxErrorOutput, result.err.size())));
      }
    }
    if (exited && streams[0]->get() < 0 && streams[1]->get() < 0) break;
  }
  registration.Stop();
  if (!exited) {
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

// The text at `key` of `obj`: empty when absent or null, an error naming
// `where` when it is of another type.
base::Result<std::string> Text(const json& obj, const char* key, std::string_view where) {
  const auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return std::string();
  if (!it->is_string()) return gofmt::Errorf("%s must be a string", where);
  return it->get<std::string>();
}

// The credential of an ExecCredential document.
base::Result<ExecCredential> Decode(const json& doc, const std::string& api_version) {
  const base::Error not_credential("the output is not an ExecCredential");
  if (!doc.is_object()) return not_credential;
  CVX_ASSIGN(kind, Text(doc, "kind", "kind"));
  if (kind != "ExecCredential") return not_credential;
  CVX_ASSIGN(version, Text(doc, "apiVersion", "apiVersion"));
  if (version != api_version)
    return gofmt::Errorf("plugin returned version %s, expected %s", version, api_version);
  const auto status = doc.find("status");
  if (status == doc.end() || !status->is_object()) return base::Error("no status in the output");
  ExecCredential cred;
  CVX_ASSIGN(token, Text(*status, "token", "status.token"));
  CVX_ASSIGN(cert, Text(*status, "clientCertificateData", "status.clientCertificateData"));
  CVX_ASSIGN(key, Text(*status, "clientKeyData", "status.clientKeyData"));
  cred.token = std::move(token);
  cred.cert_pem = std::move(cert);
  cred.key_pem = std::move(key);
  if (cred.cert_pem.empty() != cred.key_pem.empty())
    return base::Error("clientCertificateData and clientKeyData must come together");
  if (cred.token.empty() && cred.cert_pem.empty())
    return base::Error("the output holds neither a token nor a certificate");
  CVX_ASSIGN(ts, Text(*status, "expirationTimestamp", "status.expirationTimestamp"));
  if (!ts.empty()) {
    cred.expiry = ParseTime(ts);
    if (!cred.expiry) return gofmt::Errorf("invalid expirationTimestamp %q", ts);
  }
  return cred;
}

}  // namespace

base::Result<ExecCredential> RunExecPlugin(const base::Context& ctx, const ExecConfig& exec,
                                           const RestConfig& cluster) {
  const std::string& name = exec.command;
  bool interactive = false;
  const bool tty = cluster.stdin_terminal;
  if (exec.interactive_mode == "Always") {
    if (!tty) return gofmt::Errorf("exec plugin %q: standard input is not a terminal", name);
    interactive = true;
  } else if (exec.interactive_mode == "IfAvailable") {
    interactive = tty;
  }

  std::vector<std::string> env = cluster.environment;
  for (const auto& var : exec.env) env.push_back(var.name + "=" + var.value);
  env.push_back("KUBERNETES_EXEC_INFO=" + ExecInfo(exec, cluster, interactive));

  const std::optional<std::string> path = Executable(exec.command, cluster.environment);
  auto run = path ? Spawn(ctx, exec, *path, env, interactive)
                  : base::Result<Output>(
                        base::Error::Coded(std::strerror(ENOENT), base::ErrorKind::kErrno, ENOENT));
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
    if (std::string err = TrimSpace(run->err); !err.empty())
      text += ": " + gofmt::PeerText(err, true);
    if (run->status == 127 && !exec.install_hint.empty())
      text += "\n\n" + gofmt::PeerText(exec.install_hint, true);
    return base::Error(text);
  }

  auto cred = DecodeExecCredential(run->out, exec.api_version);
  if (!cred) return gofmt::Errorf("exec plugin %q: %w", name, cred.error());
  return cred;
}

base::Result<ExecCredential> DecodeExecCredential(std::string_view output,
                                                  const std::string& api_version) {
  json doc = parse::Json(output).value_or(json());
  return Decode(doc, api_version);
}

base::Result<ExecCredential> ExecAuthenticator::Get(const base::Context& ctx) {
  std::lock_guard lock(mu_);
  if (cached_ && (!cached_->expiry || *cached_->expiry > std::chrono::system_clock::now()))
    return *cached_;
  CVX_ASSIGN(cred, RunExecPlugin(ctx, exec_, cluster_));
  cached_ = cred;
  return cred;
}

void ExecAuthenticator::Invalidate() {
  std::lock_guard lock(mu_);
  cached_.reset();
}

}  // namespace kube
