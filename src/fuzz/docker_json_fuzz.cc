// The Docker Engine answers the client decodes: node lists and error
// messages.
#include "docker/client.h"
#include "fuzz/fuzz.h"

CVX_FUZZ_TARGET(docker_json) {
  if (size > 64 * 1024) return 0;
  const std::string_view body = fuzz::View(data, size);
  (void)docker::DecodeNodeIDs(body);
  (void)docker::ErrorMessage(body);
  return 0;
}
