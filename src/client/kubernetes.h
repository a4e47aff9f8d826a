// The Kubernetes port-forward connector: how a client reaches the control
// API of a cluster that runs on Kubernetes.
//
// Kubernetes finds a running controller pod of the cluster (labels
// app=corvanix, release=<cluster>, component=controllers; the first one the
// API server lists), forwards a local port on 127.0.0.1 to the control API
// port inside it, and returns the local address once the forward listens
// and its first upgrade stands.
// The forward then serves connections in the background until its
// PortForwarder is stopped (or destroyed).
#pragma once

#include <memory>
#include <string>

#include "base/context.h"
#include "base/error.h"
#include "base/getenv.h"
#include "kube/portforward.h"

namespace client {

struct KubernetesOpts {
  std::string Cluster;        // selects the controller pods
  std::string KubeConfig;     // kubeconfig path; empty: $KUBECONFIG or ~/.kube/config
  std::string Namespace;      // where the controllers run
  std::string ForwardedPort;  // local port, decimal; "0" lets the system choose
  std::string TargetPort;     // the control API port in the pod
};

struct Forward {
  std::string address;  // "127.0.0.1:<local port>"
  std::unique_ptr<kube::PortForwarder> forwarder;
};

// Opens the forward, bounded by `ctx`. Failures:
//   "unable to build kubernetes configuration from config path: %v"
//   "unable to build kubernetes client: %v"
//   "unable to forward service port: %w" around the listing's error,
//     "no controller pod found", "unable to create port forwarder: %v",
//     the listener's error, the first upgrade's error (the API server's
//     Status), or the context's error
//   "unable to get forwarded port: %w"
// `env` is the command's: its variables give KUBECONFIG and HOME when
// opts.KubeConfig is empty, and an exec credential plugin starts with its
// environment and sees whether its standard input is a terminal.
[[nodiscard]] base::Result<Forward> OpenKubernetesForward(const base::Context& ctx,
                                                          const KubernetesOpts& opts,
                                                          const base::EnvView& env);

}  // namespace client
