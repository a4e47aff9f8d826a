// The proxy's dynamic (provider) configuration: HTTP, TCP and UDP routers
// and services, HTTP middlewares, and TLS options, stores and certificates.
//
// Described like the static records (static_config.h): one line per field
// with its key and default (CVX_MODEL_FIELD, keys.h).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "config/proxy/keys.h"
#include "config/proxy/static_config.h"
#include "reflect/reflect.h"

namespace config::proxy {

// HTTP ------------------------------------------------------------------

struct RouterTLS {
  // Domains reuses the static configuration's Domain record, whose SANs field has the key "sans"
  // rather than the derived one.
  std::string Options;
  std::string CertResolver;
  std::vector<Domain> Domains;
};

// One value of HTTPConfiguration::Routers, found by its map key; EntryPoints, Middlewares and
// Service hold names as plain strings, and this record checks none of them.
struct Router {
  std::vector<std::string> EntryPoints;
  std::vector<std::string> Middlewares;
  std::string Service;
  std::string Rule;
  Int Priority = 0;
  // Optional: the section exists only when the file names it, and an absent Ref is left out of the
  // written forms.
  Ref<RouterTLS> TLS;
};

struct Cookie {
  std::string Name;
  bool Secure = false;
  bool HTTPOnly = false;
  std::string SameSite;
};

struct Sticky {
  Ref<config::proxy::Cookie> Cookie;
};

// Each server is only a URL string; the shown code does not parse it.
struct Server {
  std::string URL;
};

struct HealthCheck {
  std::string Scheme;
  std::string Path;
  Int Port = 0;
  std::string Interval;
  std::string Timeout;
  std::string Hostname;
  std::map<std::string, std::string> Headers;
};

struct ResponseForwarding {
  std::string FlushInterval;
};

// A load balancer that the decoder creates gets PassHostHeader true, as
// CreatedSectionsCarryTheirDefaults expects ("passHostHeader":true); Servers may stay empty.
struct ServersLoadBalancer {
  Ref<config::proxy::Sticky> Sticky;
  std::vector<Server> Servers;
  Ref<config::proxy::HealthCheck> HealthCheck;
  // A Ref can tell an explicit false from a value that was never given, which a plain bool cannot.
  Ref<bool> PassHostHeader;
  Ref<config::proxy::ResponseForwarding> ResponseForwarding;
};

struct WRRService {
  std::string Name;
  // Optional so that an unset weight differs from 0; an entry that the decoder creates gets 1, as
  // in the model test's "weight":1.
  Ref<Int> Weight;
};

struct WeightedRoundRobin {
  std::vector<WRRService> Services;
  Ref<config::proxy::Sticky> Sticky;
};

struct MirrorService {
  std::string Name;
  Int Percent = 0;
};

struct Mirroring {
  std::string Service;
  Ref<Int> MaxBodySize;
  std::vector<MirrorService> Mirrors;
};

// Three alternative shapes of an HTTP service, each an optional section; the record itself does
// not require that exactly one of them is set.
struct Service {
  Ref<ServersLoadBalancer> LoadBalancer;
  Ref<WeightedRoundRobin> Weighted;
  Ref<config::proxy::Mirroring> Mirroring;
};

// Middlewares ------------------------------------------------------------

struct AddPrefix {
  std::string Prefix;
};

struct StripPrefix {
  std::vector<std::string> Prefixes;
  bool ForceSlash = false;
};

struct StripPrefixRegex {
  std::vector<std::string> Regex;
};

struct ReplacePath {
  std::string Path;
};

struct ReplacePathRegex {
  std::string Regex;
  std::string Replacement;
};

struct Chain {
  std::vector<std::string> Middlewares;
};

// Shared by IPWhiteList and SourceCriterion, so a change here reaches both.
struct IPStrategy {
  Int Depth = 0;
  std::vector<std::string> ExcludedIPs;
};

struct IPWhiteList {
  std::vector<std::string> SourceRange;
  Ref<config::proxy::IPStrategy> IPStrategy;
};

struct Headers {
  std::map<std::string, std::string> CustomRequestHeaders;
  std::map<std::string, std::string> CustomResponseHeaders;
  bool AccessControlAllowCredentials = false;
  std::vector<std::string> AccessControlAllowHeaders;
  std::vector<std::string> AccessControlAllowMethods;
  std::string AccessControlAllowOrigin;
  std::vector<std::string> AccessControlExposeHeaders;
  Int AccessControlMaxAge = 0;
  bool AddVaryHeader = false;
  std::vector<std::string> AllowedHosts;
  std::vector<std::string> HostsProxyHeaders;
  bool SSLRedirect = false;
  bool SSLTemporaryRedirect = false;
  std::string SSLHost;
  std::map<std::string, std::string> SSLProxyHeaders;
  bool SSLForceHost = false;
  Int STSSeconds = 0;
  bool STSIncludeSubdomains = false;
  bool STSPreload = false;
  bool ForceSTSHeader = false;
  bool FrameDeny = false;
  std::string CustomFrameOptionsValue;
  bool ContentTypeNosniff = false;
  // Its key is "browserXssFilter", one of the few that do not follow the name rule; KeysTest lists
  // it among its exceptions.
  bool BrowserXSSFilter = false;
  std::string CustomBrowserXSSValue;
  std::string ContentSecurityPolicy;
  std::string PublicKey;
  std::string ReferrerPolicy;
  std::string FeaturePolicy;
  bool IsDevelopment = false;
};

// Reached as Middleware::Errors, so the key comes from that field's name and not from this type's.
struct ErrorPage {
  std::vector<std::string> Status;
  std::string Service;
  std::string Query;
};

// Shared by RateLimit and InFlightReq; its three ways of picking a source are separate fields, and
// the record does not require any of them.
struct SourceCriterion {
  Ref<config::proxy::IPStrategy> IPStrategy;
  std::string RequestHeaderName;
  bool RequestHost = false;
};

struct RateLimit {
  Int Average = 0;
  Int Burst = 0;
  Ref<config::proxy::SourceCriterion> SourceCriterion;
};

struct RedirectRegex {
  std::string Regex;
  std::string Replacement;
  bool Permanent = false;
};

struct RedirectScheme {
  std::string Scheme;
  std::string Port;
  bool Permanent = false;
};

// The shape of both basic and digest authentication.
struct BasicAuth {
  std::vector<std::string> Users;
  std::string UsersFile;
  std::string Realm;
  bool RemoveHeader = false;
  std::string HeaderField;
};

// Same fields as BasicAuth but a distinct type, so the two middleware kinds stay separate sections
// of Middleware.
struct DigestAuth {
  std::vector<std::string> Users;
  std::string UsersFile;
  std::string Realm;
  bool RemoveHeader = false;
  std::string HeaderField;
};

struct ForwardAuth {
  std::string Address;
  Ref<ClientTLS> TLS;
  bool TrustForwardHeader = false;
  std::vector<std::string> AuthResponseHeaders;
};

struct InFlightReq {
  Int Amount = 0;
  Ref<config::proxy::SourceCriterion> SourceCriterion;
};

struct Buffering {
  Int MaxRequestBodyBytes = 0;
  Int MemRequestBodyBytes = 0;
  Int MaxResponseBodyBytes = 0;
  Int MemResponseBodyBytes = 0;
  std::string RetryExpression;
};

struct CircuitBreaker {
  std::string Expression;
};

struct Compress {
  std::vector<std::string> ExcludedContentTypes;
};

struct TLSClientCertDNInfo {
  bool Country = false;
  bool Province = false;
  bool Locality = false;
  bool Organization = false;
  bool CommonName = false;
  bool SerialNumber = false;
  bool DomainComponent = false;
};

// Subject and Issuer share TLSClientCertDNInfo; each is optional and stays absent unless it is
// written.
struct TLSClientCertInfo {
  bool NotAfter = false;
  bool NotBefore = false;
  bool Sans = false;
  Ref<TLSClientCertDNInfo> Subject;
  Ref<TLSClientCertDNInfo> Issuer;
};

struct PassTLSClientCert {
  bool PEM = false;
  Ref<TLSClientCertInfo> Info;
};

struct Retry {
  Int Attempts = 0;
};

// One value of HTTPConfiguration::Middlewares: each kind is an optional section keyed by its field
// name, and nothing in the record stops one entry from setting several kinds.
struct Middleware {
  Ref<config::proxy::AddPrefix> AddPrefix;
  Ref<config::proxy::StripPrefix> StripPrefix;
  Ref<config::proxy::StripPrefixRegex> StripPrefixRegex;
  Ref<config::proxy::ReplacePath> ReplacePath;
  Ref<config::proxy::ReplacePathRegex> ReplacePathRegex;
  Ref<config::proxy::Chain> Chain;
  Ref<config::proxy::IPWhiteList> IPWhiteList;
  Ref<config::proxy::Headers> Headers;
  Ref<ErrorPage> Errors;
  Ref<config::proxy::RateLimit> RateLimit;
  Ref<config::proxy::RedirectRegex> RedirectRegex;
  Ref<config::proxy::RedirectScheme> RedirectScheme;
  Ref<config::proxy::BasicAuth> BasicAuth;
  Ref<config::proxy::DigestAuth> DigestAuth;
  Ref<config::proxy::ForwardAuth> ForwardAuth;
  Ref<config::proxy::InFlightReq> InFlightReq;
  Ref<config::proxy::Buffering> Buffering;
  Ref<config::proxy::CircuitBreaker> CircuitBreaker;
  Ref<config::proxy::Compress> Compress;
  Ref<config::proxy::PassTLSClientCert> PassTLSClientCert;
  Ref<config::proxy::Retry> Retry;
};

// All three maps are keyed by name and start empty in EmptyConfiguration(); with nothing decoded,
// the http section prints as {} in the model test.
struct HTTPConfiguration {
  std::map<std::string, Router> Routers;
  std::map<std::string, Service> Services;
  std::map<std::string, Middleware> Middlewares;
};

// TCP --------------------------------------------------------------------

struct RouterTCPTLS {
  // Adds Passthrough to the HTTP router's TLS fields.
  bool Passthrough = false;
  std::string Options;
  std::string CertResolver;
  std::vector<Domain> Domains;
};

struct TCPRouter {
  std::vector<std::string> EntryPoints;
  std::string Service;
  std::string Rule;
  Ref<RouterTCPTLS> TLS;
};

struct TCPServer {
  std::string Address;
};

struct TCPServersLoadBalancer {
  // Optional so that an explicit 0 is kept; a load balancer that the decoder creates gets 100
  // ("terminationDelay":100 in the model test).
  Ref<Int> TerminationDelay;
  std::vector<TCPServer> Servers;
};

struct TCPWRRService {
  std::string Name;
  Ref<Int> Weight;
};

struct TCPWeightedRoundRobin {
  std::vector<TCPWRRService> Services;
};

struct TCPService {
  Ref<TCPServersLoadBalancer> LoadBalancer;
  Ref<TCPWeightedRoundRobin> Weighted;
};

struct TCPConfiguration {
  std::map<std::string, TCPRouter> Routers;
  std::map<std::string, TCPService> Services;
};

// UDP --------------------------------------------------------------------

struct UDPRouter {
  // Unlike HTTP and TCP routers, a UDP router carries no rule and no TLS.
  std::vector<std::string> EntryPoints;
  std::string Service;
};

struct UDPServer {
  std::string Address;
};

struct UDPServersLoadBalancer {
  std::vector<UDPServer> Servers;
};

struct UDPWRRService {
  std::string Name;
  Ref<Int> Weight;
};

struct UDPWeightedRoundRobin {
  std::vector<UDPWRRService> Services;
};

struct UDPService {
  Ref<UDPServersLoadBalancer> LoadBalancer;
  Ref<UDPWeightedRoundRobin> Weighted;
};

struct UDPConfiguration {
  std::map<std::string, UDPRouter> Routers;
  std::map<std::string, UDPService> Services;
};

// TLS --------------------------------------------------------------------

struct Certificate {
  // FileOrContent is std::string (keys.h), so a path and inline content are stored alike.
  FileOrContent CertFile;
  FileOrContent KeyFile;
};

// An element of `certificates`: the certificate's keys sit in the element.
struct CertAndStores {
  config::proxy::Certificate Certificate;
  std::vector<std::string> Stores;
};

struct ClientAuth {
  std::vector<FileOrContent> CAFiles;
  std::string ClientAuthType;
};

struct TLSOptions {
  std::string MinVersion;
  std::string MaxVersion;
  std::vector<std::string> CipherSuites;
  std::vector<std::string> CurvePreferences;
  // Held by value, not as a Ref, so every TLSOptions has a ClientAuth even when the file leaves it
  // out.
  config::proxy::ClientAuth ClientAuth;
  bool SniStrict = false;
  bool PreferServerCipherSuites = false;
};

struct TLSStore {
  Ref<Certificate> DefaultCertificate;
};

// The provider's `tls` section; its certificates are what `apply` refuses.
struct TLSConfiguration {
  std::vector<CertAndStores> Certificates;
  // Options and Stores are keyed by name; Certificates is a list because its entries have no key.
  std::map<std::string, TLSOptions> Options;
  std::map<std::string, TLSStore> Stores;
};

// The provider configuration: what a provider file holds.
struct DynamicConfiguration {
  // Optional sections let the decoder tell an absent section from an empty one;
  // EmptyConfiguration() creates all four before decoding, so they exist without defaults.
  Ref<HTTPConfiguration> HTTP;
  Ref<TCPConfiguration> TCP;
  Ref<UDPConfiguration> UDP;
  Ref<TLSConfiguration> TLS;
};

}  // namespace config::proxy

// Described in the source file, so that the descriptions compile once.
namespace reflect {
// Only the top-level record's TypeOf is declared here; KeysTest walks every nested record from it.
template <>
const Type* TypeOf<config::proxy::DynamicConfiguration>();
}  // namespace reflect
