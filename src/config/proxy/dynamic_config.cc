/*
 * Describes each record of the proxy's dynamic configuration for reflection. Every CVX_REFLECT
 * block pairs a C++ type with a dotted name under "dynamic." and lists its fields. Some fields
 * also carry a default, a changed key, raw annotation text, or the kAllowEmpty or kKeepEmpty flag.
 * Nested records are described in their own blocks, from routers, services and middlewares up
 * through the HTTP, TCP, UDP and TLS sections to DynamicConfiguration. The TypeOf specialization
 * at the end gives reflect's generic lookup the description that RecordType returns for that root
 * type.
 */
#include "config/proxy/dynamic_config.h"

#include "config/proxy/record_type.h"

namespace config::proxy {

// Descriptions ------------------------------------------------------------

CVX_REFLECT(RouterTLS, "dynamic.RouterTLS") {
  // RouterTCPTLS below lists these same three fields, after a Passthrough field that this record
  // lacks.
  CVX_MODEL_FIELD(Options);
  CVX_MODEL_FIELD(CertResolver);
  CVX_MODEL_FIELD(Domains);
}

CVX_REFLECT(Router, "dynamic.Router") {
  CVX_MODEL_FIELD(EntryPoints);
  CVX_MODEL_FIELD(Middlewares);
  CVX_MODEL_FIELD(Service);
  CVX_MODEL_FIELD(Rule);
  CVX_MODEL_FIELD(Priority);
  // TLS carries kAllowEmpty here, as it does on TCPRouter; UDPRouter has no TLS field at all.
  CVX_MODEL_FIELD(TLS, kAllowEmpty);
}

CVX_REFLECT(Cookie, "dynamic.Cookie") {
  CVX_MODEL_FIELD(Name);
  CVX_MODEL_FIELD(Secure);
  CVX_MODEL_FIELD(HTTPOnly);
  CVX_MODEL_FIELD(SameSite);
}

CVX_REFLECT(Sticky, "dynamic.Sticky") {
  // Cookie is the only field here and it is flagged kAllowEmpty; ServersLoadBalancer flags its
  // Sticky field the same way, so both levels on the way to the cookie carry the flag.
  CVX_MODEL_FIELD(Cookie, kAllowEmpty);
}

CVX_REFLECT(Server, "dynamic.Server") {
  // Only URL is registered for Server; weights are registered on the WRR service records instead.
  CVX_MODEL_FIELD(URL);
}
CVX_REFLECT(HealthCheck, "dynamic.HealthCheck") {
  CVX_MODEL_FIELD(Scheme);
  CVX_MODEL_FIELD(Path);
  CVX_MODEL_FIELD(Port);
  CVX_MODEL_FIELD(Interval);
  CVX_MODEL_FIELD(Timeout);
  CVX_MODEL_FIELD(Hostname);
  CVX_MODEL_FIELD(Headers);
}

CVX_REFLECT(ResponseForwarding, "dynamic.ResponseForwarding") {
  CVX_MODEL_FIELD(FlushInterval);
}

CVX_REFLECT(ServersLoadBalancer, "dynamic.ServersLoadBalancer") {
  CVX_MODEL_FIELD(Sticky, kAllowEmpty);
  // The annotation is passed as raw text, the same label-slice-as-struct value "server" that the
  // TCP and UDP load balancers and the test Service record use.
  CVX_MODEL_FIELD(Servers, Annotation(R"(label-slice-as-struct:"server")"));
  CVX_MODEL_FIELD(HealthCheck);
  // PassHostHeader combines a true default with kKeepEmpty; RouterTCPTLS.Passthrough is the only
  // other field in this file with kKeepEmpty.
  CVX_MODEL_FIELD(PassHostHeader, Default(true), kKeepEmpty);
  CVX_MODEL_FIELD(ResponseForwarding);
}

CVX_REFLECT(WRRService, "dynamic.WRRService") {
  CVX_MODEL_FIELD(Name);
  // Default(1) is repeated identically on TCPWRRService and UDPWRRService.
  CVX_MODEL_FIELD(Weight, Default(1));
}

CVX_REFLECT(WeightedRoundRobin, "dynamic.WeightedRoundRobin") {
  CVX_MODEL_FIELD(Services);
  // Sticky has no kAllowEmpty here, unlike the Sticky field of ServersLoadBalancer.
  CVX_MODEL_FIELD(Sticky);
}

CVX_REFLECT(MirrorService, "dynamic.MirrorService") {
  CVX_MODEL_FIELD(Name);
  CVX_MODEL_FIELD(Percent);
}

CVX_REFLECT(Mirroring, "dynamic.Mirroring") {
  CVX_MODEL_FIELD(Service);
  // Default(-1) is the only negative default in this file; the other numeric defaults are 1 and
  // 100.
  CVX_MODEL_FIELD(MaxBodySize, Default(-1));
  CVX_MODEL_FIELD(Mirrors);
}

CVX_REFLECT(Service, "dynamic.Service") {
  // The HTTP service offers three shapes, while the TCP and UDP services list only LoadBalancer
  // and Weighted, with no Mirroring.
  CVX_MODEL_FIELD(LoadBalancer);
  CVX_MODEL_FIELD(Weighted);
  CVX_MODEL_FIELD(Mirroring);
}

CVX_REFLECT(AddPrefix, "dynamic.AddPrefix") {
  CVX_MODEL_FIELD(Prefix);
}

CVX_REFLECT(StripPrefix, "dynamic.StripPrefix") {
  CVX_MODEL_FIELD(Prefixes);
  CVX_MODEL_FIELD(ForceSlash, Default(true));
}

CVX_REFLECT(StripPrefixRegex, "dynamic.StripPrefixRegex") {
  CVX_MODEL_FIELD(Regex);
}

CVX_REFLECT(ReplacePath, "dynamic.ReplacePath") {
  CVX_MODEL_FIELD(Path);
}

CVX_REFLECT(ReplacePathRegex, "dynamic.ReplacePathRegex") {
  CVX_MODEL_FIELD(Regex);
  CVX_MODEL_FIELD(Replacement);
}

CVX_REFLECT(Chain, "dynamic.Chain") {
  CVX_MODEL_FIELD(Middlewares);
}

CVX_REFLECT(IPStrategy, "dynamic.IPStrategy") {
  CVX_MODEL_FIELD(Depth);
  CVX_MODEL_FIELD(ExcludedIPs);
}

CVX_REFLECT(IPWhiteList, "dynamic.IPWhiteList") {
  CVX_MODEL_FIELD(SourceRange);
  // IPStrategy is flagged kAllowEmpty here, but not where SourceCriterion lists it.
  CVX_MODEL_FIELD(IPStrategy, kAllowEmpty);
}

CVX_REFLECT(Headers, "dynamic.Headers") {
  // Each Headers field is registered without options except BrowserXSSFilter, which gets an
  // explicit key.
  CVX_MODEL_FIELD(CustomRequestHeaders);
  CVX_MODEL_FIELD(CustomResponseHeaders);
  CVX_MODEL_FIELD(AccessControlAllowCredentials);
  CVX_MODEL_FIELD(AccessControlAllowHeaders);
  CVX_MODEL_FIELD(AccessControlAllowMethods);
  CVX_MODEL_FIELD(AccessControlAllowOrigin);
  CVX_MODEL_FIELD(AccessControlExposeHeaders);
  CVX_MODEL_FIELD(AccessControlMaxAge);
  CVX_MODEL_FIELD(AddVaryHeader);
  CVX_MODEL_FIELD(AllowedHosts);
  CVX_MODEL_FIELD(HostsProxyHeaders);
  CVX_MODEL_FIELD(SSLRedirect);
  CVX_MODEL_FIELD(SSLTemporaryRedirect);
  CVX_MODEL_FIELD(SSLHost);
  CVX_MODEL_FIELD(SSLProxyHeaders);
  CVX_MODEL_FIELD(SSLForceHost);
  CVX_MODEL_FIELD(STSSeconds);
  CVX_MODEL_FIELD(STSIncludeSubdomains);
  CVX_MODEL_FIELD(STSPreload);
  CVX_MODEL_FIELD(ForceSTSHeader);
  CVX_MODEL_FIELD(FrameDeny);
  CVX_MODEL_FIELD(CustomFrameOptionsValue);
  CVX_MODEL_FIELD(ContentTypeNosniff);
  // Key gives this field the text "browserXssFilter"; under EqualFold it still equals the member
  // name, because "XSS" and "Xss" differ only in letter case.
  CVX_MODEL_FIELD(BrowserXSSFilter, Key("browserXssFilter"));
  CVX_MODEL_FIELD(CustomBrowserXSSValue);
  CVX_MODEL_FIELD(ContentSecurityPolicy);
  CVX_MODEL_FIELD(PublicKey);
  CVX_MODEL_FIELD(ReferrerPolicy);
  CVX_MODEL_FIELD(FeaturePolicy);
  CVX_MODEL_FIELD(IsDevelopment);
}

CVX_REFLECT(ErrorPage, "dynamic.ErrorPage") {
  CVX_MODEL_FIELD(Status);
  CVX_MODEL_FIELD(Service);
  CVX_MODEL_FIELD(Query);
}

CVX_REFLECT(SourceCriterion, "dynamic.SourceCriterion") {
  CVX_MODEL_FIELD(IPStrategy);
  CVX_MODEL_FIELD(RequestHeaderName);
  CVX_MODEL_FIELD(RequestHost);
}

CVX_REFLECT(RateLimit, "dynamic.RateLimit") {
  CVX_MODEL_FIELD(Average);
  // Burst defaults to 1 while Average has no default.
  CVX_MODEL_FIELD(Burst, Default(1));
  CVX_MODEL_FIELD(SourceCriterion);
}

CVX_REFLECT(RedirectRegex, "dynamic.RedirectRegex") {
  CVX_MODEL_FIELD(Regex);
  CVX_MODEL_FIELD(Replacement);
  CVX_MODEL_FIELD(Permanent);
}

CVX_REFLECT(RedirectScheme, "dynamic.RedirectScheme") {
  CVX_MODEL_FIELD(Scheme);
  CVX_MODEL_FIELD(Port);
  CVX_MODEL_FIELD(Permanent);
}

CVX_REFLECT(BasicAuth, "dynamic.BasicAuth") {
  CVX_MODEL_FIELD(Users);
  CVX_MODEL_FIELD(UsersFile);
  CVX_MODEL_FIELD(Realm);
  CVX_MODEL_FIELD(RemoveHeader);
  CVX_MODEL_FIELD(HeaderField);
}

CVX_REFLECT(DigestAuth, "dynamic.DigestAuth") {
  CVX_MODEL_FIELD(Users);
  CVX_MODEL_FIELD(UsersFile);
  CVX_MODEL_FIELD(Realm);
  CVX_MODEL_FIELD(RemoveHeader);
  CVX_MODEL_FIELD(HeaderField);
}

CVX_REFLECT(ForwardAuth, "dynamic.ForwardAuth") {
  CVX_MODEL_FIELD(Address);
  CVX_MODEL_FIELD(TLS);
  CVX_MODEL_FIELD(TrustForwardHeader);
  CVX_MODEL_FIELD(AuthResponseHeaders);
}

CVX_REFLECT(InFlightReq, "dynamic.InFlightReq") {
  CVX_MODEL_FIELD(Amount);
  // The default is a whole SourceCriterion whose designated initializer sets only RequestHost;
  // IPStrategy and RequestHeaderName keep their member defaults.
  CVX_MODEL_FIELD(SourceCriterion, Default(SourceCriterion{.RequestHost = true}));
}

CVX_REFLECT(Buffering, "dynamic.Buffering") {
  CVX_MODEL_FIELD(MaxRequestBodyBytes);
  CVX_MODEL_FIELD(MemRequestBodyBytes);
  CVX_MODEL_FIELD(MaxResponseBodyBytes);
  CVX_MODEL_FIELD(MemResponseBodyBytes);
  CVX_MODEL_FIELD(RetryExpression);
}

CVX_REFLECT(CircuitBreaker, "dynamic.CircuitBreaker") {
  CVX_MODEL_FIELD(Expression);
}

CVX_REFLECT(Compress, "dynamic.Compress") {
  CVX_MODEL_FIELD(ExcludedContentTypes);
}

CVX_REFLECT(TLSClientCertDNInfo, "dynamic.TLSClientCertDNInfo") {
  CVX_MODEL_FIELD(Country);
  CVX_MODEL_FIELD(Province);
  CVX_MODEL_FIELD(Locality);
  CVX_MODEL_FIELD(Organization);
  CVX_MODEL_FIELD(CommonName);
  CVX_MODEL_FIELD(SerialNumber);
  CVX_MODEL_FIELD(DomainComponent);
}

CVX_REFLECT(TLSClientCertInfo, "dynamic.TLSClientCertInfo") {
  CVX_MODEL_FIELD(NotAfter);
  CVX_MODEL_FIELD(NotBefore);
  CVX_MODEL_FIELD(Sans);
  CVX_MODEL_FIELD(Subject);
  CVX_MODEL_FIELD(Issuer);
}

CVX_REFLECT(PassTLSClientCert, "dynamic.PassTLSClientCert") {
  CVX_MODEL_FIELD(PEM);
  CVX_MODEL_FIELD(Info);
}

CVX_REFLECT(Retry, "dynamic.Retry") {
  CVX_MODEL_FIELD(Attempts);
}
// Each middleware kind is its own field of Middleware, registered in the order listed.
CVX_REFLECT(Middleware, "dynamic.Middleware") {
  CVX_MODEL_FIELD(AddPrefix);
  CVX_MODEL_FIELD(StripPrefix);
  CVX_MODEL_FIELD(StripPrefixRegex);
  CVX_MODEL_FIELD(ReplacePath);
  CVX_MODEL_FIELD(ReplacePathRegex);
  CVX_MODEL_FIELD(Chain);
  CVX_MODEL_FIELD(IPWhiteList);
  CVX_MODEL_FIELD(Headers);
  CVX_MODEL_FIELD(Errors);
  CVX_MODEL_FIELD(RateLimit);
  CVX_MODEL_FIELD(RedirectRegex);
  CVX_MODEL_FIELD(RedirectScheme);
  CVX_MODEL_FIELD(BasicAuth);
  CVX_MODEL_FIELD(DigestAuth);
  CVX_MODEL_FIELD(ForwardAuth);
  CVX_MODEL_FIELD(InFlightReq);
  CVX_MODEL_FIELD(Buffering);
  CVX_MODEL_FIELD(CircuitBreaker);
  // Compress is the only middleware registered with kAllowEmpty.
  CVX_MODEL_FIELD(Compress, kAllowEmpty);
  CVX_MODEL_FIELD(PassTLSClientCert);
  CVX_MODEL_FIELD(Retry);
}

CVX_REFLECT(HTTPConfiguration, "dynamic.HTTPConfiguration") {
  CVX_MODEL_FIELD(Routers);
  CVX_MODEL_FIELD(Services);
  CVX_MODEL_FIELD(Middlewares);
}

CVX_REFLECT(RouterTCPTLS, "dynamic.RouterTCPTLS") {
  // Passthrough is the one field RouterTCPTLS adds over RouterTLS, and it is listed first.
  CVX_MODEL_FIELD(Passthrough, kKeepEmpty);
  CVX_MODEL_FIELD(Options);
  CVX_MODEL_FIELD(CertResolver);
  CVX_MODEL_FIELD(Domains);
}

CVX_REFLECT(TCPRouter, "dynamic.TCPRouter") {
  CVX_MODEL_FIELD(EntryPoints);
  CVX_MODEL_FIELD(Service);
  CVX_MODEL_FIELD(Rule);
  CVX_MODEL_FIELD(TLS, kAllowEmpty);
}

CVX_REFLECT(TCPServer, "dynamic.TCPServer") {
  CVX_MODEL_FIELD(Address);
}

CVX_REFLECT(TCPServersLoadBalancer, "dynamic.TCPServersLoadBalancer") {
  // TerminationDelay defaults to 100; the UDP load balancer has no such field and lists only
  // Servers.
  CVX_MODEL_FIELD(TerminationDelay, Default(100));
  CVX_MODEL_FIELD(Servers, Annotation(R"(label-slice-as-struct:"server")"));
}

CVX_REFLECT(TCPWRRService, "dynamic.TCPWRRService") {
  CVX_MODEL_FIELD(Name);
  CVX_MODEL_FIELD(Weight, Default(1));
}

// Only Services is registered, without the Sticky field that the HTTP WeightedRoundRobin has.
CVX_REFLECT(TCPWeightedRoundRobin, "dynamic.TCPWeightedRoundRobin") {
  CVX_MODEL_FIELD(Services);
}

CVX_REFLECT(TCPService, "dynamic.TCPService") {
  CVX_MODEL_FIELD(LoadBalancer);
  CVX_MODEL_FIELD(Weighted);
}

CVX_REFLECT(TCPConfiguration, "dynamic.TCPConfiguration") {
  CVX_MODEL_FIELD(Routers);
  CVX_MODEL_FIELD(Services);
}

CVX_REFLECT(UDPRouter, "dynamic.UDPRouter") {
  CVX_MODEL_FIELD(EntryPoints);
  CVX_MODEL_FIELD(Service);
}

CVX_REFLECT(UDPServer, "dynamic.UDPServer") {
  CVX_MODEL_FIELD(Address);
}

CVX_REFLECT(UDPServersLoadBalancer, "dynamic.UDPServersLoadBalancer") {
  CVX_MODEL_FIELD(Servers, Annotation(R"(label-slice-as-struct:"server")"));
}

CVX_REFLECT(UDPWRRService, "dynamic.UDPWRRService") {
  CVX_MODEL_FIELD(Name);
  CVX_MODEL_FIELD(Weight, Default(1));
}

CVX_REFLECT(UDPWeightedRoundRobin, "dynamic.UDPWeightedRoundRobin") {
  CVX_MODEL_FIELD(Services);
}

CVX_REFLECT(UDPService, "dynamic.UDPService") {
  CVX_MODEL_FIELD(LoadBalancer);
  CVX_MODEL_FIELD(Weighted);
}

CVX_REFLECT(UDPConfiguration, "dynamic.UDPConfiguration") {
  CVX_MODEL_FIELD(Routers);
  CVX_MODEL_FIELD(Services);
}

CVX_REFLECT(Certificate, "dynamic.Certificate") {
  CVX_MODEL_FIELD(CertFile);
  CVX_MODEL_FIELD(KeyFile);
}

CVX_REFLECT(CertAndStores, "dynamic.CertAndStores") {
  // Embed puts Certificate's CertFile and KeyFile at the same level as Stores, the way the test
  // Proxy embeds Global, instead of nesting them under a Certificate key.
  r.Embed("Certificate", &CertAndStores::Certificate);
  CVX_MODEL_FIELD(Stores);
}

CVX_REFLECT(ClientAuth, "dynamic.ClientAuth") {
  CVX_MODEL_FIELD(CAFiles);
  CVX_MODEL_FIELD(ClientAuthType);
}

CVX_REFLECT(TLSOptions, "dynamic.TLSOptions") {
  CVX_MODEL_FIELD(MinVersion);
  CVX_MODEL_FIELD(MaxVersion);
  CVX_MODEL_FIELD(CipherSuites);
  CVX_MODEL_FIELD(CurvePreferences);
  CVX_MODEL_FIELD(ClientAuth);
  CVX_MODEL_FIELD(SniStrict);
  CVX_MODEL_FIELD(PreferServerCipherSuites);
}

CVX_REFLECT(TLSStore, "dynamic.TLSStore") {
  CVX_MODEL_FIELD(DefaultCertificate);
}

CVX_REFLECT(TLSConfiguration, "dynamic.TLSConfiguration") {
  CVX_MODEL_FIELD(Certificates);
  CVX_MODEL_FIELD(Options);
  CVX_MODEL_FIELD(Stores);
}

// The root record, with one field for each protocol section plus TLS; the TypeOf specialization
// below is what hands it to reflect.
CVX_REFLECT(DynamicConfiguration, "dynamic.DynamicConfiguration") {
  CVX_MODEL_FIELD(HTTP);
  CVX_MODEL_FIELD(TCP);
  CVX_MODEL_FIELD(UDP);
  CVX_MODEL_FIELD(TLS);
}

}  // namespace config::proxy

namespace reflect {

// Callers asking reflect::TypeOf for DynamicConfiguration get this explicit specialization, which
// forwards to RecordType for that type.
template <>
const Type* TypeOf<config::proxy::DynamicConfiguration>() {
  return config::proxy::RecordType<config::proxy::DynamicConfiguration>();
}

}  // namespace reflect
