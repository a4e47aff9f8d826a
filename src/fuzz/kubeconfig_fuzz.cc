// Kubeconfig files: parsed, then the current context resolved (data fields
// only: values that name files are cleared first).
#include "fuzz/fuzz.h"
#include "kube/kubeconfig.h"

CVX_FUZZ_TARGET(kubeconfig) {
  if (size > 64 * 1024) return 0;
  auto config = kube::ParseKubeconfig("/nonexistent/config", std::string(fuzz::View(data, size)));
  if (!config) return 0;
  for (auto& [name, cluster] : config->clusters) cluster.certificate_authority.clear();
  for (auto& [name, user] : config->users) {
    user.client_certificate.clear();
    user.client_key.clear();
  }
  (void)kube::ResolveContext(*config);
  return 0;
}
