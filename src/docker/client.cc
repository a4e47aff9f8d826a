#include "docker/client.h"

#include <sys/stat.h>
#include <sys/un.h>

#include <boost/beast/http/status.hpp>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "base/hostport.h"
#include "codec/percent.h"
#include "gofmt/excerpt.h"
#include "gofmt/format.h"
#include "net/dial.h"
#include "net/http.h"
#include "net/tls_context.h"
#include "parse/json.h"
#include "pathutil/file.h"
#include "pathutil/path.h"
#include "pathutil/pathutil.h"

namespace docker {
namespace {

namespace http = boost::beast::http;

constexpr std::string_view kDefaultHost = "unix:///var/run/docker.sock";
// The Host header on a socket: a valid name that is nobody's address.
constexpr std::string_view kSocketHostHeader = "api.moby.localhost";
// The oldest API version that knows swarm nodes.
constexpr std::string_view kMinAPIVersion = "1.24";
constexpr std::size_t kMaxBody = 64u << 20;

bool Exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

bool AllDigits(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

// "1.41" as a comparable pair; nullopt when malformed.
std::optional<std::pair<int, int>> ParseVersion(std::string_view v) {
  const std::size_t dot = v.find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  const auto major = v.substr(0, dot), minor = v.substr(dot + 1);
  if (!AllDigits(major) || !AllDigits(minor) || major.size() > 4 || minor.size() > 4) {
    return std::nullopt;
  }
  return std::pair(std::stoi(std::string(major)), std::stoi(std::string(minor)));
}

std::string Trim(std::string_view s) {
  const std::size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return {};
  return std::string(s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1));
}

base::Error ParseHostError(std::string_view host) {
  return gofmt::Errorf("unable to parse docker host `%s`", host);
}

// Trust and client certificate for a TLS endpoint. The files are read here,
// as every file the tool reads, and their bytes handed to the TLS library:
// opened by the library, a FIFO in their place would block the command past
// its deadline.
base::Result<std::shared_ptr<boost::asio::ssl::context>> TLSContext(const Endpoint& e) {
  auto read = [](const std::string& path, const char* what) -> base::Result<std::string> {
    auto bytes = pathutil::ReadRegularFile(path, pathutil::kMaxCredentialSize);
    if (!bytes) return gofmt::Errorf("unable to load %s %s: %w", what, path, bytes.error());
    return bytes;
  };
  net::ClientTlsMaterial material;
  if (!e.ca_file.empty()) {
    CVX_ASSIGN(ca, read(e.ca_file, "CA"));
    material.ca_pem = std::move(ca);
  }
  if (!e.cert_file.empty()) {
    CVX_ASSIGN(cert, read(e.cert_file, "certificate"));
    CVX_ASSIGN(key, read(e.key_file, "key"));
    material.cert_pem = std::move(cert);
    material.key_pem = std::move(key);
  }
  auto ctx = net::NewClientTlsContext(material);
  if (ctx) return std::move(*ctx);
  const net::TlsContextFailure& f = ctx.error();
  switch (f.step) {
    case net::TlsContextFailure::kCA:
      return gofmt::Errorf("unable to load CA %s: %s", e.ca_file, f.reason);
    case net::TlsContextFailure::kCert:
      return gofmt::Errorf("unable to load certificate %s: %s", e.cert_file, f.reason);
    case net::TlsContextFailure::kKey:
      break;
  }
  return gofmt::Errorf("unable to load key %s: %s", e.key_file, f.reason);
}

}  // namespace

base::Result<Endpoint> EndpointFromEnv(const Getenv& getenv) {
  Endpoint e;
  e.host_text = getenv("DOCKER_HOST");
  if (e.host_text.empty()) e.host_text = kDefaultHost;
  const std::string& text = e.host_text;
  const std::size_t sep = text.find("://");
  if (sep == std::string::npos || sep + 3 == text.size()) return ParseHostError(text);
  const std::string_view scheme = std::string_view(text).substr(0, sep);
  const std::string_view addr = std::string_view(text).substr(sep + 3);

  e.tls = !getenv("DOCKER_TLS_VERIFY").empty() || !getenv("DOCKER_TLS").empty() ||
          !getenv("DOCKER_CERT_PATH").empty();
  if (scheme == "unix") {
    e.kind = Endpoint::Kind::kUnix;
    e.path = std::string(addr);
    if (e.path.size() >= sizeof(sockaddr_un{}.sun_path)) {
      return gofmt::Errorf("unix socket path %q is too long", e.path);
    }
    e.tls = false;
  } else if (scheme == "tcp") {
    e.kind = Endpoint::Kind::kTCP;
    const std::size_t slash = addr.find('/');
    std::string_view hostport = addr.substr(0, slash);
    if (slash != std::string_view::npos) {
      std::string_view base = addr.substr(slash);
      while (base.ends_with('/')) base.remove_suffix(1);
      e.base_path = std::string(base);
    }
    // As the docker command line: no host means this machine, no port the
    // Engine's well-known one.
    auto split = base::SplitHostPortOr(hostport, e.tls ? "2376" : "2375");
    if (!split) return ParseHostError(text);
    e.host = split->host.empty() ? "127.0.0.1" : std::move(split->host);
    e.port = std::move(split->port);
    if (!AllDigits(e.port) || e.port.size() > 5 || std::stoi(e.port) == 0 ||
        std::stoi(e.port) > 65535) {
      return ParseHostError(text);
    }
  } else {
    return gofmt::Errorf("unsupported protocol %q in docker host `%s`", scheme, text);
  }

  if (e.tls) {
    std::string dir = getenv("DOCKER_CERT_PATH");
    if (dir.empty()) dir = getenv("DOCKER_CONFIG");
    if (dir.empty()) {
      if (auto home = pathutil::HomeDir()) dir = pathutil::Join({*home, ".docker"});
    }
    if (!dir.empty()) {
      const std::string ca = pathutil::Join({dir, "ca.pem"});
      const std::string cert = pathutil::Join({dir, "cert.pem"});
      const std::string key = pathutil::Join({dir, "key.pem"});
      if (Exists(ca)) e.ca_file = ca;
      if (Exists(cert) && Exists(key)) {
        e.cert_file = cert;
        e.key_file = key;
      }
    }
  }

  if (std::string version = Trim(getenv("DOCKER_API_VERSION")); !version.empty()) {
    if (version.starts_with('v')) version.erase(0, 1);
    if (!ParseVersion(version)) {
      return gofmt::Errorf("invalid API version %q", getenv("DOCKER_API_VERSION"));
    }
    e.api_version = version;
  }
  return e;
}

base::Result<Client::Response> Client::Do(const base::Context& ctx, std::string_view method,
                                          const std::string& target) {
  if (auto err = ctx.Err()) return *err;
  const Endpoint& e = endpoint_;
  net::Request req;
  req.method(method == "HEAD" ? http::verb::head : http::verb::get);
  req.target(e.base_path + target);
  req.version(11);
  req.set(http::field::user_agent, "cvxctl");
  req.set(http::field::connection, "close");

  std::string dial_target = "unix:" + e.path;
  if (e.kind == Endpoint::Kind::kUnix) {
    req.set(http::field::host, std::string(kSocketHostHeader));
  } else {
    dial_target = base::JoinHostPort(e.host, e.port);
    req.set(http::field::host, dial_target);
  }
  std::shared_ptr<boost::asio::ssl::context> tls;
  if (e.kind == Endpoint::Kind::kTCP && e.tls) {
    CVX_ASSIGN(made, TLSContext(e));
    tls = std::move(made);
  }
  const net::TlsOptions options{.ctx = tls ? tls->native_handle() : nullptr, .server_name = e.host};

  CVX_ASSIGN(waiter, net::Waiter::New(ctx));
  auto conn = net::Dial(*waiter, dial_target, tls ? &options : nullptr);
  if (!conn) {
    const net::DialFailure& f = conn.error();
    if (f.ended) return *f.ended;
    const std::string why = net::ErrorCode(f).message();
    if (f.step == net::DialFailure::kHandshake || f.step == net::DialFailure::kTlsSetup) {
      return gofmt::Errorf("tls handshake: %s", why);
    }
    return gofmt::Errorf(
        "Cannot connect to the Docker daemon at %s. Is the docker daemon running? (%s)",
        e.host_text, why);
  }
  net::Stream stream(**conn, *waiter);
  auto exchanged = net::Exchange(stream, req, {.body_limit = kMaxBody});
  if (!exchanged) {
    const net::ExchangeFailure& f = exchanged.error();
    if (f.ended) return *f.ended;
    return gofmt::Errorf(
        "%s: %s",
        f.step == net::ExchangeFailure::kWrite ? "error during connect" : "error reading response",
        f.ec.message());
  }
  auto& res = *exchanged;
  Client::Response out;
  out.status = res.result_int();
  out.content_type = std::string(res[http::field::content_type]);
  out.api_version = std::string(res["Api-Version"]);
  out.body = std::move(res.body());
  return out;
}

base::Result<> Client::Negotiate(const base::Context& ctx) {
  auto ping = Do(ctx, "HEAD", "/_ping");
  if (!ping && ctx.Err()) return ping.error();
  if (!ping || ping->status != 200) {
    ping = Do(ctx, "GET", "/_ping");
    if (!ping) return ping.error();
  }
  std::string version(kMaxAPIVersion);
  if (auto daemon = ParseVersion(Trim(ping->api_version))) {
    if (*daemon < *ParseVersion(kMinAPIVersion)) {
      return gofmt::Errorf("the Docker daemon's API version %s is too old; at least %s is needed",
                           ping->api_version, kMinAPIVersion);
    }
    if (*daemon < *ParseVersion(kMaxAPIVersion)) version = Trim(ping->api_version);
  }
  endpoint_.api_version = version;
  return {};
}

base::Result<std::vector<std::string>> Client::NodeIDs(const base::Context& ctx,
                                                       std::string_view role) {
  if (endpoint_.api_version.empty()) CVX_TRY(Negotiate(ctx));
  const nlohmann::json filters = {{"role", {{std::string(role), true}}}};
  const std::string target = "/v" + endpoint_.api_version + "/nodes?filters=" +
                             codec::PercentEncode(filters.dump(), codec::Escaping::kUnreserved);
  CVX_ASSIGN(res, Do(ctx, "GET", target));
  if (res.status >= 400) {
    const std::string status_text(http::obsolete_reason(static_cast<http::status>(res.status)));
    if (res.content_type == "application/json") {
      const std::string message = ErrorMessage(res.body);
      if (message.empty()) {
        return gofmt::Errorf("API returned a %d (%s) but provided no error-message", res.status,
                             status_text);
      }
      return gofmt::Errorf("Error response from daemon: %s", gofmt::PeerText(message));
    }
    if (Trim(res.body).empty()) {
      return gofmt::Errorf(
          "request returned %s for API route and version %s, check if the server supports the "
          "requested API version",
          status_text, target);
    }
    return gofmt::Errorf("Error response from daemon: %s", gofmt::PeerText(Trim(res.body)));
  }
  return DecodeNodeIDs(res.body);
}

std::string ErrorMessage(std::string_view body) {
  const auto parsed = parse::Json(body);
  if (!parsed) return "";
  const nlohmann::json& doc = *parsed;
  if (!doc.is_object()) return "";
  const auto message = doc.find("message");
  if (message == doc.end() || !message->is_string()) return "";
  return message->get<std::string>();
}

base::Result<std::vector<std::string>> DecodeNodeIDs(std::string_view body) {
  std::vector<std::string> ids;
  // By position only: the parser's own text quotes what it read last.
  const auto nodes = parse::Json(body);
  if (!nodes) return gofmt::Errorf("unable to decode nodes: %s", nodes.error().Position());
  if (!nodes->is_array()) return gofmt::Errorf("unable to decode nodes: not a list");
  for (const auto& node : *nodes) {
    const auto id = node.is_object() ? node.find("ID") : node.end();
    if (!node.is_object() || id == node.end() || !id->is_string()) {
      return gofmt::Errorf("unable to decode nodes: a node without an ID");
    }
    ids.push_back(id->get<std::string>());
  }
  return ids;
}

}  // namespace docker
