// The cluster's static configuration: the proxy's static configuration (its
// sections are top-level keys of this record) plus the cluster's own
// sections, authentication sources, cluster options and the service mesh.
//
// What `apply` decodes from a static file and sends as JSON, and what `get
// static-config` decodes from the cluster's answer and prints. The local
// profile of a cluster is another record (client::ClusterProfile).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "config/proxy/keys.h"
#include "config/proxy/static_config.h"
#include "reflect/reflect.h"

namespace config::static_config {

using config::proxy::Keys;
using reflect::Int;
using reflect::Ref;

struct LDAPAuthSource {
  std::string URL;
  bool StartTLS = false;
  std::string CertificateAuthority;
  bool InsecureSkipVerify = false;
  std::string ServerName;
  std::string BindDN;
  std::string BindPassword;
  std::string BaseDN;
  std::string Attribute;
  std::string SearchFilter;
};

struct JWTAuthSource {
  std::string SigningSecret;
  bool SigningSecretBase64Encoded = false;
  std::string PublicKey;
  std::string JWKSFile;
  std::string JWKSURL;
};

struct OAuthIntrospectionAuthSource {
  std::string URL;
  std::string ClientID;
  std::string ClientSecret;
  std::string TokenTypeHint;
  Ref<config::proxy::ClientTLS> TLS;
  std::map<std::string, std::string> Headers;
};

struct OIDCAuthSource {
  std::string Issuer;
  std::string ClientID;
  std::string ClientSecret;
  Ref<config::proxy::ClientTLS> TLS;
};

// One authentication source; one of its sections is expected (the cluster
// checks).
struct AuthSource {
  Ref<LDAPAuthSource> LDAP;
  Ref<JWTAuthSource> JWT;
  Ref<OAuthIntrospectionAuthSource> OAuthIntrospection;
  Ref<OIDCAuthSource> OIDC;
};

struct CleanupConfig {
  reflect::Duration GracePeriod;
};

struct SwarmConfig {
  bool NetworkDiscovery = false;
};

struct ClusterConfig {
  Ref<CleanupConfig> Cleanup;
  Ref<SwarmConfig> Swarm;
};

struct MeshConfig {
  bool ACL = false;
  std::vector<std::string> IgnoreNamespaces;
  std::string DefaultMode;
  Int HTTPPortLimit = 0;
  Int TCPPortLimit = 0;
  Int UDPPortLimit = 0;
  Ref<config::proxy::Log> Log;
  Ref<config::proxy::Tracing> Tracing;
  Ref<config::proxy::Metrics> Metrics;
};

// The cluster's static configuration record. JSON, TOML and the file
// decoder see the proxy's sections at the top level; YAML prints them under
// "configuration".
struct Config {
  config::proxy::StaticConfiguration Configuration;
  std::map<std::string, AuthSource> AuthSources;
  Ref<ClusterConfig> Cluster;
  Ref<MeshConfig> Mesh;
};

// Config in the shape YAML prints it: the proxy's sections as the one
// section "configuration", then the cluster's own sections. A printout read
// back (`apply`) is decoded into this record, then moved into a Config.
struct PrintedConfig {
  config::proxy::StaticConfiguration Configuration;
  std::map<std::string, AuthSource> AuthSources;
  Ref<ClusterConfig> Cluster;
  Ref<MeshConfig> Mesh;
};

}  // namespace config::static_config

// Described in the source file, so that the descriptions compile once.
namespace reflect {
template <>
const Type* TypeOf<config::static_config::Config>();
template <>
const Type* TypeOf<config::static_config::PrintedConfig>();
}  // namespace reflect
