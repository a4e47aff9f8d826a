/*
 * Describes the top-level records of config::static_config (auth sources, cluster and mesh
 * settings, Config and PrintedConfig) with the same CVX_REFLECT macros and Default and Key helpers
 * as the proxy records. It defines TypeOf for Config and PrintedConfig through proxy::RecordType.
 * Config passes its Configuration member to r.Embed, whereas PrintedConfig lists Configuration as
 * an ordinary field.
 */
#include "config/static/static.h"

#include "config/proxy/record_type.h"

namespace config::static_config {

using proxy::Default;
using proxy::Key;

// Descriptions ------------------------------------------------------------

CVX_REFLECT(LDAPAuthSource, "static.LDAPAuthSource") {
  CVX_MODEL_FIELD(URL);
  CVX_MODEL_FIELD(StartTLS);
  CVX_MODEL_FIELD(CertificateAuthority);
  CVX_MODEL_FIELD(InsecureSkipVerify);
  CVX_MODEL_FIELD(ServerName);
  CVX_MODEL_FIELD(BindDN);
  CVX_MODEL_FIELD(BindPassword);
  CVX_MODEL_FIELD(BaseDN);
  CVX_MODEL_FIELD(Attribute);
  CVX_MODEL_FIELD(SearchFilter);
}

CVX_REFLECT(JWTAuthSource, "static.JWTAuthSource") {
  CVX_MODEL_FIELD(SigningSecret);
  CVX_MODEL_FIELD(SigningSecretBase64Encoded);
  CVX_MODEL_FIELD(PublicKey);
  CVX_MODEL_FIELD(JWKSFile);
  // Key("jwksUrl") fixes the key the encoder and renderers write; the decoder would match it
  // regardless of case, and the same holds for clientId and networkdiscovery below.
  CVX_MODEL_FIELD(JWKSURL, Key("jwksUrl"));
}

CVX_REFLECT(OAuthIntrospectionAuthSource, "static.OAuthIntrospectionAuthSource") {
  CVX_MODEL_FIELD(URL);
  CVX_MODEL_FIELD(ClientID, Key("clientId"));
  CVX_MODEL_FIELD(ClientSecret);
  CVX_MODEL_FIELD(TokenTypeHint);
  CVX_MODEL_FIELD(TLS);
  CVX_MODEL_FIELD(Headers);
}

CVX_REFLECT(OIDCAuthSource, "static.OIDCAuthSource") {
  CVX_MODEL_FIELD(Issuer);
  CVX_MODEL_FIELD(ClientID, Key("clientId"));
  CVX_MODEL_FIELD(ClientSecret);
  CVX_MODEL_FIELD(TLS);
}

CVX_REFLECT(AuthSource, "static.AuthSource") {
  CVX_MODEL_FIELD(LDAP);
  CVX_MODEL_FIELD(JWT);
  CVX_MODEL_FIELD(OAuthIntrospection);
  CVX_MODEL_FIELD(OIDC);
}

CVX_REFLECT(CleanupConfig, "static.CleanupConfig") {
  CVX_MODEL_FIELD(GracePeriod);
}

CVX_REFLECT(SwarmConfig, "static.SwarmConfig") {
  CVX_MODEL_FIELD(NetworkDiscovery, Key("networkdiscovery"));
}

CVX_REFLECT(ClusterConfig, "static.ClusterConfig") {
  CVX_MODEL_FIELD(Cleanup);
  CVX_MODEL_FIELD(Swarm);
}

CVX_REFLECT(MeshConfig, "static.MeshConfig") {
  CVX_MODEL_FIELD(ACL);
  CVX_MODEL_FIELD(IgnoreNamespaces);
  CVX_MODEL_FIELD(DefaultMode, Default("http"));
  // A created mesh section starts with DefaultMode "http" and port limits of 10 for HTTP, 25 for
  // TCP and 25 for UDP.
  CVX_MODEL_FIELD(HTTPPortLimit, Default(10));
  CVX_MODEL_FIELD(TCPPortLimit, Default(25));
  CVX_MODEL_FIELD(UDPPortLimit, Default(25));
  CVX_MODEL_FIELD(Log, config::proxy::kAllowEmpty);
  CVX_MODEL_FIELD(Tracing, config::proxy::kAllowEmpty);
  CVX_MODEL_FIELD(Metrics);
}

CVX_REFLECT(Config, "static.Config") {
  // Configuration goes through r.Embed, the only field here not given through CVX_MODEL_FIELD;
  // PrintedConfig below describes the same member with CVX_MODEL_FIELD.
  r.Embed("Configuration", &Config::Configuration);
  CVX_MODEL_FIELD(AuthSources);
  CVX_MODEL_FIELD(Cluster);
  CVX_MODEL_FIELD(Mesh, config::proxy::kAllowEmpty);
}

CVX_REFLECT(PrintedConfig, "static.PrintedConfig") {
  CVX_MODEL_FIELD(Configuration);
  CVX_MODEL_FIELD(AuthSources);
  CVX_MODEL_FIELD(Cluster);
  CVX_MODEL_FIELD(Mesh, config::proxy::kAllowEmpty);
}

}  // namespace config::static_config

namespace reflect {

// Both specializations go through RecordType, so each description is built once and cached like
// the proxy records.
template <>
const Type* TypeOf<config::static_config::Config>() {
  return config::proxy::RecordType<config::static_config::Config>();
}

template <>
const Type* TypeOf<config::static_config::PrintedConfig>() {
  return config::proxy::RecordType<config::static_config::PrintedConfig>();
}

}  // namespace reflect
