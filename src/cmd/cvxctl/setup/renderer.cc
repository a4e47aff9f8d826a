/*
 * Renders deployment YAML from embedded templates for the two supported platforms. NewRenderer
 * picks the platform's renderer and asset lookup. GetComponent then checks the controller, proxy
 * and mesh counts and names the component, and Render takes that component name and runs the
 * matching templates. Every run executes one parsed template over Data, so templates see .Config
 * and the fixed .Image. A missing embedded file or a parse failure is reported as an internal
 * error.
 */
#include "cmd/cvxctl/setup/renderer.h"

#include <array>

#include "cmd/cvxctl/setup/assets.h"
#include "gofmt/format.h"
#include "template/lib/library.h"
#include "template/template.h"

namespace cvxctl::setup {
namespace {

// What the templates see: .Config and .Image.
struct Data {
  TemplateData Config;
  std::string Image;
};
CVX_REFLECT(Data, "template.data") {
  r.Field("Config", &Data::Config);
  r.Field("Image", &Data::Image);
}

// The returned lookup searches the embedded list linearly for an exact name. It holds the span and
// platform as views, so both must outlive it; here they come from the asset lists and string
// literals.
AssetLookup LookupIn(std::span<const EmbeddedFile> files, std::string_view platform) {
  return [files, platform](std::string_view name) -> base::Result<std::string_view> {
    for (const auto& file : files) {
      if (file.name == name) return file.bytes;
    }
    return gofmt::Errorf("internal error: no embedded %s template %q", platform, name);
  };
}

// Parses `text` with `funcs` and runs it on `config` into `out`.
base::Result<> Execute(std::ostream& out, std::string_view name, std::string_view text,
                       const tmpl::FuncMap& funcs, const TemplateData& config) {
  tmpl::Template t{std::string(name)};
  t.Funcs(funcs);
  // The templates are fixed at build time: a parse failure is a fault of
  // the build, not of the input.
  if (auto parsed = t.Parse(text); !parsed) {
    return gofmt::Errorf("internal error: %w", parsed.error());
  }
  // .Image is the build's kImage constant, the same for every platform and run.
  Data data{config, std::string(kImage)};
  if (auto done = t.Execute(out, reflect::ValueOf(data)); !done) {
    return gofmt::Errorf("unable to render template: %w", done.error());
  }
  return {};
}

}  // namespace

AssetLookup KubernetesAssets() {
  return LookupIn(KubernetesFiles(), "kubernetes");
}
AssetLookup SwarmAssets() {
  return LookupIn(SwarmFiles(), "swarm");
}

base::Result<std::string> KubernetesRenderer::GetComponent(reflect::Int controllers,
                                                           reflect::Int proxies, bool mesh) const {
  // For example, controllers=1, proxies=0 and mesh on is accepted, while controllers=0 is refused
  // before the proxy or mesh check.
  if (controllers < 1) return gofmt::Errorf("controllers are required");
  if (proxies <= 0 && !mesh) {
    return gofmt::Errorf("at least one proxy is required or mesh must be enabled");
  }
  // Kubernetes has a single component, named by the empty string, which Render requires.
  return std::string();
}

base::Result<> KubernetesRenderer::Render(std::ostream& out, std::string_view component,
                                          const TemplateData& config) const {
  if (!component.empty()) return gofmt::Errorf("component %q is not supported", component);
  std::vector<std::string_view> names = {"crd.yaml.tmpl", "namespace.yaml.tmpl", "rbac.yaml.tmpl",
                                         "secrets.yaml.tmpl", "controller.yaml.tmpl"};
  // The template list's order decides document order in the stream: base templates, then proxies,
  // then the mesh, then CoreDNS. The CoreDNS templates are added only when the mesh itself is on.
  if (config.Proxies > 0) names.push_back("proxy.yaml.tmpl");
  if (config.Mesh) {
    names.insert(names.end(), {"vessa/daemonset.yaml.tmpl", "vessa/pdb.yaml.tmpl",
                               "vessa/sa.yaml.tmpl", "vessa/crds/smi-access.yaml",
                               "vessa/crds/smi-spec.yaml", "vessa/crds/smi-trafficsplits.yaml"});
    if (config.Mesh->KubeDNS) {
      names.insert(names.end(),
                   {"vessa/coredns/deployment.yaml.tmpl", "vessa/coredns/rbac.yaml.tmpl",
                    "vessa/coredns/sa.yaml.tmpl", "vessa/coredns/service.yaml.tmpl"});
    }
  }
  std::string text;
  // All files are joined into one text and parsed once, with a separator only between files. With
  // proxies and no mesh, six files get five separators. The first failed lookup returns at once.
  for (std::size_t i = 0; i < names.size(); i++) {
    CVX_ASSIGN(bytes, AssetFunc(names[i]));
    if (i > 0) text += "\n---\n";
    text += bytes;
  }
  return Execute(out, "kubernetes", text, tmpl::lib::DefaultFuncs(), config);
}

base::Result<std::string> SwarmRenderer::GetComponent(reflect::Int controllers,
                                                      reflect::Int proxies, bool mesh) const {
  // Both counts being non-zero is checked before the mesh. Negative counts fall through to the
  // final error, since only positive values pick a component.
  if (controllers != 0 && proxies != 0) {
    return gofmt::Errorf("controllers and proxies cannot be given at the same time");
  }
  if (mesh) return gofmt::Errorf("service mesh is not available on Docker Swarm");
  if (controllers > 0) return std::string("controllers");
  if (proxies > 0) return std::string("proxies");
  return gofmt::Errorf("either controller or proxies must be given");
}

base::Result<> SwarmRenderer::Render(std::ostream& out, std::string_view component,
                                     const TemplateData& config) const {
  std::string_view name;
  // The accepted names are exactly those that GetComponent returns; Swarm renders one template per
  // run with the Swarm function set.
  if (component == "controllers") {
    name = "controllers.yaml.tmpl";
  } else if (component == "proxies") {
    name = "proxies.yaml.tmpl";
  } else {
    return gofmt::Errorf("component %q is not supported", component);
  }
  CVX_ASSIGN(text, AssetFunc(name));
  return Execute(out, name, text, SwarmFuncs(), config);
}

// Only "kubernetes" and "swarm" are recognised; every other platform name, such as an on-premise
// profile's, ends in "unsupported platform".
base::Result<std::unique_ptr<Renderer>> NewRenderer(std::string_view platform) {
  if (platform == "kubernetes") {
    return std::unique_ptr<Renderer>(std::make_unique<KubernetesRenderer>(KubernetesAssets()));
  }
  if (platform == "swarm") {
    return std::unique_ptr<Renderer>(std::make_unique<SwarmRenderer>(SwarmAssets()));
  }
  return gofmt::Errorf("unsupported platform %q", platform);
}

}  // namespace cvxctl::setup
