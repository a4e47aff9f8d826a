// A small Docker Engine API client: enough to list swarm nodes.
//
// The endpoint and its security come from the variables the docker command
// line reads: DOCKER_HOST ("unix://PATH", or "tcp://HOST[:PORT][/BASE]",
// whose port defaults to 2375, or 2376 with TLS; unset means
// unix:///var/run/docker.sock), DOCKER_TLS_VERIFY and DOCKER_TLS (either one
// non-empty turns TLS on), DOCKER_CERT_PATH (the folder of "ca.pem",
// "cert.pem" and "key.pem"; else $DOCKER_CONFIG, else ~/.docker) and
// DOCKER_API_VERSION (fixes the API version; otherwise it is negotiated
// through /_ping before the first call).
//
// With TLS the server is always verified: against "ca.pem" when the folder
// has one, else against the system's trust store, and its certificate must
// name the host of DOCKER_HOST. The client certificate is sent when both
// "cert.pem" and "key.pem" exist.
//
// Each call opens its own connection and honours the given context: its
// deadline bounds the whole exchange, and cancelling it (Ctrl-C) ends the
// call at once. A Client is not safe for concurrent use.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"

namespace docker {

// The newest API version this client speaks; negotiation never asks more.
inline constexpr std::string_view kMaxAPIVersion = "1.47";

// Reads an environment variable of the command; empty when unset.
using Getenv = std::function<std::string(std::string_view name)>;

// Where and how to reach the Engine, as read from the environment.
struct Endpoint {
  enum class Kind { kUnix, kTCP };
  Kind kind = Kind::kUnix;
  std::string host_text;  // DOCKER_HOST as given, or the default
  std::string path;       // the socket path (unix)
  std::string host;       // host name or address, without brackets (tcp)
  std::string port;       // (tcp)
  std::string base_path;  // prefix of every API path, "" or "/x" (tcp)
  bool tls = false;
  std::string ca_file;    // "" for the system trust store
  std::string cert_file;  // "" for no client certificate
  std::string key_file;
  std::string api_version;  // "" negotiates
};

// Reads the endpoint from the variables `getenv` gives. Fails on a malformed DOCKER_HOST
// ("unable to parse docker host `X`"), an unsupported scheme, a socket path
// too long for the system, or a malformed DOCKER_API_VERSION.
[[nodiscard]] base::Result<Endpoint> EndpointFromEnv(const Getenv& getenv);

// The "message" of an Engine error answer in JSON, "" when there is none.
std::string ErrorMessage(std::string_view body);

// The identifiers of a node list answer, in its order. Fails with "unable to
// decode nodes: ..." when the answer is not a list of objects with a text ID.
[[nodiscard]] base::Result<std::vector<std::string>> DecodeNodeIDs(std::string_view body);

class Client {
 public:
  explicit Client(Endpoint endpoint) : endpoint_(std::move(endpoint)) {}

  // The identifiers of the swarm's nodes with `role` ("manager", "worker",
  // or "" for every node), in the order the Engine lists them. An error
  // answer of the Engine becomes "Error response from daemon: <message>".
  [[nodiscard]] base::Result<std::vector<std::string>> NodeIDs(const base::Context& ctx,
                                                               std::string_view role);

  // The API version in use: fixed, negotiated, or "" before negotiation.
  const std::string& APIVersion() const { return endpoint_.api_version; }

  struct Response {
    unsigned status = 0;
    std::string content_type;
    std::string api_version;  // the API-Version header
    std::string body;
  };

 private:
  base::Result<> Negotiate(const base::Context& ctx);
  base::Result<Response> Do(const base::Context& ctx, std::string_view method,
                            const std::string& target);

  Endpoint endpoint_;
};

}  // namespace docker
