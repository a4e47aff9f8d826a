// Settings records shaped like the tool's own, for the configuration
// parser's tests (flags, environment, files, help). Test-only.
#pragma once

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "config/parser/node.h"
#include "gofmt/format.h"
#include "reflect/reflect.h"

namespace config::test {

// A one-line picture of a tree: name, "=value" when there is one, and the
// children in braces, e.g. corvane{cluster=prod,kubernetes{namespace=x}}.
inline std::string Dump(const parser::Node& node) {
  std::string out = node.Name;
  // The value is printed only when it is non-empty, so a node with an empty value and one with no
  // value look the same.
  if (!node.Value.empty()) out += "=" + node.Value;
  if (node.Children.empty()) return out;
  out += "{";
  for (std::size_t i = 0; i < node.Children.size(); i++) {
    if (i > 0) out += ",";
    // Recursion produces the nested braces; children keep their stored order, joined by commas
    // with none trailing.
    out += Dump(node.Children[i]);
  }
  return out + "}";
}

// The `setup` command's settings: three optional platform sections.
struct KubernetesConfig {
  std::string KubeConfig;
  std::string Namespace;
  reflect::Int ForwardedPort = 0;
  // Only Namespace gets a default, so KubeConfig stays empty and ForwardedPort stays 0 after
  // SetDefaults.
  void SetDefaults() { Namespace = "corvanix"; }
  // Defaulted equality compares every member, so a test can compare a whole parsed record against
  // an expected one.
  friend bool operator==(const KubernetesConfig&, const KubernetesConfig&) = default;
};
CVX_REFLECT(KubernetesConfig, "setup.kubernetesConfig") {
  r.Field(
      "KubeConfig", &KubernetesConfig::KubeConfig,
      R"~(description:"Path to the Kubernetes config file (usually located in $HOME/.kube/config)")~");
  r.Field("Namespace", &KubernetesConfig::Namespace,
          R"(description:"Kubernetes namespace to install Corvanix in")");
  r.Field("ForwardedPort", &KubernetesConfig::ForwardedPort,
          R"(description:"Local port to forward the API on")");
}

struct SwarmConfig {
  // Hosts is a single string here but a list in OnPremiseConfig, so the same field name appears
  // with both a text type and a list type.
  std::string Hosts;
  reflect::Int Port = 0;
  // 55055 appears only when SetDefaults runs; a default-constructed SwarmConfig has Port 0.
  void SetDefaults() { Port = 55055; }
  friend bool operator==(const SwarmConfig&, const SwarmConfig&) = default;
};
CVX_REFLECT(SwarmConfig, "setup.swarmConfig") {
  r.Field(
      "Hosts", &SwarmConfig::Hosts,
      R"(description:"A comma separated list of hosts/IPs to connect to the Corvanix Controller API on")");
  r.Field("Port", &SwarmConfig::Port,
          R"(description:"The port on which to connect to the Corvanix Controller API on")");
}

struct OnPremiseConfig {
  std::vector<std::string> Hosts;
  reflect::Int Port = 0;
  void SetDefaults() { Port = 55055; }
  friend bool operator==(const OnPremiseConfig&, const OnPremiseConfig&) = default;
};
CVX_REFLECT(OnPremiseConfig, "setup.onPremiseConfig") {
  r.Field(
      "Hosts", &OnPremiseConfig::Hosts,
      R"(description:"A comma-separated list of hosts/IPs to connect to the Corvanix Controller API on")");
  r.Field("Port", &OnPremiseConfig::Port,
          R"(description:"The port on which to connect to the Corvanix Controller API on")");
}

struct SetupConfig {
  // These defaults are member initializers, so they hold without any SetDefaults call; this record
  // defines none.
  std::string Output = "./bundle.zip";
  bool Force = false;
  reflect::Ref<KubernetesConfig> Kubernetes;
  reflect::Ref<SwarmConfig> Swarm;
  reflect::Ref<OnPremiseConfig> OnPremise;
  std::string Cluster = "default";
  friend bool operator==(const SetupConfig&, const SetupConfig&) = default;
};
CVX_REFLECT(SetupConfig, "setup.setupConfig") {
  r.Field("Output", &SetupConfig::Output,
          R"(description:"The path to store the installation bundle")");
  r.Field("Force", &SetupConfig::Force,
          R"(description:"Force the installation to proceed over a previous installation")");
  // Kubernetes is the only section flagged allowEmpty for both labels and files; Swarm and
  // OnPremise carry only the label flag.
  r.Field("Kubernetes", &SetupConfig::Kubernetes,
          R"(description:"Kubernetes configuration" label:"allowEmpty" file:"allowEmpty")");
  r.Field("Swarm", &SetupConfig::Swarm, R"(description:"Swarm configuration" label:"allowEmpty")");
  r.Field("OnPremise", &SetupConfig::OnPremise,
          R"(description:"On-Premise configuration" label:"allowEmpty")");
  r.Field("Cluster", &SetupConfig::Cluster, R"(description:"The cluster name to install under")");
}

// A proxy-like record with every shape the parser handles: maps and lists
// of records, lists of values, both durations, numbers of several widths,
// an embedded record and a hidden field.
struct Server {
  std::string URL;
  reflect::Int Weight = 0;
  // Weight becomes 1 only through SetDefaults; the member initializer leaves it at 0.
  void SetDefaults() { Weight = 1; }
  friend bool operator==(const Server&, const Server&) = default;
};
CVX_REFLECT(Server, "dynamic.Server") {
  r.Field("URL", &Server::URL, R"(description:"Server address")");
  r.Field("Weight", &Server::Weight, R"(description:"Server weight")");
}

struct HealthCheckConfig {
  std::string Path;
  reflect::Duration Interval;
  void SetDefaults() { Interval = reflect::Duration{30'000'000'000}; }
  friend bool operator==(const HealthCheckConfig&, const HealthCheckConfig&) = default;
};
CVX_REFLECT(HealthCheckConfig, "dynamic.HealthCheck") {
  r.Field("Path", &HealthCheckConfig::Path, R"(description:"Health check path")");
  r.Field("Interval", &HealthCheckConfig::Interval, R"(description:"Health check interval")");
}

struct Service {
  std::vector<Server> Servers;
  reflect::Ref<HealthCheckConfig> HealthCheck;
  bool Sticky = false;
  // SetDefaults turns Sticky on even though the member initializer says false, so which value a
  // test sees depends on whether SetDefaults ran.
  void SetDefaults() { Sticky = true; }
  friend bool operator==(const Service&, const Service&) = default;
};
CVX_REFLECT(Service, "dynamic.Service") {
  // The annotation value "server" is the same one dynamic_config.cc gives its load balancers'
  // Servers lists.
  r.Field("Servers", &Service::Servers, R"(description:"Servers" label-slice-as-struct:"server")");
  r.Field("HealthCheck", &Service::HealthCheck, R"(description:"Health check")");
  r.Field("Sticky", &Service::Sticky, R"(description:"Sticky sessions")");
}

struct LogConfig {
  std::string Level;
  friend bool operator==(const LogConfig&, const LogConfig&) = default;
};
CVX_REFLECT(LogConfig, "static.Log") {
  r.Field("Level", &LogConfig::Level, R"(description:"Log level")");
}

struct GlobalConfig {
  bool CheckNewVersion = false;
  friend bool operator==(const GlobalConfig&, const GlobalConfig&) = default;
};
CVX_REFLECT(GlobalConfig, "static.Global") {
  r.Field("CheckNewVersion", &GlobalConfig::CheckNewVersion, R"(description:"Check new version")");
}

struct Proxy {
  // Global is registered with Embed rather than Field below, and it is given no annotation text.
  GlobalConfig Global;  // embedded: its fields are the proxy's own
  std::map<std::string, Service> Services;
  std::map<std::string, std::string> Labels;
  std::vector<Server> Mirrors;
  // Backups holds Refs to Server while Mirrors holds Server values, so both element forms are
  // present.
  std::vector<reflect::Ref<Server>> Backups;
  reflect::Ref<LogConfig> Log;
  std::vector<std::string> Tags;
  std::vector<reflect::Int> Ports;
  // Delays and Timeout use StdDuration while Grace uses Duration, which puts both duration types
  // in one record.
  std::vector<reflect::StdDuration> Delays;
  reflect::Duration Grace;
  // The empty braces value-initialize Timeout, whereas Grace relies on Duration's own default
  // construction.
  reflect::StdDuration Timeout{};
  double Ratio = 0;
  float Scale = 0;
  // An 8-bit signed and a 16-bit unsigned member match widths that ParseInt and ParseUint check
  // against, so out-of-range values can be tested per field.
  std::int8_t Level = 0;
  std::uint16_t Port = 0;
  std::string Secret;
  friend bool operator==(const Proxy&, const Proxy&) = default;
};
CVX_REFLECT(Proxy, "static.Proxy") {
  r.Embed("Global", &Proxy::Global);
  r.Field("Services", &Proxy::Services, R"(description:"Services")");
  r.Field("Labels", &Proxy::Labels, R"(description:"Labels")");
  r.Field("Mirrors", &Proxy::Mirrors, R"(description:"Mirrors")");
  r.Field("Backups", &Proxy::Backups, R"(description:"Backups")");
  // Log is the only Proxy field that carries file:"allowEmpty".
  r.Field("Log", &Proxy::Log, R"(description:"Log settings" file:"allowEmpty")");
  r.Field("Tags", &Proxy::Tags, R"(description:"Tags")");
  r.Field("Ports", &Proxy::Ports, R"(description:"Ports")");
  r.Field("Delays", &Proxy::Delays, R"(description:"Delays")");
  r.Field("Grace", &Proxy::Grace, R"(description:"Grace period")");
  r.Field("Timeout", &Proxy::Timeout, R"(description:"Timeout")");
  r.Field("Ratio", &Proxy::Ratio, R"(description:"Ratio")");
  r.Field("Scale", &Proxy::Scale, R"(description:"Scale")");
  r.Field("Level", &Proxy::Level, R"(description:"Level")");
  r.Field("Port", &Proxy::Port, R"(description:"Port")");
  // label:"-" appears on Secret alone among all the records in this header.
  r.Field("Secret", &Proxy::Secret, R"(description:"Secret" label:"-")");
}

// Failure messages show records field by field.
inline void PrintTo(const SetupConfig& v, std::ostream* os) {
  *os << gofmt::Sprintf("%+v", v);
}
// gtest finds these overloads through argument-dependent lookup because they sit in the records'
// own namespace; without them it would print records as raw bytes.
inline void PrintTo(const Proxy& v, std::ostream* os) {
  *os << gofmt::Sprintf("%+v", v);
}

}  // namespace config::test
