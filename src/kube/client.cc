/*
 * Speaks to the Kubernetes API. Each method builds a REST path with escaped segments and calls Do.
 * Do gets the endpoint, TLS settings and authentication headers from PrepareDial, then sends one
 * HTTP/1.1 request over a fresh connection and turns the answer into JSON or an error. PrepareDial
 * picks credentials in order: the exec plugin's, then the token file, then the static token, then
 * basic authentication. A 401 answer reaches Unauthorized, so the next call runs the exec plugin
 * again. The free functions read pods out of answers and return empty results on unexpected shapes
 * instead of failing.
 */
#include "kube/client.h"

#include <boost/beast/http/field.hpp>

#include "codec/base64.h"
#include "codec/percent.h"
#include "gofmt/format.h"
#include "kube/conn.h"
#include "kube/exec_plugin.h"
#include "kube/status.h"
#include "net/http.h"
#include "parse/json.h"
#include "pathutil/file.h"

namespace kube {
namespace {

namespace http = boost::beast::http;

// Caps a response body at 64 MiB (64 << 20 = 67108864 bytes).
constexpr std::uint64_t kBodyLimit = 64u << 20;

// A namespace or an object name as one segment of a REST path: no "/", "?",
// "#" or "%" in it can change what the path names.
std::string Segment(std::string_view name) {
  return codec::PercentEncode(name, codec::Escaping::kUnreserved);
}

// The metadata field `field` of an object, escaped for a path; "" when the
// object, its metadata or the field is missing or of another type.
std::string Name(const Json& obj, const char* field) {
  // Every shape check returns "" instead of failing, so a malformed object still yields a path to
  // send.
  if (!obj.is_object()) return "";
  const auto meta = obj.find("metadata");
  if (meta == obj.end() || !meta->is_object()) return "";
  const auto value = meta->find(field);
  if (value == meta->end() || !value->is_string()) return "";
  return Segment(value->get_ref<const std::string&>());
}

}  // namespace

Client::Client(RestConfig config) : config_(std::move(config)) {
  // Built after config_ has taken the moved config, so the authenticator is handed the member
  // rather than the moved-from argument.
  if (config_.exec) exec_ = std::make_unique<ExecAuthenticator>(*config_.exec, config_);
}

Client::~Client() = default;

// Checks the server address and TLS material once up front and discards the result. PrepareDial
// parses and builds them again for each request.
base::Result<std::shared_ptr<Client>> Client::New(RestConfig config) {
  CVX_ASSIGN(ep, ParseServer(config.server));
  if (ep.tls) CVX_TRY(ClientTlsContext(config, config.cert_pem, config.key_pem));
  return std::shared_ptr<Client>(new Client(std::move(config)));
}

base::Result<DialSettings> Client::PrepareDial(const base::Context& ctx) const {
  DialSettings s;
  CVX_ASSIGN(ep, ParseServer(config_.server));
  s.endpoint = std::move(ep);
  s.server_name = config_.tls_server_name;
  // Over plain http, no headers and no TLS context are returned, so no credential leaves the
  // process.
  if (!s.endpoint.tls) return s;  // credentials go to https servers only

  std::string cert = config_.cert_pem, key = config_.key_pem;
  std::string token = config_.token;
  if (!config_.token_file.empty()) {
    // The token file is read again on every call, limited in size and trimmed. If it is empty
    // after trimming, the call fails instead of falling back to the static token.
    auto text = pathutil::ReadRegularFile(config_.token_file, pathutil::kMaxCredentialSize);
    if (!text) return gofmt::Errorf("unable to read the token file: %w", text.error());
    token = TrimSpace(*text);
    if (token.empty()) return gofmt::Errorf("the token file %q is empty", config_.token_file);
  }
  // An exec credential overrides the token. Its certificate replaces the configured one only when
  // it supplies one, and then certificate and key are replaced together.
  if (exec_) {
    CVX_ASSIGN(cred, exec_->Get(ctx));
    if (!cred.token.empty()) token = cred.token;
    if (!cred.cert_pem.empty()) {
      cert = cred.cert_pem;
      key = cred.key_pem;
    }
  }
  // A bearer token takes precedence. Basic authentication is used only without a token and when a
  // username or password is set.
  if (!token.empty()) {
    s.headers.emplace_back("Authorization", "Bearer " + token);
  } else if (!config_.username.empty() || !config_.password.empty()) {
    s.headers.emplace_back(
        "Authorization", "Basic " + codec::Base64Encode(config_.username + ":" + config_.password));
  }
  // The TLS context is built here so that it carries whichever certificate and key were chosen
  // above.
  CVX_ASSIGN(tls, ClientTlsContext(config_, cert, key));
  s.tls = std::move(tls);
  return s;
}

void Client::Unauthorized() const {
  if (exec_) exec_->Invalidate();
}

base::Result<Json> Client::Do(const base::Context& ctx, const std::string& method,
                              const std::string& path, const Json& body) {
  CVX_ASSIGN(settings, PrepareDial(ctx));
  net::Request req;
  req.method_string(method);
  req.target(settings.endpoint.prefix + path);
  req.version(11);
  req.set(http::field::host, settings.endpoint.HostHeader());
  req.set(http::field::user_agent, "cvxctl");
  req.set(http::field::accept, "application/json");
  // One request per connection, so the server is told to close it after answering.
  req.set(http::field::connection, "close");
  // Authentication headers are set last, so they override any default of the same name.
  for (const auto& [name, value] : settings.headers) req.set(name, value);
  // A null body sends neither a body nor a content type, as for every GET here.
  if (!body.is_null()) {
    req.set(http::field::content_type, "application/json");
    req.body() = body.dump();
  }
  // Sets the Content-Length to match the body, or none when there is no body.
  req.prepare_payload();

  CVX_ASSIGN(waiter, net::Waiter::New(ctx));
  CVX_ASSIGN(conn, Dial(*waiter, settings));
  net::Stream stream(*conn, *waiter);
  auto res = net::Exchange(stream, req, {.body_limit = kBodyLimit});
  if (!res) {
    const net::ExchangeFailure& f = res.error();
    // When the context ended first, its own error is returned as it is.
    if (f.ended) return *f.ended;
    if (f.step == net::ExchangeFailure::kWrite) {
      return gofmt::Errorf("unable to send the request: %s", f.ec.message());
    }
    return gofmt::Errorf("unable to read the response: %s", f.ec.message());
  }
  const int status = static_cast<int>(res->result_int());
  // The 401 check runs before the status is turned into an error, so the exec credential is
  // dropped even though this call fails.
  if (status == 401) Unauthorized();
  if (status < 200 || status > 299) return StatusError(status, res->body(), method);
  return DecodeBody(res->body(), path);
}

base::Result<Json> DecodeBody(std::string_view body, std::string_view path) {
  // An empty 2xx body reads as {}, so callers always get a JSON value.
  if (body.empty()) return Json::object();
  auto doc = parse::Json(body);
  if (!doc) return gofmt::Errorf("unable to decode the response of %s", path);
  return std::move(*doc);
}

// Takes the list by value so that the items can be moved out rather than copied.
std::vector<Json> PodItems(Json list) {
  std::vector<Json> pods;
  if (list.is_object() && list.contains("items") && list["items"].is_array())
    for (auto& item : list["items"]) pods.push_back(std::move(item));
  return pods;
}

std::string PodName(const Json& pod) {
  if (!pod.is_object()) return "";
  const auto metadata = pod.find("metadata");
  if (metadata == pod.end() || !metadata->is_object()) return "";
  const auto name = metadata->find("name");
  if (name == metadata->end() || !name->is_string()) return "";
  return name->get<std::string>();
}

base::Result<std::vector<Json>> Client::ListPods(const base::Context& ctx, const std::string& ns,
                                                 const std::string& label_selector,
                                                 const std::string& field_selector) {
  // The namespace is escaped as one path segment. Selectors are percent-encoded as query
  // components, and the separator switches from "?" to "&" after the first one, so a lone field
  // selector still starts with "?".
  std::string path = "/api/v1/namespaces/" + Segment(ns) + "/pods";
  std::string sep = "?";
  if (!label_selector.empty()) {
    path += sep + "labelSelector=" +
            codec::PercentEncode(label_selector, codec::Escaping::kQueryComponent);
    sep = "&";
  }
  if (!field_selector.empty())
    path += sep + "fieldSelector=" +
            codec::PercentEncode(field_selector, codec::Escaping::kQueryComponent);
  CVX_ASSIGN(list, Do(ctx, "GET", path));
  return PodItems(std::move(list));
}

base::Result<Json> Client::GetDeployment(const base::Context& ctx, const std::string& ns,
                                         const std::string& name) {
  return Do(ctx, "GET",
            "/apis/apps/v1/namespaces/" + Segment(ns) + "/deployments/" + Segment(name));
}

base::Result<Json> Client::UpdateDeployment(const base::Context& ctx, const Json& deployment) {
  return Do(ctx, "PUT",
            "/apis/apps/v1/namespaces/" + Name(deployment, "namespace") + "/deployments/" +
                Name(deployment, "name"),
            deployment);
}

base::Result<Json> Client::GetConfigMap(const base::Context& ctx, const std::string& ns,
                                        const std::string& name) {
  return Do(ctx, "GET", "/api/v1/namespaces/" + Segment(ns) + "/configmaps/" + Segment(name));
}

base::Result<Json> Client::CreateConfigMap(const base::Context& ctx, const std::string& ns,
                                           const Json& cm) {
  // Works on a copy, so the caller's object is not changed. apiVersion and kind are always set to
  // those of a ConfigMap.
  Json body = cm;
  body["apiVersion"] = "v1";
  body["kind"] = "ConfigMap";
  return Do(ctx, "POST", "/api/v1/namespaces/" + Segment(ns) + "/configmaps", body);
}

base::Result<Json> Client::UpdateConfigMap(const base::Context& ctx, const Json& cm) {
  return Do(ctx, "PUT",
            "/api/v1/namespaces/" + Name(cm, "namespace") + "/configmaps/" + Name(cm, "name"), cm);
}

base::Result<Json> Client::GetService(const base::Context& ctx, const std::string& ns,
                                      const std::string& name) {
  return Do(ctx, "GET", "/api/v1/namespaces/" + Segment(ns) + "/services/" + Segment(name));
}

}  // namespace kube
