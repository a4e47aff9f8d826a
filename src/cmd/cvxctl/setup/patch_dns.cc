/*
 * Runs `setup patch-dns`, which prepares a Kubernetes cluster's DNS for the service mesh. It
 * resolves and reads the cluster profile and refuses any profile that is not Kubernetes. It then
 * builds a client, either in-cluster or from the profile's kubeconfig, and asks which DNS provider
 * the cluster runs, using a separate logger for that check. On KubeDNS it first makes sure the
 * namespace holds a "coredns" ConfigMap with a starting Corefile, and only then configures DNS for
 * the requested cluster domain.
 */
#include <ostream>

#include "cli/signal_context.h"
#include "client/profile.h"
#include "cmd/command_parts.h"
#include "cmd/cvxctl/setup/setup.h"
#include "gofmt/format.h"
#include "kube/client.h"
#include "kube/kubeconfig.h"
#include "kube/status.h"
#include "meshdns/dns.h"

namespace cvxctl::setup {
namespace {

struct PatchDNSConfig {
  std::string Cluster;
  std::string ClusterDomain;
  bool Verbose = false;
};
// Registers the three fields with the descriptions the command's help and loaders use.
CVX_REFLECT(PatchDNSConfig, "setup.patchDNSConfig") {
  r.Field("Cluster", &PatchDNSConfig::Cluster, R"(description:"Name of the cluster")");
  r.Field("ClusterDomain", &PatchDNSConfig::ClusterDomain,
          R"(description:"The internal kubernetes cluster domain")");
  r.Field("Verbose", &PatchDNSConfig::Verbose, R"(description:"Show verbose errors")");
}

// The Corefile of the mesh CoreDNS on KubeDNS clusters, before the block.
constexpr const char* kInitialCorefile =
    "\n\t\t\t\t.:53 {\n\t\t\t\t\thealth\n\t\t\t\t\terrors\n\t\t\t\t}";

base::Result<std::shared_ptr<kube::Client>> NewKubeClient(const std::string& kubeconfig,
                                                          meshdns::Logger& log,
                                                          const cmd::Env& env) {
  // base::Result needs a value to start from, so it begins as an error. Both branches below either
  // overwrite it or return early.
  base::Result<kube::RestConfig> config = base::Error("");
  // Running inside a cluster takes precedence: the profile's kubeconfig is then ignored, even when
  // it is set.
  if (kube::InClusterEnvironment(env.lookup())) {
    log.Info("Creating in-cluster client");
    config = kube::InClusterConfig(kube::kServiceAccountDir, env.lookup());
  } else {
    log.Info("Creating cluster-external client from provided masterURL or kubeconfig");
    // Outside a cluster, an empty kubeconfig path ends here, before any file is read.
    if (kubeconfig.empty())
      return base::Error("could not create client: missing masterURL or kubeConfig");
    config = kube::LoadRestConfig(kubeconfig, env.lookup());
  }
  if (!config) return config.error();
  // The caller's environment and terminal state are copied onto the REST config, whichever branch
  // produced it.
  config->environment = env.environment();
  config->stdin_terminal = env.stdin_terminal();
  auto client = kube::Client::New(*config);
  if (!client) return gofmt::Errorf("unable to create kubernetes client: %v", client.error());
  return *client;
}

// Creates the mesh namespace's "coredns" ConfigMap when it is missing.
base::Result<> EnsureInitialCorefile(kube::Client& client, const base::Context& ctx,
                                     const std::string& ns, const std::string& cluster) {
  auto existing = client.GetConfigMap(ctx, ns, "coredns");
  // An existing ConfigMap is left as it is, whatever its Corefile holds. Only a NotFound error
  // leads to creation; any other error is wrapped and returned.
  if (existing) return {};
  if (!kube::IsNotFound(existing.error()))
    return gofmt::Errorf("unable to get CoreDNS ConfigMap: %w", existing.error());
  // Labelled with the cluster name as "release", like the objects that `setup gen` renders.
  kube::Json cm = {
      {"metadata",
       {{"name", "coredns"},
        {"namespace", ns},
        {"labels", {{"app", "corvanix"}, {"release", cluster}}}}},
      {"data", {{"Corefile", kInitialCorefile}}},
  };
  auto created = client.CreateConfigMap(ctx, ns, cm);
  if (!created) return gofmt::Errorf("unable to create CoreDNS ConfigMap: %w", created.error());
  return {};
}

base::Result<> PatchDNS(const PatchDNSConfig& config, const cmd::Env& env) {
  std::ostream& out = env.out();
  meshdns::Logger log(env.err(), config.Verbose ? meshdns::Level::kDebug : meshdns::Level::kInfo);
  const std::string name = client::ResolveCluster(config.Cluster, env.lookup());
  auto path = client::ClusterConfigPath(name, env.lookup());
  // A failure to locate the configuration file is carried into the profile result, so both
  // failures share the one "no valid cluster configuration" message.
  auto profile =
      path ? client::ReadClusterConfig(*path) : base::Result<client::ClusterProfile>(path.error());
  if (!profile)
    return gofmt::Errorf("no valid cluster configuration found for cluster %q: %w", name,
                         profile.error());
  if (!profile->IsKubernetes()) return base::Error("DNS patching is available only on Kubernetes");
  const client::KubernetesProfile& k8s = *profile->Kubernetes;

  auto client = NewKubeClient(k8s.KubeConfig, log, env);
  if (!client)
    return gofmt::Errorf("unable to connect to k8s using kubeconfig at %q: %w", k8s.KubeConfig,
                         client.error());
  // No deadline: the KubeDNS path may wait minutes for the mesh's service.
  const base::Context ctx = cli::ContextWithSignal(base::Context::Background());

  // The provider check runs with its own default-constructed logger rather than the command's,
  // which keeps the verbose setting away from it.
  meshdns::Logger quiet;
  meshdns::Client check(*client, ctx, &quiet);
  auto provider = check.CheckDNSProvider();
  if (!provider) return gofmt::Errorf("unable to configure DNS: %w", provider.error());
  // Only KubeDNS clusters get the ConfigMap step; any other provider goes straight to
  // ConfigureDNS.
  if (*provider == meshdns::Provider::kKubeDNS) {
    auto ensured = EnsureInitialCorefile(**client, ctx, k8s.Namespace, profile->ClusterName);
    if (!ensured) return gofmt::Errorf("unable to configure KubeDNS: %w", ensured.error());
  }
  // A second client, this time with the command's logger, does the actual configuration.
  meshdns::Client dns(*client, ctx, &log);
  auto done = dns.ConfigureDNS(config.ClusterDomain, k8s.Namespace);
  if (!done) return gofmt::Errorf("unable to configure DNS: %w", done.error());
  out << "DNS patched successfully\n";
  return {};
}

}  // namespace

// The domain defaults to "cluster.local" before the command is built, so a ClusterDomain value
// given to the command replaces it. The action captures `env` by reference: it must outlive the
// returned command.
std::unique_ptr<cli::Command> NewPatchDNSCmd(const cmd::Env& env) {
  auto config = std::make_shared<PatchDNSConfig>();
  config->ClusterDomain = "cluster.local";
  return cmd::NewCommand("patch-dns", "Patches the cluster's DNS for service mesh usage", config,
                         env.loaders(),
                         [&env](const PatchDNSConfig& c) { return PatchDNS(c, env); });
}

}  // namespace cvxctl::setup
