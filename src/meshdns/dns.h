// The mesh DNS client: teaches a Kubernetes cluster's DNS the names of the
// service mesh, "service.namespace.vessa".
//
// On CoreDNS clusters a server block for the zone "vessa" is added to the
// CoreDNS configuration (the "coredns-custom" ConfigMap when the Deployment
// mounts one, else the Corefile); on KubeDNS clusters KubeDNS gets a stub
// domain pointing at the CoreDNS that the installation deployed into the
// mesh namespace, whose Corefile gets the block. The patched DNS pods are
// restarted through a fresh "vessa-hash" pod-template annotation.
//
// Calls go through the Kubernetes client with the context given at
// construction (no deadline: a signal cancels it). Single-threaded.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "base/context.h"
#include "base/error.h"
#include "kube/client.h"
#include "meshdns/logger.h"

namespace meshdns {

enum class Provider { kUnknown = 0, kCoreDNS = 1, kKubeDNS = 2 };

inline constexpr const char* kBeginMarker = "#### Begin Vessa Block";
inline constexpr const char* kEndMarker = "#### End Vessa Block";
inline constexpr const char* kRestartAnnotation = "vessa-hash";

// The server block for the cluster domain and the mesh namespace; with
// `upstream`, the kubernetes plugin carries that option (CoreDNS below 1.7).
std::string MeshServerBlock(const std::string& cluster_domain, const std::string& mesh_namespace,
                            bool upstream);

class Client {
 public:
  Client(std::shared_ptr<kube::Client> kube, base::Context ctx, Logger* log)
      : kube_(std::move(kube)), ctx_(std::move(ctx)), log_(log) {}

  // How long the KubeDNS path waits between looks for the mesh CoreDNS
  // service (10 s; tests shorten it).
  void SetRetryInterval(std::chrono::milliseconds interval) { retry_interval_ = interval; }

  // CoreDNS when the Deployment "coredns" in kube-system runs a supported
  // version, else KubeDNS when "kube-dns" exists there. Failures:
  //   "unsupported CoreDNS version %q, (supported versions are: %s)"
  //   "no supported DNS service available for installing vessa"
  //   "unable to get CoreDNS deployment in namespace %q: %w" (and KubeDNS)
  [[nodiscard]] base::Result<Provider> CheckDNSProvider();
  [[nodiscard]] base::Result<> ConfigureCoreDNS(const std::string& ns,
                                                const std::string& cluster_domain,
                                                const std::string& mesh_namespace);
  [[nodiscard]] base::Result<> ConfigureKubeDNS(const std::string& cluster_domain,
                                                const std::string& mesh_namespace);
  // The check, then the operation that fits the provider.
  [[nodiscard]] base::Result<> ConfigureDNS(const std::string& cluster_domain,
                                            const std::string& mesh_namespace);

 private:
  base::Result<kube::Json> DeploymentConfigMap(const kube::Json& deployment,
                                               const std::string& name, bool create_optional);
  base::Result<std::string> MeshServiceIP(const std::string& mesh_namespace);
  base::Result<> Restart(kube::Json deployment);

  std::shared_ptr<kube::Client> kube_;
  base::Context ctx_;
  Logger* log_;
  std::chrono::milliseconds retry_interval_{10'000};
};

}  // namespace meshdns
