#include "meshdns/dns.h"

#include <openssl/rand.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string_view>

#include "base/number.h"
#include "codec/hex.h"
#include "jsonenc/json_encode.h"

#include "kube/status.h"
#include "parse/json.h"

namespace meshdns {
namespace {

using kube::Json;

// The CoreDNS releases whose plugins the mesh block uses: 1.3 to 1.12. The
// kubernetes plugin's `upstream` option was ignored from 1.6 and removed in
// 1.7, where a Corefile that holds it fails to load.
constexpr int kFirstMinor = 3;
constexpr int kLastMinor = 12;
constexpr int kNoUpstreamMinor = 7;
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
%[6]s        fallthrough in-addr.arpa ip6.arpa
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
  return codec::UUIDText(b);
}

// Re-encodes the stub domains (a JSON object already accepted by the
// parser) compact, with the top-level keys in sorted order and the entry
// "vessa" set to `ip`. Every other entry is written back as it was read:
// its numbers keep their text (a floating-point or a too large integer is
// not rounded through a double), its strings are quoted as the tool quotes
// every JSON text. The parser reads the text without recursion, so nothing
// here recurses either.
class StubDomainWriter final : public nlohmann::json_sax<Json> {
 public:
  explicit StubDomainWriter(std::string ip) : ip_(std::move(ip)) {}

  // The compact object; an error when the text is not one.
  base::Result<std::string> Encode(std::string_view text) {
    if (!Json::sax_parse(text, this) || !error_.empty())
      return base::Error(error_.empty() ? "invalid JSON object of stub domains" : error_);
    entries_["vessa"] = "[";
    jsonenc::AppendString(entries_["vessa"], ip_);
    entries_["vessa"] += "]";
    std::string out = "{";
    for (const auto& [key, value] : entries_) {
      if (out.size() > 1) out += ',';
      jsonenc::AppendString(out, key);
      out += ':';
      out += value;
    }
    return out + "}";
  }

  bool null() override { return Scalar("null"); }
  bool boolean(bool v) override { return Scalar(v ? "true" : "false"); }
  bool number_integer(number_integer_t v) override { return Scalar(std::to_string(v)); }
  bool number_unsigned(number_unsigned_t v) override { return Scalar(std::to_string(v)); }
  bool number_float(number_float_t, const string_t& text) override { return Scalar(text); }
  bool string(string_t& v) override {
    if (!Value()) return false;
    jsonenc::AppendString(*value_, v);
    Ended();
    return true;
  }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override { return Open('{'); }
  bool start_array(std::size_t) override { return Open('['); }
  bool end_object() override { return Close('}'); }
  bool end_array() override { return Close(']'); }
  bool key(string_t& k) override {
    if (depth_ == 1) {
      value_ = &entries_[k];
      value_->clear();
      return true;
    }
    if (!value_) return false;
    if (!first_) *value_ += ',';
    jsonenc::AppendString(*value_, k);
    *value_ += ':';
    first_ = true;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    error_ = "invalid JSON object of stub domains";
    return false;
  }

 private:
  // Before a value: the separator inside an entry's value; false for a
  // top-level value that is not an object.
  bool Value() {
    if (depth_ == 0 || !value_) return false;
    if (depth_ > 1 && !first_) *value_ += ',';
    first_ = false;
    return true;
  }
  // After a value: at the top level the entry is complete.
  void Ended() {
    if (depth_ == 1) value_ = nullptr;
  }
  bool Scalar(std::string_view text) {
    if (!Value()) return false;
    *value_ += text;
    Ended();
    return true;
  }
  bool Open(char c) {
    if (depth_ == 0 && c == '{') {
      depth_ = 1;
      return true;
    }
    if (!Value()) return false;
    *value_ += c;
    ++depth_;
    first_ = true;
    return true;
  }
  bool Close(char c) {
    if (depth_ == 1) {
      depth_ = 0;
      return true;
    }
    *value_ += c;
    --depth_;
    first_ = false;
    Ended();
    return true;
  }

  std::string ip_;
  std::map<std::string, std::string> entries_;  // key -> its value's compact text
  std::string* value_ = nullptr;                // the entry being written
  int depth_ = 0;                               // 1 inside the top-level object
  bool first_ = true;                           // no element yet in the innermost container
  std::string error_;
};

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

// A CoreDNS release, as its image tag names it.
struct CoreDNSVersion {
  int major = 0, minor = 0, patch = 0;
  bool Supported() const { return major == 1 && minor >= kFirstMinor && minor <= kLastMinor; }
  bool WantsUpstream() const { return major == 1 && minor < kNoUpstreamMinor; }
};

// The version of a CoreDNS image tag, read as [v]MAJOR.MINOR[.PATCH][-suffix]
// with the numbers compared as numbers; nothing for any other text
// ("latest", a digest).
std::optional<CoreDNSVersion> ParseVersion(std::string_view tag) {
  if (tag.starts_with('v')) tag.remove_prefix(1);
  if (auto dash = tag.find('-'); dash != std::string_view::npos) tag = tag.substr(0, dash);
  int parts[3] = {0, 0, 0};
  int count = 0;
  while (count < 3) {
    const auto dot = tag.find('.');
    const std::string_view digits = tag.substr(0, dot);
    std::uint64_t n = 0;
    constexpr base::IntegerForm kPlain{.sign = false};
    if (digits.empty() || base::ParseUnsigned(digits, kPlain, 31, &n) != base::NumberFault::kNone)
      return std::nullopt;
    parts[count++] = static_cast<int>(n);
    if (dot == std::string_view::npos) break;
    tag.remove_prefix(dot + 1);
    if (count == 3) return std::nullopt;  // a fourth part
  }
  if (count < 2) return std::nullopt;
  return CoreDNSVersion{parts[0], parts[1], parts[2]};
}

// The version of the container "coredns" of a Deployment's pod template: the
// part of its image reference after the last ":" (all of it without one);
// the last such container counts; empty with none.
std::string ImageTag(const Json& deployment) {
  std::string version;
  const Json& containers = Field(deployment, {"spec", "template", "spec", "containers"});
  if (containers.is_array()) {
    for (const Json& c : containers) {
      const Json& name = Field(c, {"name"});
      const Json& image = Field(c, {"image"});
      if (!name.is_string() || name.get_ref<const std::string&>() != "coredns") continue;
      const std::string text = image.is_string() ? image.get<std::string>() : "";
      const auto colon = text.rfind(':');
      version = colon == std::string::npos ? text : text.substr(colon + 1);
    }
  }
  return version;
}
}  // namespace

std::string MeshServerBlock(const std::string& cluster_domain, const std::string& mesh_namespace,
                            bool upstream) {
  std::string escaped;
  for (char c : cluster_domain) {
    if (c == '.')
      escaped += "\\.";
    else
      escaped.push_back(c);
  }
  return gofmt::Sprintf(kBlockFormat, cluster_domain, escaped, mesh_namespace, kBeginMarker,
                        kEndMarker, upstream ? "        upstream\n" : "");
}

base::Result<Provider> Client::CheckDNSProvider() {
  return Guard([&]() -> base::Result<Provider> {
    const std::string ns = "kube-system";
    log_->Info("Checking DNS provider");
    log_->Info("Checking CoreDNS");
    auto coredns = kube_->GetDeployment(ctx_, ns, "coredns");
    if (coredns) {
      const std::string version = ImageTag(*coredns);
      if (auto parsed = ParseVersion(version); parsed && parsed->Supported()) {
        log_->Info("CoreDNS match");
        return Provider::kCoreDNS;
      }
      std::string list;
      for (int minor = kFirstMinor; minor <= kLastMinor; ++minor)
        list += gofmt::Sprintf(minor == kFirstMinor ? "1.%d" : ",1.%d", minor);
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
    // The Deployment patched here may be another CoreDNS than the one the
    // provider check read (the mesh's own on KubeDNS clusters): its own
    // version decides; one that cannot be read gets the block of current
    // releases.
    const auto version = ParseVersion(ImageTag(deployment));
    const std::string block =
        MeshServerBlock(cluster_domain, mesh_namespace, version && version->WantsUpstream());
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
    auto encoded = StubDomainWriter(ip).Encode(current.empty() ? "{}" : current);
    if (!encoded) return gofmt::Errorf("unable to marshal stub domains: %w", encoded.error());
    cm["data"]["stubDomains"] = *encoded;
    CVX_TRY(kube_->UpdateConfigMap(ctx_, cm));
    CVX_TRY(ConfigureCoreDNS(mesh_namespace, cluster_domain, mesh_namespace));
    return Restart(std::move(deployment));
  });
}

}  // namespace meshdns
