/*
 * Parses the command line, serves the controller over gRPC on a mutual-TLS TCP address, an
 * owner-only Unix socket, or both, and runs until SIGINT or SIGTERM. Main parses the arguments,
 * blocks the stop signals, and then calls Server::Start. Start opens the State, reads the bundle
 * only when listening on TCP, and builds the issuer and TLS credentials from it. It then registers
 * the Controller and starts serving. Without a bundle, the issuer refuses every request with a
 * failed-precondition error. Shutdown stops the server once, also from the destructor.
 */
#include "sandbox/sandbox.h"

#include <grpcpp/security/server_credentials.h>
#include <grpcpp/server_builder.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>

#include "archive/archive.h"
#include "cvxctl/api/grpc_logs.h"
#include "gofmt/format.h"
#include "pathutil/path.h"
#include "sandbox/issuer.h"
#include "tlsutil/configurator.h"

namespace sandbox {
namespace {

// The four PEM texts, as read from the bundle.
struct Bundle {
  std::string ca_crt, ca_key, srv_crt, srv_key;
};

base::Result<Bundle> ReadBundle(const std::string& path) {
  // The bundle is always read as a zip, whatever its file name.
  auto reader = archives::NewReaderFromFile(path, archives::kZip);
  if (!reader) return gofmt::Errorf("unable to read bundle %q: %w", path, reader.error());
  Bundle b;
  struct {
    const char* name;
    std::string* out;
  } entries[] = {{"ca.crt", &b.ca_crt},
                 {"ca.key", &b.ca_key},
                 {"srv.crt", &b.srv_crt},
                 {"srv.key", &b.srv_key}};
  // Entries are read in order, and the first one that is missing fails the whole bundle under its
  // own name.
  for (const auto& e : entries) {
    auto bytes = (*reader)->ReadFile(e.name);
    if (!bytes)
      return gofmt::Errorf("unable to read %s from bundle %q: %w", e.name, path, bytes.error());
    *e.out = std::move(*bytes);
  }
  return b;
}

base::Result<std::string> Absolute(const std::string& path) {
  // Absolute paths are only cleaned; relative ones are joined to the working directory, e.g.
  // "s.sock" run in /tmp gives "/tmp/s.sock".
  if (!path.empty() && path[0] == '/') return pathutil::Clean(path);
  char cwd[PATH_MAX];
  if (::getcwd(cwd, sizeof cwd) == nullptr) return base::Error::FromErrno("getwd", "", errno);
  return pathutil::Join({cwd, path});
}

// Splits "HOST:PORT" at its last colon; the host may be bracketed.
bool SplitHostPort(const std::string& addr, std::string& host, std::string& port) {
  // Splitting at the last colon lets "[::1]:0" give host "[::1]" and port "0". "localhost" has no
  // colon and "h:" has an empty port, so both fail. The port must be digits, but its range is not
  // checked.
  auto colon = addr.rfind(':');
  if (colon == std::string::npos || colon + 1 == addr.size()) return false;
  host = addr.substr(0, colon);
  port = addr.substr(colon + 1);
  return port.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

std::string Usage() {
  return "Usage: cvxctl-sandbox --data DIR [--listen HOST:PORT --bundle PATH] [--socket PATH] "
         "[--proxies N]\n"
         "\n"
         "A local controller that serves the Corvanix control API, so that cvxctl can be\n"
         "tried without a cluster. At least one of --listen and --socket is needed.\n"
         "\n"
         "Flags:\n"
         "  --bundle PATH       credential bundle written by \"cvxctl setup\" (ca.crt, ca.key,\n"
         "                      srv.crt, srv.key); required with --listen\n"
         "  --listen HOST:PORT  serve with mutual TLS on this address; port 0 picks a free\n"
         "                      port, printed as \"listening on HOST:PORT\"\n"
         "  --socket PATH       serve without TLS on this Unix socket (owner only)\n"
         "  --data DIR          directory holding the controller's state\n"
         "  --proxies N         number of proxy nodes to report (default 2)\n"
         "  --help              print this help\n";
}

base::Result<std::optional<Options>> ParseArgs(const std::vector<std::string>& args) {
  Options o;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i];
    // Help ends parsing at once, so flags before it are dropped and later ones are never checked,
    // e.g. "--data d --help" asks for help.
    if (name == "--help" || name == "-help" || name == "-h") return std::optional<Options>();
    std::string value;
    bool has_value = false;
    // "--name=value" splits at the first '='; the value may be empty, as in "--data=".
    if (auto eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
      has_value = true;
    }
    // --proxies is read into the local value because it is stored as a number, not as text.
    std::string* target = name == "--bundle"    ? &o.bundle
                          : name == "--listen"  ? &o.listen
                          : name == "--socket"  ? &o.socket
                          : name == "--data"    ? &o.data
                          : name == "--proxies" ? &value
                                                : nullptr;
    // The error quotes the argument as given, including any "=value".
    if (!target) return gofmt::Errorf("unknown flag %q", args[i]);
    if (!has_value) {
      // A separate value is taken as is, even when it looks like a flag: "--data --help" sets the
      // data directory to "--help".
      if (i + 1 >= args.size()) return gofmt::Errorf("flag %s needs a value", name);
      value = args[++i];
    }
    if (name == "--proxies") {
      // At most four digits keeps the number between 0 and 9999, so stoi cannot overflow; "-1"
      // fails the digit test.
      if (value.empty() || value.size() > 4 ||
          value.find_first_not_of("0123456789") != std::string::npos) {
        return gofmt::Errorf("invalid value %q for --proxies: a number from 0 to 9999", value);
      }
      o.proxies = std::stoi(value);
    } else {
      *target = value;
    }
  }
  // These checks run after all flags are read and in this order, so with several problems the
  // first one listed here is the one reported.
  if (o.data.empty()) return base::Error("missing --data");
  if (o.listen.empty() && o.socket.empty()) return base::Error("missing --listen or --socket");
  if (!o.listen.empty() && o.bundle.empty()) return base::Error("--listen needs --bundle");
  std::string host, port;
  if (!o.listen.empty() && !SplitHostPort(o.listen, host, port)) {
    return gofmt::Errorf("invalid --listen address %q: expected HOST:PORT", o.listen);
  }
  return std::optional<Options>(std::move(o));
}

base::Result<std::unique_ptr<Server>> Server::Start(const Options& options, std::ostream& log) {
  std::unique_ptr<Server> s(new Server());
  // The data directory is opened before the bundle, so it is created even when the bundle then
  // fails.
  CVX_ASSIGN(state, State::Open(options.data, options.proxies));
  s->state_ = std::move(state);

  grpc::ServerBuilder builder;
  // Both limits are raised to INT_MAX so that a backup of up to 2147483647 bytes fits in one
  // message.
  builder.SetMaxReceiveMessageSize(INT_MAX);
  builder.SetMaxSendMessageSize(INT_MAX);

  // Stays in place when there is no --listen, because the bundle, and so the CA key, is only read
  // for TCP.
  CredentialIssuer issuer = [](const std::string&) -> base::Result<Credentials> {
    return base::Error::Coded("no credential bundle loaded: the sandbox cannot sign credentials",
                              base::ErrorKind::kRpcStatus, kFailedPrecondition);
  };
  int port = 0;
  std::string host;
  if (!options.listen.empty()) {
    // A --bundle given without --listen is never read.
    CVX_ASSIGN(bundle, ReadBundle(options.bundle));
    auto configurator =
        tlsutil::Configurator::NewConfigurator(bundle.srv_crt, bundle.srv_key, {bundle.ca_crt});
    if (!configurator) {
      return gofmt::Errorf("unable to load the server certificate from %q: %w", options.bundle,
                           configurator.error());
    }
    CVX_ASSIGN(signer, NewIssuer(bundle.ca_crt, bundle.ca_key));
    issuer = std::move(signer);

    tlsutil::Settings tls = configurator->ServerConfig();
    grpc::SslServerCredentialsOptions ssl(
        GRPC_SSL_REQUEST_AND_REQUIRE_CLIENT_CERTIFICATE_AND_VERIFY);
    ssl.pem_root_certs = tls.roots;
    ssl.pem_key_cert_pairs.push_back({tls.private_key, tls.cert_chain});
    std::string port_text;
    // Only the host is used, to report the address; the real port comes from gRPC.
    SplitHostPort(options.listen, host, port_text);
    // gRPC writes the bound port into port when the server starts; with ":0" this is the port it
    // picked, and it stays 0 if binding failed.
    builder.AddListeningPort(options.listen, grpc::SslServerCredentials(ssl), &port);
  }
  if (!options.socket.empty()) {
    CVX_ASSIGN(abs, Absolute(options.socket));
    s->socket_path_ = abs;
    builder.AddListeningPort("unix:" + abs, grpc::InsecureServerCredentials());
  }

  // The Controller keeps references to the State and the log. The Server owns the State and the
  // Controller, and the destructor stops the server before either is destroyed.
  s->controller_ = std::make_unique<Controller>(*s->state_, std::move(issuer), log);
  builder.RegisterService(s->controller_.get());
  // The socket carries no authentication: only the owner may connect to it.
  mode_t old_mask = ::umask(0077);
  // With umask 0077 the socket file gRPC creates is owner-only; the old mask is restored right
  // after, whether or not the server started.
  s->server_ = builder.BuildAndStart();
  ::umask(old_mask);
  // A port still 0 after a TCP listen means that binding failed, even when the socket alone let
  // BuildAndStart return a server.
  if (!s->server_ || (!options.listen.empty() && port == 0)) {
    std::string where = options.listen.empty()   ? "unix:" + s->socket_path_
                        : options.socket.empty() ? options.listen
                                                 : options.listen + " and unix:" + s->socket_path_;
    return gofmt::Errorf("unable to listen on %s", where);
  }
  if (!options.listen.empty()) s->tcp_address_ = host + ":" + std::to_string(port);
  return s;
}

Server::~Server() {
  Shutdown();
}

void Server::Shutdown() {
  // stopped_ makes later calls do nothing; server_ is null when the server never started.
  if (stopped_ || !server_) return;
  stopped_ = true;
  // Calls still running one second after this are cancelled.
  server_->Shutdown(std::chrono::system_clock::now() + std::chrono::seconds(1));
  server_->Wait();
}

int Main(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  auto parsed = ParseArgs(args);
  // A usage error exits with status 2, after the message and a hint on err.
  if (!parsed) {
    err << "cvxctl-sandbox: " << parsed.error().message() << "\n"
        << "Run 'cvxctl-sandbox --help' for usage.\n";
    return 2;
  }
  // An empty optional means help was asked for.
  if (!*parsed) {
    out << Usage();
    return 0;
  }
  cvxctl::disableGRPCLogs();

  // Signals are taken by sigwait below, never by a handler: block them
  // before gRPC starts its threads, which inherit the mask.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  // Controller calls are logged on err, so out holds only the "listening on" lines.
  auto server = Server::Start(**parsed, err);
  if (!server) {
    err << "cvxctl-sandbox: " << server.error().message() << "\n";
    return 1;
  }
  // The address is printed after the server has started, so it shows the bound port. The flush
  // lets a reader on a pipe see the lines at once.
  if (!(*server)->tcp_address().empty()) out << "listening on " << (*server)->tcp_address() << "\n";
  if (!(*server)->socket_path().empty()) {
    out << "listening on unix:" << (*server)->socket_path() << "\n";
  }
  out.flush();

  int sig = 0;
  // sigwait is retried until it succeeds; sig then holds the number of the signal taken, e.g. 15
  // for SIGTERM.
  while (sigwait(&stop, &sig) != 0) {
  }
  err << "cvxctl-sandbox: stopping on signal " << sig << "\n";
  (*server)->Shutdown();
  return 0;
}

}  // namespace sandbox
