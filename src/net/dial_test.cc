/*
 * Tests dialling, the TLS checks a dial makes and HTTP/1.1 exchanges over dialled connections,
 * each against a small server in the same process, on loopback or on a Unix socket in a temporary
 * directory. MakePki and ClientContext build certificate material and a verifying client context.
 * TlsServer and CannedServer run their accept loops on their own threads, and their destructors
 * shut the listening socket down so that accept fails and the thread can be joined. DialUnder and
 * Echo put a Waiter around a context, so a cancel or a deadline bounds each dial or read. Failures
 * are checked by their step and by the exact text the dial or read reports.
 */
#include "net/dial.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/http.h"
#include "testing/background.h"
#include "testing/silent_server.h"
#include "testing/temp_dir.h"
#include "tlsutil/generate.h"

namespace net {
namespace {

using namespace std::chrono_literals;

// Deleter that lets a unique_ptr release an SSL_CTX with SSL_CTX_free when it goes out of scope.
struct CtxFree {
  void operator()(SSL_CTX* c) const { SSL_CTX_free(c); }
};
using CtxPtr = std::unique_ptr<SSL_CTX, CtxFree>;

// A CA and a certificate it signed for "engine", "localhost" and 127.0.0.1.
struct Pki {
  // All three are PEM text: the CA's certificate, the leaf certificate and the leaf's private key.
  std::string ca, cert, key;
};
// Each call generates a new CA key. A client that trusts one Pki's CA therefore fails to verify
// another Pki's leaf, and the untrusted case of TlsChecksTheServer depends on that.
Pki MakePki() {
  auto ca_key = tlsutil::GeneratePrivateKeyOfType(tlsutil::kECDSA, 256);
  auto ca = tlsutil::GenerateCA(ca_key->key, 24h);
  // The leaf is marked for server authentication only, which is the purpose a TLS client checks a
  // server certificate for.
  const tlsutil::ExtKeyUsage use[] = {tlsutil::ExtKeyUsage::kServerAuth};
  auto leaf = tlsutil::GenerateCert(ca_key->key, *ca, 24h, "engine", use);
  EXPECT_TRUE(ca && leaf);
  return {*ca, leaf->cert_pem, leaf->key_pem};
}

// A client context that trusts `ca_pem` and verifies the server.
CtxPtr ClientContext(const std::string& ca_pem) {
  CtxPtr ctx(SSL_CTX_new(TLS_client_method()));
  // The length is cast because BIO_new_mem_buf takes an int. The memory BIO reads ca_pem in place,
  // so it is freed before the function returns.
  BIO* bio = BIO_new_mem_buf(ca_pem.data(), static_cast<int>(ca_pem.size()));
  X509* ca = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  // The store takes its own reference to the certificate, which is why the local one can be freed
  // on the next line.
  X509_STORE_add_cert(SSL_CTX_get_cert_store(ctx.get()), ca);
  X509_free(ca);
  BIO_free(bio);
  // SSL_VERIFY_PEER fails the handshake when the server's chain does not lead to a certificate in
  // this store. The name the certificate must carry comes from each dial's TlsOptions instead.
  SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_PEER, nullptr);
  return ctx;
}

// A TLS server on 127.0.0.1 that shakes hands with each connection, echoes
// the first bytes it reads, notes the server name the client sent, and
// closes it. With `h2` it agrees on
// ALPN "h2".
class TlsServer {
 public:
  // Loads the leaf and its key, binds a loopback socket with port 0 so the kernel picks a free
  // port, reads that port back, and only then starts the accept thread. target() is therefore
  // usable as soon as the constructor returns.
  TlsServer(const Pki& pki, bool h2) : h2_(h2) {
    // The library writes with write(2): a client that has gone raises
    // SIGPIPE, which would end the test.
    std::signal(SIGPIPE, SIG_IGN);
    ctx_.reset(SSL_CTX_new(TLS_server_method()));
    BIO* cert = BIO_new_mem_buf(pki.cert.data(), static_cast<int>(pki.cert.size()));
    BIO* key = BIO_new_mem_buf(pki.key.data(), static_cast<int>(pki.key.size()));
    X509* x = PEM_read_bio_X509(cert, nullptr, nullptr, nullptr);
    EVP_PKEY* k = PEM_read_bio_PrivateKey(key, nullptr, nullptr, nullptr);
    SSL_CTX_use_certificate(ctx_.get(), x);
    SSL_CTX_use_PrivateKey(ctx_.get(), k);
    X509_free(x);
    EVP_PKEY_free(k);
    BIO_free(cert);
    BIO_free(key);
    // Without this callback the server ignores ALPN. That is how the plain server refuses "h2" in
    // the ALPN refused case.
    if (h2_) SSL_CTX_set_alpn_select_cb(ctx_.get(), SelectH2, nullptr);
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 8);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    // Port 0 was bound, so the real port is known only from getsockname.
    port_ = ntohs(addr.sin_port);
    // Started last because Serve reads ctx_ and fd_, which must already be set.
    thread_ = std::thread([this] { Serve(); });
  }
  // Shutting down the listening socket makes the blocked accept in Serve return an error, so the
  // loop ends and join does not hang. The socket is closed only after the thread has stopped using
  // it.
  ~TlsServer() {
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
  }

  // The host:port form that Dial takes for TCP.
  std::string target() const { return "127.0.0.1:" + std::to_string(port_); }
  // The server name of each connection, "-" when the client sent none.
  std::vector<std::string> names() const {
    std::lock_guard lock(mu_);
    return names_;
  }

 private:
  // ALPN selection: picks "h2" when the client offered it, and otherwise answers NOACK so the
  // handshake goes on with no protocol agreed.
  static int SelectH2(SSL*, const unsigned char** out, unsigned char* outlen,
                      const unsigned char* in, unsigned inlen, void*) {
    // Wire form of the protocol list: a length byte followed by the name.
    static constexpr unsigned char kH2[] = {2, 'h', '2'};
    unsigned char* selected = nullptr;
    // OPENSSL_NPN_NEGOTIATED means a protocol is in both lists; any other result means the client
    // offered no "h2".
    if (SSL_select_next_proto(&selected, outlen, kH2, sizeof kH2, in, inlen) !=
        OPENSSL_NPN_NEGOTIATED) {
      return SSL_TLSEXT_ERR_NOACK;
    }
    *out = selected;
    return SSL_TLSEXT_ERR_OK;
  }

  // Serves one connection at a time until accept fails, which the destructor causes. The server
  // name is recorded whether or not the handshake succeeded, so a failed dial still leaves an
  // entry that the test can check.
  void Serve() {
    for (;;) {
      const int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      SSL* ssl = SSL_new(ctx_.get());
      SSL_set_fd(ssl, c);
      // A failed handshake skips the echo but still falls through to record the name and close the
      // connection.
      if (SSL_accept(ssl) == 1) {  // echoes what comes first
        char buf[64];
        const int n = SSL_read(ssl, buf, sizeof buf);
        // Echoes only what one read brought, at most 64 bytes. Echo in the tests sends four.
        if (n > 0) SSL_write(ssl, buf, n);
      }
      const char* name = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name);
      {
        std::lock_guard lock(mu_);
        // Locked because the test thread reads names_ through names() while this thread appends to
        // it.
        names_.push_back(name ? name : "-");
      }
      SSL_shutdown(ssl);
      SSL_free(ssl);
      ::close(c);
    }
  }

  bool h2_;
  CtxPtr ctx_;
  int fd_ = -1;
  std::uint16_t port_ = 0;
  // Mutable so that the const names() can lock it.
  mutable std::mutex mu_;
  std::vector<std::string> names_;
  std::thread thread_;
};

// Lets each case dial under its own context. The Waiter exists only for the length of this call.
std::expected<std::unique_ptr<Conn>, DialFailure> DialUnder(const base::Context& ctx,
                                                            const std::string& target,
                                                            const TlsOptions* tls) {
  auto waiter = Waiter::New(ctx);
  EXPECT_TRUE(waiter);
  return Dial(**waiter, target, tls);
}

// Writes `text` on `conn` and reads as many bytes back.
std::string Echo(Conn& conn, const std::string& text) {
  // A fresh Waiter with a 10-second deadline, so a server that never echoes fails the test instead
  // of hanging it.
  auto waiter = Waiter::New(base::Context::Background().WithTimeout(10s));
  if (!waiter) return "<no waiter>";
  Stream stream(conn, **waiter);
  boost::beast::error_code ec;
  // write_some may move fewer bytes than asked, so writing resumes at the first unsent byte until
  // all are sent or ec is set.
  for (std::size_t sent = 0; sent < text.size() && !ec;) {
    sent += stream.write_some(boost::asio::buffer(text.data() + sent, text.size() - sent), ec);
  }
  std::string got(text.size(), '\0');
  std::size_t have = 0;
  while (have < got.size() && !ec) {
    const std::size_t n = stream.read_some(boost::asio::buffer(&got[have], got.size() - have), ec);
    // A read that moves nothing and reports no error would loop forever. It ends the echo with a
    // marker the expectation cannot match.
    if (n == 0 && !ec) return "<a read that moved nothing>";
    have += n;
  }
  // After an error only the bytes actually read are returned, so a short echo shows up as a
  // mismatch rather than as NUL padding.
  return got.substr(0, have);
}

// Each target fails at a known step with a known text and with no context error. The cases are a
// refused TCP connect, a Unix socket path that does not exist, a Unix path too long for a
// sockaddr_un, and a TCP address without a port.
TEST(DialTest, FailuresSayWhy) {
  cvxtest::TempDir dir;
  // A port that was bound and released: nothing listens there.
  const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(probe, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(probe);
  const std::string closed = "127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
  // A path inside the temporary directory that is never created, so connect fails with "no such
  // file or directory".
  const std::string missing = dir / "missing.sock";
  struct Case {
    std::string target;
    DialFailure::Step step;
    std::string text;
  } cases[] = {
      {closed, DialFailure::kConnect, "dial tcp " + closed + ": connect: connection refused"},
      {"unix:" + missing, DialFailure::kConnect,
       "dial unix " + missing + ": connect: no such file or directory"},
      {"unix://" + std::string(200, 'x'), DialFailure::kAddress,
       "dial unix " + std::string(200, 'x') + ": path too long"},
      {"127.0.0.1", DialFailure::kAddress, "dial tcp: address 127.0.0.1: missing port in address"},
  };
  for (const Case& c : cases) {
    auto conn = DialUnder(base::Context::Background(), c.target, nullptr);
    ASSERT_FALSE(conn) << c.target;
    EXPECT_EQ(conn.error().step, c.step) << c.target;
    EXPECT_EQ(conn.error().text, c.text);
    // ended stays empty because these failures come from the dial itself, not from its context.
    EXPECT_FALSE(conn.error().ended) << c.target;
  }
}

// The context ends a dial the same way at every step: before it starts,
// while the handshake waits for a server that never answers (cancelled once
// the server has the client's first bytes), and at the deadline.
TEST(DialTest, TheContextEndsTheDial) {
  // Accepts connections, counts the bytes it receives and never answers. A TLS handshake against
  // it waits until the context ends it.
  cvxtest::SilentServer silent;
  ASSERT_TRUE(silent.ok());
  const std::string target = "127.0.0.1:" + std::to_string(silent.port());
  const Pki pki = MakePki();
  CtxPtr client = ClientContext(pki.ca);
  const TlsOptions tls{.ctx = client.get(), .server_name = "engine"};

  const base::Context cancelled = base::Context::Background().WithCancel();
  // Cancelled before the dial starts, so the dial must fail at kEnded without sending anything,
  // and received() stays 0.
  cancelled.Cancel();
  auto before = DialUnder(cancelled, target, &tls);
  ASSERT_FALSE(before);
  EXPECT_EQ(before.error().step, DialFailure::kEnded);
  EXPECT_EQ(before.error().text, "context canceled");
  EXPECT_EQ(silent.received(), 0u);

  const base::Context ctx = base::Context::Background().WithCancel();
  // Cancels only once the server has received bytes, so the cancel lands while the handshake waits
  // for an answer. The 10-second bound keeps this thread from waiting forever if no byte arrives.
  // The test relies on the captured copy cancelling the same context the dial waits on.
  std::thread canceller([ctx, &silent] {
    silent.WaitForBytesBeyond(0, std::chrono::milliseconds(10000));
    ctx.Cancel();
  });
  auto during = DialUnder(ctx, target, &tls);
  canceller.join();
  ASSERT_FALSE(during);
  // Unlike the failures in FailuresSayWhy, this one carries the context's error in ended.
  ASSERT_TRUE(during.error().ended);
  EXPECT_TRUE(during.error().ended->IsCanceled());
  EXPECT_EQ(during.error().text, "context canceled");
  EXPECT_GT(silent.received(), 0u);

  // Counting from here shows that the third dial sent new bytes, so its 300 ms deadline struck
  // during the handshake rather than before the connection was made.
  const std::size_t seen = silent.received();
  auto late = DialUnder(base::Context::Background().WithTimeout(300ms), target, &tls);
  ASSERT_FALSE(late);
  ASSERT_TRUE(late.error().ended);
  EXPECT_TRUE(late.error().ended->HasKind(base::ErrorKind::kDeadline));
  EXPECT_EQ(late.error().text, "context deadline exceeded");
  EXPECT_GT(silent.received(), seen);  // the handshake had begun
}

// An exchange on a dialled connection ends with the context too: the server
// has the request and never answers.
TEST(DialTest, TheContextEndsAnExchange) {
  cvxtest::TempDir dir;
  // A Unix socket, so the exchange runs without TLS.
  cvxtest::SilentServer silent(dir / "engine.sock");
  ASSERT_TRUE(silent.ok());
  const base::Context ctx = base::Context::Background().WithCancel();
  auto waiter = Waiter::New(ctx);
  ASSERT_TRUE(waiter);
  auto conn = Dial(**waiter, "unix:" + (dir / "engine.sock"), nullptr);
  ASSERT_TRUE(conn) << conn.error().text;
  // A GET for /_ping. Version 11 is Beast's numbering for HTTP/1.1.
  Request req{boost::beast::http::verb::get, "/_ping", 11};
  std::thread canceller([ctx, &silent] {
    silent.WaitForBytesBeyond(0, std::chrono::milliseconds(10000));
    ctx.Cancel();
  });
  // The stream uses the Waiter the dial used, so cancelling ctx ends the read that waits for the
  // response that never comes.
  Stream stream(**conn, **waiter);
  auto res = Exchange(stream, req, {.body_limit = 1024});
  canceller.join();
  ASSERT_FALSE(res);
  // kEnded rather than kRead: Exchange reports the context's end in preference to the read error
  // that the end caused.
  EXPECT_EQ(res.error().step, ExchangeFailure::kEnded);
  ASSERT_TRUE(res.error().ended);
  EXPECT_EQ(res.error().ended->message(), "context canceled");
}

// A server on a Unix socket that reads one request head and answers with
// `answer`, then closes.
class CannedServer {
 public:
  // Binds and listens before the thread starts, so a dial right after construction finds the
  // socket. The thread accepts a single connection and then returns.
  CannedServer(const std::string& path, std::string answer) : answer_(std::move(answer)) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // Copies at most sizeof sun_path - 1 bytes, so the zeroed last byte keeps the path terminated.
    // A longer path is cut short.
    path.copy(addr.sun_path, sizeof addr.sun_path - 1);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 1);
    thread_ = std::thread([this] {
      const int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      // The head is read one byte at a time up to the blank line that ends it, so nothing past it
      // is consumed. Any request body is never read.
      std::string head;
      char ch;
      while (!head.ends_with("\r\n\r\n") && ::read(c, &ch, 1) == 1) head += ch;
      ::send(c, answer_.data(), answer_.size(), MSG_NOSIGNAL);
      ::close(c);
    });
  }
  // Same shutdown-then-join order as TlsServer. If the single connection was already served, the
  // thread has returned and join is immediate.
  ~CannedServer() {
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
  }

 private:
  std::string answer_;
  int fd_ = -1;
  std::thread thread_;
};

// The response's body as it was sent (sized or chunked), within the bound,
// and none after a HEAD request.
TEST(ExchangeTest, ReadsTheBodyWithinItsBound) {
  namespace http = boost::beast::http;
  // body is compared only when error is empty, and error only when a failure is expected.
  struct Case {
    const char* label;
    http::verb method;
    std::string answer;
    std::string body;   // with a response
    std::string error;  // else the read's error
  } cases[] = {
      {"sized", http::verb::get, "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", "hello", ""},
      {"chunked", http::verb::get,
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nhel\r\n2\r\nlo\r\n0\r\n\r\n",
       "hello", ""},
      {"head", http::verb::head, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n", "", ""},
      {"past the bound", http::verb::get,
       "HTTP/1.1 200 OK\r\nContent-Length: 17\r\n\r\n" + std::string(17, 'x'), "",
       "body limit exceeded"},
      {"chunked past the bound", http::verb::get,
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n11\r\n" + std::string(17, 'x') +
           "\r\n0\r\n\r\n",
       "", "body limit exceeded"},
  };
  for (const Case& c : cases) {
    // A fresh directory and server for each case, since each CannedServer answers a single
    // connection.
    cvxtest::TempDir dir;
    CannedServer server(dir / "s.sock", c.answer);
    auto waiter = Waiter::New(base::Context::Background().WithTimeout(10s));
    ASSERT_TRUE(waiter);
    auto conn = Dial(**waiter, "unix:" + (dir / "s.sock"), nullptr);
    ASSERT_TRUE(conn) << c.label << ": " << conn.error().text;
    Stream stream(**conn, **waiter);
    // A bound of 16 lets the five-byte bodies through and stops the 17-byte ones, both the sized
    // one and the one in a chunk whose hexadecimal size 11 is 17. The HEAD case declares 100 bytes
    // but sends none, and that declared length must not be weighed.
    auto res = Exchange(stream, Request{c.method, "/", 11}, {.body_limit = 16});
    if (c.error.empty()) {
      ASSERT_TRUE(res) << c.label << ": " << res.error().ec.message();
      EXPECT_EQ(res->result_int(), 200u) << c.label;
      EXPECT_EQ(res->body(), c.body) << c.label;
    } else {
      ASSERT_FALSE(res) << c.label;
      // A body over the bound is detected while the response is read, so the step is kRead.
      EXPECT_EQ(res.error().step, ExchangeFailure::kRead) << c.label;
      EXPECT_EQ(res.error().ec.message(), c.error) << c.label;
    }
  }
}

// The server name is sent for SNI when it is a name, never when it is an
// address, and the certificate must carry it; the trust is the context's;
// an ALPN protocol asked for must be agreed on.
TEST(DialTest, TlsChecksTheServer) {
  const Pki pki = MakePki();
  const Pki stranger = MakePki();
  // `other` trusts only the stranger's CA, which never signed the servers' leaf.
  CtxPtr trusting = ClientContext(pki.ca);
  CtxPtr other = ClientContext(stranger.ca);
  // Both servers present the same leaf for "engine", "localhost" and 127.0.0.1. Only h2 agrees on
  // ALPN.
  TlsServer h2(pki, true);
  TlsServer plain(pki, false);
  struct Case {
    const char* label;
    TlsServer* server;
    TlsOptions tls;
    std::string text;  // "" for a connection
    std::string sni;   // what the server saw
  } cases[] = {
      {"name", &h2, {trusting.get(), "engine", "h2"}, "", "engine"},
      {"address", &h2, {trusting.get(), "127.0.0.1", "h2"}, "", "-"},
      {"no ALPN asked", &plain, {trusting.get(), "localhost", ""}, "", "localhost"},
      {"another name",
       &h2,
       {trusting.get(), "someone-else", "h2"},
       "tls: failed to verify certificate: hostname mismatch",
       "someone-else"},
      {"another address",
       &h2,
       {trusting.get(), "127.0.0.2", "h2"},
       "tls: failed to verify certificate: IP address mismatch",
       "-"},
      {"untrusted",
       &h2,
       {other.get(), "engine", "h2"},
       "tls: failed to verify certificate: unable to get local issuer certificate",
       "engine"},
      {"ALPN refused",
       &plain,
       {trusting.get(), "engine", "h2"},
       "tls: the server did not agree on ALPN \"h2\"",
       "engine"},
  };
  for (const Case& c : cases) {
    // The servers are shared across cases and record every connection. Counting the entries before
    // the dial picks out this case's entry.
    const std::size_t before = c.server->names().size();
    auto conn = DialUnder(base::Context::Background().WithTimeout(10s), c.server->target(), &c.tls);
    if (c.text.empty()) {
      ASSERT_TRUE(conn) << c.label << ": " << conn.error().text;
      EXPECT_EQ(Echo(**conn, "ping"), "ping") << c.label;
      conn = std::unexpected(DialFailure{});  // closed
    } else {
      ASSERT_FALSE(conn) << c.label;
      EXPECT_EQ(conn.error().text, c.text) << c.label;
    }
    // The server records the name after its own handshake ends, which can be after the client has
    // returned. The test therefore waits for the entry instead of reading it at once.
    ASSERT_TRUE(cvxtest::WaitUntil([&] { return c.server->names().size() > before; }, 10s))
        << c.label;
    EXPECT_EQ(c.server->names()[before], c.sni) << c.label;
  }
}

}  // namespace
}  // namespace net
