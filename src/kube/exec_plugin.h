// Exec credential plugins (client.authentication.k8s.io v1 and v1beta1).
//
// The plugin is run with the configuration's environment (that of the
// command it serves, whose PATH finds a plugin named without a "/"), the
// stanza's variables and KUBERNETES_EXEC_INFO; its standard output is the
// ExecCredential. Its standard input is the terminal only in interactive
// runs ("Always", or "IfAvailable" when the configuration says the command's
// standard input is a terminal); otherwise standard error is captured and
// shown in the error of a failed run. Nothing of it is read from the process.
//
// ExecAuthenticator caches the credential for the life of the object and
// runs the plugin again only once the credential's expirationTimestamp has
// passed or after Invalidate (a 401 answer). Thread-safe: one plugin run at
// a time.
#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"
#include "kube/kubeconfig.h"

namespace kube {

struct ExecCredential {
  std::string token;
  std::string cert_pem;
  std::string key_pem;
  std::optional<std::chrono::system_clock::time_point> expiry;
};

// The most a plugin may print: a credential larger than this is refused.
inline constexpr std::size_t kMaxOutput = 1 << 20;

// Runs the plugin once, under `ctx`: when the context ends (its deadline, a
// signal) the plugin and, outside interactive runs, its process group are
// killed and the run fails with the context's error. The run ends when the
// plugin exits, even if a child of it still holds its standard output.
// `cluster` feeds spec.cluster when the stanza asks for it. Failures name
// the plugin: "exec plugin %q: ...", among them "the credential is larger
// than %d bytes" and a field of the wrong type ("status.token must be a
// string").
[[nodiscard]] base::Result<ExecCredential> RunExecPlugin(const base::Context& ctx,
                                                         const ExecConfig& exec,
                                                         const RestConfig& cluster);

// The credential in a plugin's standard output, checked as RunExecPlugin
// checks it: an ExecCredential of `api_version` whose status holds a token
// or a certificate and key (texts; any other type is an error).
[[nodiscard]] base::Result<ExecCredential> DecodeExecCredential(std::string_view output,
                                                                const std::string& api_version);

class ExecAuthenticator {
 public:
  ExecAuthenticator(ExecConfig exec, RestConfig cluster)
      : exec_(std::move(exec)), cluster_(std::move(cluster)) {}

  // The cached credential, or a fresh one (the plugin run under `ctx`) when
  // none is cached, it expired or it was invalidated.
  [[nodiscard]] base::Result<ExecCredential> Get(const base::Context& ctx);
  // Forgets the cached credential: the next Get runs the plugin.
  void Invalidate();

 private:
  ExecConfig exec_;
  RestConfig cluster_;
  std::mutex mu_;
  std::optional<ExecCredential> cached_;
};

}  // namespace kube
