// A small Kubernetes API client.
//
// A Client holds one RestConfig and the credentials it yields: the client
// certificate, a bearer token (re-read from tokenFile on every request), basic
// authentication, or the credential of an exec plugin (cached until it
// expires; forgotten after a 401 answer so that the next request runs the
// plugin again). Credentials are sent only to https servers.
//
// Each call opens its own HTTP/1.1 connection, sends one request and reads
// the answer; objects travel as JSON values, so that an update writes back
// every field it read. A call is bounded by its context: when the context
// ends first, the call fails with the context's error and its connection is
// closed. A non-2xx answer becomes the error of status.h.
//
// Thread-safe: calls may run from several threads at once.
#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "kube/kubeconfig.h"

namespace kube {

using Json = nlohmann::json;

// The JSON document of an answer's body; an empty body reads as an empty
// object. Fails with "unable to decode the response of PATH" (`path`) for
// anything else that is not JSON.
[[nodiscard]] base::Result<Json> DecodeBody(std::string_view body, std::string_view path);

// The items of a PodList: empty when it has none or is not a list at all.
std::vector<Json> PodItems(Json list);

// The metadata.name of a pod, "" when it has none that is a text.
std::string PodName(const Json& pod);

class ExecAuthenticator;
struct DialSettings;

class Client {
 public:
  // Fails when the server address or the TLS material cannot be used.
  [[nodiscard]] static base::Result<std::shared_ptr<Client>> New(RestConfig config);
  ~Client();

  const RestConfig& config() const { return config_; }

  // One request. `path` is below the server's prefix and may carry a query;
  // `body` is sent as JSON when not null. The decoded answer on 2xx.
  [[nodiscard]] base::Result<Json> Do(const base::Context& ctx, const std::string& method,
                                      const std::string& path, const Json& body = nullptr);

  // Pods of `ns` matching both selectors (either may be empty), in the
  // server's order: the PodList's items.
  [[nodiscard]] base::Result<std::vector<Json>> ListPods(const base::Context& ctx,
                                                         const std::string& ns,
                                                         const std::string& label_selector,
                                                         const std::string& field_selector);
  [[nodiscard]] base::Result<Json> GetDeployment(const base::Context& ctx, const std::string& ns,
                                                 const std::string& name);
  // Replaces the Deployment named in `deployment`'s metadata, keeping its
  // resourceVersion (a stale one fails with Conflict).
  [[nodiscard]] base::Result<Json> UpdateDeployment(const base::Context& ctx,
                                                    const Json& deployment);
  [[nodiscard]] base::Result<Json> GetConfigMap(const base::Context& ctx, const std::string& ns,
                                                const std::string& name);
  [[nodiscard]] base::Result<Json> CreateConfigMap(const base::Context& ctx, const std::string& ns,
                                                   const Json& cm);
  [[nodiscard]] base::Result<Json> UpdateConfigMap(const base::Context& ctx, const Json& cm);
  [[nodiscard]] base::Result<Json> GetService(const base::Context& ctx, const std::string& ns,
                                              const std::string& name);

  // What a streaming connection (port-forward) needs: where to dial, the TLS
  // settings with the current client certificate, and the request headers
  // that authenticate. Runs the exec plugin, under `ctx`, when its
  // credential is missing.
  [[nodiscard]] base::Result<DialSettings> PrepareDial(const base::Context& ctx) const;
  // Tells the client that the server answered 401: an exec credential is
  // forgotten.
  void Unauthorized() const;

 private:
  explicit Client(RestConfig config);
  RestConfig config_;
  std::unique_ptr<ExecAuthenticator> exec_;
};

}  // namespace kube
