/*
 * Describes every record of the proxy's static configuration to the reflection layer and defines
 * the reflect::TypeOf specializations that static_config.h declares. Each CVX_REFLECT body names a
 * record and lists its fields through CVX_MODEL_FIELD. A field may add a Default(...) value for
 * sections the file decoder creates, a Key(...) to fix the key that is written, or a flag such as
 * kCreated or kAllowEmpty. The two templates, KVProvider and PushMetrics, get hand-written
 * ReflectName and ReflectRecord overloads that take their name from a template argument. Each
 * TypeOf at the end hands its record to RecordType, which builds the description on the first call
 * under the registry mutex and returns the same pointer afterwards.
 */
#include "config/proxy/static_config.h"

#include "config/proxy/record_type.h"

namespace config::proxy {

namespace {
// The word the proxy uses for its internal entry point, its tracing service
// and the root key of the key-value providers.
constexpr char kProductName[] = "corvane";
// The default routing rule of both the Docker and the Marathon provider, kept in one place so both
// created sections start from the same text; it is stored as a plain string and nothing in this
// file expands it.
constexpr char kDefaultRule[] = "Host(`{{ normalize .Name }}`)";
}  // namespace

// Descriptions ------------------------------------------------------------

CVX_REFLECT(Global, "static.Global") {
  // Neither flag has a Default, so a created global section and a Global built in code both start
  // with false.
  CVX_MODEL_FIELD(CheckNewVersion);
  CVX_MODEL_FIELD(SendAnonymousUsage);
}

CVX_REFLECT(ForwardingTimeouts, "static.ForwardingTimeouts") {
  // Seconds(30) reaches only a ForwardingTimeouts that the decoder creates, for instance when a
  // file names the section; ResponseHeaderTimeout has no Default and stays zero there.
  CVX_MODEL_FIELD(DialTimeout, Default(Seconds(30)));
  CVX_MODEL_FIELD(ResponseHeaderTimeout);
  CVX_MODEL_FIELD(IdleConnTimeout, Default(Seconds(90)));
}

CVX_REFLECT(ServersTransport, "static.ServersTransport") {
  CVX_MODEL_FIELD(InsecureSkipVerify);
  CVX_MODEL_FIELD(RootCAs);
  CVX_MODEL_FIELD(MaxIdleConnsPerHost);
  // This field is itself a record reached through Ref, so the defaults a created one starts with
  // come from the ForwardingTimeouts description above, not from this line.
  CVX_MODEL_FIELD(ForwardingTimeouts);
}

CVX_REFLECT(LifeCycle, "static.LifeCycle") {
  CVX_MODEL_FIELD(RequestAcceptGraceTimeout);
  // Only the grace timeout has a Default (10 s); RequestAcceptGraceTimeout stays zero in a created
  // lifeCycle section.
  CVX_MODEL_FIELD(GraceTimeOut, Default(Seconds(10)));
}

CVX_REFLECT(RespondingTimeouts, "static.RespondingTimeouts") {
  CVX_MODEL_FIELD(ReadTimeout);
  CVX_MODEL_FIELD(WriteTimeout);
  CVX_MODEL_FIELD(IdleTimeout, Default(Seconds(180)));
}

CVX_REFLECT(EntryPointsTransport, "static.EntryPointsTransport") {
  CVX_MODEL_FIELD(LifeCycle, kCreated);
  CVX_MODEL_FIELD(RespondingTimeouts, kCreated);
}

CVX_REFLECT(ProxyProtocol, "static.ProxyProtocol") {
  CVX_MODEL_FIELD(Insecure);
  CVX_MODEL_FIELD(TrustedIPs);
}

CVX_REFLECT(ForwardedHeaders, "static.ForwardedHeaders") {
  CVX_MODEL_FIELD(Insecure);
  CVX_MODEL_FIELD(TrustedIPs);
}

CVX_REFLECT(RedirectEntryPoint, "static.RedirectEntryPoint") {
  CVX_MODEL_FIELD(To);
  // A created redirect starts with Scheme "https", Permanent true and Priority 2147483646; To has
  // no default and stays empty until the file gives it.
  CVX_MODEL_FIELD(Scheme, Default("https"));
  CVX_MODEL_FIELD(Permanent, Default(true));
  CVX_MODEL_FIELD(Priority, Default(2147483646));
}

CVX_REFLECT(Redirections, "static.Redirections") {
  CVX_MODEL_FIELD(EntryPoint);
}

CVX_REFLECT(Domain, "static.Domain") {
  CVX_MODEL_FIELD(Main);
  // Key("sans") fixes the written key; the decoder would match `sans` to SANs anyway because it
  // ignores case, so this line decides what the JSON encoder and the renderers emit.
  CVX_MODEL_FIELD(SANs, Key("sans"));
}

CVX_REFLECT(EntryPointTLS, "static.EntryPointTLS") {
  CVX_MODEL_FIELD(Options);
  CVX_MODEL_FIELD(CertResolver);
  CVX_MODEL_FIELD(Domains);
}

CVX_REFLECT(EntryPointHTTP, "static.EntryPointHTTP") {
  CVX_MODEL_FIELD(Redirections);
  CVX_MODEL_FIELD(Middlewares);
  CVX_MODEL_FIELD(TLS, kAllowEmpty);
}

CVX_REFLECT(EntryPoint, "static.EntryPoint") {
  CVX_MODEL_FIELD(Address);
  CVX_MODEL_FIELD(Transport, kCreated);
  CVX_MODEL_FIELD(ProxyProtocol, kAllowEmpty);
  CVX_MODEL_FIELD(ForwardedHeaders, kCreated);
  // HTTP is an EntryPointHTTP held by value in EntryPoint, not through Ref, so it is present in
  // every entry point whether or not the file names it.
  CVX_MODEL_FIELD(HTTP);
}

CVX_REFLECT(ClientTLS, "static.ClientTLS") {
  CVX_MODEL_FIELD(CA);
  CVX_MODEL_FIELD(CAOptional);
  CVX_MODEL_FIELD(Cert);
  CVX_MODEL_FIELD(Key);
  CVX_MODEL_FIELD(InsecureSkipVerify);
}

CVX_REFLECT(FileProvider, "static.FileProvider") {
  CVX_MODEL_FIELD(Directory);
  CVX_MODEL_FIELD(Watch, Default(true));
  CVX_MODEL_FIELD(Filename);
  CVX_MODEL_FIELD(DebugLogGeneratedTemplate);
}

CVX_REFLECT(DockerProvider, "static.DockerProvider") {
  CVX_MODEL_FIELD(Constraints);
  CVX_MODEL_FIELD(Watch, Default(true));
  // Endpoint and DefaultRule are filled only in a created docker section; a DockerProvider built
  // in code has both empty.
  CVX_MODEL_FIELD(Endpoint, Default("unix:///var/run/docker.sock"));
  CVX_MODEL_FIELD(DefaultRule, Default(kDefaultRule));
  CVX_MODEL_FIELD(TLS);
  CVX_MODEL_FIELD(ExposedByDefault, Default(true));
  CVX_MODEL_FIELD(UseBindPortIP);
  CVX_MODEL_FIELD(SwarmMode);
  CVX_MODEL_FIELD(Network);
  // SwarmModeRefreshSeconds is a Duration despite its name, so its default is written as
  // Seconds(15) and not as a bare number.
  CVX_MODEL_FIELD(SwarmModeRefreshSeconds, Default(Seconds(15)));
}

CVX_REFLECT(MarathonBasic, "static.MarathonBasic") {
  CVX_MODEL_FIELD(HTTPBasicAuthUser);
  CVX_MODEL_FIELD(HTTPBasicPassword);
}

CVX_REFLECT(MarathonProvider, "static.MarathonProvider") {
  CVX_MODEL_FIELD(Constraints);
  CVX_MODEL_FIELD(Trace);
  CVX_MODEL_FIELD(Watch, Default(true));
  CVX_MODEL_FIELD(Endpoint, Default("http://127.0.0.1:8080"));
  CVX_MODEL_FIELD(DefaultRule, Default(kDefaultRule));
  CVX_MODEL_FIELD(ExposedByDefault, Default(true));
  CVX_MODEL_FIELD(DCOSToken);
  CVX_MODEL_FIELD(TLS);
  // A created marathon section gets a dialer timeout of 5 s, a response header timeout of 60 s, a
  // TLS handshake timeout of 5 s and a keep-alive of 10 s; all four are zero in a MarathonProvider
  // made in code.
  CVX_MODEL_FIELD(DialerTimeout, Default(Seconds(5)));
  CVX_MODEL_FIELD(ResponseHeaderTimeout, Default(Seconds(60)));
  CVX_MODEL_FIELD(TLSHandshakeTimeout, Default(Seconds(5)));
  CVX_MODEL_FIELD(KeepAlive, Default(Seconds(10)));
  CVX_MODEL_FIELD(ForceTaskHostname);
  CVX_MODEL_FIELD(Basic);
  CVX_MODEL_FIELD(RespectReadinessChecks);
}

CVX_REFLECT(IngressEndpoint, "static.IngressEndpoint") {
  CVX_MODEL_FIELD(IP);
  CVX_MODEL_FIELD(Hostname);
  CVX_MODEL_FIELD(PublishedService);
}

CVX_REFLECT(KubernetesIngressProvider, "static.KubernetesIngressProvider") {
  CVX_MODEL_FIELD(Endpoint);
  CVX_MODEL_FIELD(Token);
  CVX_MODEL_FIELD(CertAuthFilePath);
  CVX_MODEL_FIELD(Namespaces);
  CVX_MODEL_FIELD(LabelSelector);
  CVX_MODEL_FIELD(IngressClass);
  CVX_MODEL_FIELD(IngressEndpoint);
  CVX_MODEL_FIELD(ThrottleDuration);
}

CVX_REFLECT(KubernetesCRDProvider, "static.KubernetesCRDProvider") {
  CVX_MODEL_FIELD(Endpoint);
  CVX_MODEL_FIELD(Token);
  CVX_MODEL_FIELD(CertAuthFilePath);
  CVX_MODEL_FIELD(Namespaces);
  CVX_MODEL_FIELD(LabelSelector);
  CVX_MODEL_FIELD(IngressClass);
  CVX_MODEL_FIELD(ThrottleDuration);
}

CVX_REFLECT(RestProvider, "static.RestProvider") {
  CVX_MODEL_FIELD(Insecure);
}

// Written by hand because the four key-value providers are one template. RecordType calls
// ReflectName with a null const KVProvider<...>*, so the pointer type alone selects this overload.
// It returns the name array passed as template argument, e.g. "static.ConsulProvider" for
// ConsulProvider.
template <const char* kName, const char* kEndpoint>
const char* ReflectName(const KVProvider<kName, kEndpoint>*) {
  return kName;
}

template <const char* kName, const char* kEndpoint>
void ReflectRecord(reflect::RecordBuilder<KVProvider<kName, kEndpoint>>& r) {
  // The same kProductName word is also the default of Prometheus and Ping EntryPoint and of the
  // tracing ServiceName.
  CVX_MODEL_FIELD(RootKey, Default(kProductName));
  CVX_MODEL_FIELD(Endpoints, Default(std::vector<std::string>{kEndpoint}));
  CVX_MODEL_FIELD(Username);
  CVX_MODEL_FIELD(Password);
  CVX_MODEL_FIELD(TLS);
}

CVX_REFLECT(Providers, "static.Providers") {
  CVX_MODEL_FIELD(ProvidersThrottleDuration);
  // Every provider except File carries kAllowEmpty; ProvidersThrottleDuration has no Default and
  // stays zero.
  CVX_MODEL_FIELD(Docker, kAllowEmpty);
  CVX_MODEL_FIELD(File);
  CVX_MODEL_FIELD(Marathon, kAllowEmpty);
  CVX_MODEL_FIELD(KubernetesIngress, kAllowEmpty);
  CVX_MODEL_FIELD(KubernetesCRD, kAllowEmpty);
  CVX_MODEL_FIELD(Rest, kAllowEmpty);
  CVX_MODEL_FIELD(Consul, kAllowEmpty);
  CVX_MODEL_FIELD(Etcd, kAllowEmpty);
  CVX_MODEL_FIELD(ZooKeeper, kAllowEmpty);
  CVX_MODEL_FIELD(Redis, kAllowEmpty);
}

CVX_REFLECT(API, "static.API") {
  CVX_MODEL_FIELD(Insecure);
  CVX_MODEL_FIELD(Dashboard, Default(true));
  CVX_MODEL_FIELD(Debug);
}

CVX_REFLECT(Prometheus, "static.Prometheus") {
  // A created prometheus section gets these four bucket bounds in this order; a Prometheus made in
  // code has an empty Buckets vector.
  CVX_MODEL_FIELD(Buckets, Default(std::vector<double>{0.1, 0.3, 1.2, 5.0}));
  CVX_MODEL_FIELD(AddEntryPointsLabels, Default(true));
  CVX_MODEL_FIELD(AddServicesLabels, Default(true));
  CVX_MODEL_FIELD(EntryPoint, Default(kProductName));
  CVX_MODEL_FIELD(ManualRouting);
}

// Same hand-written pair as for KVProvider. DatadogMetrics and StatsD differ only by kName, so
// both get the defaults below, e.g. Address "localhost:8125" for each.
template <const char* kName>
const char* ReflectName(const PushMetrics<kName>*) {
  return kName;
}

template <const char* kName>
void ReflectRecord(reflect::RecordBuilder<PushMetrics<kName>>& r) {
  CVX_MODEL_FIELD(Address, Default("localhost:8125"));
  CVX_MODEL_FIELD(PushInterval, Default(Seconds(10)));
  CVX_MODEL_FIELD(AddEntryPointsLabels, Default(true));
  CVX_MODEL_FIELD(AddServicesLabels, Default(true));
}

CVX_REFLECT(InfluxDB, "static.InfluxDB") {
  CVX_MODEL_FIELD(Address, Default("localhost:8089"));
  CVX_MODEL_FIELD(Protocol, Default("udp"));
  CVX_MODEL_FIELD(PushInterval, Default(Seconds(10)));
  CVX_MODEL_FIELD(Database);
  CVX_MODEL_FIELD(RetentionPolicy);
  CVX_MODEL_FIELD(Username);
  CVX_MODEL_FIELD(Password);
  CVX_MODEL_FIELD(AddEntryPointsLabels, Default(true));
  CVX_MODEL_FIELD(AddServicesLabels, Default(true));
}

CVX_REFLECT(Metrics, "static.Metrics") {
  CVX_MODEL_FIELD(Prometheus, kAllowEmpty);
  // Datadog here is DatadogMetrics, a PushMetrics, while the Datadog field of Tracing below is
  // DatadogTracing; the two descriptions share nothing.
  CVX_MODEL_FIELD(Datadog, kAllowEmpty);
  CVX_MODEL_FIELD(StatsD, kAllowEmpty);
  CVX_MODEL_FIELD(InfluxDB, kAllowEmpty);
}

CVX_REFLECT(Ping, "static.Ping") {
  CVX_MODEL_FIELD(EntryPoint, Default(kProductName));
  CVX_MODEL_FIELD(ManualRouting);
}

CVX_REFLECT(Log, "static.Log") {
  CVX_MODEL_FIELD(Level, Default("ERROR"));
  CVX_MODEL_FIELD(FilePath);
  CVX_MODEL_FIELD(Format, Default("common"));
}

CVX_REFLECT(AccessLogFilters, "static.AccessLogFilters") {
  CVX_MODEL_FIELD(StatusCodes);
  CVX_MODEL_FIELD(RetryAttempts);
  CVX_MODEL_FIELD(MinDuration);
}

CVX_REFLECT(AccessLogHeaders, "static.AccessLogHeaders") {
  CVX_MODEL_FIELD(DefaultMode);
  CVX_MODEL_FIELD(Names);
}

CVX_REFLECT(AccessLogFields, "static.AccessLogFields") {
  CVX_MODEL_FIELD(DefaultMode, Default("keep"));
  CVX_MODEL_FIELD(Names);
  // The default of Headers is a whole record. A created fields section gets Headers with
  // DefaultMode "drop" and empty Names, while its own DefaultMode becomes "keep", so headers and
  // the other fields start with opposite modes.
  CVX_MODEL_FIELD(Headers, Default(AccessLogHeaders{.DefaultMode = "drop"}));
}

CVX_REFLECT(AccessLog, "static.AccessLog") {
  CVX_MODEL_FIELD(FilePath);
  CVX_MODEL_FIELD(Format, Default("common"));
  CVX_MODEL_FIELD(Filters, kCreated);
  CVX_MODEL_FIELD(Fields, kCreated);
  CVX_MODEL_FIELD(BufferingSize);
}

CVX_REFLECT(JaegerCollector, "static.JaegerCollector") {
  CVX_MODEL_FIELD(Endpoint);
  CVX_MODEL_FIELD(User);
  CVX_MODEL_FIELD(Password);
}

CVX_REFLECT(Jaeger, "static.Jaeger") {
  CVX_MODEL_FIELD(SamplingServerURL, Default("http://localhost:5778/sampling"));
  CVX_MODEL_FIELD(SamplingType, Default("const"));
  // SamplingParam becomes 1.0 only in a created jaeger section; it is 0 in a Jaeger made in code.
  CVX_MODEL_FIELD(SamplingParam, Default(1.0));
  CVX_MODEL_FIELD(LocalAgentHostPort, Default("127.0.0.1:6831"));
  CVX_MODEL_FIELD(Gen128Bit);
  CVX_MODEL_FIELD(Propagation, Default("jaeger"));
  CVX_MODEL_FIELD(TraceContextHeaderName, Default("uber-trace-id"));
  CVX_MODEL_FIELD(Collector);
}

CVX_REFLECT(Zipkin, "static.Zipkin") {
  CVX_MODEL_FIELD(HTTPEndpoint, Default("http://localhost:9411/api/v2/spans"));
  CVX_MODEL_FIELD(SameSpan);
  CVX_MODEL_FIELD(ID128Bit, Default(true));
  CVX_MODEL_FIELD(SampleRate, Default(1.0));
}

CVX_REFLECT(DatadogTracing, "static.DatadogTracing") {
  CVX_MODEL_FIELD(LocalAgentHostPort, Default("localhost:8126"));
  CVX_MODEL_FIELD(GlobalTag);
  CVX_MODEL_FIELD(Debug);
  CVX_MODEL_FIELD(PrioritySampling);
  CVX_MODEL_FIELD(TraceIDHeaderName);
  CVX_MODEL_FIELD(ParentIDHeaderName);
  CVX_MODEL_FIELD(SamplingPriorityHeaderName);
  CVX_MODEL_FIELD(BagagePrefixHeaderName);
}

CVX_REFLECT(Instana, "static.Instana") {
  CVX_MODEL_FIELD(LocalAgentHost, Default("localhost"));
  CVX_MODEL_FIELD(LocalAgentPort, Default(42699));
  CVX_MODEL_FIELD(LogLevel, Default("info"));
}

CVX_REFLECT(Haystack, "static.Haystack") {
  CVX_MODEL_FIELD(LocalAgentHost, Default("127.0.0.1"));
  CVX_MODEL_FIELD(LocalAgentPort, Default(35000));
  CVX_MODEL_FIELD(GlobalTag);
  CVX_MODEL_FIELD(TraceIDHeaderName);
  CVX_MODEL_FIELD(ParentIDHeaderName);
  CVX_MODEL_FIELD(SpanIDHeaderName);
  CVX_MODEL_FIELD(BaggagePrefixHeaderName);
}

CVX_REFLECT(Tracing, "static.Tracing") {
  CVX_MODEL_FIELD(ServiceName, Default(kProductName));
  CVX_MODEL_FIELD(SpanNameLimit);
  CVX_MODEL_FIELD(Jaeger, kAllowEmpty);
  CVX_MODEL_FIELD(Zipkin, kAllowEmpty);
  CVX_MODEL_FIELD(Datadog, kAllowEmpty);
  CVX_MODEL_FIELD(Instana, kAllowEmpty);
  CVX_MODEL_FIELD(Haystack, kAllowEmpty);
}

CVX_REFLECT(HostResolver, "static.HostResolver") {
  CVX_MODEL_FIELD(CnameFlattening);
  CVX_MODEL_FIELD(ResolvConfig, Default("/etc/resolv.conf"));
  CVX_MODEL_FIELD(ResolvDepth, Default(5));
}

CVX_REFLECT(DNSChallenge, "static.DNSChallenge") {
  CVX_MODEL_FIELD(Provider);
  CVX_MODEL_FIELD(DelayBeforeCheck);
  CVX_MODEL_FIELD(Resolvers);
  CVX_MODEL_FIELD(DisablePropagationCheck);
}

CVX_REFLECT(HTTPChallenge, "static.HTTPChallenge") {
  CVX_MODEL_FIELD(EntryPoint);
}

// TLSChallenge has no fields, so the body only casts r to void to use the builder parameter. The
// description is still built, and ACME lists a field of this type.
CVX_REFLECT(TLSChallenge, "static.TLSChallenge") {
  (void)r;
}
CVX_REFLECT(ACME, "static.ACME") {
  CVX_MODEL_FIELD(Email);
  CVX_MODEL_FIELD(CAServer, Default("https://acme-v02.api.letsencrypt.org/directory"));
  CVX_MODEL_FIELD(Storage, Default("acme.json"));
  CVX_MODEL_FIELD(KeyType, Default("RSA4096"));
  CVX_MODEL_FIELD(DNSChallenge);
  CVX_MODEL_FIELD(HTTPChallenge);
  CVX_MODEL_FIELD(TLSChallenge, kAllowEmpty);
}

CVX_REFLECT(CertificateResolver, "static.CertificateResolver") {
  CVX_MODEL_FIELD(ACME);
}

// EntryPoints and CertificatesResolvers are maps of records, so each entry the decoder creates
// gets the defaults of EntryPoint or CertificateResolver.
CVX_REFLECT(StaticConfiguration, "static.StaticConfiguration") {
  CVX_MODEL_FIELD(Global);
  CVX_MODEL_FIELD(ServersTransport);
  CVX_MODEL_FIELD(EntryPoints);
  CVX_MODEL_FIELD(Providers);
  CVX_MODEL_FIELD(API, kAllowEmpty);
  CVX_MODEL_FIELD(Metrics);
  CVX_MODEL_FIELD(Ping, kAllowEmpty);
  CVX_MODEL_FIELD(Log, kAllowEmpty);
  CVX_MODEL_FIELD(AccessLog, kAllowEmpty);
  CVX_MODEL_FIELD(Tracing, kAllowEmpty);
  CVX_MODEL_FIELD(HostResolver, kAllowEmpty);
  CVX_MODEL_FIELD(CertificatesResolvers);
}

}  // namespace config::proxy

namespace reflect {

// Defines the specialization static_config.h declares. RecordType keeps the built description in a
// function-local static, so every call after the first returns the same pointer. The pointer is
// stored before ReflectRecord fills the fields, so a nested request for the same record on the
// same thread, which the recursive mutex lets through, gets the unfinished description instead of
// starting a second one.
template <>
const Type* TypeOf<config::proxy::StaticConfiguration>() {
  return config::proxy::RecordType<config::proxy::StaticConfiguration>();
}

// ClientTLS, Domain, Log, Tracing and Metrics follow the same pattern; each RecordType<D> instance
// has its own static, so these descriptions are built and cached independently of one another.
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
