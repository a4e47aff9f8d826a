/*
 * Builds a Client for each of the three ways a command reaches a controller, with Connect choosing
 * among them. A given socket path goes straight to NewUNIXClient; otherwise the cluster name leads
 * to a profile path, a missing profile falls back to the default sockets, and an existing one goes
 * to NewClient with BuiltinPortForward as its forwarder. NewClient gets its addresses either from
 * the port-forward or from the profile, opens each with OpenChannel, and keeps the first that
 * connects. The Connector travels into the Client with the channel: the port-forward's closer for
 * Kubernetes, otherwise a NopConnector.
 */
#include "client/connect.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "client/kubernetes.h"
#include "gofmt/format.h"
#include "pathutil/path.h"
#include "pathutil/pathutil.h"
#include "rpc/conn.h"
#include "tlsutil/openssl_init.h"

namespace client {
namespace {

// The controllers' API port inside a Kubernetes pod.
constexpr const char* kControllerAPIPort = "55055";

// Stops the port-forward when the client is closed; stopping always succeeds.
class PortForwardCloser final : public Connector {
 public:
  explicit PortForwardCloser(std::unique_ptr<kube::PortForwarder> forwarder)
      : forwarder_(std::move(forwarder)) {}
  base::Result<> Close() override {
    if (forwarder_) forwarder_->Stop();
    return {};
  }
  // A Connector whose forwarder is null has no fault to report and gives nullopt.
  std::optional<base::Error> TakeFault() override {
    return forwarder_ ? forwarder_->TakeLastError() : std::nullopt;
  }

 private:
  std::unique_ptr<kube::PortForwarder> forwarder_;
};

// Copies PortForwardOptions field by field into OpenKubernetesForward's options and passes `env`
// on. The opened forward's address becomes the dial target, and its forwarder is kept behind a
// PortForwardCloser.
base::Result<PortForward> BuiltinPortForward(const base::Context& ctx,
                                             const PortForwardOptions& opts,
                                             const base::EnvView& env) {
  CVX_ASSIGN(forward, OpenKubernetesForward(ctx,
                                            {.Cluster = opts.cluster,
                                             .KubeConfig = opts.kubeconfig,
                                             .Namespace = opts.namespace_,
                                             .ForwardedPort = opts.local_port,
                                             .TargetPort = opts.target_port},
                                            env));
  return PortForward{std::move(forward.address),
                     std::make_unique<PortForwardCloser>(std::move(forward.forwarder))};
}

base::Result<std::string> Absolute(const std::string& path) {
  // An absolute path is only cleaned; a relative one is joined to the current directory.
  if (!path.empty() && path[0] == '/') return pathutil::Clean(path);
  std::string cwd(4096, '\0');
  // getcwd fails with ERANGE while the buffer is too small, so the buffer doubles (4096, 8192,
  // ...) until the directory fits. Any other errno is reported under "getwd".
  while (::getcwd(cwd.data(), cwd.size()) == nullptr) {
    if (errno != ERANGE) return base::Error::FromErrno("getwd", "", errno);
    cwd.resize(cwd.size() * 2);
  }
  // getcwd writes a NUL-terminated string into the larger buffer, so the string is cut at the
  // first NUL.
  cwd.resize(cwd.find('\0'));
  return pathutil::Join({cwd, path});
}

bool NotExist(const std::string& path) {
  struct stat st;
  // Only ENOENT and ENOTDIR count as absent. Any other stat failure counts as present, so Connect
  // goes on to read the profile and reports that read's error instead of falling back to the
  // sockets.
  return ::stat(path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

}  // namespace

base::Result<std::shared_ptr<rpc::Channel>> OpenChannel(const std::string& target,
                                                        const tlsutil::Settings* tls) {
  rpc::ChannelOptions options{.max_send_message_size = kMaxMessageSize,
                              .max_receive_message_size = kMaxMessageSize};
  // With no settings, as for Unix sockets, the channel stays plain text.
  if (tls) options.tls = *tls;
  CVX_ASSIGN(channel, rpc::Channel::Open(target, std::move(options)));
  return std::shared_ptr<rpc::Channel>(std::move(channel));
}

base::Result<Client> NewClient(const base::Context& ctx, const ClusterProfile& profile,
                               const PortForwarder& forward) {
  tlsutil::InitOpenSSL();
  // A profile without a TLS section gives a default TLSProfile, so the configurator is built from
  // empty cert, key and CA.
  const TLSProfile tls = profile.TLS ? *profile.TLS : TLSProfile{};
  auto configurator = tlsutil::Configurator::NewConfigurator(tls.Cert, tls.Key, {tls.CA});
  if (!configurator)
    return gofmt::Errorf("unable to load tls certificates: %w", configurator.error());

  std::vector<std::string> addrs;
  std::unique_ptr<Connector> connector;
  if (profile.IsKubernetes()) {
    PortForwardOptions opts{.cluster = profile.ClusterName,
                            .kubeconfig = profile.Kubernetes->KubeConfig,
                            .namespace_ = profile.Kubernetes->Namespace,
                            .local_port = std::to_string(profile.Kubernetes->ForwardedPort),
                            .target_port = kControllerAPIPort};
    // With no forwarder, a Kubernetes profile fails with "no port-forward given", wrapped as a
    // kubernetes connection error.
    auto fwd = forward ? forward(ctx, opts)
                       : base::Result<PortForward>(base::Error("no port-forward given"));
    if (!fwd) return gofmt::Errorf("unable to connect to kubernetes: %w", fwd.error());
    addrs.push_back(fwd->address);
    connector = std::move(fwd->closer);
  } else {
    addrs = profile.APIAddrs();
    connector = std::make_unique<NopConnector>();
  }

  const tlsutil::Settings settings = configurator->ClientConfig("server." + profile.ClusterName);
  std::optional<base::Error> last;
  // The first channel opened, taken when no address connects: the call then
  // fails with what stopped the connection.
  std::shared_ptr<rpc::Channel> first;
  for (std::size_t i = 0; i < addrs.size(); ++i) {
    // Once the context has ended, the channel kept as a fallback is dropped as well, so the
    // failure reports the context's error.
    if (auto ended = ctx.Err()) {
      last = *ended;
      first.reset();
      break;
    }
    auto channel = OpenChannel(addrs[i], &settings);
    if (!channel) {
      last = channel.error();
      continue;
    }
    // The last address is taken without waiting: the call waits for it.
    // Each other gets its share of the deadline, so that one that never
    // answers leaves time for the rest.
    if (i + 1 == addrs.size() ||
        (*channel)->Connect(rpc::DialContext(ctx, addrs.size() - i)).ok()) {
      return Client(std::move(*channel), std::move(connector));
    }
    if (!first) first = std::move(*channel);
  }
  if (first) return Client(std::move(first), std::move(connector));
  // No client owns the connector now, so it is closed here to stop any port-forward. Its Close
  // result is ignored in favour of the connection error.
  if (connector) (void)connector->Close();
  // Reached when the address list was empty and nothing failed along the way.
  if (!last) last = base::Error("no API address to dial");
  return gofmt::Errorf("unable to connect to the API server: %w", *last);
}

base::Result<Client> NewUNIXClient(const base::Context&, const std::string& socket) {
  std::string path = socket;
  // An empty path searches kDefaultSocketPaths in their listed order.
  if (path.empty()) {
    auto found = pathutil::Find(
        std::vector<std::string>(kDefaultSocketPaths.begin(), kDefaultSocketPaths.end()));
    if (!found) return base::Error("unable to find a valid socket");
    path = *found;
  }
  CVX_ASSIGN(abs, Absolute(path));
  auto channel = OpenChannel(pathutil::Join({"unix://", abs}), nullptr);
  if (!channel)
    return gofmt::Errorf("unable to dial Corvanix Control API server: %v", channel.error());
  return Client(std::move(*channel), std::make_unique<NopConnector>());
}

base::Result<Client> Connect(const base::Context& ctx, const std::string& cluster,
                             const std::string& socket, const base::EnvView& env) {
  if (!socket.empty()) return NewUNIXClient(ctx, socket);

  const std::string name = ResolveCluster(cluster, env.getenv);
  CVX_ASSIGN(path, ClusterConfigPath(name, env.getenv));
  // No profile exists for the cluster, so the default sockets are tried and the error names both
  // the missing config and the socket failure.
  if (NotExist(path)) {
    auto client = NewUNIXClient(ctx, "");
    if (!client) {
      return gofmt::Errorf("unable to find config %q and failed to connect to socket: %w", path,
                           client.error());
    }
    return client;
  }
  auto profile = ReadClusterConfig(path);
  if (!profile) {
    return gofmt::Errorf("no valid cluster configuration found for cluster %q: %w", name,
                         profile.error());
  }
  // The lambda holds `env` by reference. NewClient calls it only during this call, so the
  // reference does not outlive Connect's caller.
  auto client =
      NewClient(ctx, *profile, [&env](const base::Context& c, const PortForwardOptions& opts) {
        return BuiltinPortForward(c, opts, env);
      });
  if (!client)
    return gofmt::Errorf("unable to connect to Corvanix Control API: %w", client.error());
  return client;
}

}  // namespace client
