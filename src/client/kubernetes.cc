/*
 * Opens a local port forward to the control API of a cluster running on Kubernetes.
 * OpenKubernetesForward loads the REST configuration with the command's variables, builds a client
 * and hands it to Open, which lists the running controller pods by the cluster's labels, takes the
 * first one listed, parses both ports and starts the forwarder. Each stage's error is wrapped with
 * a prefix for that stage. Once the forwarder has started, each failure path after it stops the
 * forwarder before returning.
 */
#include "client/kubernetes.h"

#include <charconv>

#include "gofmt/format.h"
#include "kube/client.h"
#include "kube/kubeconfig.h"

namespace client {
namespace {

// Accepts only a whole decimal string in 0..65535: "8080x", "" and "70000" all fail; 0 passes
// here, and only the caller refuses it, for the remote port.
base::Result<std::uint16_t> Port(const std::string& text) {
  unsigned value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value > 65535)
    return gofmt::Errorf("invalid port %q", text);
  return static_cast<std::uint16_t>(value);
}

base::Result<std::unique_ptr<kube::PortForwarder>> Open(const base::Context& ctx,
                                                        std::shared_ptr<kube::Client> client,
                                                        const KubernetesOpts& opts) {
  const std::string labels =
      gofmt::Sprintf("app=corvanix,release=%s,component=controllers", opts.Cluster);
  CVX_ASSIGN(pods, client->ListPods(ctx, opts.Namespace, labels, "status.phase=Running"));
  if (pods.empty()) return base::Error("no controller pod found");
  const std::string pod = kube::PodName(pods.front());

  // A local port of 0 stays valid: the system picks a free port.
  auto local = Port(opts.ForwardedPort);
  if (!local) return gofmt::Errorf("unable to create port forwarder: %v", local.error());
  auto remote = Port(opts.TargetPort);
  // The remote port must be a real port, so 0 gets the same invalid-port text as a parse failure.
  if (!remote || *remote == 0) {
    return gofmt::Errorf(
        "unable to create port forwarder: %v",
        remote ? gofmt::Errorf("invalid port %q", opts.TargetPort) : remote.error());
  }
  // Ready once the listener is up and the first upgrade stands; a refusal,
  // or a server that never answers, fails here.
  CVX_ASSIGN(forwarder, kube::PortForwarder::Start(ctx, std::move(client),
                                                   {.namespace_ = opts.Namespace,
                                                    .pod = pod,
                                                    .local_port = *local,
                                                    .remote_port = *remote}));
  // A context that ended while Start ran still fails the open, and the forwarder is stopped so it
  // does not outlive the call.
  if (auto err = ctx.Err()) {
    forwarder->Stop();
    return *err;
  }
  return forwarder;
}

}  // namespace

base::Result<Forward> OpenKubernetesForward(const base::Context& ctx, const KubernetesOpts& opts,
                                            const base::EnvView& env) {
  auto config = kube::LoadRestConfig(opts.KubeConfig, env.getenv);
  if (!config)
    return gofmt::Errorf("unable to build kubernetes configuration from config path: %v",
                         config.error());
  // The exec credential plugin gets the command's environment and terminal flag, not the
  // process's.
  config->environment = env.environment;
  config->stdin_terminal = env.stdin_terminal;
  auto client = kube::Client::New(*config);
  if (!client) return gofmt::Errorf("unable to build kubernetes client: %v", client.error());
  auto forwarder = Open(ctx, std::move(*client), opts);
  if (!forwarder) return gofmt::Errorf("unable to forward service port: %w", forwarder.error());
  // The port actually bound is read back from the forwarder; 0 means it listens nowhere, so it is
  // stopped and the failure reported.
  const std::uint16_t port = (*forwarder)->LocalPort();
  if (port == 0) {
    (*forwarder)->Stop();
    return gofmt::Errorf("unable to get forwarded port: %w",
                         base::Error("the forward listens on no port"));
  }
  return Forward{gofmt::Sprintf("127.0.0.1:%d", int{port}), std::move(*forwarder)};
}

}  // namespace client
