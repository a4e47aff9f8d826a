// Reaching a cluster's control API.
//
// Connect is the one way commands obtain a Client: over a local Unix socket
// without TLS when a socket path is given, otherwise from the cluster's
// profile with mutual TLS, either directly to the controllers' API addresses
// or through a Kubernetes port-forward. Of several API addresses, the first
// that connects (TCP and the TLS handshake) is used; an unreachable last (or
// only) server shows as the failure of the first call, with the status
// Unavailable.
//
// Every channel accepts and sends messages of up to kMaxMessageSize bytes.
// The functions run on the caller's thread; the returned Client belongs to
// the caller, who closes it.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "client/client.h"
#include "client/profile.h"
#include "tlsutil/configurator.h"

namespace client {

// The sockets a controller host listens on, searched in this order when no
// socket path is given.
inline constexpr std::array<std::string_view, 2> kDefaultSocketPaths = {
    "/var/run/corvanix/cvxctl.sock",
    "/socket/cvxctl.sock",
};

// What the Kubernetes port-forward needs to reach a controller pod.
struct PortForwardOptions {
  std::string cluster;      // the profile's cluster name
  std::string kubeconfig;   // path of the Kubernetes client configuration
  std::string namespace_;   // where the controllers run
  std::string local_port;   // decimal; "0" lets the system choose
  std::string target_port;  // the controllers' API port
};

// An opened port-forward: the local address to dial and what stops it.
struct PortForward {
  std::string address;
  std::unique_ptr<Connector> closer;
};

// Opens a port-forward to a controller pod, waiting until it is ready or the
// context ends.
using PortForwarder =
    std::function<base::Result<PortForward>(const base::Context&, const PortForwardOptions&)>;

// The socket path when given (no profile is read), else the cluster's
// profile (`cluster` resolved as ResolveCluster does), else, when that
// profile does not exist, the default sockets. Failures:
//   "unable to find config %q and failed to connect to socket: %w"
//   "no valid cluster configuration found for cluster %q: %w"
//   "unable to connect to Corvanix Control API: %w"
// and the errors of NewUNIXClient, unchanged, for a given socket path.
// `env` is the command's: its variables find the configuration directory
// (ConfigPath), and a Kubernetes profile's client reads its variables and
// starts its exec credential plugins with it.
[[nodiscard]] base::Result<Client> Connect(const base::Context& ctx, const std::string& cluster,
                                           const std::string& socket, const base::EnvView& env);

// A mutual TLS client from a profile: the profile's certificate, key and CA,
// and "server." + the cluster name as the name the controllers must carry
// (also sent for server name indication). The API addresses are tried in
// order: each but the last is taken once it connects, and skipped when
// connecting fails or takes longer than its share of the deadline
// (rpc::DialContext); the last is taken without waiting. When none connects,
// the first that could be opened is taken, so that the first call reports why.
// Waiting ends with the context, which fails with the context's error. A
// Kubernetes profile is reached through `forward` (Connect gives the built-in
// port-forward); without one it cannot be reached.
// Failures: "unable to load tls certificates: %w",
// "unable to connect to kubernetes: %w", "unable to connect to the API server: %w".
[[nodiscard]] base::Result<Client> NewClient(const base::Context& ctx,
                                             const ClusterProfile& profile,
                                             const PortForwarder& forward = nullptr);

// A plain-text client on the Unix socket at `socket` (made absolute against
// the current directory), or on the first default socket that exists when
// `socket` is empty. Failures: "unable to find a valid socket",
// "unable to dial Corvanix Control API server: %v".
[[nodiscard]] base::Result<Client> NewUNIXClient(const base::Context& ctx,
                                                 const std::string& socket);

// The channel factory: opens a channel to `target` ("HOST:PORT", or
// "unix:PATH") with the tool's message size limits and, when `tls` is given,
// mutual TLS from those settings: only their roots are trusted, their server
// name is checked against the server's certificate and sent for SNI, and the
// server must agree on ALPN "h2". Nothing is dialled yet. Fails only when
// the target or the settings cannot be used at all.
[[nodiscard]] base::Result<std::shared_ptr<rpc::Channel>> OpenChannel(const std::string& target,
                                                                      const tlsutil::Settings* tls);

}  // namespace client
