#include "meshdns/dns.h"

#include <openssl/rand.h>

#include <array>
#include <string_view>

#include "kube/status.h"
#include "parse/json.h"

namespace meshdns {
namespace {

using kube::Json;

constexpr std::array<std::string_view, 5> kSupportedCoreDNS = {"1.3", "1.4", "1.5", "1.6", "1.7"};
constexpr int kServiceAttempts = 13;

// The block's text; %[1]s the cluster domain, %[2]s the same with escaped
// dots, %[3]s the mesh namespace, %[4]s and %[5]s the markers.
constexpr const char* kBlockFormat = R"(
%[4]s
vessa:53 {
    errors
    rewrite continue {
        name regex ([a-zA-Z0-9-_]*)\.([a-zv0-9-_]*)\.vessa %[3]s-{1}-7665737361-{2}.%[3]s.svc.%[1]s
        answer name %[3]s-([a-zA-Z0-9-_]*)-7665737361-([a-zA-Z0-9-_]*)\.%[3]s\.svc\.%[2]s {1}.{2}.vessa
    }
    kubernetes %[1]s in-addr.arpa ip6.arpa {
        pods insecure
        upstream
        fallthrough in-addr.arpa ip6.arpa
    }
    forward . /etc/resolv.conf
    cache 30
    loop
    reload
    loadbalance
}
%[5]s
)";

std::string NewUUID() {
  unsigned char b[16];
  if (RAND_bytes(b, sizeof b) != 1) {
    for (auto& c : b) c = static_cast<unsigned char>(std::rand());
  }
  b[6] = (b[6] & 0x0f) | 0x40;
  b[8] = (b[8] & 0x3f) | 0x80;
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(hex[b[i] >> 4]);
    out.push_back(hex[b[i] & 15]);
  }
  return out;
}

// Runs `fn`, turning an exception of the JSON library (an object of an
// unexpected shape) into an error.
template <class F>
auto Guard(F&& fn) -> decltype(fn()) {
  try {
    return fn();
  } catch (const std::exception& e) {
    return base::Error(std::string("unexpected object: ") + e.what());
  }
}

const Json& Field(const Json& obj, std::initializer_list<const char*> path) {
  static const Json null;
  const Json* at = &obj;
  for (const char* key : path) {
    if (!at->is_object() || !at->contains(key)) return null;
    at = &(*at)[key];
  }
  return *at;
}

}  // namespace

std::string MeshServerBlock(const std::string& cluster_domain, const std::string& mesh_namespace) {
  std::string escaped;
  for (char c : cluster_domain) {
    if (c == '.')
      escaped += "\\.";
    else
      escaped.push_back(c);
  }
  return gofmt::Sprintf(kBlockFormat, cluster_domain, escaped, mesh_namespace, kBeginMarker,
                        kEndMarker);
}

base::Result<Provider> Client::CheckDNSProvider() {
  return Guard([&]() -> base::Result<Provider> {
    const std::string ns = "kube-system";
    log_->Info("Checking DNS provider");
    log_->Info("Checking CoreDNS");
    auto coredns = kube_->GetDeployment(ctx_, ns, "coredns");
    if (coredns) {
      std::string version;
      const Json& containers = Field(*coredns, {"spec", "template", "spec", "containers"});
      if (containers.is_array()) {
        for (const Json& c : containers) {
          if (!c.is_object() || c.value("name", "") != "coredns") continue;
          const std::string image = c.value("image", "");
          const auto colon = image.rfind(':');
          version = colon == std::string::npos ? image : image.substr(colon + 1);
        }
      }
      for (auto supported : kSupportedCoreDNS) {
        if (version.find(supported) != std::string::npos) {
          log_->Info("CoreDNS match");
          return Provider::kCoreDNS;
        }
      }
      std::string list;
      for (auto v : kSupportedCoreDNS) list += (list.empty() ? "" : ",") + std::string(v);
      return gofmt::Errorf("unsupported CoreDNS version %q, (supported versions are: %s)", version,
                           list);
    }
    if (!kube::IsNotFound(coredns.error()))
      return gofmt::Errorf("unable to get CoreDNS deployment in namespace %q: %w", ns,
                           coredns.error());
    log_->Debug("CoreDNS deployment does not exist in namespace %q", ns);

    log_->Info("Checking KubeDNS");
    auto kubedns = kube_->GetDeployment(ctx_, ns, "kube-dns");
    if (!kubedns) {
      if (!kube::IsNotFound(kubedns.error()))
        return gofmt::Errorf("unable to get KubeDNS deployment in namespace %q: %w", ns,
                             kubedns.error());
      log_->Debug("KubeDNS deployment does not exist in namespace %q", ns);
      return base::Error("no supported DNS service available for installing vessa");
    }
    log_->Info("KubeDNS match");
    return Provider::kKubeDNS;
  });
}

base::Result<> Client::ConfigureDNS(const std::string& cluster_domain,
                                    const std::string& mesh_namespace) {
  auto provider = CheckDNSProvider();
  if (!provider) return gofmt::Errorf("error during cluster check: %v", provider.error());
  if (*provider == Provider::kCoreDNS) {
    auto done = ConfigureCoreDNS("kube-system", cluster_domain, mesh_namespace);
    if (!done) return gofmt::Errorf("unable to configure CoreDNS: %v", done.error());
  } else if (*provider == Provider::kKubeDNS) {
    auto done = ConfigureKubeDNS(cluster_domain, mesh_namespace);
    if (!done) return gofmt::Errorf("unable to configure KubeDNS: %v", done.error());
  }
  return {};
}

base::Result<Json> Client::DeploymentConfigMap(const Json& deployment, const std::string& name,
                                               bool create_optional) {
  const Json& volumes = Field(deployment, {"spec", "template", "spec", "volumes"});
  const Json* source = nullptr;
  if (volumes.is_array()) {
    for (const Json& v : volumes) {
      const Json& cm = Field(v, {"configMap"});
      if (cm.is_object() && cm.value("name", "") == name) {
        source = &cm;
        break;
      }
    }
  }
  if (!source) return gofmt::Errorf("configmap %q cannot be found", name);
  const std::string ns = Field(deployment, {"metadata", "namespace"}).is_string()
                             ? Field(deployment, {"metadata", "namespace"}).get<std::string>()
                             : "";
  auto cm = kube_->GetConfigMap(ctx_, ns, name);
  if (!cm) {
    if (!create_optional || !kube::IsNotFound(cm.error()) || !source->value("optional", false))
      return cm.error();
    cm = kube_->CreateConfigMap(ctx_, ns, {{"metadata", {{"name", name}, {"namespace", ns}}}});
    if (!cm) return cm.error();
  }
  if (!(*cm)["data"].is_object()) (*cm)["data"] = Json::object();
  return cm;
}

base::Result<> Client::Restart(Json deployment) {
  log_->Info("Restarting %q pods", Field(deployment, {"metadata", "name"}).get<std::string>());
  Json& meta = deployment["spec"]["template"]["metadata"];
  if (!meta["annotations"].is_object()) meta["annotations"] = Json::object();
  meta["annotations"][kRestartAnnotation] = NewUUID();
  CVX_TRY(kube_->UpdateDeployment(ctx_, deployment));
  return {};
}

base::Result<> Client::ConfigureCoreDNS(const std::string& ns, const std::string& cluster_domain,
                                        const std::string& mesh_namespace) {
  return Guard([&]() -> base::Result<> {
    log_->Debug("Patching CoreDNS");
    CVX_ASSIGN(deployment, kube_->GetDeployment(ctx_, ns, "coredns"));
    log_->Debug("Patching CoreDNS ConfigMap");
    const std::string block = MeshServerBlock(cluster_domain, mesh_namespace);
    auto cm = DeploymentConfigMap(deployment, "coredns-custom", false);
    if (cm) {
      (*cm)["data"]["vessa.server"] = block;
    } else {
      cm = DeploymentConfigMap(deployment, "coredns", false);
      if (!cm) return gofmt::Errorf("unable to patch coredns config: %w", cm.error());
      Json& data = (*cm)["data"];
      std::string corefile = data.value("Corefile", "");
      if (corefile.find(kBeginMarker) == std::string::npos) corefile += block;
      data["Corefile"] = corefile;
    }
    CVX_TRY(kube_->UpdateConfigMap(ctx_, *cm));
    return Restart(std::move(deployment));
  });
}

base::Result<std::string> Client::MeshServiceIP(const std::string& mesh_namespace) {
  auto attempt = [&]() -> base::Result<std::string> {
    return Guard([&]() -> base::Result<std::string> {
      auto svc = kube_->GetService(ctx_, mesh_namespace, "coredns");
      if (!svc)
        return gofmt::Errorf("unable to get coredns service in namespace %q: %w", mesh_namespace,
                             svc.error());
      const Json& ip = Field(*svc, {"spec", "clusterIP"});
      if (!ip.is_string() || ip.get<std::string>().empty())
        return gofmt::Errorf("coredns service in namespace %q has no clusterip", mesh_namespace);
      return ip.get<std::string>();
    });
  };
  auto result = attempt();
  for (int i = 1; i < kServiceAttempts && !result; ++i) {
    if (ctx_.WaitFor(retry_interval_)) return *ctx_.Err();
    result = attempt();
  }
  return result;
}

base::Result<> Client::ConfigureKubeDNS(const std::string& cluster_domain,
                                        const std::string& mesh_namespace) {
  return Guard([&]() -> base::Result<> {
    log_->Debug("Patching KubeDNS");
    CVX_ASSIGN(deployment, kube_->GetDeployment(ctx_, "kube-system", "kube-dns"));
    log_->Debug("Getting CoreDNS service IP");
    CVX_ASSIGN(ip, MeshServiceIP(mesh_namespace));
    log_->Debug("Patching KubeDNS ConfigMap with CoreDNS service IP %q", ip);
    CVX_ASSIGN(cm, DeploymentConfigMap(deployment, "kube-dns", true));
    Json stubs = Json::object();
    const std::string current = cm["data"].value("stubDomains", "");
    if (!current.empty()) {
      stubs = parse::Json(current).value_or(Json());
      if (!stubs.is_object()) {
        return gofmt::Errorf("unable to unmarshal stub domains: %w",
                             base::Error("invalid JSON object of stub domains"));
      }
    }
    stubs["vessa"] = Json::array({ip});
    std::string encoded;
    try {
      encoded = stubs.dump();  // compact; an object's keys come out sorted
    } catch (const std::exception& e) {
      return gofmt::Errorf("unable to marshal stub domains: %w", base::Error(e.what()));
    }
    cm["data"]["stubDomains"] = encoded;
    CVX_TRY(kube_->UpdateConfigMap(ctx_, cm));
    CVX_TRY(ConfigureCoreDNS(mesh_namespace, cluster_domain, mesh_namespace));
    return Restart(std::move(deployment));
  });
}

}  // namespace meshdns
