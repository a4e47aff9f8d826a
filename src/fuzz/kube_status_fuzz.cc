// Kubernetes Status decoding: the first two bytes choose the HTTP code and
// the method, the rest is the body.
#include "fuzz/fuzz.h"
#include "kube/status.h"

CVX_FUZZ_TARGET(kube_status) {
  if (size < 2 || size > 64 * 1024) return 0;
  const int code = 400 + data[0] % 200;
  const char* method = data[1] % 2 ? "POST" : "GET";
  const base::Error err = kube::StatusError(code, fuzz::View(data + 2, size - 2), method);
  (void)err.message();
  (void)kube::Reason(err);
  (void)kube::IsNotFound(err);
  (void)kube::IsAlreadyExists(err);
  return 0;
}
