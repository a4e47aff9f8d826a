// The profile reader: a cluster profile decoded and validated as
// ReadClusterConfig does after reading the file, and the tool configuration.
#include "client/profile.h"
#include "client/profile_yaml.h"
#include "fuzz/fuzz.h"

CVX_FUZZ_TARGET(profile) {
  if (size > 64 * 1024) return 0;
  const std::string_view text = fuzz::View(data, size);
  {
    client::ClusterProfile config;
    if (client::DecodeYAML(text, config)) (void)config.Validate();
  }
  {
    client::ToolConfig config;
    (void)client::DecodeYAML(text, config);
  }
  return 0;
}
