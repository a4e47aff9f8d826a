/*
 * Checks and applies the platform sections of the cluster settings. ValidatePorts refuses any port
 * outside 0 to 65535. SetPlatforms, which relies on that check having run, copies each given
 * section into the profile, narrows its port to 16 bits and splits its hosts at commas. Both skip
 * sections that are null.
 */
#include "cmd/platform_config.h"

#include <cstdint>
#include <string_view>
#include <vector>

#include "gofmt/format.h"

namespace cmd {
namespace {

base::Result<> ValidatePort(std::string_view what, reflect::Int port) {
  // Both bounds are inclusive: 0 and 65535 pass, while -1 and 65536 fail.
  if (port < 0 || port > 65535) {
    return gofmt::Errorf("invalid %s port %d: it must be between 0 and 65535", what, port);
  }
  return {};
}

// "" is one empty host and "a, b" is "a" and " b".
std::vector<std::string> SplitHosts(std::string_view hosts) {
  std::vector<std::string> out;
  for (;;) {
    // For "a,,b" the pieces are "a", "" and "b"; a trailing comma adds an empty last piece.
    const std::size_t comma = hosts.find(',');
    out.emplace_back(hosts.substr(0, comma));
    if (comma == std::string_view::npos) return out;
    // Drops the comma itself, so the next find starts on the following piece.
    hosts.remove_prefix(comma + 1);
  }
}

}  // namespace

base::Result<> ValidatePorts(const reflect::Ref<KubernetesFlags>& kubernetes,
                             const reflect::Ref<SwarmFlags>& swarm,
                             const reflect::Ref<OnPremiseFlags>& on_premise) {
  // The first failure stops the checks: a bad kubernetes port hides a bad swarm or on-premise
  // port.
  if (kubernetes) CVX_TRY(ValidatePort("kubernetes forwarded", kubernetes->ForwardedPort));
  if (swarm) CVX_TRY(ValidatePort("swarm", swarm->Port));
  if (on_premise) CVX_TRY(ValidatePort("on-premise", on_premise->Port));
  return {};
}

void SetPlatforms(client::ClusterProfile& profile, const reflect::Ref<KubernetesFlags>& kubernetes,
                  const reflect::Ref<SwarmFlags>& swarm,
                  const reflect::Ref<OnPremiseFlags>& on_premise) {
  if (const auto& k = kubernetes) {
    // The narrowing cast keeps the value only because ValidatePorts has held it to 0..65535; 70000
    // would become 4464.
    profile.Kubernetes = reflect::Ref<client::KubernetesProfile>::Make(
        {k->KubeConfig, k->Namespace, static_cast<std::uint16_t>(k->ForwardedPort)});
  }
  if (const auto& s = swarm) {
    profile.Swarm = reflect::Ref<client::SwarmProfile>::Make(
        {SplitHosts(s->Hosts), static_cast<std::uint16_t>(s->Port)});
  }
  if (const auto& o = on_premise) {
    profile.OnPremise = reflect::Ref<client::OnPremiseProfile>::Make(
        {SplitHosts(o->Hosts), static_cast<std::uint16_t>(o->Port)});
  }
}

}  // namespace cmd
