// Exec credential plugin output: the first byte chooses the expected
// apiVersion, the rest is what the plugin printed.
#include "fuzz/fuzz.h"
#include "kube/exec_plugin.h"

CVX_FUZZ_TARGET(exec_credential) {
  if (size < 1 || size > 64 * 1024) return 0;
  const std::string version =
      data[0] % 2 ? "client.authentication.k8s.io/v1" : "client.authentication.k8s.io/v1beta1";
  auto cred = kube::DecodeExecCredential(fuzz::View(data + 1, size - 1), version);
  if (cred) {
    (void)cred->token.size();
  } else {
    (void)cred.error().message();
  }
  return 0;
}
