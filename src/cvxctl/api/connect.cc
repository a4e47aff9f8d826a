/*
 * Opens the gRPC channel a Client talks through and picks where it leads. Connect uses an explicit
 * socket when one is given. It falls back to a default UNIX socket when the cluster's profile file
 * is absent, and otherwise builds a client from the profile with NewClient. NewClient reaches
 * either a Kubernetes port-forward, whose closer becomes the client's connector, or the profile's
 * API addresses, which it tries in order over TLS. OpenChannel sets the message limits and
 * credentials used on every path.
 */
#include "cvxctl/api/connect.h"

#include <grpcpp/create_channel.h>
#include <grpcpp/security/credentials.h>
#include <grpcpp/support/channel_arguments.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "cvxctl/connect/kubernetes.h"
#include "gofmt/format.h"
#include "pathutil/path.h"
#include "pathutil/pathutil.h"

namespace cvxctl {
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

 private:
  std::unique_ptr<kube::PortForwarder> forwarder_;
};

base::Result<PortForward> BuiltinPortForward(const base::Context& ctx,
                                             const PortForwardOptions& opts) {
  // The returned closer owns the forwarder, so closing the client stops the forward.
  CVX_ASSIGN(forward, connect::Kubernetes(ctx, {.Cluster = opts.cluster,
                                                .KubeConfig = opts.kubeconfig,
                                                .Namespace = opts.namespace_,
                                                .ForwardedPort = opts.local_port,
                                                .TargetPort = opts.target_port}));
  return PortForward{std::move(forward.address),
                     std::make_unique<PortForwardCloser>(std::move(forward.forwarder))};
}

base::Result<std::string> Absolute(const std::string& path) {
  if (!path.empty() && path[0] == '/') return pathutil::Clean(path);
  // getcwd is retried with a buffer that starts at 4096 bytes and doubles on each ERANGE, and the
  // result is cut at its terminating NUL.
  std::string cwd(4096, '\0');
  while (::getcwd(cwd.data(), cwd.size()) == nullptr) {
    if (errno != ERANGE) return base::Error::FromErrno("getwd", "", errno);
    cwd.resize(cwd.size() * 2);
  }
  cwd.resize(cwd.find('\0'));
  return pathutil::Join({cwd, path});
}

// Connects `channel` and waits until it is ready (true), or until connecting
// failed or the context ended (false). The wait is cut in short slices so
// that a cancelled context is seen soon: gRPC cannot be woken from it.
bool Connects(const base::Context& ctx, grpc::Channel& channel) {
  constexpr auto kSlice = std::chrono::milliseconds(100);
  // GetState(true) also asks an idle channel to start connecting, so each pass moves the attempt
  // along.
  for (grpc_connectivity_state state = channel.GetState(true);; state = channel.GetState(true)) {
    if (state == GRPC_CHANNEL_READY) return true;
    if (state == GRPC_CHANNEL_TRANSIENT_FAILURE || state == GRPC_CHANNEL_SHUTDOWN) return false;
    if (ctx.Err()) return false;
    auto until = base::Context::Clock::now() + kSlice;
    // Each wait ends after 100 ms or at the context's deadline, whichever comes sooner. A deadline
    // already past gives a negative wait that returns at once, and the next pass sees ctx.Err().
    if (auto deadline = ctx.Deadline(); deadline && *deadline < until) until = *deadline;
    // The remaining time is carried over to the system clock, which is the clock
    // WaitForStateChange takes.
    const auto left = until - base::Context::Clock::now();
    (void)channel.WaitForStateChange(
        state, std::chrono::system_clock::now() +
                   std::chrono::duration_cast<std::chrono::system_clock::duration>(left));
  }
}

bool NotExist(const std::string& path) {
  struct stat st;
  // Only a missing entry counts. A stat that fails for another reason, such as permissions, leaves
  // the path to be read, and that read reports its own error.
  return ::stat(path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

}  // namespace

base::Result<std::shared_ptr<grpc::Channel>> OpenChannel(const std::string& target,
                                                         const tlsutil::Settings* tls) {
  if (target.empty()) return base::Error("missing address");
  grpc::ChannelArguments args;
  // Both limits are kMaxMessageSize, so a large backup or restore fits in one message.
  args.SetMaxReceiveMessageSize(kMaxMessageSize);
  args.SetMaxSendMessageSize(kMaxMessageSize);
  std::shared_ptr<grpc::ChannelCredentials> creds;
  if (tls) {
    // The roots are always given, so gRPC never falls back to the system's.
    if (tls->roots.empty()) return base::Error("no valid ca certificates found");
    grpc::SslCredentialsOptions ssl;
    ssl.pem_root_certs = tls->roots;
    ssl.pem_private_key = tls->private_key;
    ssl.pem_cert_chain = tls->cert_chain;
    creds = grpc::SslCredentials(ssl);
    // Checked against the server's certificate and sent for SNI.
    if (!tls->server_name.empty()) args.SetSslTargetNameOverride(tls->server_name);
  } else {
    // Without TLS settings the channel is plaintext, as NewUNIXClient uses for the local socket.
    creds = grpc::InsecureChannelCredentials();
  }
  if (!creds) return base::Error("unable to create the transport credentials");
  return grpc::CreateCustomChannel(target, creds, args);
}

base::Result<Client> NewClient(const base::Context& ctx, const ClusterConfig& profile,
                               const PortForwarder& forward) {
  // A profile without TLS uses an empty TLSConfig.
  const TLSConfig tls = profile.TLS ? *profile.TLS : TLSConfig{};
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
    // A port-forward function passed by the caller replaces the built-in one.
    auto fwd = forward ? forward(ctx, opts) : BuiltinPortForward(ctx, opts);
    if (!fwd) return gofmt::Errorf("unable to connect to kubernetes: %w", fwd.error());
    addrs.push_back(fwd->address);
    connector = std::move(fwd->closer);
  } else {
    addrs = profile.APIAddrs();
    connector = std::make_unique<NopConnector>();
  }

  // The settings are built for the server name "server." followed by the cluster name.
  const tlsutil::Settings settings = configurator->ClientConfig("server." + profile.ClusterName);
  std::optional<base::Error> last;
  // The first channel opened, taken when no address connects: the call then
  // fails with what stopped the connection.
  std::shared_ptr<grpc::Channel> first;
  for (std::size_t i = 0; i < addrs.size(); ++i) {
    // An ended context stops the search and drops any unready channel, so the context's error is
    // returned.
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
    if (i + 1 == addrs.size() || Connects(ctx, **channel)) {
      return Client(std::move(*channel), std::move(connector));
    }
    if (!first) first = std::move(*channel);
  }
  if (first) return Client(std::move(first), std::move(connector));
  // When nothing is usable, the port-forward, if any, is closed before the error returns.
  if (connector) (void)connector->Close();
  // With no addresses at all nothing was recorded, hence this message.
  if (!last) last = base::Error("no API address to dial");
  return gofmt::Errorf("unable to connect to the API server: %w", *last);
}

base::Result<Client> NewUNIXClient(const base::Context&, const std::string& socket) {
  std::string path = socket;
  if (path.empty()) {
    // Without a socket, the first of the default paths that Find locates is used.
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
                             const std::string& socket) {
  // An explicit socket bypasses the cluster profile entirely.
  if (!socket.empty()) return NewUNIXClient(ctx, socket);

  const std::string name = ResolveCluster(cluster);
  CVX_ASSIGN(path, ClusterConfigPath(name));
  // When the profile file is absent, the client falls back to the default local socket. If that
  // fails too, the error names the missing path.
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
  auto client = NewClient(ctx, *profile);
  if (!client)
    return gofmt::Errorf("unable to connect to Corvanix Control API: %w", client.error());
  return client;
}

}  // namespace cvxctl
