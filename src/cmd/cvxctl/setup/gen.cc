/*
 * Implements setup gen. RunGen reads the cluster's stored profile and derives the platform from
 * it. On swarm it parses the given nodes or detects them, then it validates the settings and
 * renders the installation files with the platform's renderer. Validation runs before the bundle
 * is read or any UCP bundle is extracted. Rendered text goes to out and notes go to err, so out
 * holds only the files.
 */
#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include "cli/signal_context.h"
#include "client/profile.h"
#include "cmd/command_parts.h"
#include "cmd/cvxctl/setup/gen_config.h"
#include "cmd/cvxctl/setup/renderer.h"
#include "cmd/cvxctl/setup/setup.h"
#include "docker/client.h"
#include "docker/ucp_bundle.h"
#include "gofmt/format.h"
#include "pathutil/file.h"
#include "pathutil/pathutil.h"

namespace cvxctl::setup {
namespace {

constexpr std::string_view kOperationsDocs = "https://docs.corvanix.example/operations/";
// The node query gets the deadline every cluster command has; a dead Engine
// must not hang the command.
constexpr std::chrono::seconds kDockerTimeout(30);

// Splits at every comma, with no trimming, and keeps empty parts: "a,,b" gives a, empty, b, and
// "a," gives a followed by an empty last part.
std::vector<std::string> SplitCommas(std::string_view text) {
  std::vector<std::string> parts;
  for (;;) {
    const std::size_t comma = text.find(',');
    parts.emplace_back(text.substr(0, comma));
    if (comma == std::string_view::npos) return parts;
    text.remove_prefix(comma + 1);
  }
}

// The identifiers of the swarm's nodes with `role` ("" for any), as the
// Engine named by the Docker variables of the command's environment lists them.
base::Result<std::vector<std::string>> SwarmNodes(std::string_view role, const cmd::Env& env) {
  auto endpoint = docker::EndpointFromEnv(
      [&env](std::string_view name) { return env.Getenv(name).value_or(""); });
  if (!endpoint) return gofmt::Errorf("unable to connect to the docker API: %w", endpoint.error());
  // The context ends on a signal as well as after kDockerTimeout.
  const base::Context ctx =
      cli::ContextWithSignal(base::Context::Background()).WithTimeout(kDockerTimeout);
  docker::Client client(std::move(*endpoint));
  auto ids = client.NodeIDs(ctx, role);
  if (!ids) return gofmt::Errorf("unable to find manager nodes: %w", ids.error());
  return ids;
}

// The swarm's nodes: those given, split at every ",", else the ones the
// Engine lists, each kept whole (an Engine's identifier may hold a ","),
// and then the assets path defaults to "./assets".
base::Result<std::vector<std::string>> DetectSwarmNodes(GenSwarmFlags& swarm, const cmd::Env& env) {
  // Explicit nodes skip the Engine query and leave AssetsPath as it was.
  if (!swarm.Nodes.empty()) return SplitCommas(swarm.Nodes);
  std::string_view role = "manager";
  // The role queried is managers only without a UCP bundle. With one, it is workers, or any node
  // when AllowManagers is set.
  if (!swarm.UCPBundle.empty()) role = swarm.AllowManagers ? "" : "worker";
  auto ids = SwarmNodes(role, env);
  if (!ids) return gofmt::Errorf("could not detect swarm manager nodes: %w", ids.error());
  // An empty list from a successful query still counts as a failure here.
  if (ids->empty()) return gofmt::Errorf("could not detect swarm manager nodes");
  if (swarm.AssetsPath.empty()) swarm.AssetsPath = "./assets";
  return ids;
}

// `nodes` are the swarm's nodes (DetectSwarmNodes) on that platform.
base::Result<> Validate(const GenConfig& config, std::string_view platform,
                        const std::vector<std::string>& nodes) {
  // Bundle is checked on every platform. The swarm checks run only for swarm, where RunGen has
  // already made config.Swarm present before this dereference.
  if (config.Bundle.empty()) return gofmt::Errorf("a bundle is required");
  if (platform != "swarm") return {};
  const GenSwarmFlags& swarm = *config.Swarm;
  if (nodes.empty()) return gofmt::Errorf("missing swarm controller nodes");
  if (swarm.AssetsPath.empty()) return gofmt::Errorf("assets path is required");
  // For example, two nodes with Controllers set to 3 fails. The wording follows the same role
  // choice that DetectSwarmNodes used for its query.
  if (static_cast<reflect::Int>(nodes.size()) < config.Controllers) {
    std::string_view kind = "managers";
    if (!swarm.UCPBundle.empty()) kind = swarm.AllowManagers ? "" : "workers";
    return gofmt::Errorf(
        "the number of swarm %s nodes must be greater or equal to the number of controllers "
        "required",
        kind);
  }
  return {};
}

// config is a copy, so resolving Cluster, creating Swarm and defaulting AssetsPath never change
// the command's shared record.
base::Result<> RunGen(GenConfig config, const cmd::Env& env) {
  std::ostream& out = env.out();
  std::ostream& err = env.err();
  config.Cluster = client::ResolveCluster(config.Cluster, env.lookup());
  CVX_ASSIGN(profile_path, client::ClusterConfigPath(config.Cluster, env.lookup()));
  auto profile = client::ReadClusterConfig(profile_path);
  if (!profile) {
    return gofmt::Errorf("no valid cluster configuration found for cluster %q: %w", config.Cluster,
                         profile.error());
  }

  // A profile with neither section leaves the platform as unknown, and that value is passed on to
  // Validate and NewRenderer.
  std::string platform = "unknown";
  if (profile->Kubernetes) {
    platform = "kubernetes";
  } else if (profile->Swarm) {
    platform = "swarm";
  }

  std::vector<std::string> nodes;
  if (platform == "swarm") {
    if (!config.Swarm) config.Swarm.emplace();
    CVX_ASSIGN(detected, DetectSwarmNodes(*config.Swarm, env));
    nodes = std::move(detected);
  }
  if (auto valid = Validate(config, platform, nodes); !valid) {
    return gofmt::Errorf("unable to validate setup configuration: %w", valid.error());
  }

  CVX_ASSIGN(renderer, NewRenderer(platform));
  const std::string bundle_path = pathutil::Expand(config.Bundle, env.lookup());
  auto bundle = pathutil::ReadRegularFile(bundle_path, pathutil::kMaxConfigSize);
  if (!bundle) return gofmt::Errorf("unable to read bundle: %w", bundle.error());
  // The component is chosen from the two counts and from whether Mesh is present, not from Mesh's
  // fields.
  CVX_ASSIGN(component,
             renderer->GetComponent(config.Controllers, config.Proxies, bool(config.Mesh)));

  TemplateData data;
  data.Cluster = config.Cluster;
  data.Controllers = config.Controllers;
  data.Proxies = config.Proxies;
  if (config.Mesh) data.Mesh = reflect::Ref<TemplateMesh>::Make({config.Mesh->KubeDNS});
  if (config.Log) data.Log = {config.Log->Level, config.Log->FilePath, config.Log->Format};
  // Both the expanded path and the bundle's bytes go into the template data.
  data.TLS = {bundle_path, std::move(*bundle)};
  if (profile->Kubernetes) data.Kubernetes.Namespace = profile->Kubernetes->Namespace;
  if (platform == "swarm") {
    const GenSwarmFlags& swarm = *config.Swarm;
    if (!swarm.UCPBundle.empty()) {
      // The UCP bundle is extracted into the expanded assets path. Its host and file paths fill
      // the swarm section of the data, and the endpoint note goes to err.
      auto ucp = docker::ExtractUCPBundle(pathutil::Expand(swarm.UCPBundle, env.lookup()),
                                          pathutil::Expand(swarm.AssetsPath, env.lookup()));
      if (!ucp) return gofmt::Errorf("unable to prepare UCP bundle: %w", ucp.error());
      data.Swarm.UCPEndpoint = ucp->Host;
      data.Swarm.UCPBundleFiles = {ucp->CAPath, ucp->CertPath, ucp->KeyPath};
      err << gofmt::Sprintf("UCP support is enabled on this cluster. Endpoint is %q\n", ucp->Host);
    }
    data.Swarm.Nodes = std::move(nodes);
  }

  // Out is flushed before the note is written, so the rendered files are complete on out before
  // err gets its last line.
  CVX_TRY(renderer->Render(out, component, data));
  out.flush();
  err << "Additional information can be found at: " << kOperationsDocs << "\n";
  return {};
}

}  // namespace

std::unique_ptr<cli::Command> NewGenCmd(const cmd::Env& env) {
  auto config = std::make_shared<GenConfig>();
  // Bundle starts as ./bundle.zip, so Validate's missing-bundle error only shows when an empty
  // value is given explicitly.
  config->Bundle = "./bundle.zip";
  return cmd::NewCommand("gen", "Generate the platform installation files", config, env.loaders(),
                         [&env](const GenConfig& c) { return RunGen(c, env); });
}

}  // namespace cvxctl::setup
