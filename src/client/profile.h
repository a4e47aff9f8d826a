// Cluster profiles and the tool configuration.
//
// The configuration directory ($CORVANIX_HOME, else ".config/corvanix" below
// the account's home directory) holds one profile per known cluster, NAME.yaml
// (a ClusterProfile: the client certificate material and how to reach the
// cluster's control API), and "config.yaml" (a ToolConfig naming the default
// cluster). The records are plain values described through the reflection
// layer; their yaml annotations are the file keys and their declaration
// order the order in which they are written.
//
// Nothing is kept in memory: every operation reads or writes the files anew.
// Files are replaced atomically with mode 0600 (see pathutil::AtomicFile), so
// a failed write never loses the previous profile. Not meant for concurrent
// use by several threads; two processes writing the same file race (the last
// rename wins, neither file is ever half written).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/getenv.h"
#include "pathutil/file.h"
#include "reflect/reflect.h"

namespace client {

// Bytes that are usually PEM text. Written as text (literal blocks for
// multi-line text) and as !!binary only when they are not valid UTF-8.
using Data = std::string;

struct TLSProfile {
  Data Cert;  // client certificate, PEM
  Data Key;   // client private key, PEM
  Data CA;    // the cluster's certificate authority, PEM

  // Checks the type of the first PEM block of each: "CERTIFICATE" for Cert
  // and CA, a type ending with "PRIVATE KEY" for Key. The contents are parsed
  // only when a connection is made.
  [[nodiscard]] base::Result<> Validate() const;
  friend bool operator==(const TLSProfile&, const TLSProfile&) = default;
};

struct KubernetesProfile {
  std::string KubeConfig;           // path of the Kubernetes client configuration
  std::string Namespace;            // where the controllers run; required
  std::uint16_t ForwardedPort = 0;  // local port of the port-forward; 0 picks one

  [[nodiscard]] base::Result<> Validate() const;  // "missing kubernetes namespace"
  friend bool operator==(const KubernetesProfile&, const KubernetesProfile&) = default;
};

struct SwarmProfile {
  std::vector<std::string> Hosts;  // controllers' API hosts, in order of preference
  std::uint16_t Port = 0;

  [[nodiscard]] base::Result<> Validate() const;  // "missing swarm hosts"
  friend bool operator==(const SwarmProfile&, const SwarmProfile&) = default;
};

struct OnPremiseProfile {
  std::vector<std::string> Hosts;
  std::uint16_t Port = 0;

  [[nodiscard]] base::Result<> Validate() const;  // "missing on-premise hosts"
  friend bool operator==(const OnPremiseProfile&, const OnPremiseProfile&) = default;
};

// A cluster profile.
struct ClusterProfile {
  std::string ClusterName;
  reflect::Ref<TLSProfile> TLS;
  reflect::Ref<KubernetesProfile> Kubernetes;
  reflect::Ref<SwarmProfile> Swarm;
  reflect::Ref<OnPremiseProfile> OnPremise;

  // The first problem found, checking in this order: the cluster name (set,
  // without control characters, at most kMaxClusterNameLength bytes), the
  // TLS section and its material, that a platform is set, then each platform
  // set. The error text is the bare problem ("missing valid platform").
  [[nodiscard]] base::Result<> Validate() const;

  // Writes the profile to `path`, creating the parent directories (0755) and
  // replacing any existing file (0600). Overwriting is not refused here.
  [[nodiscard]] base::Result<> Store(const std::string& path) const;

  // Store without its last step: the profile is written to a temporary file
  // that replaces `path` when the caller commits it, so that it can be put
  // in place together with another file. Fails as Store does.
  [[nodiscard]] base::Result<pathutil::AtomicFile> Prepare(const std::string& path) const;

  // The control API's "host:port" addresses: Swarm's hosts, else
  // OnPremise's, else none (Kubernetes is reached through a port-forward).
  // IPv6 hosts are bracketed.
  std::vector<std::string> APIAddrs() const;

  bool IsKubernetes() const { return static_cast<bool>(Kubernetes); }

  friend bool operator==(const ClusterProfile&, const ClusterProfile&) = default;
};

// The tool configuration.
struct ToolConfig {
  std::string Cluster;  // the default cluster; empty when none is set

  // Writes "config.yaml" in the configuration directory (ConfigPath with
  // `getenv`), creating the directory (0755) when needed.
  [[nodiscard]] base::Result<> Store(const base::Getenv& getenv) const;

  friend bool operator==(const ToolConfig&, const ToolConfig&) = default;
};

CVX_REFLECT(TLSProfile, "cvxctl.TLSConfig") {
  r.Field("Cert", &TLSProfile::Cert, R"(yaml:"cert")");
  r.Field("Key", &TLSProfile::Key, R"(yaml:"key")");
  r.Field("CA", &TLSProfile::CA, R"(yaml:"ca")");
}

CVX_REFLECT(KubernetesProfile, "cvxctl.KubernetesConfig") {
  r.Field("KubeConfig", &KubernetesProfile::KubeConfig, R"(yaml:"config_path")");
  r.Field("Namespace", &KubernetesProfile::Namespace, R"(yaml:"namespace")");
  r.Field("ForwardedPort", &KubernetesProfile::ForwardedPort, R"(yaml:"forwarded_port")");
}

CVX_REFLECT(SwarmProfile, "cvxctl.SwarmConfig") {
  r.Field("Hosts", &SwarmProfile::Hosts, R"(yaml:"hosts")");
  r.Field("Port", &SwarmProfile::Port, R"(yaml:"port")");
}

CVX_REFLECT(OnPremiseProfile, "cvxctl.OnPremiseConfig") {
  r.Field("Hosts", &OnPremiseProfile::Hosts, R"(yaml:"hosts")");
  r.Field("Port", &OnPremiseProfile::Port, R"(yaml:"port")");
}

CVX_REFLECT(ClusterProfile, "cvxctl.ClusterConfig") {
  r.Field("ClusterName", &ClusterProfile::ClusterName, R"(yaml:"cluster_name")");
  r.Field("TLS", &ClusterProfile::TLS, R"(yaml:"tls")");
  r.Field("Kubernetes", &ClusterProfile::Kubernetes, R"(yaml:"kubernetes,omitempty")");
  r.Field("Swarm", &ClusterProfile::Swarm, R"(yaml:"swarm,omitempty")");
  r.Field("OnPremise", &ClusterProfile::OnPremise, R"(yaml:"onPremise,omitempty")");
}

CVX_REFLECT(ToolConfig, "cvxctl.Config") {
  r.Field("Cluster", &ToolConfig::Cluster, R"(yaml:"cluster")");
}

// The configuration directory: $CORVANIX_HOME as `getenv` reads it, else
// ".config/corvanix" below the user's home directory. Fails only when
// CORVANIX_HOME is unset or empty and the current user cannot be looked up.
// The functions below that take `getenv` find the directory this way.
[[nodiscard]] base::Result<std::string> ConfigPath(const base::Getenv& getenv);

// The tool configuration; an empty one when "config.yaml" cannot be
// examined (typically: it does not exist).
[[nodiscard]] base::Result<ToolConfig> ReadConfig(const base::Getenv& getenv);

// The longest cluster name: a DNS label, since "server." followed by the
// name is the controllers' server name.
inline constexpr std::size_t kMaxClusterNameLength = 63;

// Checks a name that becomes a profile's file name and part of a server name.
// Refused, each with its own "invalid cluster name ..." message quoting the
// name's first bytes: an empty name, a path separator (the profile would lie
// outside the directory), "config" (its profile would be the tool
// configuration file), control characters (a NUL would cut the file name)
// and names longer than kMaxClusterNameLength bytes.
[[nodiscard]] base::Result<> ValidateClusterName(std::string_view name);

// The profile file of the cluster `name`, once ValidateClusterName accepts
// the name.
[[nodiscard]] base::Result<std::string> ClusterConfigPath(std::string_view name,
                                                          const base::Getenv& getenv);

// Reads, decodes and validates the profile at `path`.
[[nodiscard]] base::Result<ClusterProfile> ReadClusterConfig(const std::string& path);

// The names of the profiles in the configuration directory, in lexical order
// of their file names: every NAME.yaml that is not a directory and whose NAME
// ValidateClusterName accepts (so neither "config.yaml" nor the temporary
// file of an interrupted write). Fails when the directory cannot be read,
// including when it does not exist.
[[nodiscard]] base::Result<std::vector<std::string>> GetClusters(const base::Getenv& getenv);

// `name` when not empty, else the default cluster of the tool configuration,
// else "default". Problems reading the configuration are not reported.
std::string ResolveCluster(std::string_view name, const base::Getenv& getenv);

}  // namespace client
