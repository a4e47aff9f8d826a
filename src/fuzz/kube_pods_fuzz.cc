// Pod lists: an answer's body decoded as the client decodes it, its items
// and their names.
#include "fuzz/fuzz.h"
#include "kube/client.h"

CVX_FUZZ_TARGET(kube_pods) {
  if (size > 64 * 1024) return 0;
  auto doc = kube::DecodeBody(fuzz::View(data, size), "/api/v1/namespaces/x/pods");
  if (!doc) return 0;
  for (const auto& pod : kube::PodItems(std::move(*doc))) (void)kube::PodName(pod);
  return 0;
}
