// A fake Kubernetes API server for tests, on 127.0.0.1 with TLS.
//
// It keeps Pods, Deployments, ConfigMaps and Services in memory (put there
// by the test), answers gets, lists (label selectors "k=v,..." and field
// selectors on status.phase), creates and updates (with resourceVersion
// checks), and Status errors in the real server's shape. Port-forward
// requests are served on the server side of both protocols, WebSocket
// v4.channel.k8s.io and direct SPDY/3.1, and forwarded to a local TCP port.
// Every request is recorded. Switches make it refuse the WebSocket upgrade,
// never answer an upgrade, or report every pod as Pending.
//
// Authentication: when the options name a client CA, a token or a
// username/password, each request must bring one of them (a client
// certificate is then required only with `require_client_cert`); otherwise
// anything goes. Serves from a background thread; thread-safe.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"

namespace kube::testing {

using Json = nlohmann::json;

// A CA, a server certificate for 127.0.0.1 and a client certificate, all
// fresh.
struct Certs {
  std::string ca, server_cert, server_key, client_cert, client_key;
  [[nodiscard]] static base::Result<Certs> Generate();
};

struct FakeOptions {
  std::string cert_pem;  // the server's certificate (with 127.0.0.1 in it)
  std::string key_pem;
  std::string client_ca_pem;  // client certificates signed by it are accepted
  bool require_client_cert = false;
  std::string token;  // an accepted bearer token
  std::string username, password;
};

struct RecordedRequest {
  std::string method;
  std::string target;  // path and query
  std::string body;
  std::string authorization;
  std::string upgrade;
  bool client_cert = false;
};

class FakeApiServer {
 public:
  // Listens on 127.0.0.1 with a free port.
  [[nodiscard]] static base::Result<std::unique_ptr<FakeApiServer>> Start(FakeOptions options);
  ~FakeApiServer();

  // "https://127.0.0.1:PORT".
  std::string url() const;
  std::uint16_t port() const;

  // Stores `object` (its kind, metadata.namespace and metadata.name say
  // where), replacing any object of that name; a resourceVersion is given.
  void Put(const Json& object);
  // The stored object, if any.
  std::optional<Json> Get(const std::string& kind, const std::string& ns,
                          const std::string& name) const;
  std::vector<RecordedRequest> Requests() const;

  // Port-forwards connect to 127.0.0.1 on this port, whatever pod is named.
  void SetForwardTarget(std::uint16_t port);
  void RefuseWebSocket(bool on);
  void NeverAnswerUpgrade(bool on);
  void HoldPodsPending(bool on);
  // Port-forward upgrades fail from now on, once `after` more went through:
  // refused with a 403 Status (both protocols); answered 101 and closed
  // (a SPDY session once its first frame came); or, for WebSockets,
  // answered 101 and followed by bytes that are no WebSocket frame, or by a
  // frame header announcing 256 MiB.
  enum class UpgradeFault { kNone, kForbidden, kCloseAfter101, kJunkAfter101, kOversizedFrame };
  void SetUpgradeFault(UpgradeFault fault, int after = 0);
  // The next request whose method and path match fails with a Status of
  // this code and reason.
  void FailNext(const std::string& method, const std::string& path, int code,
                const std::string& reason, const std::string& message);
  // How many port-forward streams (of either protocol) were opened.
  int ForwardedConnections() const;

  struct State;

 private:
  explicit FakeApiServer(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// A pod of the controllers of `cluster`, in `phase`.
Json ControllerPod(const std::string& name, const std::string& ns, const std::string& cluster,
                   const std::string& phase = "Running");

}  // namespace kube::testing
