// Exec credential plugins (client.authentication.k8s.io v1 and v1beta1).
//
// The plugin is run with the cluster configuration's environment (the
// parent's when it names none), the stanza's variables and
// KUBERNETES_EXEC_INFO; its standard output is the ExecCredential. Its
// standard input is the terminal only in interactive runs ("Always", or
// "IfAvailable" when standard input is a terminal); otherwise standard error
// is captured and shown in the error of a failed run.
//
// ExecAuthenticator caches the credential for the life of the object and
// runs the plugin again only once the credential's expirationTimestamp has
// passed or after Invalidate (a 401 answer). Thread-safe: one plugin run at
// a time.
#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <string>

#include "base/error.h"
#include "kube/kubeconfig.h"

namespace kube {

struct ExecCredential {
  std::string token;
  std::string cert_pem;
  std::string key_pem;
  std::optional<std::chrono::system_clock::time_point> expiry;
};

// Runs the plugin once. `cluster` feeds spec.cluster when the stanza asks
// for it. Failures name the plugin: "exec plugin %q: ...".
[[nodiscard]] base::Result<ExecCredential> RunExecPlugin(const ExecConfig& exec,
                                                         const RestConfig& cluster);

class ExecAuthenticator {
 public:
  ExecAuthenticator(ExecConfig exec, RestConfig cluster)
      : exec_(std::move(exec)), cluster_(std::move(cluster)) {}

  // The cached credential, or a fresh one when none is cached, it expired or
  // it was invalidated.
  [[nodiscard]] base::Result<ExecCredential> Get();
  // Forgets the cached credential: the next Get runs the plugin.
  void Invalidate();

 private:
  ExecConfig exec_;
  RestConfig cluster_;
  std::mutex mu_;
  std::optional<ExecCredential> cached_;
};

}  // namespace kube
