// The installation renderers of `setup gen`: they turn a template data record
// into the YAML installation files of a cluster, from templates embedded in
// the program.
//
// KubernetesRenderer renders one multi-document stream (controllers, proxies
// and mesh together); SwarmRenderer renders one compose file per component,
// "controllers" or "proxies". Both write to the given stream as the output is
// produced, so a failure may leave partial YAML behind. Renderers hold no
// state besides their template lookup and may be used from any thread.
#pragma once

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "reflect/reflect.h"
#include "template/funcs.h"

namespace cvxctl::setup {

// The product's container image, for controllers, proxies and mesh proxies.
inline constexpr std::string_view kImage = "store/quorrel/corvanix:v2.2.4";

struct TemplateMesh {
  bool KubeDNS = false;
};
struct TemplateLog {
  std::string Level;
  std::string FilePath;
  std::string Format;
};
struct TemplateTLS {
  std::string BundlePath;  // the expanded path of the credential bundle
  std::string Bundle;      // its bytes
};
struct TemplateKubernetes {
  std::string Namespace;
};
struct TemplateSwarm {
  std::vector<std::string> Nodes;           // one node identifier per controller, in order
  std::vector<std::string> UCPBundleFiles;  // extracted CA, certificate, key; empty without UCP
  std::string UCPEndpoint;
};

// The template data record: what the templates see as .Config.
struct TemplateData {
  std::string Cluster;
  reflect::Int Controllers = 0;
  reflect::Int Proxies = 0;
  reflect::Ref<TemplateMesh> Mesh;  // present when the service mesh is enabled
  TemplateLog Log;
  TemplateTLS TLS;
  TemplateKubernetes Kubernetes;
  TemplateSwarm Swarm;
};

CVX_REFLECT(TemplateMesh, "template.MeshConfig") {
  r.Field("KubeDNS", &TemplateMesh::KubeDNS);
}
CVX_REFLECT(TemplateLog, "template.LogConfig") {
  r.Field("Level", &TemplateLog::Level);
  r.Field("FilePath", &TemplateLog::FilePath);
  r.Field("Format", &TemplateLog::Format);
}
CVX_REFLECT(TemplateTLS, "template.TLSConfig") {
  r.Field("BundlePath", &TemplateTLS::BundlePath);
  r.Field("Bundle", &TemplateTLS::Bundle);
}
CVX_REFLECT(TemplateKubernetes, "template.KubernetesConfig") {
  r.Field("Namespace", &TemplateKubernetes::Namespace);
}
CVX_REFLECT(TemplateSwarm, "template.SwarmConfig") {
  r.Field("Nodes", &TemplateSwarm::Nodes);
  r.Field("UCPBundleFiles", &TemplateSwarm::UCPBundleFiles);
  r.Field("UCPEndpoint", &TemplateSwarm::UCPEndpoint);
}
CVX_REFLECT(TemplateData, "template.Config") {
  r.Field("Cluster", &TemplateData::Cluster);
  r.Field("Controllers", &TemplateData::Controllers);
  r.Field("Proxies", &TemplateData::Proxies);
  r.Field("Mesh", &TemplateData::Mesh);
  r.Field("Log", &TemplateData::Log);
  r.Field("TLS", &TemplateData::TLS);
  r.Field("Kubernetes", &TemplateData::Kubernetes);
  r.Field("Swarm", &TemplateData::Swarm);
}

// A template's bytes by its name below the platform's folder. A name that is
// not embedded is an internal error.
using AssetLookup = std::function<base::Result<std::string_view>(std::string_view name)>;

// The lookups over the embedded templates of each platform.
AssetLookup KubernetesAssets();
AssetLookup SwarmAssets();

class Renderer {
 public:
  virtual ~Renderer() = default;
  // The component to render for these counts, or why they cannot be
  // installed on this platform.
  virtual base::Result<std::string> GetComponent(reflect::Int controllers, reflect::Int proxies,
                                                 bool mesh) const = 0;
  // Writes the YAML of `component` for `config` to `out`. Execution
  // failures read "unable to render template: <cause>".
  virtual base::Result<> Render(std::ostream& out, std::string_view component,
                                const TemplateData& config) const = 0;
};

class KubernetesRenderer final : public Renderer {
 public:
  explicit KubernetesRenderer(AssetLookup assets) : AssetFunc(std::move(assets)) {}
  base::Result<std::string> GetComponent(reflect::Int controllers, reflect::Int proxies,
                                         bool mesh) const override;
  base::Result<> Render(std::ostream& out, std::string_view component,
                        const TemplateData& config) const override;

  AssetLookup AssetFunc;
};

class SwarmRenderer final : public Renderer {
 public:
  explicit SwarmRenderer(AssetLookup assets) : AssetFunc(std::move(assets)) {}
  base::Result<std::string> GetComponent(reflect::Int controllers, reflect::Int proxies,
                                         bool mesh) const override;
  base::Result<> Render(std::ostream& out, std::string_view component,
                        const TemplateData& config) const override;

  AssetLookup AssetFunc;
};

// The renderer of a platform: "kubernetes" or "swarm" over the embedded
// templates; any other name fails with `unsupported platform "<name>"`.
base::Result<std::unique_ptr<Renderer>> NewRenderer(std::string_view platform);

// The Swarm renderer's own template helpers, on top of tmpl::lib::DefaultFuncs():
//   controllerNames N   "controller-0" ... "controller-<N-1>"
//   addrs HOSTS PORT    each host as "host:port", "[host]:port" when it holds ":"
//   fileBase PATH       the last element of PATH
tmpl::FuncMap SwarmFuncs();
std::vector<std::string> ControllerNames(reflect::Int count);
std::vector<std::string> Addrs(const std::vector<std::string>& hosts, std::string_view port);

}  // namespace cvxctl::setup
