#include "config/static/static.h"

#include "config/proxy/record_type.h"

namespace config::static_config {

void MeshConfig::SetDefaults() {
  DefaultMode = "http";
  HTTPPortLimit = 10;
  TCPPortLimit = 25;
  UDPPortLimit = 25;
}

// Descriptions ------------------------------------------------------------

CVX_REFLECT(LDAPAuthSource, "static.LDAPAuthSource") {
  using L = LDAPAuthSource;
  r.Field("URL", &L::URL, Keys("url"));
  r.Field("StartTLS", &L::StartTLS, Keys("startTLS"));
  r.Field("CertificateAuthority", &L::CertificateAuthority, Keys("certificateAuthority"));
  r.Field("InsecureSkipVerify", &L::InsecureSkipVerify, Keys("insecureSkipVerify"));
  r.Field("ServerName", &L::ServerName, Keys("serverName"));
  r.Field("BindDN", &L::BindDN, Keys("bindDN"));
  r.Field("BindPassword", &L::BindPassword, Keys("bindPassword"));
  r.Field("BaseDN", &L::BaseDN, Keys("baseDN"));
  r.Field("Attribute", &L::Attribute, Keys("attribute"));
  r.Field("SearchFilter", &L::SearchFilter, Keys("searchFilter"));
}

CVX_REFLECT(JWTAuthSource, "static.JWTAuthSource") {
  using J = JWTAuthSource;
  r.Field("SigningSecret", &J::SigningSecret, Keys("signingSecret"));
  r.Field("SigningSecretBase64Encoded", &J::SigningSecretBase64Encoded,
          Keys("signingSecretBase64Encoded"));
  r.Field("PublicKey", &J::PublicKey, Keys("publicKey"));
  r.Field("JWKSFile", &J::JWKSFile, Keys("jwksFile"));
  r.Field("JWKSURL", &J::JWKSURL, Keys("jwksUrl"));
}

CVX_REFLECT(OAuthIntrospectionAuthSource, "static.OAuthIntrospectionAuthSource") {
  using O = OAuthIntrospectionAuthSource;
  r.Field("URL", &O::URL, Keys("url"));
  r.Field("ClientID", &O::ClientID, Keys("clientId"));
  r.Field("ClientSecret", &O::ClientSecret, Keys("clientSecret"));
  r.Field("TokenTypeHint", &O::TokenTypeHint, Keys("tokenTypeHint"));
  r.Field("TLS", &O::TLS, Keys("tls"));
  r.Field("Headers", &O::Headers, Keys("headers"));
}

CVX_REFLECT(OIDCAuthSource, "static.OIDCAuthSource") {
  r.Field("Issuer", &OIDCAuthSource::Issuer, Keys("issuer"));
  r.Field("ClientID", &OIDCAuthSource::ClientID, Keys("clientId"));
  r.Field("ClientSecret", &OIDCAuthSource::ClientSecret, Keys("clientSecret"));
  r.Field("TLS", &OIDCAuthSource::TLS, Keys("tls"));
}

CVX_REFLECT(AuthSource, "static.AuthSource") {
  r.Field("LDAP", &AuthSource::LDAP, Keys("ldap"));
  r.Field("JWT", &AuthSource::JWT, Keys("jwt"));
  r.Field("OAuthIntrospection", &AuthSource::OAuthIntrospection, Keys("oAuthIntrospection"));
  r.Field("OIDC", &AuthSource::OIDC, Keys("oidc"));
}

CVX_REFLECT(CleanupConfig, "static.CleanupConfig") {
  r.Field("GracePeriod", &CleanupConfig::GracePeriod, Keys("gracePeriod"));
}

CVX_REFLECT(SwarmConfig, "static.SwarmConfig") {
  r.Field("NetworkDiscovery", &SwarmConfig::NetworkDiscovery, Keys("networkdiscovery"));
}

CVX_REFLECT(ClusterConfig, "static.ClusterConfig") {
  r.Field("Cleanup", &ClusterConfig::Cleanup, Keys("cleanup"));
  r.Field("Swarm", &ClusterConfig::Swarm, Keys("swarm"));
}

CVX_REFLECT(MeshConfig, "static.MeshConfig") {
  r.Field("ACL", &MeshConfig::ACL, Keys("acl"));
  r.Field("IgnoreNamespaces", &MeshConfig::IgnoreNamespaces, Keys("ignoreNamespaces"));
  r.Field("DefaultMode", &MeshConfig::DefaultMode, Keys("defaultMode"));
  r.Field("HTTPPortLimit", &MeshConfig::HTTPPortLimit, Keys("httpPortLimit"));
  r.Field("TCPPortLimit", &MeshConfig::TCPPortLimit, Keys("tcpPortLimit"));
  r.Field("UDPPortLimit", &MeshConfig::UDPPortLimit, Keys("udpPortLimit"));
  r.Field("Log", &MeshConfig::Log, Keys("log", config::proxy::kAllowEmpty));
  r.Field("Tracing", &MeshConfig::Tracing, Keys("tracing", config::proxy::kAllowEmpty));
  r.Field("Metrics", &MeshConfig::Metrics, Keys("metrics"));
}

CVX_REFLECT(Config, "static.Config") {
  r.Embed("Configuration", &Config::Configuration);
  r.Field("AuthSources", &Config::AuthSources, Keys("authSources"));
  r.Field("Cluster", &Config::Cluster, Keys("cluster"));
  r.Field("Mesh", &Config::Mesh, Keys("mesh", config::proxy::kAllowEmpty));
}

CVX_REFLECT(PrintedConfig, "static.PrintedConfig") {
  r.Field("Configuration", &PrintedConfig::Configuration, Keys("configuration"));
  r.Field("AuthSources", &PrintedConfig::AuthSources, Keys("authSources"));
  r.Field("Cluster", &PrintedConfig::Cluster, Keys("cluster"));
  r.Field("Mesh", &PrintedConfig::Mesh, Keys("mesh", config::proxy::kAllowEmpty));
}

}  // namespace config::static_config

namespace reflect {

template <>
const Type* TypeOf<config::static_config::Config>() {
  return config::proxy::RecordType<config::static_config::Config>();
}

template <>
const Type* TypeOf<config::static_config::PrintedConfig>() {
  return config::proxy::RecordType<config::static_config::PrintedConfig>();
}

}  // namespace reflect
