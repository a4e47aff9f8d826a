#include "config/proxy/static_config.h"

#include "config/proxy/record_type.h"

namespace config::proxy {

namespace {
// The word the proxy uses for its internal entry point, its tracing service
// and the root key of the key-value providers.
constexpr char kProductName[] = "corvane";
constexpr char kDefaultRule[] = "Host(`{{ normalize .Name }}`)";
}  // namespace

void ForwardingTimeouts::SetDefaults() {
  DialTimeout = Seconds(30);
  IdleConnTimeout = Seconds(90);
}

void LifeCycle::SetDefaults() {
  GraceTimeOut = Seconds(10);
}

void RespondingTimeouts::SetDefaults() {
  IdleTimeout = Seconds(180);
}

void EntryPointsTransport::SetDefaults() {
  LifeCycle.emplace().SetDefaults();
  RespondingTimeouts.emplace().SetDefaults();
}

void RedirectEntryPoint::SetDefaults() {
  Scheme = "https";
  Permanent = true;
  Priority = 2147483646;
}

void EntryPoint::SetDefaults() {
  Transport.emplace().SetDefaults();
  ForwardedHeaders.emplace();
}

void FileProvider::SetDefaults() {
  Watch = true;
}

void DockerProvider::SetDefaults() {
  Watch = true;
  Endpoint = "unix:///var/run/docker.sock";
  DefaultRule = kDefaultRule;
  ExposedByDefault = true;
  SwarmModeRefreshSeconds = Seconds(15);
}

void MarathonProvider::SetDefaults() {
  Watch = true;
  Endpoint = "http://127.0.0.1:8080";
  DefaultRule = kDefaultRule;
  ExposedByDefault = true;
  DialerTimeout = Seconds(5);
  ResponseHeaderTimeout = Seconds(60);
  TLSHandshakeTimeout = Seconds(5);
  KeepAlive = Seconds(10);
}

void API::SetDefaults() {
  Dashboard = true;
}

void Prometheus::SetDefaults() {
  Buckets = {0.1, 0.3, 1.2, 5.0};
  AddEntryPointsLabels = true;
  AddServicesLabels = true;
  EntryPoint = kProductName;
}

void InfluxDB::SetDefaults() {
  Address = "localhost:8089";
  Protocol = "udp";
  PushInterval = Seconds(10);
  AddEntryPointsLabels = true;
  AddServicesLabels = true;
}

void Ping::SetDefaults() {
  EntryPoint = kProductName;
}

void Log::SetDefaults() {
  Level = "ERROR";
  Format = "common";
}

void AccessLogFields::SetDefaults() {
  DefaultMode = "keep";
  Headers.emplace().DefaultMode = "drop";
}

void AccessLog::SetDefaults() {
  Format = "common";
  Filters.emplace();
  Fields.emplace().SetDefaults();
}

void Jaeger::SetDefaults() {
  SamplingServerURL = "http://localhost:5778/sampling";
  SamplingType = "const";
  SamplingParam = 1.0;
  LocalAgentHostPort = "127.0.0.1:6831";
  Propagation = "jaeger";
  TraceContextHeaderName = "uber-trace-id";
}

void Zipkin::SetDefaults() {
  HTTPEndpoint = "http://localhost:9411/api/v2/spans";
  ID128Bit = true;
  SampleRate = 1.0;
}

void DatadogTracing::SetDefaults() {
  LocalAgentHostPort = "localhost:8126";
}

void Instana::SetDefaults() {
  LocalAgentHost = "localhost";
  LocalAgentPort = 42699;
  LogLevel = "info";
}

void Haystack::SetDefaults() {
  LocalAgentHost = "127.0.0.1";
  LocalAgentPort = 35000;
}

void Tracing::SetDefaults() {
  ServiceName = kProductName;
}

void HostResolver::SetDefaults() {
  ResolvConfig = "/etc/resolv.conf";
  ResolvDepth = 5;
}

void ACME::SetDefaults() {
  CAServer = "https://acme-v02.api.letsencrypt.org/directory";
  Storage = "acme.json";
  KeyType = "RSA4096";
}

// Descriptions ------------------------------------------------------------

CVX_REFLECT(Global, "static.Global") {
  r.Field("CheckNewVersion", &Global::CheckNewVersion, Keys("checkNewVersion"));
  r.Field("SendAnonymousUsage", &Global::SendAnonymousUsage, Keys("sendAnonymousUsage"));
}

CVX_REFLECT(ForwardingTimeouts, "static.ForwardingTimeouts") {
  r.Field("DialTimeout", &ForwardingTimeouts::DialTimeout, Keys("dialTimeout"));
  r.Field("ResponseHeaderTimeout", &ForwardingTimeouts::ResponseHeaderTimeout,
          Keys("responseHeaderTimeout"));
  r.Field("IdleConnTimeout", &ForwardingTimeouts::IdleConnTimeout, Keys("idleConnTimeout"));
}

CVX_REFLECT(ServersTransport, "static.ServersTransport") {
  r.Field("InsecureSkipVerify", &ServersTransport::InsecureSkipVerify, Keys("insecureSkipVerify"));
  r.Field("RootCAs", &ServersTransport::RootCAs, Keys("rootCAs"));
  r.Field("MaxIdleConnsPerHost", &ServersTransport::MaxIdleConnsPerHost,
          Keys("maxIdleConnsPerHost"));
  r.Field("ForwardingTimeouts", &ServersTransport::ForwardingTimeouts, Keys("forwardingTimeouts"));
}

CVX_REFLECT(LifeCycle, "static.LifeCycle") {
  r.Field("RequestAcceptGraceTimeout", &LifeCycle::RequestAcceptGraceTimeout,
          Keys("requestAcceptGraceTimeout"));
  r.Field("GraceTimeOut", &LifeCycle::GraceTimeOut, Keys("graceTimeOut"));
}

CVX_REFLECT(RespondingTimeouts, "static.RespondingTimeouts") {
  r.Field("ReadTimeout", &RespondingTimeouts::ReadTimeout, Keys("readTimeout"));
  r.Field("WriteTimeout", &RespondingTimeouts::WriteTimeout, Keys("writeTimeout"));
  r.Field("IdleTimeout", &RespondingTimeouts::IdleTimeout, Keys("idleTimeout"));
}

CVX_REFLECT(EntryPointsTransport, "static.EntryPointsTransport") {
  r.Field("LifeCycle", &EntryPointsTransport::LifeCycle, Keys("lifeCycle"));
  r.Field("RespondingTimeouts", &EntryPointsTransport::RespondingTimeouts,
          Keys("respondingTimeouts"));
}

CVX_REFLECT(ProxyProtocol, "static.ProxyProtocol") {
  r.Field("Insecure", &ProxyProtocol::Insecure, Keys("insecure"));
  r.Field("TrustedIPs", &ProxyProtocol::TrustedIPs, Keys("trustedIPs"));
}

CVX_REFLECT(ForwardedHeaders, "static.ForwardedHeaders") {
  r.Field("Insecure", &ForwardedHeaders::Insecure, Keys("insecure"));
  r.Field("TrustedIPs", &ForwardedHeaders::TrustedIPs, Keys("trustedIPs"));
}

CVX_REFLECT(RedirectEntryPoint, "static.RedirectEntryPoint") {
  r.Field("To", &RedirectEntryPoint::To, Keys("to"));
  r.Field("Scheme", &RedirectEntryPoint::Scheme, Keys("scheme"));
  r.Field("Permanent", &RedirectEntryPoint::Permanent, Keys("permanent"));
  r.Field("Priority", &RedirectEntryPoint::Priority, Keys("priority"));
}

CVX_REFLECT(Redirections, "static.Redirections") {
  r.Field("EntryPoint", &Redirections::EntryPoint, Keys("entryPoint"));
}

CVX_REFLECT(Domain, "static.Domain") {
  r.Field("Main", &Domain::Main, Keys("main"));
  r.Field("SANs", &Domain::SANs, Keys("sans"));
}

CVX_REFLECT(EntryPointTLS, "static.EntryPointTLS") {
  r.Field("Options", &EntryPointTLS::Options, Keys("options"));
  r.Field("CertResolver", &EntryPointTLS::CertResolver, Keys("certResolver"));
  r.Field("Domains", &EntryPointTLS::Domains, Keys("domains"));
}

CVX_REFLECT(EntryPointHTTP, "static.EntryPointHTTP") {
  r.Field("Redirections", &EntryPointHTTP::Redirections, Keys("redirections"));
  r.Field("Middlewares", &EntryPointHTTP::Middlewares, Keys("middlewares"));
  r.Field("TLS", &EntryPointHTTP::TLS, Keys("tls", kAllowEmpty));
}

CVX_REFLECT(EntryPoint, "static.EntryPoint") {
  r.Field("Address", &EntryPoint::Address, Keys("address"));
  r.Field("Transport", &EntryPoint::Transport, Keys("transport"));
  r.Field("ProxyProtocol", &EntryPoint::ProxyProtocol, Keys("proxyProtocol", kAllowEmpty));
  r.Field("ForwardedHeaders", &EntryPoint::ForwardedHeaders, Keys("forwardedHeaders"));
  r.Field("HTTP", &EntryPoint::HTTP, Keys("http"));
}

CVX_REFLECT(ClientTLS, "static.ClientTLS") {
  r.Field("CA", &ClientTLS::CA, Keys("ca"));
  r.Field("CAOptional", &ClientTLS::CAOptional, Keys("caOptional"));
  r.Field("Cert", &ClientTLS::Cert, Keys("cert"));
  r.Field("Key", &ClientTLS::Key, Keys("key"));
  r.Field("InsecureSkipVerify", &ClientTLS::InsecureSkipVerify, Keys("insecureSkipVerify"));
}

CVX_REFLECT(FileProvider, "static.FileProvider") {
  r.Field("Directory", &FileProvider::Directory, Keys("directory"));
  r.Field("Watch", &FileProvider::Watch, Keys("watch"));
  r.Field("Filename", &FileProvider::Filename, Keys("filename"));
  r.Field("DebugLogGeneratedTemplate", &FileProvider::DebugLogGeneratedTemplate,
          Keys("debugLogGeneratedTemplate"));
}

CVX_REFLECT(DockerProvider, "static.DockerProvider") {
  r.Field("Constraints", &DockerProvider::Constraints, Keys("constraints"));
  r.Field("Watch", &DockerProvider::Watch, Keys("watch"));
  r.Field("Endpoint", &DockerProvider::Endpoint, Keys("endpoint"));
  r.Field("DefaultRule", &DockerProvider::DefaultRule, Keys("defaultRule"));
  r.Field("TLS", &DockerProvider::TLS, Keys("tls"));
  r.Field("ExposedByDefault", &DockerProvider::ExposedByDefault, Keys("exposedByDefault"));
  r.Field("UseBindPortIP", &DockerProvider::UseBindPortIP, Keys("useBindPortIP"));
  r.Field("SwarmMode", &DockerProvider::SwarmMode, Keys("swarmMode"));
  r.Field("Network", &DockerProvider::Network, Keys("network"));
  r.Field("SwarmModeRefreshSeconds", &DockerProvider::SwarmModeRefreshSeconds,
          Keys("swarmModeRefreshSeconds"));
}

CVX_REFLECT(MarathonBasic, "static.MarathonBasic") {
  r.Field("HTTPBasicAuthUser", &MarathonBasic::HTTPBasicAuthUser, Keys("httpBasicAuthUser"));
  r.Field("HTTPBasicPassword", &MarathonBasic::HTTPBasicPassword, Keys("httpBasicPassword"));
}

CVX_REFLECT(MarathonProvider, "static.MarathonProvider") {
  r.Field("Constraints", &MarathonProvider::Constraints, Keys("constraints"));
  r.Field("Trace", &MarathonProvider::Trace, Keys("trace"));
  r.Field("Watch", &MarathonProvider::Watch, Keys("watch"));
  r.Field("Endpoint", &MarathonProvider::Endpoint, Keys("endpoint"));
  r.Field("DefaultRule", &MarathonProvider::DefaultRule, Keys("defaultRule"));
  r.Field("ExposedByDefault", &MarathonProvider::ExposedByDefault, Keys("exposedByDefault"));
  r.Field("DCOSToken", &MarathonProvider::DCOSToken, Keys("dcosToken"));
  r.Field("TLS", &MarathonProvider::TLS, Keys("tls"));
  r.Field("DialerTimeout", &MarathonProvider::DialerTimeout, Keys("dialerTimeout"));
  r.Field("ResponseHeaderTimeout", &MarathonProvider::ResponseHeaderTimeout,
          Keys("responseHeaderTimeout"));
  r.Field("TLSHandshakeTimeout", &MarathonProvider::TLSHandshakeTimeout,
          Keys("tlsHandshakeTimeout"));
  r.Field("KeepAlive", &MarathonProvider::KeepAlive, Keys("keepAlive"));
  r.Field("ForceTaskHostname", &MarathonProvider::ForceTaskHostname, Keys("forceTaskHostname"));
  r.Field("Basic", &MarathonProvider::Basic, Keys("basic"));
  r.Field("RespectReadinessChecks", &MarathonProvider::RespectReadinessChecks,
          Keys("respectReadinessChecks"));
}

CVX_REFLECT(IngressEndpoint, "static.IngressEndpoint") {
  r.Field("IP", &IngressEndpoint::IP, Keys("ip"));
  r.Field("Hostname", &IngressEndpoint::Hostname, Keys("hostname"));
  r.Field("PublishedService", &IngressEndpoint::PublishedService, Keys("publishedService"));
}

CVX_REFLECT(KubernetesIngressProvider, "static.KubernetesIngressProvider") {
  r.Field("Endpoint", &KubernetesIngressProvider::Endpoint, Keys("endpoint"));
  r.Field("Token", &KubernetesIngressProvider::Token, Keys("token"));
  r.Field("CertAuthFilePath", &KubernetesIngressProvider::CertAuthFilePath,
          Keys("certAuthFilePath"));
  r.Field("Namespaces", &KubernetesIngressProvider::Namespaces, Keys("namespaces"));
  r.Field("LabelSelector", &KubernetesIngressProvider::LabelSelector, Keys("labelSelector"));
  r.Field("IngressClass", &KubernetesIngressProvider::IngressClass, Keys("ingressClass"));
  r.Field("IngressEndpoint", &KubernetesIngressProvider::IngressEndpoint, Keys("ingressEndpoint"));
  r.Field("ThrottleDuration", &KubernetesIngressProvider::ThrottleDuration,
          Keys("throttleDuration"));
}

CVX_REFLECT(KubernetesCRDProvider, "static.KubernetesCRDProvider") {
  r.Field("Endpoint", &KubernetesCRDProvider::Endpoint, Keys("endpoint"));
  r.Field("Token", &KubernetesCRDProvider::Token, Keys("token"));
  r.Field("CertAuthFilePath", &KubernetesCRDProvider::CertAuthFilePath, Keys("certAuthFilePath"));
  r.Field("Namespaces", &KubernetesCRDProvider::Namespaces, Keys("namespaces"));
  r.Field("LabelSelector", &KubernetesCRDProvider::LabelSelector, Keys("labelSelector"));
  r.Field("IngressClass", &KubernetesCRDProvider::IngressClass, Keys("ingressClass"));
  r.Field("ThrottleDuration", &KubernetesCRDProvider::ThrottleDuration, Keys("throttleDuration"));
}

CVX_REFLECT(RestProvider, "static.RestProvider") {
  r.Field("Insecure", &RestProvider::Insecure, Keys("insecure"));
}

template <const char* kName, const char* kEndpoint>
const char* ReflectName(const KVProvider<kName, kEndpoint>*) {
  return kName;
}

template <const char* kName, const char* kEndpoint>
void ReflectRecord(reflect::RecordBuilder<KVProvider<kName, kEndpoint>>& r) {
  using P = KVProvider<kName, kEndpoint>;
  r.Field("RootKey", &P::RootKey, Keys("rootKey"));
  r.Field("Endpoints", &P::Endpoints, Keys("endpoints"));
  r.Field("Username", &P::Username, Keys("username"));
  r.Field("Password", &P::Password, Keys("password"));
  r.Field("TLS", &P::TLS, Keys("tls"));
}

CVX_REFLECT(Providers, "static.Providers") {
  r.Field("ProvidersThrottleDuration", &Providers::ProvidersThrottleDuration,
          Keys("providersThrottleDuration"));
  r.Field("Docker", &Providers::Docker, Keys("docker", kAllowEmpty));
  r.Field("File", &Providers::File, Keys("file"));
  r.Field("Marathon", &Providers::Marathon, Keys("marathon", kAllowEmpty));
  r.Field("KubernetesIngress", &Providers::KubernetesIngress,
          Keys("kubernetesIngress", kAllowEmpty));
  r.Field("KubernetesCRD", &Providers::KubernetesCRD, Keys("kubernetesCRD", kAllowEmpty));
  r.Field("Rest", &Providers::Rest, Keys("rest", kAllowEmpty));
  r.Field("Consul", &Providers::Consul, Keys("consul", kAllowEmpty));
  r.Field("Etcd", &Providers::Etcd, Keys("etcd", kAllowEmpty));
  r.Field("ZooKeeper", &Providers::ZooKeeper, Keys("zooKeeper", kAllowEmpty));
  r.Field("Redis", &Providers::Redis, Keys("redis", kAllowEmpty));
}

CVX_REFLECT(API, "static.API") {
  r.Field("Insecure", &API::Insecure, Keys("insecure"));
  r.Field("Dashboard", &API::Dashboard, Keys("dashboard"));
  r.Field("Debug", &API::Debug, Keys("debug"));
}

CVX_REFLECT(Prometheus, "static.Prometheus") {
  r.Field("Buckets", &Prometheus::Buckets, Keys("buckets"));
  r.Field("AddEntryPointsLabels", &Prometheus::AddEntryPointsLabels, Keys("addEntryPointsLabels"));
  r.Field("AddServicesLabels", &Prometheus::AddServicesLabels, Keys("addServicesLabels"));
  r.Field("EntryPoint", &Prometheus::EntryPoint, Keys("entryPoint"));
  r.Field("ManualRouting", &Prometheus::ManualRouting, Keys("manualRouting"));
}

template <const char* kName>
const char* ReflectName(const PushMetrics<kName>*) {
  return kName;
}

template <const char* kName>
void ReflectRecord(reflect::RecordBuilder<PushMetrics<kName>>& r) {
  using M = PushMetrics<kName>;
  r.Field("Address", &M::Address, Keys("address"));
  r.Field("PushInterval", &M::PushInterval, Keys("pushInterval"));
  r.Field("AddEntryPointsLabels", &M::AddEntryPointsLabels, Keys("addEntryPointsLabels"));
  r.Field("AddServicesLabels", &M::AddServicesLabels, Keys("addServicesLabels"));
}

CVX_REFLECT(InfluxDB, "static.InfluxDB") {
  r.Field("Address", &InfluxDB::Address, Keys("address"));
  r.Field("Protocol", &InfluxDB::Protocol, Keys("protocol"));
  r.Field("PushInterval", &InfluxDB::PushInterval, Keys("pushInterval"));
  r.Field("Database", &InfluxDB::Database, Keys("database"));
  r.Field("RetentionPolicy", &InfluxDB::RetentionPolicy, Keys("retentionPolicy"));
  r.Field("Username", &InfluxDB::Username, Keys("username"));
  r.Field("Password", &InfluxDB::Password, Keys("password"));
  r.Field("AddEntryPointsLabels", &InfluxDB::AddEntryPointsLabels, Keys("addEntryPointsLabels"));
  r.Field("AddServicesLabels", &InfluxDB::AddServicesLabels, Keys("addServicesLabels"));
}

CVX_REFLECT(Metrics, "static.Metrics") {
  r.Field("Prometheus", &Metrics::Prometheus, Keys("prometheus", kAllowEmpty));
  r.Field("Datadog", &Metrics::Datadog, Keys("datadog", kAllowEmpty));
  r.Field("StatsD", &Metrics::StatsD, Keys("statsD", kAllowEmpty));
  r.Field("InfluxDB", &Metrics::InfluxDB, Keys("influxDB", kAllowEmpty));
}

CVX_REFLECT(Ping, "static.Ping") {
  r.Field("EntryPoint", &Ping::EntryPoint, Keys("entryPoint"));
  r.Field("ManualRouting", &Ping::ManualRouting, Keys("manualRouting"));
}

CVX_REFLECT(Log, "static.Log") {
  r.Field("Level", &Log::Level, Keys("level"));
  r.Field("FilePath", &Log::FilePath, Keys("filePath"));
  r.Field("Format", &Log::Format, Keys("format"));
}

CVX_REFLECT(AccessLogFilters, "static.AccessLogFilters") {
  r.Field("StatusCodes", &AccessLogFilters::StatusCodes, Keys("statusCodes"));
  r.Field("RetryAttempts", &AccessLogFilters::RetryAttempts, Keys("retryAttempts"));
  r.Field("MinDuration", &AccessLogFilters::MinDuration, Keys("minDuration"));
}

CVX_REFLECT(AccessLogHeaders, "static.AccessLogHeaders") {
  r.Field("DefaultMode", &AccessLogHeaders::DefaultMode, Keys("defaultMode"));
  r.Field("Names", &AccessLogHeaders::Names, Keys("names"));
}

CVX_REFLECT(AccessLogFields, "static.AccessLogFields") {
  r.Field("DefaultMode", &AccessLogFields::DefaultMode, Keys("defaultMode"));
  r.Field("Names", &AccessLogFields::Names, Keys("names"));
  r.Field("Headers", &AccessLogFields::Headers, Keys("headers"));
}

CVX_REFLECT(AccessLog, "static.AccessLog") {
  r.Field("FilePath", &AccessLog::FilePath, Keys("filePath"));
  r.Field("Format", &AccessLog::Format, Keys("format"));
  r.Field("Filters", &AccessLog::Filters, Keys("filters"));
  r.Field("Fields", &AccessLog::Fields, Keys("fields"));
  r.Field("BufferingSize", &AccessLog::BufferingSize, Keys("bufferingSize"));
}

CVX_REFLECT(JaegerCollector, "static.JaegerCollector") {
  r.Field("Endpoint", &JaegerCollector::Endpoint, Keys("endpoint"));
  r.Field("User", &JaegerCollector::User, Keys("user"));
  r.Field("Password", &JaegerCollector::Password, Keys("password"));
}

CVX_REFLECT(Jaeger, "static.Jaeger") {
  r.Field("SamplingServerURL", &Jaeger::SamplingServerURL, Keys("samplingServerURL"));
  r.Field("SamplingType", &Jaeger::SamplingType, Keys("samplingType"));
  r.Field("SamplingParam", &Jaeger::SamplingParam, Keys("samplingParam"));
  r.Field("LocalAgentHostPort", &Jaeger::LocalAgentHostPort, Keys("localAgentHostPort"));
  r.Field("Gen128Bit", &Jaeger::Gen128Bit, Keys("gen128Bit"));
  r.Field("Propagation", &Jaeger::Propagation, Keys("propagation"));
  r.Field("TraceContextHeaderName", &Jaeger::TraceContextHeaderName,
          Keys("traceContextHeaderName"));
  r.Field("Collector", &Jaeger::Collector, Keys("collector"));
}

CVX_REFLECT(Zipkin, "static.Zipkin") {
  r.Field("HTTPEndpoint", &Zipkin::HTTPEndpoint, Keys("httpEndpoint"));
  r.Field("SameSpan", &Zipkin::SameSpan, Keys("sameSpan"));
  r.Field("ID128Bit", &Zipkin::ID128Bit, Keys("id128Bit"));
  r.Field("SampleRate", &Zipkin::SampleRate, Keys("sampleRate"));
}

CVX_REFLECT(DatadogTracing, "static.DatadogTracing") {
  r.Field("LocalAgentHostPort", &DatadogTracing::LocalAgentHostPort, Keys("localAgentHostPort"));
  r.Field("GlobalTag", &DatadogTracing::GlobalTag, Keys("globalTag"));
  r.Field("Debug", &DatadogTracing::Debug, Keys("debug"));
  r.Field("PrioritySampling", &DatadogTracing::PrioritySampling, Keys("prioritySampling"));
  r.Field("TraceIDHeaderName", &DatadogTracing::TraceIDHeaderName, Keys("traceIDHeaderName"));
  r.Field("ParentIDHeaderName", &DatadogTracing::ParentIDHeaderName, Keys("parentIDHeaderName"));
  r.Field("SamplingPriorityHeaderName", &DatadogTracing::SamplingPriorityHeaderName,
          Keys("samplingPriorityHeaderName"));
  r.Field("BagagePrefixHeaderName", &DatadogTracing::BagagePrefixHeaderName,
          Keys("bagagePrefixHeaderName"));
}

CVX_REFLECT(Instana, "static.Instana") {
  r.Field("LocalAgentHost", &Instana::LocalAgentHost, Keys("localAgentHost"));
  r.Field("LocalAgentPort", &Instana::LocalAgentPort, Keys("localAgentPort"));
  r.Field("LogLevel", &Instana::LogLevel, Keys("logLevel"));
}

CVX_REFLECT(Haystack, "static.Haystack") {
  r.Field("LocalAgentHost", &Haystack::LocalAgentHost, Keys("localAgentHost"));
  r.Field("LocalAgentPort", &Haystack::LocalAgentPort, Keys("localAgentPort"));
  r.Field("GlobalTag", &Haystack::GlobalTag, Keys("globalTag"));
  r.Field("TraceIDHeaderName", &Haystack::TraceIDHeaderName, Keys("traceIDHeaderName"));
  r.Field("ParentIDHeaderName", &Haystack::ParentIDHeaderName, Keys("parentIDHeaderName"));
  r.Field("SpanIDHeaderName", &Haystack::SpanIDHeaderName, Keys("spanIDHeaderName"));
  r.Field("BaggagePrefixHeaderName", &Haystack::BaggagePrefixHeaderName,
          Keys("baggagePrefixHeaderName"));
}

CVX_REFLECT(Tracing, "static.Tracing") {
  r.Field("ServiceName", &Tracing::ServiceName, Keys("serviceName"));
  r.Field("SpanNameLimit", &Tracing::SpanNameLimit, Keys("spanNameLimit"));
  r.Field("Jaeger", &Tracing::Jaeger, Keys("jaeger", kAllowEmpty));
  r.Field("Zipkin", &Tracing::Zipkin, Keys("zipkin", kAllowEmpty));
  r.Field("Datadog", &Tracing::Datadog, Keys("datadog", kAllowEmpty));
  r.Field("Instana", &Tracing::Instana, Keys("instana", kAllowEmpty));
  r.Field("Haystack", &Tracing::Haystack, Keys("haystack", kAllowEmpty));
}

CVX_REFLECT(HostResolver, "static.HostResolver") {
  r.Field("CnameFlattening", &HostResolver::CnameFlattening, Keys("cnameFlattening"));
  r.Field("ResolvConfig", &HostResolver::ResolvConfig, Keys("resolvConfig"));
  r.Field("ResolvDepth", &HostResolver::ResolvDepth, Keys("resolvDepth"));
}

CVX_REFLECT(DNSChallenge, "static.DNSChallenge") {
  r.Field("Provider", &DNSChallenge::Provider, Keys("provider"));
  r.Field("DelayBeforeCheck", &DNSChallenge::DelayBeforeCheck, Keys("delayBeforeCheck"));
  r.Field("Resolvers", &DNSChallenge::Resolvers, Keys("resolvers"));
  r.Field("DisablePropagationCheck", &DNSChallenge::DisablePropagationCheck,
          Keys("disablePropagationCheck"));
}

CVX_REFLECT(HTTPChallenge, "static.HTTPChallenge") {
  r.Field("EntryPoint", &HTTPChallenge::EntryPoint, Keys("entryPoint"));
}

CVX_REFLECT(TLSChallenge, "static.TLSChallenge") {
  (void)r;
}
CVX_REFLECT(ACME, "static.ACME") {
  r.Field("Email", &ACME::Email, Keys("email"));
  r.Field("CAServer", &ACME::CAServer, Keys("caServer"));
  r.Field("Storage", &ACME::Storage, Keys("storage"));
  r.Field("KeyType", &ACME::KeyType, Keys("keyType"));
  r.Field("DNSChallenge", &ACME::DNSChallenge, Keys("dnsChallenge"));
  r.Field("HTTPChallenge", &ACME::HTTPChallenge, Keys("httpChallenge"));
  r.Field("TLSChallenge", &ACME::TLSChallenge, Keys("tlsChallenge", kAllowEmpty));
}

CVX_REFLECT(CertificateResolver, "static.CertificateResolver") {
  r.Field("ACME", &CertificateResolver::ACME, Keys("acme"));
}

CVX_REFLECT(StaticConfiguration, "static.StaticConfiguration") {
  using S = StaticConfiguration;
  r.Field("Global", &S::Global, Keys("global"));
  r.Field("ServersTransport", &S::ServersTransport, Keys("serversTransport"));
  r.Field("EntryPoints", &S::EntryPoints, Keys("entryPoints"));
  r.Field("Providers", &S::Providers, Keys("providers"));
  r.Field("API", &S::API, Keys("api", kAllowEmpty));
  r.Field("Metrics", &S::Metrics, Keys("metrics"));
  r.Field("Ping", &S::Ping, Keys("ping", kAllowEmpty));
  r.Field("Log", &S::Log, Keys("log", kAllowEmpty));
  r.Field("AccessLog", &S::AccessLog, Keys("accessLog", kAllowEmpty));
  r.Field("Tracing", &S::Tracing, Keys("tracing", kAllowEmpty));
  r.Field("HostResolver", &S::HostResolver, Keys("hostResolver", kAllowEmpty));
  r.Field("CertificatesResolvers", &S::CertificatesResolvers, Keys("certificatesResolvers"));
}

}  // namespace config::proxy

namespace reflect {

template <>
const Type* TypeOf<config::proxy::StaticConfiguration>() {
  return config::proxy::RecordType<config::proxy::StaticConfiguration>();
}

template <>
const Type* TypeOf<config::proxy::ClientTLS>() {
  return config::proxy::RecordType<config::proxy::ClientTLS>();
}

template <>
const Type* TypeOf<config::proxy::Domain>() {
  return config::proxy::RecordType<config::proxy::Domain>();
}

template <>
const Type* TypeOf<config::proxy::Log>() {
  return config::proxy::RecordType<config::proxy::Log>();
}

template <>
const Type* TypeOf<config::proxy::Tracing>() {
  return config::proxy::RecordType<config::proxy::Tracing>();
}

template <>
const Type* TypeOf<config::proxy::Metrics>() {
  return config::proxy::RecordType<config::proxy::Metrics>();
}

}  // namespace reflect
