// The proxy's static configuration: the settings a proxy starts from (entry
// points, providers, the API, metrics, logs, tracing, certificate
// resolvers).
//
// Plain records, each field described once through the reflection layer
// (CVX_MODEL_FIELD, keys.h): the file decoder fills them from TOML and YAML
// (keys matched to field names without regard to case), the JSON encoder
// sends them, and the renderers print them, all under the keys the
// descriptions give. The defaults written there fill a record the file
// decoder creates (a section a file names, a map entry, an element of a
// list of records); records that already exist never receive them, so a
// record made here starts with zero values.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "config/proxy/keys.h"
#include "reflect/reflect.h"

namespace config::proxy {

using reflect::Duration;
using reflect::Int;
using reflect::Ref;

struct Global {
  bool CheckNewVersion = false;
  bool SendAnonymousUsage = false;
};

struct ForwardingTimeouts {
  // Duration members have no initializer here, so a ForwardingTimeouts made in code starts at
  // Duration's default value; the 30 s dial and 90 s idle values from the description reach only
  // sections the decoder creates.
  Duration DialTimeout;
  Duration ResponseHeaderTimeout;
  Duration IdleConnTimeout;
};

struct ServersTransport {
  bool InsecureSkipVerify = false;
  std::vector<FileOrContent> RootCAs;
  Int MaxIdleConnsPerHost = 0;
  // Qualified with the namespace because this member reuses its type's name. Inside the struct the
  // unqualified name would then change meaning after the declaration, which C++ forbids; the same
  // spelling recurs in the records below.
  Ref<config::proxy::ForwardingTimeouts> ForwardingTimeouts;
};

struct LifeCycle {
  Duration RequestAcceptGraceTimeout;
  Duration GraceTimeOut;
};

struct RespondingTimeouts {
  Duration ReadTimeout;
  Duration WriteTimeout;
  Duration IdleTimeout;
};

struct EntryPointsTransport {
  Ref<config::proxy::LifeCycle> LifeCycle;
  Ref<config::proxy::RespondingTimeouts> RespondingTimeouts;
};

// The shape of both `proxyProtocol` and `forwardedHeaders`.
struct ProxyProtocol {
  bool Insecure = false;
  std::vector<std::string> TrustedIPs;
};

struct ForwardedHeaders {
  bool Insecure = false;
  std::vector<std::string> TrustedIPs;
};

struct RedirectEntryPoint {
  std::string To;
  std::string Scheme;
  // False here; only a redirect the decoder creates starts with true, and likewise only it gets
  // the description's Scheme and Priority.
  bool Permanent = false;
  Int Priority = 0;
};

struct Redirections {
  Ref<RedirectEntryPoint> EntryPoint;
};

struct Domain {
  std::string Main;
  std::vector<std::string> SANs;
};

struct EntryPointTLS {
  std::string Options;
  std::string CertResolver;
  // Each element is a record of a list of records, so the decoder creates it; Domain has no
  // defaults, so a new element starts with empty Main and SANs.
  std::vector<Domain> Domains;
};

struct EntryPointHTTP {
  Ref<config::proxy::Redirections> Redirections;
  std::vector<std::string> Middlewares;
  Ref<EntryPointTLS> TLS;
};

struct EntryPoint {
  std::string Address;
  Ref<EntryPointsTransport> Transport;
  Ref<config::proxy::ProxyProtocol> ProxyProtocol;
  Ref<config::proxy::ForwardedHeaders> ForwardedHeaders;
  // Held by value, unlike the Ref members beside it.
  EntryPointHTTP HTTP;
};

// TLS client settings of the providers, forwardAuth and the auth sources.
struct ClientTLS {
  std::string CA;
  // The ClientTLS description gives no defaults, so a created TLS section and one made in code
  // start alike.
  bool CAOptional = false;
  std::string Cert;
  std::string Key;
  bool InsecureSkipVerify = false;
};

struct FileProvider {
  std::string Directory;
  // False here, while a file section the decoder creates starts with Watch true.
  bool Watch = false;
  std::string Filename;
  bool DebugLogGeneratedTemplate = false;
};

struct DockerProvider {
  std::string Constraints;
  bool Watch = false;
  std::string Endpoint;
  std::string DefaultRule;
  Ref<ClientTLS> TLS;
  bool ExposedByDefault = false;
  bool UseBindPortIP = false;
  bool SwarmMode = false;
  std::string Network;
  Duration SwarmModeRefreshSeconds;
};

struct MarathonBasic {
  std::string HTTPBasicAuthUser;
  std::string HTTPBasicPassword;
};

struct MarathonProvider {
  std::string Constraints;
  bool Trace = false;
  bool Watch = false;
  std::string Endpoint;
  std::string DefaultRule;
  bool ExposedByDefault = false;
  std::string DCOSToken;
  Ref<ClientTLS> TLS;
  Duration DialerTimeout;
  Duration ResponseHeaderTimeout;
  Duration TLSHandshakeTimeout;
  Duration KeepAlive;
  bool ForceTaskHostname = false;
  Ref<MarathonBasic> Basic;
  bool RespectReadinessChecks = false;
};

struct IngressEndpoint {
  std::string IP;
  std::string Hostname;
  std::string PublishedService;
};

struct KubernetesIngressProvider {
  std::string Endpoint;
  std::string Token;
  std::string CertAuthFilePath;
  std::vector<std::string> Namespaces;
  std::string LabelSelector;
  std::string IngressClass;
  Ref<config::proxy::IngressEndpoint> IngressEndpoint;
  Duration ThrottleDuration;
};

struct KubernetesCRDProvider {
  std::string Endpoint;
  std::string Token;
  std::string CertAuthFilePath;
  std::vector<std::string> Namespaces;
  std::string LabelSelector;
  std::string IngressClass;
  Duration ThrottleDuration;
};

struct RestProvider {
  bool Insecure = false;
};

// The layout the four key-value providers share; `kEndpoint` is the one
// endpoint a created section starts with.
template <const char* kName, const char* kEndpoint>
struct KVProvider {
  // RootKey and Endpoints are empty here; a created section gets kProductName and a list holding
  // kEndpoint.
  std::string RootKey;
  std::vector<std::string> Endpoints;
  std::string Username;
  std::string Password;
  Ref<ClientTLS> TLS;
};

// KVProvider takes pointers to these arrays, so each provider type rests on an array's address.
// inline gives one array across all translation units, so ConsulProvider names the same type in
// every file that includes this header.
inline constexpr char kConsulName[] = "static.ConsulProvider";
inline constexpr char kConsulEndpoint[] = "127.0.0.1:8500";
inline constexpr char kEtcdName[] = "static.EtcdProvider";
inline constexpr char kEtcdEndpoint[] = "127.0.0.1:2379";
inline constexpr char kZooKeeperName[] = "static.ZooKeeperProvider";
inline constexpr char kZooKeeperEndpoint[] = "127.0.0.1:2181";
inline constexpr char kRedisName[] = "static.RedisProvider";
inline constexpr char kRedisEndpoint[] = "127.0.0.1:6379";
using ConsulProvider = KVProvider<kConsulName, kConsulEndpoint>;
using EtcdProvider = KVProvider<kEtcdName, kEtcdEndpoint>;
using ZooKeeperProvider = KVProvider<kZooKeeperName, kZooKeeperEndpoint>;
using RedisProvider = KVProvider<kRedisName, kRedisEndpoint>;

struct Providers {
  Duration ProvidersThrottleDuration;
  Ref<DockerProvider> Docker;
  Ref<FileProvider> File;
  Ref<MarathonProvider> Marathon;
  Ref<KubernetesIngressProvider> KubernetesIngress;
  Ref<KubernetesCRDProvider> KubernetesCRD;
  Ref<RestProvider> Rest;
  Ref<ConsulProvider> Consul;
  Ref<EtcdProvider> Etcd;
  Ref<ZooKeeperProvider> ZooKeeper;
  Ref<RedisProvider> Redis;
};

struct API {
  bool Insecure = false;
  bool Dashboard = false;
  bool Debug = false;
};

struct Prometheus {
  std::vector<double> Buckets;
  bool AddEntryPointsLabels = false;
  bool AddServicesLabels = false;
  std::string EntryPoint;
  bool ManualRouting = false;
};

// The shape of both the Datadog and the StatsD metrics backends.
template <const char* kName>
struct PushMetrics {
  std::string Address;
  Duration PushInterval;
  bool AddEntryPointsLabels = false;
  bool AddServicesLabels = false;
};
// As with the key-value providers, the two arrays give two distinct PushMetrics types, even though
// their fields are identical.
inline constexpr char kDatadogMetricsName[] = "static.DatadogMetrics";
inline constexpr char kStatsDName[] = "static.StatsD";
using DatadogMetrics = PushMetrics<kDatadogMetricsName>;
using StatsD = PushMetrics<kStatsDName>;

struct InfluxDB {
  std::string Address;
  std::string Protocol;
  Duration PushInterval;
  std::string Database;
  std::string RetentionPolicy;
  std::string Username;
  std::string Password;
  bool AddEntryPointsLabels = false;
  bool AddServicesLabels = false;
};

struct Metrics {
  Ref<config::proxy::Prometheus> Prometheus;
  Ref<DatadogMetrics> Datadog;
  Ref<config::proxy::StatsD> StatsD;
  Ref<config::proxy::InfluxDB> InfluxDB;
};

struct Ping {
  std::string EntryPoint;
  bool ManualRouting = false;
};

struct Log {
  std::string Level;
  std::string FilePath;
  std::string Format;
};

struct AccessLogFilters {
  std::vector<std::string> StatusCodes;
  bool RetryAttempts = false;
  Duration MinDuration;
};

struct AccessLogHeaders {
  std::string DefaultMode;
  std::map<std::string, std::string> Names;
};

struct AccessLogFields {
  std::string DefaultMode;
  std::map<std::string, std::string> Names;
  // Empty unless the decoder creates the fields section, which then receives a Headers record with
  // DefaultMode "drop".
  Ref<AccessLogHeaders> Headers;
};

struct AccessLog {
  std::string FilePath;
  std::string Format;
  Ref<AccessLogFilters> Filters;
  Ref<AccessLogFields> Fields;
  // No Default in the description, so BufferingSize is 0 in created and in code-made records
  // alike.
  Int BufferingSize = 0;
};

struct JaegerCollector {
  std::string Endpoint;
  std::string User;
  std::string Password;
};

struct Jaeger {
  std::string SamplingServerURL;
  std::string SamplingType;
  double SamplingParam = 0;
  std::string LocalAgentHostPort;
  bool Gen128Bit = false;
  std::string Propagation;
  std::string TraceContextHeaderName;
  Ref<JaegerCollector> Collector;
};

struct Zipkin {
  std::string HTTPEndpoint;
  bool SameSpan = false;
  bool ID128Bit = false;
  double SampleRate = 0;
};

struct DatadogTracing {
  std::string LocalAgentHostPort;
  std::string GlobalTag;
  bool Debug = false;
  bool PrioritySampling = false;
  std::string TraceIDHeaderName;
  std::string ParentIDHeaderName;
  std::string SamplingPriorityHeaderName;
  std::string BagagePrefixHeaderName;
};

struct Instana {
  std::string LocalAgentHost;
  // 0 here; a created instana section gets 42699, and a created haystack section gets 35000 for
  // the same field.
  Int LocalAgentPort = 0;
  std::string LogLevel;
};

struct Haystack {
  std::string LocalAgentHost;
  Int LocalAgentPort = 0;
  std::string GlobalTag;
  std::string TraceIDHeaderName;
  std::string ParentIDHeaderName;
  std::string SpanIDHeaderName;
  std::string BaggagePrefixHeaderName;
};

struct Tracing {
  std::string ServiceName;
  Int SpanNameLimit = 0;
  Ref<config::proxy::Jaeger> Jaeger;
  Ref<config::proxy::Zipkin> Zipkin;
  Ref<DatadogTracing> Datadog;
  Ref<config::proxy::Instana> Instana;
  Ref<config::proxy::Haystack> Haystack;
};

struct HostResolver {
  bool CnameFlattening = false;
  std::string ResolvConfig;
  // 0 here; a created hostResolver section gets a depth of 5 and ResolvConfig "/etc/resolv.conf".
  Int ResolvDepth = 0;
};

struct DNSChallenge {
  std::string Provider;
  Duration DelayBeforeCheck;
  std::vector<std::string> Resolvers;
  bool DisablePropagationCheck = false;
};

struct HTTPChallenge {
  std::string EntryPoint;
};

// No settings: present means the challenge is used.
struct TLSChallenge {};

struct ACME {
  std::string Email;
  std::string CAServer;
  std::string Storage;
  std::string KeyType;
  Ref<config::proxy::DNSChallenge> DNSChallenge;
  Ref<config::proxy::HTTPChallenge> HTTPChallenge;
  Ref<config::proxy::TLSChallenge> TLSChallenge;
};

struct CertificateResolver {
  Ref<config::proxy::ACME> ACME;
};

// The proxy's static configuration.
struct StaticConfiguration {
  Ref<config::proxy::Global> Global;
  Ref<config::proxy::ServersTransport> ServersTransport;
  // Each entry the decoder creates gets the defaults EntryPoint's description and its nested
  // records give.
  std::map<std::string, EntryPoint> EntryPoints;
  Ref<config::proxy::Providers> Providers;
  Ref<config::proxy::API> API;
  Ref<config::proxy::Metrics> Metrics;
  Ref<config::proxy::Ping> Ping;
  Ref<config::proxy::Log> Log;
  Ref<config::proxy::AccessLog> AccessLog;
  Ref<config::proxy::Tracing> Tracing;
  Ref<config::proxy::HostResolver> HostResolver;
  std::map<std::string, CertificateResolver> CertificatesResolvers;
};

}  // namespace config::proxy

// Described in the source file, so that the descriptions compile once.
namespace reflect {
// Declared so that every file using these specializations sees them first; using TypeOf for one of
// these records without the declaration would instantiate the primary template, which the language
// makes ill-formed. The definitions are in static_config.cc.
template <>
const Type* TypeOf<config::proxy::StaticConfiguration>();
template <>
const Type* TypeOf<config::proxy::ClientTLS>();
template <>
const Type* TypeOf<config::proxy::Domain>();
template <>
const Type* TypeOf<config::proxy::Log>();
template <>
const Type* TypeOf<config::proxy::Tracing>();
template <>
const Type* TypeOf<config::proxy::Metrics>();
}  // namespace reflect
