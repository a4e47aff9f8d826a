#include "kube/testing/fake_apiserver.h"

#include <utility>  // before Asio: its awaitable needs std::exchange

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/core/detail/base64.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <mutex>
#include <set>
#include <thread>

#include "codec/percent.h"
#include "gofmt/format.h"
#include "kube/accept_loop.h"
#include "kube/testing/fake_spdy.h"

namespace kube::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using asio::redirect_error;
using asio::use_awaitable;

namespace {

// One queued error answer. It is used by the first request whose method and path (path without the
// query) match it.
struct Failure {
  std::string method, path;
  int code;
  std::string reason, message;
};

// A Status object with the fields kube::StatusError reads: message, reason and code.
Json StatusBody(int code, const std::string& reason, const std::string& message) {
  return {{"kind", "Status"},    {"apiVersion", "v1"}, {"metadata", Json::object()},
          {"status", "Failure"}, {"message", message}, {"reason", reason},
          {"code", code}};
}

// Only these four plurals can be routed. Any other gives "", and Handle answers 404.
std::string KindOf(const std::string& plural) {
  if (plural == "pods") return "Pod";
  if (plural == "deployments") return "Deployment";
  if (plural == "configmaps") return "ConfigMap";
  if (plural == "services") return "Service";
  return "";
}

// Keeps empty pieces: "/api/v1" gives "", "api", "v1", so piece 0 of a path is always empty. "a,"
// gives "a", "" and an empty string gives one empty piece, because the loop runs while start <=
// size.
std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= s.size()) {
    auto end = s.find(sep, start);
    if (end == std::string::npos) end = s.size();
    out.push_back(s.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// Percent-decodes each key and value. A key without '=' maps to "", and a repeated key keeps its
// last value.
std::map<std::string, std::string> Query(const std::string& q) {
  std::map<std::string, std::string> out;
  if (q.empty()) return out;
  const auto decode = [](std::string_view text) {
    return codec::PercentDecode(text, codec::Escaping::kQueryComponent);
  };
  for (const auto& kv : Split(q, '&')) {
    auto eq = kv.find('=');
    out[decode(kv.substr(0, eq))] = eq == std::string::npos ? "" : decode(kv.substr(eq + 1));
  }
  return out;
}

// Label terms must be "k=v" or "k==v" (the second '=' is stripped), and each must equal a label; a
// term without '=' fails the match. Field terms support only status.phase and metadata.name; any
// other field fails. With `pending`, every object's phase reads as Pending.
bool Matches(const Json& obj, const std::string& labels, const std::string& fields, bool pending) {
  const Json meta = obj.value("metadata", Json::object());
  const Json have = meta.value("labels", Json::object());
  if (!labels.empty()) {
    for (const auto& term : Split(labels, ',')) {
      auto eq = term.find('=');
      if (eq == std::string::npos) return false;
      std::string k = term.substr(0, eq), v = term.substr(eq + 1);
      if (!v.empty() && v[0] == '=') v = v.substr(1);
      // A JSON value is compared with a string here, so a label whose value is not a string never
      // matches.
      if (!have.contains(k) || have[k] != v) return false;
    }
  }
  if (!fields.empty()) {
    for (const auto& term : Split(fields, ',')) {
      auto eq = term.find('=');
      if (eq == std::string::npos) return false;
      std::string k = term.substr(0, eq), v = term.substr(eq + 1);
      std::string actual;
      if (k == "status.phase")
        actual = pending ? "Pending" : obj.value("status", Json::object()).value("phase", "");
      else if (k == "metadata.name")
        actual = meta.value("name", "");
      else
        return false;
      if (actual != v) return false;
    }
  }
  return true;
}

// Discovery as a current release serves it: the groups and versions below
// and no other (the beta versions Kubernetes removed are not listed), so a
// client maps a kind of a removed version to nothing.
Json Discovery(const std::string& path) {
  struct Resource {
    const char* name;
    const char* kind;
    bool namespaced;
    std::vector<std::string> verbs;
  };
  const std::vector<std::string> rw = {"create", "get", "list", "update"};
  const std::map<std::string, std::vector<Resource>> served = {
      {"v1",
       {{"pods", "Pod", true, {"get", "list"}},
        {"pods/portforward", "PodPortForwardOptions", true, {"create", "get"}},
        {"configmaps", "ConfigMap", true, rw},
        {"services", "Service", true, {"get", "list"}},
        {"namespaces", "Namespace", false, rw},
        {"serviceaccounts", "ServiceAccount", true, rw},
        {"secrets", "Secret", true, rw}}},
      {"apps/v1",
       {{"deployments", "Deployment", true, {"get", "list", "update"}},
        {"statefulsets", "StatefulSet", true, rw},
        {"daemonsets", "DaemonSet", true, rw}}},
      {"apiextensions.k8s.io/v1",
       {{"customresourcedefinitions", "CustomResourceDefinition", false, rw}}},
      {"rbac.authorization.k8s.io/v1",
       {{"clusterroles", "ClusterRole", false, rw},
        {"clusterrolebindings", "ClusterRoleBinding", false, rw},
        {"roles", "Role", true, rw},
        {"rolebindings", "RoleBinding", true, rw}}},
      {"policy/v1", {{"poddisruptionbudgets", "PodDisruptionBudget", true, rw}}},
      {"networking.k8s.io/v1", {{"ingresses", "Ingress", true, rw}}},
  };
  if (path == "/api") return {{"kind", "APIVersions"}, {"versions", {"v1"}}};
  // /apis lists every group except core "v1", which is skipped because it has no slash. Each group
  // has its one version, which is also its preferred version.
  if (path == "/apis") {
    Json groups = Json::array();
    for (const auto& [gv, resources] : served) {
      const auto slash = gv.find('/');
      if (slash == std::string::npos) continue;
      Json version = {{"groupVersion", gv}, {"version", gv.substr(slash + 1)}};
      groups.push_back(
          {{"name", gv.substr(0, slash)}, {"versions", {version}}, {"preferredVersion", version}});
    }
    return {{"kind", "APIGroupList"}, {"apiVersion", "v1"}, {"groups", groups}};
  }
  const std::string gv = path.starts_with("/api/")    ? path.substr(5)
                         : path.starts_with("/apis/") ? path.substr(6)
                                                      : "";
  const auto it = served.find(gv);
  // Core "v1" is served only under /api/ and the groups only under /apis/, so /apis/v1 and
  // /api/apps/v1 both give null.
  if (it == served.end() || (gv == "v1") != path.starts_with("/api/")) return nullptr;
  Json resources = Json::array();
  for (const auto& r : it->second) {
    resources.push_back({{"name", r.name},
                         {"singularName", ""},
                         {"namespaced", r.namespaced},
                         {"kind", r.kind},
                         {"verbs", r.verbs}});
  }
  return {{"kind", "APIResourceList"}, {"groupVersion", gv}, {"resources", resources}};
}

}  // namespace

// Everything one server owns. mu guards the object map, the request log, the failure queue, the
// counters and every toggle, because both the io thread and the test thread use them.
struct FakeApiServer::State {
  FakeOptions options;
  asio::io_context io;
  asio::ssl::context tls{asio::ssl::context::tls_server};
  tcp::acceptor acceptor{io};
  std::thread thread;

  mutable std::mutex mu;
  std::map<std::string, Json> objects;  // "Kind/ns/name"
  std::vector<RecordedRequest> requests;
  std::vector<Failure> failures;
  std::uint16_t forward_port = 0;
  bool refuse_ws = false, never_answer = false, pending = false;
  FakeApiServer::UpgradeFault fault = FakeApiServer::UpgradeFault::kNone;
  // An absolute upgrade count: the fault applies once `upgrades` exceeds it.
  int fault_after = 0;
  int upgrades = 0;
  int forwarded = 0;
  // One counter shared by all objects. Every create, update and Put increments it, so
  // resourceVersions are unique, and the first one given is "101".
  std::int64_t version = 100;
  // Open TLS streams, kept so the destructor can close them, even during a handshake.
  std::set<std::shared_ptr<TlsStream>> conns;  // io thread only

  static std::string Key(const std::string& kind, const std::string& ns, const std::string& name) {
    return kind + "/" + ns + "/" + name;
  }
};

namespace {

using State = FakeApiServer::State;

using Response = http::response<http::string_body>;

// Mirrors the request's HTTP version and keep-alive. prepare_payload sets Content-Length from the
// dumped body.
Response JsonResponse(const http::request<http::string_body>& req, int code, const Json& body) {
  Response res{static_cast<http::status>(code), req.version()};
  res.set(http::field::content_type, "application/json");
  res.body() = body.dump();
  res.keep_alive(req.keep_alive());
  res.prepare_payload();
  return res;
}

Response Fail(const http::request<http::string_body>& req, int code, const std::string& reason,
              const std::string& message) {
  return JsonResponse(req, code, StatusBody(code, reason, message));
}

// The REST part: discovery, get, list, create, update.
Response Handle(State* st, const http::request<http::string_body>& req) {
  const std::string target(req.target());
  const std::string path = target.substr(0, target.find('?'));
  const auto query =
      Query(target.find('?') == std::string::npos ? "" : target.substr(target.find('?') + 1));
  const std::string method(req.method_string());
  // The whole request is handled under the mutex, so a test-thread setter never sees a half-made
  // change.
  std::lock_guard lock(st->mu);
  // The first matching queued failure is removed and answered before any routing, whether or not
  // the path exists, so it fires exactly once.
  for (auto it = st->failures.begin(); it != st->failures.end(); ++it) {
    if (it->method == method && it->path == path) {
      Failure f = *it;
      st->failures.erase(it);
      return Fail(req, f.code, f.reason, f.message);
    }
  }
  if (method == "GET") {
    if (Json d = Discovery(path); !d.is_null()) return JsonResponse(req, 200, d);
  }
  // /api/v1/namespaces/NS/PLURAL[/NAME] or /apis/apps/v1/namespaces/NS/PLURAL[/NAME]
  auto parts = Split(path, '/');
  std::size_t at = 0;
  // For example "/api/v1/namespaces/ns/pods/p" splits to "", "api", "v1", "namespaces", "ns",
  // "pods", "p", giving at = 3 with ns, plural and name at 4, 5 and 6. The apps/v1 form gives at =
  // 4.
  if (parts.size() > 3 && parts[1] == "api" && parts[2] == "v1") at = 3;
  if (parts.size() > 4 && parts[1] == "apis" && parts[2] == "apps" && parts[3] == "v1") at = 4;
  if (at == 0 || parts.size() < at + 3 || parts[at] != "namespaces")
    return Fail(req, 404, "NotFound", "the server could not find the requested resource");
  const std::string ns = parts[at + 1], plural = parts[at + 2];
  const std::string kind = KindOf(plural);
  if (kind.empty())
    return Fail(req, 404, "NotFound", "the server could not find the requested resource");
  const std::string name = parts.size() > at + 3 ? parts[at + 3] : "";
  auto not_found = [&](const std::string& n) {
    Response r = Fail(req, 404, "NotFound", gofmt::Sprintf("%s %q not found", plural, n));
    return r;
  };

  if (method == "GET" && name.empty()) {
    Json items = Json::array();
    const std::string prefix = State::Key(kind, ns, "");
    for (const auto& [key, obj] : st->objects) {
      // The key prefix "Kind/ns/" ends in a slash, so namespace "de" does not pick up objects in
      // "default".
      if (!key.starts_with(prefix)) continue;
      if (!Matches(obj, query.count("labelSelector") ? query.at("labelSelector") : "",
                   query.count("fieldSelector") ? query.at("fieldSelector") : "", st->pending))
        continue;
      Json item = obj;
      // Pending rewrites the phase only in the copy that is returned; the stored object keeps its
      // phase.
      if (st->pending && kind == "Pod") item["status"]["phase"] = "Pending";
      items.push_back(item);
    }
    return JsonResponse(req, 200,
                        {{"kind", kind + "List"},
                         {"apiVersion", kind == "Deployment" ? "apps/v1" : "v1"},
                         {"metadata", {{"resourceVersion", std::to_string(st->version)}}},
                         {"items", items}});
  }
  if (method == "GET") {
    auto it = st->objects.find(State::Key(kind, ns, name));
    if (it == st->objects.end()) return not_found(name);
    Json obj = it->second;
    if (st->pending && kind == "Pod") obj["status"]["phase"] = "Pending";
    return JsonResponse(req, 200, obj);
  }
  // With exceptions off, bad JSON parses to a discarded value, which is not an object, so it gets
  // a 400.
  Json body = Json::parse(req.body(), nullptr, false);
  if (!body.is_object()) return Fail(req, 400, "BadRequest", "the body is not a JSON object");
  // The new name comes from the body, not the path. A POST to a path with a name falls through to
  // 405.
  if (method == "POST" && name.empty()) {
    const std::string new_name = body["metadata"].value("name", "");
    const std::string key = State::Key(kind, ns, new_name);
    if (st->objects.count(key)) {
      return Fail(req, 409, "AlreadyExists",
                  gofmt::Sprintf("%s %q already exists", plural, new_name));
    }
    // The namespace from the path and a fresh resourceVersion override whatever the client sent.
    body["metadata"]["namespace"] = ns;
    body["metadata"]["resourceVersion"] = std::to_string(++st->version);
    st->objects[key] = body;
    return JsonResponse(req, 201, body);
  }
  if (method == "PUT" && !name.empty()) {
    auto it = st->objects.find(State::Key(kind, ns, name));
    if (it == st->objects.end()) return not_found(name);
    const std::string have = it->second["metadata"].value("resourceVersion", "");
    const std::string sent = body["metadata"].value("resourceVersion", "");
    // The sent resourceVersion must equal the stored one exactly: stored "101" with sent "100"
    // gives 409. A version missing on both sides compares "" with "" and passes.
    if (sent != have) {
      return Fail(req, 409, "Conflict",
                  gofmt::Sprintf("Operation cannot be fulfilled on %s %q: the object has been "
                                 "modified; please apply your changes to the latest version and "
                                 "try again",
                                 plural, name));
    }
    body["metadata"]["resourceVersion"] = std::to_string(++st->version);
    it->second = body;
    return JsonResponse(req, 200, body);
  }
  // Reached by every other method, and by POST with a name or PUT without one.
  return Fail(req, 405, "MethodNotAllowed", "the server does not allow this method");
}

// Open when no client CA, token or username is configured. Otherwise a verified client
// certificate, the exact bearer token, or Basic credentials equal to base64("username:password")
// are accepted.
bool Authorized(State* st, const http::request<http::string_body>& req, bool client_cert) {
  const FakeOptions& o = st->options;
  const bool any = !o.client_ca_pem.empty() || !o.token.empty() || !o.username.empty();
  if (!any) return true;
  if (client_cert) return true;
  const std::string auth(req[http::field::authorization]);
  if (!o.token.empty() && auth == "Bearer " + o.token) return true;
  if (!o.username.empty() && auth.starts_with("Basic ")) {
    std::string want = o.username + ":" + o.password;
    std::string got = auth.substr(6);
    // The base64 length is 4 * ceil(n / 3); for example "u:p" is 3 bytes, giving 4 characters.
    std::string expect(4 * ((want.size() + 2) / 3), '\0');
    beast::detail::base64::encode(expect.data(), want.data(), want.size());
    return got == expect;
  }
  return false;
}

// The server side of a v4.channel.k8s.io port-forward.
asio::awaitable<void> ServeWebSocket(State* st, std::shared_ptr<TlsStream> stream,
                                     http::request<http::string_body> req, std::uint16_t port) {
  using WebSocket = websocket::stream<TlsStream&>;
  // Held in a shared_ptr so the pod-to-client coroutine below can keep using it. It wraps the TLS
  // stream by reference.
  auto wsp = std::make_shared<WebSocket>(*stream);
  WebSocket& ws = *wsp;
  ws.binary(true);
  ws.set_option(websocket::stream_base::decorator([](websocket::response_type& res) {
    res.set(http::field::sec_websocket_protocol, "v4.channel.k8s.io");
  }));
  beast::error_code ec;
  co_await ws.async_accept(req, redirect_error(use_awaitable, ec));
  if (ec) co_return;
  std::uint16_t target;
  {
    std::lock_guard lock(st->mu);
    target = st->forward_port;
    ++st->forwarded;
  }
  // The port goes low byte first after a channel byte: 8080 (0x1F90) gives {0, 0x90, 0x1F} on the
  // data channel and {1, 0x90, 0x1F} on the error channel.
  const unsigned char lo = port & 0xff, hi = port >> 8;
  const unsigned char prefix0[3] = {0, lo, hi}, prefix1[3] = {1, lo, hi};
  co_await ws.async_write(asio::buffer(prefix0), redirect_error(use_awaitable, ec));
  co_await ws.async_write(asio::buffer(prefix1), redirect_error(use_awaitable, ec));
  if (ec) co_return;
  auto pod = std::make_shared<tcp::socket>(st->io);
  co_await pod->async_connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), target),
                              redirect_error(use_awaitable, ec));
  // A failed dial is reported as text on error channel 1, prefixed with byte 1, followed by a
  // normal close.
  if (ec) {
    std::string text =
        gofmt::Sprintf("error forwarding port %d to pod fake, uid : dial tcp 127.0.0.1:%d: %s",
                       int{port}, int{target}, ec.message());
    text.insert(text.begin(), '\1');
    co_await ws.async_write(asio::buffer(text), redirect_error(use_awaitable, ec));
    co_await ws.async_close(websocket::close_code::normal, redirect_error(use_awaitable, ec));
    co_return;
  }
  // Pod to client, in the background.
  auto done = std::make_shared<bool>(false);
  asio::co_spawn(
      st->io,
      [](std::shared_ptr<TlsStream> keep, std::shared_ptr<WebSocket> ws,
         std::shared_ptr<tcp::socket> pod, std::shared_ptr<bool> done) -> asio::awaitable<void> {
        // One spare leading byte holds the channel-0 prefix, so each pod read is sent as one
        // message without copying.
        std::vector<unsigned char> buf(32 * 1024 + 1);
        beast::error_code ec;
        for (;;) {
          buf[0] = 0;
          auto n = co_await pod->async_read_some(asio::buffer(buf.data() + 1, buf.size() - 1),
                                                 redirect_error(use_awaitable, ec));
          // Once the client side has finished, the pod's data is dropped rather than written to a
          // closing WebSocket.
          if (ec || *done) break;
          co_await ws->async_write(asio::buffer(buf.data(), n + 1),
                                   redirect_error(use_awaitable, ec));
          if (ec) break;
        }
        if (!*done) {
          *done = true;
          co_await ws->async_close(websocket::close_code::normal,
                                   redirect_error(use_awaitable, ec));
        }
        (void)keep;
      }(stream, wsp, pod, done),
      asio::detached);
  beast::flat_buffer buffer;
  for (;;) {
    co_await ws.async_read(buffer, redirect_error(use_awaitable, ec));
    if (ec) break;
    auto data = buffer.cdata();
    const auto* bytes = static_cast<const unsigned char*>(data.data());
    // Only channel-0 messages with at least one payload byte reach the pod; all other messages are
    // ignored.
    if (data.size() > 1 && bytes[0] == 0) {
      co_await asio::async_write(*pod, asio::buffer(bytes + 1, data.size() - 1),
                                 redirect_error(use_awaitable, ec));
      if (ec) break;
    }
    // The whole buffer is consumed after each message, so the next read starts empty.
    buffer.consume(buffer.size());
  }
  *done = true;
  // Closing the pod socket makes the background read fail, which ends that coroutine.
  pod->close(ec);
}

asio::awaitable<void> Session(State* st, tcp::socket socket) {
  auto stream = std::make_shared<TlsStream>(std::move(socket), st->tls);
  // Registered before the handshake so that shutdown can close a connection that is still
  // handshaking.
  st->conns.insert(stream);
  beast::error_code ec;
  co_await stream->async_handshake(asio::ssl::stream_base::server,
                                   redirect_error(use_awaitable, ec));
  // True only when the handshake succeeded, the peer sent a certificate, and OpenSSL's
  // verification result is X509_V_OK.
  const bool client_cert = !ec && SSL_get0_peer_certificate(stream->native_handle()) != nullptr &&
                           SSL_get_verify_result(stream->native_handle()) == X509_V_OK;
  beast::flat_buffer buffer;
  while (!ec) {
    http::request<http::string_body> req;
    co_await http::async_read(*stream, buffer, req, redirect_error(use_awaitable, ec));
    if (ec) break;
    // Each request is logged before authorization, so tests also see the requests that were
    // rejected.
    RecordedRequest rec{std::string(req.method_string()),
                        std::string(req.target()),
                        req.body(),
                        std::string(req[http::field::authorization]),
                        std::string(req[http::field::upgrade]),
                        client_cert};
    bool refuse_ws, never;
    using Fault = FakeApiServer::UpgradeFault;
    Fault fault = Fault::kNone;
    const bool upgrading =
        !rec.upgrade.empty() && rec.target.find("/portforward") != std::string::npos;
    {
      std::lock_guard lock(st->mu);
      st->requests.push_back(rec);
      refuse_ws = st->refuse_ws;
      never = st->never_answer;
      // Only upgrade requests to portforward targets are counted. With fault_after 1 and no
      // upgrades before it, the first upgrade passes and the fault applies from the second on.
      if (upgrading && ++st->upgrades > st->fault_after) fault = st->fault;
    }
    if (!Authorized(st, req, client_cert)) {
      auto res = Fail(req, 401, "Unauthorized", "Unauthorized");
      co_await http::async_write(*stream, res, redirect_error(use_awaitable, ec));
      // After a 401 the loop goes on; a failed write sets ec, and the while condition then ends
      // the session.
      continue;
    }
    const std::string target(req.target());
    const bool portforward = target.substr(0, target.find('?')).ends_with("/portforward");
    if (portforward && !rec.upgrade.empty()) {
      if (fault == Fault::kForbidden) {
        // The pod name is the text between "/pods/" and the next '/'.
        const auto at = target.find("/pods/") + 6;
        const std::string pod = target.substr(at, target.find('/', at) - at);
        auto res = Fail(req, 403, "Forbidden",
                        gofmt::Sprintf("pods %q is forbidden: User \"t\" cannot create resource "
                                       "\"pods/portforward\" in API group \"\" in the "
                                       "namespace \"corvanix\"",
                                       pod));
        co_await http::async_write(*stream, res, redirect_error(use_awaitable, ec));
        continue;
      }
      // Only when the request is a WebSocket upgrade and WebSockets are not refused: after a real
      // 101, the fault's raw bytes are written. The server then waits for one byte (or the close)
      // from the client and drops the connection; a fault with no raw bytes drops it right after
      // the 101.
      if (fault != Fault::kNone && websocket::is_upgrade(req) && !refuse_ws) {
        websocket::stream<TlsStream&> ws(*stream);
        ws.set_option(websocket::stream_base::decorator([](websocket::response_type& res) {
          res.set(http::field::sec_websocket_protocol, "v4.channel.k8s.io");
        }));
        co_await ws.async_accept(req, redirect_error(use_awaitable, ec));
        if (ec) break;
        std::string raw;
        if (fault == Fault::kJunkAfter101) raw = "HTTP/1.1 500 Internal Server Error\r\n\r\n";
        // A final binary frame whose 64-bit length says 256 MiB.
        if (fault == Fault::kOversizedFrame) raw = std::string("\x82\x7f\0\0\0\0\x10\0\0\0", 10);
        if (!raw.empty()) {
          co_await asio::async_write(*stream, asio::buffer(raw), redirect_error(use_awaitable, ec));
          char byte;
          co_await stream->async_read_some(asio::buffer(&byte, 1),
                                           redirect_error(use_awaitable, ec));
        }
        break;
      }
      if (never) {
        // Hold the connection without an answer until the client goes.
        char byte;
        co_await stream->async_read_some(asio::buffer(&byte, 1), redirect_error(use_awaitable, ec));
        break;
      }
      std::string upgrade = rec.upgrade;
      // Lower-cased so "SPDY/3.1" matches in any case. SPDY is chosen before WebSocket when a
      // request offers it.
      for (char& c : upgrade) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (upgrade.find("spdy/3.1") != std::string::npos) {
        http::response<http::empty_body> res{http::status::switching_protocols, 11};
        res.set(http::field::connection, "Upgrade");
        res.set(http::field::upgrade, "SPDY/3.1");
        res.set("X-Stream-Protocol-Version", "portforward.k8s.io");
        co_await http::async_write(*stream, res, redirect_error(use_awaitable, ec));
        if (ec) break;
        if (fault == Fault::kCloseAfter101) {
          // The session's first stream arrives, then the connection goes.
          char byte;
          co_await stream->async_read_some(asio::buffer(&byte, 1),
                                           redirect_error(use_awaitable, ec));
          break;
        }
        // Bytes read past the HTTP request are already SPDY frames; they are handed to ServeSpdy
        // so they are not lost.
        auto rest = buffer.cdata();
        std::string input(static_cast<const char*>(rest.data()), rest.size());
        // The callbacks take the mutex themselves, because ServeSpdy runs outside it.
        co_await ServeSpdy(
            stream, std::move(input),
            [st] {
              std::lock_guard lock(st->mu);
              return st->forward_port;
            },
            [st] {
              std::lock_guard lock(st->mu);
              ++st->forwarded;
            });
        break;
      }
      const std::string offered(req[http::field::sec_websocket_protocol]);
      if (websocket::is_upgrade(req) && !refuse_ws &&
          offered.find("v4.channel.k8s.io") != std::string::npos) {
        auto q =
            Query(target.find('?') == std::string::npos ? "" : target.substr(target.find('?') + 1));
        // The port comes from the "ports" query parameter. atoi gives 0 for text that is not a
        // number, and any value outside 1..65535 gets a 400.
        int port = q.count("ports") ? std::atoi(q["ports"].c_str()) : 0;
        if (port <= 0 || port > 65535) {
          auto res = Fail(req, 400, "BadRequest", "query parameter \"port\" is required");
          co_await http::async_write(*stream, res, redirect_error(use_awaitable, ec));
          continue;
        }
        co_await ServeWebSocket(st, stream, std::move(req), static_cast<std::uint16_t>(port));
        break;
      }
      // Any other upgrade (no protocol this code speaks, or WebSockets refused) gets a 400, and
      // the connection stays open.
      auto res = Fail(req, 400, "BadRequest", "unable to upgrade: the upgrade is refused");
      co_await http::async_write(*stream, res, redirect_error(use_awaitable, ec));
      continue;
    }
    auto res = Handle(st, req);
    co_await http::async_write(*stream, res, redirect_error(use_awaitable, ec));
    if (!res.keep_alive()) break;
  }
  // The TCP socket is closed without a TLS shutdown.
  beast::get_lowest_layer(*stream).close();
  st->conns.erase(stream);
}

asio::awaitable<void> Accept(State* st) {
  // Each accepted socket is given to its own Session.
  return AcceptLoop(st->io, st->acceptor,
                    [st](tcp::socket socket) { return Session(st, std::move(socket)); });
}

}  // namespace

FakeApiServer::FakeApiServer(std::unique_ptr<State> state) : state_(std::move(state)) {}

// The steps run in order: certificate and key, then the optional client CA with its verify mode,
// then a listener on port 0 so the system picks a free port. The accept coroutine is queued before
// run() starts, so the io_context has work and does not return at once.
base::Result<std::unique_ptr<FakeApiServer>> FakeApiServer::Start(FakeOptions options) {
  auto st = std::make_unique<State>();
  st->options = std::move(options);
  beast::error_code ec;
  st->tls.use_certificate_chain(asio::buffer(st->options.cert_pem), ec);
  if (!ec) st->tls.use_private_key(asio::buffer(st->options.key_pem), asio::ssl::context::pem, ec);
  if (ec) return gofmt::Errorf("fake API server: unable to load its certificate: %s", ec.message());
  if (!st->options.client_ca_pem.empty()) {
    st->tls.add_certificate_authority(asio::buffer(st->options.client_ca_pem), ec);
    if (ec) return gofmt::Errorf("fake API server: unable to load the client CA: %s", ec.message());
    int mode = asio::ssl::verify_peer;
    // With require_client_cert the handshake needs a certificate. Otherwise clients without one go
    // on and must authenticate by header.
    if (st->options.require_client_cert) mode |= asio::ssl::verify_fail_if_no_peer_cert;
    st->tls.set_verify_mode(mode);
  }
  const tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), 0);
  st->acceptor.open(ep.protocol(), ec);
  if (!ec) st->acceptor.bind(ep, ec);
  if (!ec) st->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return gofmt::Errorf("fake API server: unable to listen: %s", ec.message());
  asio::co_spawn(st->io, Accept(st.get()), asio::detached);
  // The thread captures a raw pointer. The State outlives the thread because the destructor joins
  // it before state_ is freed.
  st->thread = std::thread([raw = st.get()] { raw->io.run(); });
  return std::unique_ptr<FakeApiServer>(new FakeApiServer(std::move(st)));
}

FakeApiServer::~FakeApiServer() {
  State* st = state_.get();
  // Posted because the acceptor and conns are used only on the io thread. stop() ends run(), so
  // the join returns.
  asio::post(st->io, [st] {
    beast::error_code ec;
    st->acceptor.close(ec);
    for (const auto& c : st->conns) beast::get_lowest_layer(*c).close();
    st->io.stop();
  });
  if (st->thread.joinable()) st->thread.join();
}

std::uint16_t FakeApiServer::port() const {
  return state_->acceptor.local_endpoint().port();
}

std::string FakeApiServer::url() const {
  return "https://127.0.0.1:" + std::to_string(port());
}

// Stores the object under its own kind, namespace and name, replacing any object already there,
// with a fresh resourceVersion. A missing field becomes "", and the kind must be a name KindOf
// returns for Handle to find the object.
void FakeApiServer::Put(const Json& object) {
  std::lock_guard lock(state_->mu);
  Json obj = object;
  const std::string kind = obj.value("kind", "");
  obj["metadata"]["resourceVersion"] = std::to_string(++state_->version);
  state_->objects[State::Key(kind, obj["metadata"].value("namespace", ""),
                             obj["metadata"].value("name", ""))] = obj;
}

std::optional<Json> FakeApiServer::Get(const std::string& kind, const std::string& ns,
                                       const std::string& name) const {
  std::lock_guard lock(state_->mu);
  auto it = state_->objects.find(State::Key(kind, ns, name));
  if (it == state_->objects.end()) return std::nullopt;
  return it->second;
}

std::vector<RecordedRequest> FakeApiServer::Requests() const {
  std::lock_guard lock(state_->mu);
  return state_->requests;
}

void FakeApiServer::SetForwardTarget(std::uint16_t port) {
  std::lock_guard lock(state_->mu);
  state_->forward_port = port;
}

void FakeApiServer::RefuseWebSocket(bool on) {
  std::lock_guard lock(state_->mu);
  state_->refuse_ws = on;
}

// `after` counts from now: the next `after` upgrades pass, and the fault applies to the ones after
// them.
void FakeApiServer::SetUpgradeFault(UpgradeFault fault, int after) {
  std::lock_guard lock(state_->mu);
  state_->fault = fault;
  state_->fault_after = state_->upgrades + after;
}

void FakeApiServer::NeverAnswerUpgrade(bool on) {
  std::lock_guard lock(state_->mu);
  state_->never_answer = on;
}

void FakeApiServer::HoldPodsPending(bool on) {
  std::lock_guard lock(state_->mu);
  state_->pending = on;
}

// Failures queue in order. Each is used once, by the first request that matches its method and
// path.
void FakeApiServer::FailNext(const std::string& method, const std::string& path, int code,
                             const std::string& reason, const std::string& message) {
  std::lock_guard lock(state_->mu);
  state_->failures.push_back({method, path, code, reason, message});
}

int FakeApiServer::ForwardedConnections() const {
  std::lock_guard lock(state_->mu);
  return state_->forwarded;
}

// A Pod with the app, release and component labels, and the given phase.
Json ControllerPod(const std::string& name, const std::string& ns, const std::string& cluster,
                   const std::string& phase) {
  return {{"apiVersion", "v1"},
          {"kind", "Pod"},
          {"metadata",
           {{"name", name},
            {"namespace", ns},
            {"labels", {{"app", "corvanix"}, {"release", cluster}, {"component", "controllers"}}}}},
          {"spec", {{"containers", {{{"name", "controller"}, {"image", "corvanix:test"}}}}}},
          {"status", {{"phase", phase}}}};
}

}  // namespace kube::testing
