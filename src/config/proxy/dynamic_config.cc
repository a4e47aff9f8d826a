#include "config/proxy/dynamic_config.h"

#include "config/proxy/record_type.h"

namespace config::proxy {

void ServersLoadBalancer::SetDefaults() {
  PassHostHeader = Ref<bool>::Make(true);
}
void WRRService::SetDefaults() {
  Weight = Ref<Int>::Make(1);
}
void Mirroring::SetDefaults() {
  MaxBodySize = Ref<Int>::Make(-1);
}
void TCPServersLoadBalancer::SetDefaults() {
  TerminationDelay = Ref<Int>::Make(100);
}
void TCPWRRService::SetDefaults() {
  Weight = Ref<Int>::Make(1);
}
void UDPWRRService::SetDefaults() {
  Weight = Ref<Int>::Make(1);
}

// Descriptions ------------------------------------------------------------

CVX_REFLECT(RouterTLS, "dynamic.RouterTLS") {
  r.Field("Options", &RouterTLS::Options, Keys("options"));
  r.Field("CertResolver", &RouterTLS::CertResolver, Keys("certResolver"));
  r.Field("Domains", &RouterTLS::Domains, Keys("domains"));
}

CVX_REFLECT(Router, "dynamic.Router") {
  r.Field("EntryPoints", &Router::EntryPoints, Keys("entryPoints"));
  r.Field("Middlewares", &Router::Middlewares, Keys("middlewares"));
  r.Field("Service", &Router::Service, Keys("service"));
  r.Field("Rule", &Router::Rule, Keys("rule"));
  r.Field("Priority", &Router::Priority, Keys("priority"));
  r.Field("TLS", &Router::TLS, Keys("tls", kAllowEmpty));
}

CVX_REFLECT(Cookie, "dynamic.Cookie") {
  r.Field("Name", &Cookie::Name, Keys("name"));
  r.Field("Secure", &Cookie::Secure, Keys("secure"));
  r.Field("HTTPOnly", &Cookie::HTTPOnly, Keys("httpOnly"));
  r.Field("SameSite", &Cookie::SameSite, Keys("sameSite"));
}

CVX_REFLECT(Sticky, "dynamic.Sticky") {
  r.Field("Cookie", &Sticky::Cookie, Keys("cookie", kAllowEmpty));
}

CVX_REFLECT(Server, "dynamic.Server") {
  r.Field("URL", &Server::URL, Keys("url"));
}
CVX_REFLECT(HealthCheck, "dynamic.HealthCheck") {
  r.Field("Scheme", &HealthCheck::Scheme, Keys("scheme"));
  r.Field("Path", &HealthCheck::Path, Keys("path"));
  r.Field("Port", &HealthCheck::Port, Keys("port"));
  r.Field("Interval", &HealthCheck::Interval, Keys("interval"));
  r.Field("Timeout", &HealthCheck::Timeout, Keys("timeout"));
  r.Field("Hostname", &HealthCheck::Hostname, Keys("hostname"));
  r.Field("Headers", &HealthCheck::Headers, Keys("headers"));
}

CVX_REFLECT(ResponseForwarding, "dynamic.ResponseForwarding") {
  r.Field("FlushInterval", &ResponseForwarding::FlushInterval, Keys("flushInterval"));
}

CVX_REFLECT(ServersLoadBalancer, "dynamic.ServersLoadBalancer") {
  using B = ServersLoadBalancer;
  r.Field("Sticky", &B::Sticky, Keys("sticky", kAllowEmpty));
  r.Field("Servers", &B::Servers, Keys("servers") + R"( label-slice-as-struct:"server")");
  r.Field("HealthCheck", &B::HealthCheck, Keys("healthCheck"));
  r.Field("PassHostHeader", &B::PassHostHeader, Keys("passHostHeader", kKeepEmpty));
  r.Field("ResponseForwarding", &B::ResponseForwarding, Keys("responseForwarding"));
}

CVX_REFLECT(WRRService, "dynamic.WRRService") {
  r.Field("Name", &WRRService::Name, Keys("name"));
  r.Field("Weight", &WRRService::Weight, Keys("weight"));
}

CVX_REFLECT(WeightedRoundRobin, "dynamic.WeightedRoundRobin") {
  r.Field("Services", &WeightedRoundRobin::Services, Keys("services"));
  r.Field("Sticky", &WeightedRoundRobin::Sticky, Keys("sticky"));
}

CVX_REFLECT(MirrorService, "dynamic.MirrorService") {
  r.Field("Name", &MirrorService::Name, Keys("name"));
  r.Field("Percent", &MirrorService::Percent, Keys("percent"));
}

CVX_REFLECT(Mirroring, "dynamic.Mirroring") {
  r.Field("Service", &Mirroring::Service, Keys("service"));
  r.Field("MaxBodySize", &Mirroring::MaxBodySize, Keys("maxBodySize"));
  r.Field("Mirrors", &Mirroring::Mirrors, Keys("mirrors"));
}

CVX_REFLECT(Service, "dynamic.Service") {
  r.Field("LoadBalancer", &Service::LoadBalancer, Keys("loadBalancer"));
  r.Field("Weighted", &Service::Weighted, Keys("weighted"));
  r.Field("Mirroring", &Service::Mirroring, Keys("mirroring"));
}

CVX_REFLECT(AddPrefix, "dynamic.AddPrefix") {
  r.Field("Prefix", &AddPrefix::Prefix, Keys("prefix"));
}

CVX_REFLECT(StripPrefix, "dynamic.StripPrefix") {
  r.Field("Prefixes", &StripPrefix::Prefixes, Keys("prefixes"));
  r.Field("ForceSlash", &StripPrefix::ForceSlash, Keys("forceSlash"));
}

CVX_REFLECT(StripPrefixRegex, "dynamic.StripPrefixRegex") {
  r.Field("Regex", &StripPrefixRegex::Regex, Keys("regex"));
}

CVX_REFLECT(ReplacePath, "dynamic.ReplacePath") {
  r.Field("Path", &ReplacePath::Path, Keys("path"));
}

CVX_REFLECT(ReplacePathRegex, "dynamic.ReplacePathRegex") {
  r.Field("Regex", &ReplacePathRegex::Regex, Keys("regex"));
  r.Field("Replacement", &ReplacePathRegex::Replacement, Keys("replacement"));
}

CVX_REFLECT(Chain, "dynamic.Chain") {
  r.Field("Middlewares", &Chain::Middlewares, Keys("middlewares"));
}

CVX_REFLECT(IPStrategy, "dynamic.IPStrategy") {
  r.Field("Depth", &IPStrategy::Depth, Keys("depth"));
  r.Field("ExcludedIPs", &IPStrategy::ExcludedIPs, Keys("excludedIPs"));
}

CVX_REFLECT(IPWhiteList, "dynamic.IPWhiteList") {
  r.Field("SourceRange", &IPWhiteList::SourceRange, Keys("sourceRange"));
  r.Field("IPStrategy", &IPWhiteList::IPStrategy, Keys("ipStrategy", kAllowEmpty));
}

CVX_REFLECT(Headers, "dynamic.Headers") {
  using H = Headers;
  r.Field("CustomRequestHeaders", &H::CustomRequestHeaders, Keys("customRequestHeaders"));
  r.Field("CustomResponseHeaders", &H::CustomResponseHeaders, Keys("customResponseHeaders"));
  r.Field("AccessControlAllowCredentials", &H::AccessControlAllowCredentials,
          Keys("accessControlAllowCredentials"));
  r.Field("AccessControlAllowHeaders", &H::AccessControlAllowHeaders,
          Keys("accessControlAllowHeaders"));
  r.Field("AccessControlAllowMethods", &H::AccessControlAllowMethods,
          Keys("accessControlAllowMethods"));
  r.Field("AccessControlAllowOrigin", &H::AccessControlAllowOrigin,
          Keys("accessControlAllowOrigin"));
  r.Field("AccessControlExposeHeaders", &H::AccessControlExposeHeaders,
          Keys("accessControlExposeHeaders"));
  r.Field("AccessControlMaxAge", &H::AccessControlMaxAge, Keys("accessControlMaxAge"));
  r.Field("AddVaryHeader", &H::AddVaryHeader, Keys("addVaryHeader"));
  r.Field("AllowedHosts", &H::AllowedHosts, Keys("allowedHosts"));
  r.Field("HostsProxyHeaders", &H::HostsProxyHeaders, Keys("hostsProxyHeaders"));
  r.Field("SSLRedirect", &H::SSLRedirect, Keys("sslRedirect"));
  r.Field("SSLTemporaryRedirect", &H::SSLTemporaryRedirect, Keys("sslTemporaryRedirect"));
  r.Field("SSLHost", &H::SSLHost, Keys("sslHost"));
  r.Field("SSLProxyHeaders", &H::SSLProxyHeaders, Keys("sslProxyHeaders"));
  r.Field("SSLForceHost", &H::SSLForceHost, Keys("sslForceHost"));
  r.Field("STSSeconds", &H::STSSeconds, Keys("stsSeconds"));
  r.Field("STSIncludeSubdomains", &H::STSIncludeSubdomains, Keys("stsIncludeSubdomains"));
  r.Field("STSPreload", &H::STSPreload, Keys("stsPreload"));
  r.Field("ForceSTSHeader", &H::ForceSTSHeader, Keys("forceSTSHeader"));
  r.Field("FrameDeny", &H::FrameDeny, Keys("frameDeny"));
  r.Field("CustomFrameOptionsValue", &H::CustomFrameOptionsValue, Keys("customFrameOptionsValue"));
  r.Field("ContentTypeNosniff", &H::ContentTypeNosniff, Keys("contentTypeNosniff"));
  r.Field("BrowserXSSFilter", &H::BrowserXSSFilter, Keys("browserXssFilter"));
  r.Field("CustomBrowserXSSValue", &H::CustomBrowserXSSValue, Keys("customBrowserXSSValue"));
  r.Field("ContentSecurityPolicy", &H::ContentSecurityPolicy, Keys("contentSecurityPolicy"));
  r.Field("PublicKey", &H::PublicKey, Keys("publicKey"));
  r.Field("ReferrerPolicy", &H::ReferrerPolicy, Keys("referrerPolicy"));
  r.Field("FeaturePolicy", &H::FeaturePolicy, Keys("featurePolicy"));
  r.Field("IsDevelopment", &H::IsDevelopment, Keys("isDevelopment"));
}

CVX_REFLECT(ErrorPage, "dynamic.ErrorPage") {
  r.Field("Status", &ErrorPage::Status, Keys("status"));
  r.Field("Service", &ErrorPage::Service, Keys("service"));
  r.Field("Query", &ErrorPage::Query, Keys("query"));
}

CVX_REFLECT(SourceCriterion, "dynamic.SourceCriterion") {
  r.Field("IPStrategy", &SourceCriterion::IPStrategy, Keys("ipStrategy"));
  r.Field("RequestHeaderName", &SourceCriterion::RequestHeaderName, Keys("requestHeaderName"));
  r.Field("RequestHost", &SourceCriterion::RequestHost, Keys("requestHost"));
}

CVX_REFLECT(RateLimit, "dynamic.RateLimit") {
  r.Field("Average", &RateLimit::Average, Keys("average"));
  r.Field("Burst", &RateLimit::Burst, Keys("burst"));
  r.Field("SourceCriterion", &RateLimit::SourceCriterion, Keys("sourceCriterion"));
}

CVX_REFLECT(RedirectRegex, "dynamic.RedirectRegex") {
  r.Field("Regex", &RedirectRegex::Regex, Keys("regex"));
  r.Field("Replacement", &RedirectRegex::Replacement, Keys("replacement"));
  r.Field("Permanent", &RedirectRegex::Permanent, Keys("permanent"));
}

CVX_REFLECT(RedirectScheme, "dynamic.RedirectScheme") {
  r.Field("Scheme", &RedirectScheme::Scheme, Keys("scheme"));
  r.Field("Port", &RedirectScheme::Port, Keys("port"));
  r.Field("Permanent", &RedirectScheme::Permanent, Keys("permanent"));
}

CVX_REFLECT(BasicAuth, "dynamic.BasicAuth") {
  r.Field("Users", &BasicAuth::Users, Keys("users"));
  r.Field("UsersFile", &BasicAuth::UsersFile, Keys("usersFile"));
  r.Field("Realm", &BasicAuth::Realm, Keys("realm"));
  r.Field("RemoveHeader", &BasicAuth::RemoveHeader, Keys("removeHeader"));
  r.Field("HeaderField", &BasicAuth::HeaderField, Keys("headerField"));
}

CVX_REFLECT(DigestAuth, "dynamic.DigestAuth") {
  r.Field("Users", &DigestAuth::Users, Keys("users"));
  r.Field("UsersFile", &DigestAuth::UsersFile, Keys("usersFile"));
  r.Field("Realm", &DigestAuth::Realm, Keys("realm"));
  r.Field("RemoveHeader", &DigestAuth::RemoveHeader, Keys("removeHeader"));
  r.Field("HeaderField", &DigestAuth::HeaderField, Keys("headerField"));
}

CVX_REFLECT(ForwardAuth, "dynamic.ForwardAuth") {
  r.Field("Address", &ForwardAuth::Address, Keys("address"));
  r.Field("TLS", &ForwardAuth::TLS, Keys("tls"));
  r.Field("TrustForwardHeader", &ForwardAuth::TrustForwardHeader, Keys("trustForwardHeader"));
  r.Field("AuthResponseHeaders", &ForwardAuth::AuthResponseHeaders, Keys("authResponseHeaders"));
}

CVX_REFLECT(InFlightReq, "dynamic.InFlightReq") {
  r.Field("Amount", &InFlightReq::Amount, Keys("amount"));
  r.Field("SourceCriterion", &InFlightReq::SourceCriterion, Keys("sourceCriterion"));
}

CVX_REFLECT(Buffering, "dynamic.Buffering") {
  r.Field("MaxRequestBodyBytes", &Buffering::MaxRequestBodyBytes, Keys("maxRequestBodyBytes"));
  r.Field("MemRequestBodyBytes", &Buffering::MemRequestBodyBytes, Keys("memRequestBodyBytes"));
  r.Field("MaxResponseBodyBytes", &Buffering::MaxResponseBodyBytes, Keys("maxResponseBodyBytes"));
  r.Field("MemResponseBodyBytes", &Buffering::MemResponseBodyBytes, Keys("memResponseBodyBytes"));
  r.Field("RetryExpression", &Buffering::RetryExpression, Keys("retryExpression"));
}

CVX_REFLECT(CircuitBreaker, "dynamic.CircuitBreaker") {
  r.Field("Expression", &CircuitBreaker::Expression, Keys("expression"));
}

CVX_REFLECT(Compress, "dynamic.Compress") {
  r.Field("ExcludedContentTypes", &Compress::ExcludedContentTypes, Keys("excludedContentTypes"));
}

CVX_REFLECT(TLSClientCertDNInfo, "dynamic.TLSClientCertDNInfo") {
  using D = TLSClientCertDNInfo;
  r.Field("Country", &D::Country, Keys("country"));
  r.Field("Province", &D::Province, Keys("province"));
  r.Field("Locality", &D::Locality, Keys("locality"));
  r.Field("Organization", &D::Organization, Keys("organization"));
  r.Field("CommonName", &D::CommonName, Keys("commonName"));
  r.Field("SerialNumber", &D::SerialNumber, Keys("serialNumber"));
  r.Field("DomainComponent", &D::DomainComponent, Keys("domainComponent"));
}

CVX_REFLECT(TLSClientCertInfo, "dynamic.TLSClientCertInfo") {
  r.Field("NotAfter", &TLSClientCertInfo::NotAfter, Keys("notAfter"));
  r.Field("NotBefore", &TLSClientCertInfo::NotBefore, Keys("notBefore"));
  r.Field("Sans", &TLSClientCertInfo::Sans, Keys("sans"));
  r.Field("Subject", &TLSClientCertInfo::Subject, Keys("subject"));
  r.Field("Issuer", &TLSClientCertInfo::Issuer, Keys("issuer"));
}

CVX_REFLECT(PassTLSClientCert, "dynamic.PassTLSClientCert") {
  r.Field("PEM", &PassTLSClientCert::PEM, Keys("pem"));
  r.Field("Info", &PassTLSClientCert::Info, Keys("info"));
}

CVX_REFLECT(Retry, "dynamic.Retry") {
  r.Field("Attempts", &Retry::Attempts, Keys("attempts"));
}
CVX_REFLECT(Middleware, "dynamic.Middleware") {
  using M = Middleware;
  r.Field("AddPrefix", &M::AddPrefix, Keys("addPrefix"));
  r.Field("StripPrefix", &M::StripPrefix, Keys("stripPrefix"));
  r.Field("StripPrefixRegex", &M::StripPrefixRegex, Keys("stripPrefixRegex"));
  r.Field("ReplacePath", &M::ReplacePath, Keys("replacePath"));
  r.Field("ReplacePathRegex", &M::ReplacePathRegex, Keys("replacePathRegex"));
  r.Field("Chain", &M::Chain, Keys("chain"));
  r.Field("IPWhiteList", &M::IPWhiteList, Keys("ipWhiteList"));
  r.Field("Headers", &M::Headers, Keys("headers"));
  r.Field("Errors", &M::Errors, Keys("errors"));
  r.Field("RateLimit", &M::RateLimit, Keys("rateLimit"));
  r.Field("RedirectRegex", &M::RedirectRegex, Keys("redirectRegex"));
  r.Field("RedirectScheme", &M::RedirectScheme, Keys("redirectScheme"));
  r.Field("BasicAuth", &M::BasicAuth, Keys("basicAuth"));
  r.Field("DigestAuth", &M::DigestAuth, Keys("digestAuth"));
  r.Field("ForwardAuth", &M::ForwardAuth, Keys("forwardAuth"));
  r.Field("InFlightReq", &M::InFlightReq, Keys("inFlightReq"));
  r.Field("Buffering", &M::Buffering, Keys("buffering"));
  r.Field("CircuitBreaker", &M::CircuitBreaker, Keys("circuitBreaker"));
  r.Field("Compress", &M::Compress, Keys("compress", kAllowEmpty));
  r.Field("PassTLSClientCert", &M::PassTLSClientCert, Keys("passTLSClientCert"));
  r.Field("Retry", &M::Retry, Keys("retry"));
}

CVX_REFLECT(HTTPConfiguration, "dynamic.HTTPConfiguration") {
  r.Field("Routers", &HTTPConfiguration::Routers, Keys("routers"));
  r.Field("Services", &HTTPConfiguration::Services, Keys("services"));
  r.Field("Middlewares", &HTTPConfiguration::Middlewares, Keys("middlewares"));
}

CVX_REFLECT(RouterTCPTLS, "dynamic.RouterTCPTLS") {
  r.Field("Passthrough", &RouterTCPTLS::Passthrough, Keys("passthrough", kKeepEmpty));
  r.Field("Options", &RouterTCPTLS::Options, Keys("options"));
  r.Field("CertResolver", &RouterTCPTLS::CertResolver, Keys("certResolver"));
  r.Field("Domains", &RouterTCPTLS::Domains, Keys("domains"));
}

CVX_REFLECT(TCPRouter, "dynamic.TCPRouter") {
  r.Field("EntryPoints", &TCPRouter::EntryPoints, Keys("entryPoints"));
  r.Field("Service", &TCPRouter::Service, Keys("service"));
  r.Field("Rule", &TCPRouter::Rule, Keys("rule"));
  r.Field("TLS", &TCPRouter::TLS, Keys("tls", kAllowEmpty));
}

CVX_REFLECT(TCPServer, "dynamic.TCPServer") {
  r.Field("Address", &TCPServer::Address, Keys("address"));
}

CVX_REFLECT(TCPServersLoadBalancer, "dynamic.TCPServersLoadBalancer") {
  r.Field("TerminationDelay", &TCPServersLoadBalancer::TerminationDelay, Keys("terminationDelay"));
  r.Field("Servers", &TCPServersLoadBalancer::Servers,
          Keys("servers") + R"( label-slice-as-struct:"server")");
}

CVX_REFLECT(TCPWRRService, "dynamic.TCPWRRService") {
  r.Field("Name", &TCPWRRService::Name, Keys("name"));
  r.Field("Weight", &TCPWRRService::Weight, Keys("weight"));
}

CVX_REFLECT(TCPWeightedRoundRobin, "dynamic.TCPWeightedRoundRobin") {
  r.Field("Services", &TCPWeightedRoundRobin::Services, Keys("services"));
}

CVX_REFLECT(TCPService, "dynamic.TCPService") {
  r.Field("LoadBalancer", &TCPService::LoadBalancer, Keys("loadBalancer"));
  r.Field("Weighted", &TCPService::Weighted, Keys("weighted"));
}

CVX_REFLECT(TCPConfiguration, "dynamic.TCPConfiguration") {
  r.Field("Routers", &TCPConfiguration::Routers, Keys("routers"));
  r.Field("Services", &TCPConfiguration::Services, Keys("services"));
}

CVX_REFLECT(UDPRouter, "dynamic.UDPRouter") {
  r.Field("EntryPoints", &UDPRouter::EntryPoints, Keys("entryPoints"));
  r.Field("Service", &UDPRouter::Service, Keys("service"));
}

CVX_REFLECT(UDPServer, "dynamic.UDPServer") {
  r.Field("Address", &UDPServer::Address, Keys("address"));
}

CVX_REFLECT(UDPServersLoadBalancer, "dynamic.UDPServersLoadBalancer") {
  r.Field("Servers", &UDPServersLoadBalancer::Servers,
          Keys("servers") + R"( label-slice-as-struct:"server")");
}

CVX_REFLECT(UDPWRRService, "dynamic.UDPWRRService") {
  r.Field("Name", &UDPWRRService::Name, Keys("name"));
  r.Field("Weight", &UDPWRRService::Weight, Keys("weight"));
}

CVX_REFLECT(UDPWeightedRoundRobin, "dynamic.UDPWeightedRoundRobin") {
  r.Field("Services", &UDPWeightedRoundRobin::Services, Keys("services"));
}

CVX_REFLECT(UDPService, "dynamic.UDPService") {
  r.Field("LoadBalancer", &UDPService::LoadBalancer, Keys("loadBalancer"));
  r.Field("Weighted", &UDPService::Weighted, Keys("weighted"));
}

CVX_REFLECT(UDPConfiguration, "dynamic.UDPConfiguration") {
  r.Field("Routers", &UDPConfiguration::Routers, Keys("routers"));
  r.Field("Services", &UDPConfiguration::Services, Keys("services"));
}

CVX_REFLECT(Certificate, "dynamic.Certificate") {
  r.Field("CertFile", &Certificate::CertFile, Keys("certFile"));
  r.Field("KeyFile", &Certificate::KeyFile, Keys("keyFile"));
}

CVX_REFLECT(CertAndStores, "dynamic.CertAndStores") {
  r.Embed("Certificate", &CertAndStores::Certificate);
  r.Field("Stores", &CertAndStores::Stores, Keys("stores"));
}

CVX_REFLECT(ClientAuth, "dynamic.ClientAuth") {
  r.Field("CAFiles", &ClientAuth::CAFiles, Keys("caFiles"));
  r.Field("ClientAuthType", &ClientAuth::ClientAuthType, Keys("clientAuthType"));
}

CVX_REFLECT(TLSOptions, "dynamic.TLSOptions") {
  r.Field("MinVersion", &TLSOptions::MinVersion, Keys("minVersion"));
  r.Field("MaxVersion", &TLSOptions::MaxVersion, Keys("maxVersion"));
  r.Field("CipherSuites", &TLSOptions::CipherSuites, Keys("cipherSuites"));
  r.Field("CurvePreferences", &TLSOptions::CurvePreferences, Keys("curvePreferences"));
  r.Field("ClientAuth", &TLSOptions::ClientAuth, Keys("clientAuth"));
  r.Field("SniStrict", &TLSOptions::SniStrict, Keys("sniStrict"));
  r.Field("PreferServerCipherSuites", &TLSOptions::PreferServerCipherSuites,
          Keys("preferServerCipherSuites"));
}

CVX_REFLECT(TLSStore, "dynamic.TLSStore") {
  r.Field("DefaultCertificate", &TLSStore::DefaultCertificate, Keys("defaultCertificate"));
}

CVX_REFLECT(TLSConfiguration, "dynamic.TLSConfiguration") {
  r.Field("Certificates", &TLSConfiguration::Certificates, Keys("certificates"));
  r.Field("Options", &TLSConfiguration::Options, Keys("options"));
  r.Field("Stores", &TLSConfiguration::Stores, Keys("stores"));
}

CVX_REFLECT(DynamicConfiguration, "dynamic.DynamicConfiguration") {
  r.Field("HTTP", &DynamicConfiguration::HTTP, Keys("http"));
  r.Field("TCP", &DynamicConfiguration::TCP, Keys("tcp"));
  r.Field("UDP", &DynamicConfiguration::UDP, Keys("udp"));
  r.Field("TLS", &DynamicConfiguration::TLS, Keys("tls"));
}

}  // namespace config::proxy

namespace reflect {

template <>
const Type* TypeOf<config::proxy::DynamicConfiguration>() {
  return config::proxy::RecordType<config::proxy::DynamicConfiguration>();
}

}  // namespace reflect
