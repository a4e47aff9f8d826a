#include "kube/portforward.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "codec/percent.h"
#include "gofmt/format.h"
#include "kube/accept_loop.h"
#include "kube/conn.h"
#include "kube/spdy.h"
#include "kube/status.h"
#include "net/dial.h"

namespace kube {

namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using asio::redirect_error;
using asio::use_awaitable;

namespace {

constexpr const char* kChannelProtocol = "v4.channel.k8s.io";
constexpr std::size_t kChunk = 32 * 1024;
// The largest WebSocket message taken from the server.
constexpr std::size_t kMaxMessage = 64u << 20;

// One accepted local connection and the stream that carries it.
struct Session {
  explicit Session(tcp::socket s) : local(std::move(s)) {}
  tcp::socket local;
  std::optional<websocket::stream<Conn>> ws;
  bool local_ended = false;  // the local side finished sending
  void Close() {
    beast::error_code ec;
    local.close(ec);
    if (ws) ws->next_layer().Close();
  }
};

}  // namespace

base::Result<std::string_view> ChannelReader::Take(std::string_view message) {
  if (message.empty()) return std::string_view();
  const unsigned ch = static_cast<unsigned char>(message[0]);
  message.remove_prefix(1);
  if (ch > 1) return std::string_view();
  if (!prefixed_[ch]) {
    if (message.size() < 2) return base::Error("invalid port prefix on the port-forward stream");
    message.remove_prefix(2);
    prefixed_[ch] = true;
  }
  if (ch == 0) return message;
  error_text_.append(message.substr(0, kMaxErrorText - error_text_.size()));
  return std::string_view();
}

struct SpdySession;

struct PortForwarder::State {
  // A child of the command's context that Stop cancels: it bounds the
  // credential plugin's runs and the dials of the streams.
  base::Context ctx;
  std::shared_ptr<Client> client;
  PortForwardOptions options;
  asio::io_context io;
  tcp::acceptor acceptor{io};
  std::thread thread;
  std::set<std::shared_ptr<Session>> sessions;  // touched on the io thread only
  std::shared_ptr<SpdySession> spdy_session;    // io thread only
  bool spdy_connecting = false;
  std::vector<asio::steady_timer*> spdy_waiters;

  // The stream opened before readiness, kept for the first connection.
  std::optional<websocket::stream<Conn>> primed;  // io thread only

  mutable std::mutex mu;
  std::condition_variable ready_cv;
  std::optional<base::Result<>> ready;  // the first upgrade's outcome
  std::optional<base::Error> last_error;
  bool spdy = false;
  bool stopped = false;
  int dialing = 0;  // threads of DialServer still running
  std::condition_variable dialed_cv;

  void Ready(base::Result<> result) {
    std::lock_guard lock(mu);
    ready = std::move(result);
    ready_cv.notify_all();
  }

  void Fail(base::Error err) {
    std::lock_guard lock(mu);
    last_error = std::move(err);
  }

  std::string Path() const {
    return "/api/v1/namespaces/" +
           codec::PercentEncode(options.namespace_, codec::Escaping::kUnreserved) + "/pods/" +
           codec::PercentEncode(options.pod, codec::Escaping::kUnreserved) + "/portforward";
  }
};

namespace {

using State = PortForwarder::State;

// A stream's connection to the API server and the settings it was made
// with.
struct Dialled {
  DialSettings settings;
  Conn conn;
};

using RawDial = base::Result<std::pair<DialSettings, std::unique_ptr<net::Conn>>>;

// Starts the work of DialServer on its thread, which stores the outcome in
// `*out` and resumes the caller on the forward's thread.
struct StartDial {
  State* st;
  std::shared_ptr<std::optional<RawDial>> out;

  template <class Handler>
  void operator()(Handler handler) const {
    {
      std::lock_guard lock(st->mu);
      ++st->dialing;
    }
    std::thread([st = st, out = out, h = std::move(handler)]() mutable {
      *out = Run(st);
      asio::post(st->io, std::move(h));
      std::lock_guard lock(st->mu);
      if (--st->dialing == 0) st->dialed_cv.notify_all();
    }).detach();
  }

  static RawDial Run(State* st) {
    CVX_ASSIGN(settings, st->client->PrepareDial(st->ctx));
    CVX_ASSIGN(waiter, net::Waiter::New(st->ctx));
    CVX_ASSIGN(conn, Dial(*waiter, settings));
    return std::pair(std::move(settings), std::move(conn));
  }
};

// Prepares the credentials (which may run the exec plugin) and dials the
// API server, under the forward's context, on a thread of its own: the
// forward's other connections carry on meanwhile. Stop cancels the context
// and waits for these threads.
asio::awaitable<base::Result<Dialled>> DialServer(State* st) {
  auto out = std::make_shared<std::optional<RawDial>>();
  // Named, not a temporary of the co_await expression, whose destruction
  // this compiler's coroutines get wrong.
  const StartDial start{st, out};
  co_await asio::async_initiate<const asio::use_awaitable_t<>&, void()>(start, use_awaitable);
  RawDial raw = std::move(**out);
  if (!raw) co_return raw.error();
  auto conn = Conn::Wrap(st->io.get_executor(), std::move(raw->second));
  if (!conn) co_return conn.error();
  co_return Dialled{std::move(raw->first), std::move(*conn)};
}

// A connection that cannot be carried: its fault is recorded before its
// local side is closed, so that whoever sees the connection end finds the
// fault.
void Abandon(State* st, Session& s, base::Error fault) {
  st->Fail(std::move(fault));
  s.Close();
}

// Local bytes to channel 0 until the local side ends, then a normal close.
asio::awaitable<void> Upstream(State* st, std::shared_ptr<Session> s) {
  std::vector<unsigned char> buf(kChunk + 1);
  beast::error_code ec;
  for (;;) {
    buf[0] = 0;
    std::size_t n = co_await s->local.async_read_some(asio::buffer(buf.data() + 1, kChunk),
                                                      redirect_error(use_awaitable, ec));
    if (ec) break;
    co_await s->ws->async_write(asio::buffer(buf.data(), n + 1), redirect_error(use_awaitable, ec));
    if (ec) co_return;
  }
  s->local_ended = true;
  if (s->ws->is_open())
    co_await s->ws->async_close(websocket::close_code::normal, redirect_error(use_awaitable, ec));
  (void)st;
}

// Channel 0 to the local side; channel 1 collects the pod side's error.
asio::awaitable<void> Downstream(State* st, std::shared_ptr<Session> s) {
  beast::flat_buffer buffer;
  beast::error_code ec;
  ChannelReader reader;
  std::string fault;
  bool relayed = false;
  for (;;) {
    co_await s->ws->async_read(buffer, redirect_error(use_awaitable, ec));
    if (ec) {
      // A stream that breaks (bytes that are no WebSocket, a frame past the
      // limit, a lost connection), or one that ends before the pod sent
      // anything, is the forward's fault; the local side only sees its
      // connection close.
      const bool closed = ec == websocket::error::closed;
      bool stopped;
      {
        std::lock_guard lock(st->mu);
        stopped = st->stopped;
      }
      const bool local_gone =
          stopped || s->local_ended || !s->local.is_open() || ec == asio::error::operation_aborted;
      if (!local_gone && !closed)
        fault = gofmt::Sprintf("the port-forward stream failed: %s", ec.message());
      else if (!local_gone && !relayed)
        fault = "the port-forward stream was closed before the pod answered";
      break;
    }
    const auto data = buffer.cdata();
    auto bytes = reader.Take(std::string_view(static_cast<const char*>(data.data()), data.size()));
    if (!bytes) {
      fault = bytes.error().message();
      break;
    }
    if (!bytes->empty()) {
      relayed = true;
      co_await asio::async_write(s->local, asio::buffer(bytes->data(), bytes->size()),
                                 redirect_error(use_awaitable, ec));
      if (ec) break;
    }
    buffer.consume(buffer.size());
  }
  if (!reader.error_text().empty()) fault = reader.error_text();
  if (!fault.empty()) st->Fail(base::Error(fault));
  beast::error_code ignored;
  s->local.shutdown(tcp::socket::shutdown_both, ignored);
  s->Close();
}

}  // namespace

// One local connection carried by the SPDY session: a pair of streams.
// The local side is closed once both streams have ended (or one was
// reset), so that an error the server sends after the data stream's end is
// recorded before the local side sees its connection go.
struct SpdyPair {
  std::shared_ptr<Session> local;
  std::uint32_t error_id = 0, data_id = 0;
  std::string error_text;
  bool error_ended = false, data_ended = false;
};

// The SPDY/3.1 session all connections share once the WebSocket upgrade was
// refused.
struct SpdySession : std::enable_shared_from_this<SpdySession> {
  SpdySession(PortForwarder::State* s, Conn c) : st(s), conn(std::move(c)) {}
  PortForwarder::State* st;
  Conn conn;
  spdy::HeaderEncoder encoder;
  spdy::HeaderDecoder decoder;
  std::deque<std::string> queue;
  bool writing = false;
  bool dead = false;
  std::uint32_t next_id = 1;
  std::uint32_t next_request = 0;
  std::map<std::uint32_t, std::shared_ptr<SpdyPair>> streams;
  std::string input;

  void Send(std::string frame);
  // The connection failed: while it carried connections (and the forward
  // was not stopped), that is their error.
  void Lost(const beast::error_code& ec) {
    bool stopped;
    {
      std::lock_guard lock(st->mu);
      stopped = st->stopped;
    }
    if (!stopped && !dead && !streams.empty())
      st->Fail(gofmt::Errorf("the port-forward session failed: %s", ec.message()));
    Shutdown();
  }
  void Shutdown() {
    dead = true;
    for (auto& [id, pair] : streams) pair->local->Close();
    streams.clear();
    conn.Close();
  }
};

namespace {

asio::awaitable<void> SpdyWriter(std::shared_ptr<SpdySession> sp) {
  beast::error_code ec;
  while (!sp->queue.empty() && !sp->dead) {
    std::string frame = std::move(sp->queue.front());
    sp->queue.pop_front();
    co_await asio::async_write(sp->conn, asio::buffer(frame), redirect_error(use_awaitable, ec));
    if (ec) {
      sp->Lost(ec);
      break;
    }
  }
  sp->writing = false;
}

}  // namespace

void SpdySession::Send(std::string frame) {
  if (dead) return;
  queue.push_back(std::move(frame));
  if (writing) return;
  writing = true;
  asio::co_spawn(conn.get_executor(), SpdyWriter(shared_from_this()), asio::detached);
}

namespace {

void EndPair(State* st, SpdySession& sp, const std::shared_ptr<SpdyPair>& pair) {
  if (!pair->error_text.empty()) st->Fail(base::Error(pair->error_text));
  pair->local->Close();
  sp.streams.erase(pair->error_id);
  sp.streams.erase(pair->data_id);
}

asio::awaitable<void> SpdyReader(State* st, std::shared_ptr<SpdySession> sp) {
  beast::error_code ec;
  std::vector<char> buf(kChunk);
  for (;;) {
    while (auto frame = spdy::TakeFrame(sp->input)) {
      if (frame->control) {
        switch (frame->type) {
          case spdy::kSynReply:
          case spdy::kHeaders:
          case spdy::kSynStream: {
            // Every block goes through the decoder to keep its context.
            auto headers = sp->decoder.Decode(spdy::HeaderBlock(*frame));
            if (!headers) {
              st->Fail(headers.error());
              sp->Shutdown();
              co_return;
            }
            if (frame->type == spdy::kSynStream)
              sp->Send(spdy::RstStream(frame->stream_id, spdy::kProtocolError));
            break;
          }
          case spdy::kRstStream: {
            auto it = sp->streams.find(frame->stream_id);
            if (it != sp->streams.end()) EndPair(st, *sp, it->second);
            break;
          }
          case spdy::kPing:
            if (frame->stream_id % 2 == 0) sp->Send(spdy::Ping(frame->stream_id));
            break;
          case spdy::kGoAway:
            sp->dead = true;
            break;
          default:
            break;  // SETTINGS, WINDOW_UPDATE: no flow control in practice
        }
        continue;
      }
      auto it = sp->streams.find(frame->stream_id);
      if (it == sp->streams.end()) continue;
      auto pair = it->second;
      if (frame->stream_id == pair->error_id) {
        pair->error_text.append(
            std::string_view(frame->payload)
                .substr(0, ChannelReader::kMaxErrorText - pair->error_text.size()));
        if (frame->flags & spdy::kFlagFin) {
          pair->error_ended = true;
          if (!pair->error_text.empty() || pair->data_ended) EndPair(st, *sp, pair);
        }
        continue;
      }
      if (!frame->payload.empty()) {
        co_await asio::async_write(pair->local->local, asio::buffer(frame->payload),
                                   redirect_error(use_awaitable, ec));
        if (ec) {
          sp->Send(spdy::RstStream(pair->data_id, spdy::kCancel));
          EndPair(st, *sp, pair);
          continue;
        }
      }
      if (frame->flags & spdy::kFlagFin) {
        pair->data_ended = true;
        if (pair->error_ended) EndPair(st, *sp, pair);
      }
    }
    std::size_t n =
        co_await sp->conn.async_read_some(asio::buffer(buf), redirect_error(use_awaitable, ec));
    if (ec) break;
    sp->input.append(buf.data(), n);
  }
  sp->Lost(ec);
  if (st->spdy_session == sp) st->spdy_session.reset();
}

void WakeSpdyWaiters(State* st) {
  for (auto* t : st->spdy_waiters) t->cancel();
  st->spdy_waiters.clear();
}

// Opens the SPDY/3.1 session: a POST upgraded to SPDY/3.1.
asio::awaitable<base::Result<std::shared_ptr<SpdySession>>> OpenSpdy(State* st) {
  auto dialled = co_await DialServer(st);
  if (!dialled) co_return dialled.error();
  const DialSettings* settings = &dialled->settings;
  namespace http = beast::http;
  http::request<http::empty_body> req{http::verb::post, settings->endpoint.prefix + st->Path(), 11};
  req.set(http::field::host, settings->endpoint.HostHeader());
  req.set(http::field::user_agent, "cvxctl");
  req.set(http::field::connection, "Upgrade");
  req.set(http::field::upgrade, "SPDY/3.1");
  req.set("X-Stream-Protocol-Version", "portforward.k8s.io");
  req.set(http::field::content_length, "0");
  for (const auto& [name, value] : settings->headers) req.set(name, value);
  Conn* conn = &dialled->conn;
  beast::error_code ec;
  co_await http::async_write(*conn, req, redirect_error(use_awaitable, ec));
  if (ec) co_return gofmt::Errorf("unable to upgrade the connection: %s", ec.message());
  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  parser.body_limit(1u << 20);
  co_await http::async_read_header(*conn, buffer, parser, redirect_error(use_awaitable, ec));
  if (ec) co_return gofmt::Errorf("unable to upgrade the connection: %s", ec.message());
  auto& res = parser.get();
  auto lower = [](beast::string_view v) {
    std::string s(v.data(), v.size());
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  if (res.result_int() != 101 ||
      lower(res[http::field::upgrade]).find("spdy/3.1") == std::string::npos) {
    if (!parser.is_done())
      co_await http::async_read(*conn, buffer, parser, redirect_error(use_awaitable, ec));
    if (res.result_int() == 401) st->client->Unauthorized();
    co_return gofmt::Errorf("unable to upgrade the connection: %w",
                            StatusError(static_cast<int>(res.result_int()), res.body(), "POST"));
  }
  auto sp = std::make_shared<SpdySession>(st, std::move(*conn));
  // Bytes after the response already belong to the session.
  auto rest = buffer.cdata();
  sp->input.assign(static_cast<const char*>(rest.data()), rest.size());
  st->spdy_session = sp;
  {
    std::lock_guard lock(st->mu);
    st->spdy = true;
  }
  asio::co_spawn(st->io, SpdyReader(st, sp), asio::detached);
  co_return sp;
}

// The shared session, opened by the first connection that needs it; the
// others wait for it.
asio::awaitable<base::Result<std::shared_ptr<SpdySession>>> GetSpdy(State* st) {
  while (st->spdy_connecting) {
    asio::steady_timer wait(st->io, std::chrono::hours(1));
    st->spdy_waiters.push_back(&wait);
    beast::error_code ec;
    co_await wait.async_wait(redirect_error(use_awaitable, ec));
  }
  if (st->spdy_session && !st->spdy_session->dead) co_return st->spdy_session;
  st->spdy_connecting = true;
  auto session = co_await OpenSpdy(st);
  st->spdy_connecting = false;
  WakeSpdyWaiters(st);
  co_return session;
}

asio::awaitable<void> ServeSpdy(State* st, std::shared_ptr<Session> s) {
  auto session = co_await GetSpdy(st);
  if (!session) {
    Abandon(st, *s, session.error());
    co_return;
  }
  auto sp = *session;
  auto pair = std::make_shared<SpdyPair>();
  pair->local = s;
  pair->error_id = sp->next_id;
  pair->data_id = sp->next_id + 2;
  sp->next_id += 4;
  const std::string request = std::to_string(sp->next_request++);
  const std::string port = std::to_string(st->options.remote_port);
  auto error_block =
      sp->encoder.Encode({{"streamtype", "error"}, {"port", port}, {"requestid", request}});
  auto data_block =
      sp->encoder.Encode({{"streamtype", "data"}, {"port", port}, {"requestid", request}});
  if (!error_block || !data_block) {
    Abandon(st, *s, error_block ? data_block.error() : error_block.error());
    co_return;
  }
  sp->streams[pair->error_id] = pair;
  sp->streams[pair->data_id] = pair;
  sp->Send(spdy::SynStream(pair->error_id, 0, *error_block));
  sp->Send(spdy::Data(pair->error_id, spdy::kFlagFin, ""));
  sp->Send(spdy::SynStream(pair->data_id, 0, *data_block));

  std::vector<char> buf(kChunk);
  beast::error_code ec;
  for (;;) {
    std::size_t n =
        co_await s->local.async_read_some(asio::buffer(buf), redirect_error(use_awaitable, ec));
    if (ec) break;
    sp->Send(spdy::Data(pair->data_id, 0, std::string_view(buf.data(), n)));
  }
  if (sp->streams.count(pair->data_id)) sp->Send(spdy::Data(pair->data_id, spdy::kFlagFin, ""));
}

// A WebSocket to the pod with the channel protocol, or why there is none:
// `refused` when the server answered the upgrade with a status other than
// 401 or 403 (it does not speak the protocol, SPDY is tried instead).
struct OpenedStream {
  std::optional<websocket::stream<Conn>> ws;
  bool refused = false;
  std::optional<base::Error> error;
};

asio::awaitable<OpenedStream> OpenWebSocket(State* st) {
  OpenedStream out;
  auto dialled = co_await DialServer(st);
  if (!dialled) {
    out.error = dialled.error();
    co_return out;
  }
  const DialSettings* settings = &dialled->settings;
  const std::string host = settings->endpoint.HostHeader();
  const std::string target =
      settings->endpoint.prefix + st->Path() + "?ports=" + std::to_string(st->options.remote_port);
  auto headers = settings->headers;
  websocket::stream<Conn> ws(std::move(dialled->conn));
  ws.binary(true);
  ws.read_message_max(kMaxMessage);
  ws.set_option(websocket::stream_base::decorator([headers](websocket::request_type& req) {
    req.set(beast::http::field::user_agent, "cvxctl");
    req.set(beast::http::field::sec_websocket_protocol, kChannelProtocol);
    for (const auto& [name, value] : headers) req.set(name, value);
  }));
  websocket::response_type res;
  beast::error_code ec;
  co_await ws.async_handshake(res, host, target, redirect_error(use_awaitable, ec));
  const int code = static_cast<int>(res.result_int());
  if (ec) {
    if (code == 401) st->client->Unauthorized();
    if (code != 0 && code != 101 && code != 401 && code != 403) {
      out.refused = true;
    } else if (code != 0 && code != 101) {
      out.error =
          gofmt::Errorf("unable to upgrade the connection: %w", StatusError(code, res.body()));
    } else {
      out.error = gofmt::Errorf("unable to upgrade the connection: %s", ec.message());
    }
    co_return out;
  }
  if (res[beast::http::field::sec_websocket_protocol] != kChannelProtocol) {
    out.error = base::Error("unable to upgrade the connection: the server chose another protocol");
    co_return out;
  }
  out.ws.emplace(std::move(ws));
  co_return out;
}

asio::awaitable<void> Serve(State* st, std::shared_ptr<Session> s) {
  bool use_spdy;
  {
    std::lock_guard lock(st->mu);
    use_spdy = st->spdy;
  }
  if (use_spdy) {
    co_await ServeSpdy(st, s);
    co_return;
  }
  if (st->primed) {
    s->ws.emplace(std::move(*st->primed));
    st->primed.reset();
  } else {
    OpenedStream opened = co_await OpenWebSocket(st);
    if (opened.refused) {
      co_await ServeSpdy(st, s);
      co_return;
    }
    if (!opened.ws) {
      Abandon(st, *s, *opened.error);
      co_return;
    }
    s->ws.emplace(std::move(*opened.ws));
  }
  asio::co_spawn(st->io, Upstream(st, s), asio::detached);
  co_await Downstream(st, s);
}

asio::awaitable<void> Serve(State* st, tcp::socket socket) {
  auto s = std::make_shared<Session>(std::move(socket));
  st->sessions.insert(s);
  co_await Serve(st, s);
  st->sessions.erase(s);
}

asio::awaitable<void> Accept(State* st) {
  return AcceptLoop(st->io, st->acceptor,
                    [st](tcp::socket socket) { return Serve(st, std::move(socket)); });
}

// The first upgrade, made before the forward reports ready, so that a server
// that refuses it (or a pod it cannot reach) fails the start with its own
// words: a WebSocket kept for the first connection, or the SPDY session
// when the WebSocket is refused. Connections are accepted once it stands.
asio::awaitable<void> Prime(State* st) {
  OpenedStream opened = co_await OpenWebSocket(st);
  base::Result<> result;
  if (opened.ws) {
    st->primed.emplace(std::move(*opened.ws));
  } else if (opened.refused) {
    auto session = co_await GetSpdy(st);
    if (!session) result = session.error();
  } else {
    result = *opened.error;
  }
  const bool ok = static_cast<bool>(result);
  st->Ready(std::move(result));
  if (ok) co_await Accept(st);
}

}  // namespace

base::Result<std::unique_ptr<PortForwarder>> PortForwarder::Start(const base::Context& ctx,
                                                                  std::shared_ptr<Client> client,
                                                                  PortForwardOptions options) {
  auto st = std::make_unique<State>();
  st->ctx = ctx.WithCancel();
  st->client = std::move(client);
  st->options = std::move(options);
  beast::error_code ec;
  const tcp::endpoint ep(asio::ip::make_address_v4("127.0.0.1"), st->options.local_port);
  st->acceptor.open(ep.protocol(), ec);
  if (!ec) st->acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) st->acceptor.bind(ep, ec);
  if (!ec) st->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    return gofmt::Errorf("unable to listen on port %d: %s", int{st->options.local_port},
                         ec.message());
  }
  asio::co_spawn(st->io, Prime(st.get()), asio::detached);
  st->thread = std::thread([raw = st.get()] { raw->io.run(); });
  std::unique_ptr<PortForwarder> forwarder(new PortForwarder(std::move(st)));
  State* raw = forwarder->state_.get();

  // Ready, failed, or the context ended (a cancellation wakes the wait; a
  // deadline bounds it).
  auto wake = ctx.AfterCancel([raw] {
    std::lock_guard lock(raw->mu);
    raw->ready_cv.notify_all();
  });
  const auto deadline = ctx.Deadline();
  std::unique_lock lock(raw->mu);
  while (!raw->ready && !ctx.Done()) {
    if (deadline)
      raw->ready_cv.wait_until(lock, *deadline);
    else
      raw->ready_cv.wait(lock);
  }
  std::optional<base::Result<>> outcome = raw->ready;
  lock.unlock();
  wake.Stop();
  if (!outcome) {
    forwarder->Stop();
    return *ctx.Err();
  }
  if (!*outcome) {
    forwarder->Stop();
    return outcome->error();
  }
  return forwarder;
}

PortForwarder::PortForwarder(std::unique_ptr<State> state) : state_(std::move(state)) {}

// The coroutines left in the io_context go with it, after the thread ended.
PortForwarder::~PortForwarder() {
  Stop();
}

std::uint16_t PortForwarder::LocalPort() const {
  beast::error_code ec;
  auto ep = state_->acceptor.local_endpoint(ec);
  return ec ? 0 : ep.port();
}

void PortForwarder::Stop() {
  if (!state_) return;
  {
    std::lock_guard lock(state_->mu);
    if (state_->stopped) return;
    state_->stopped = true;
  }
  State* st = state_.get();
  st->ctx.Cancel();  // ends the dials and plugin runs under way
  {
    std::unique_lock lock(st->mu);
    st->dialed_cv.wait(lock, [st] { return st->dialing == 0; });
  }
  asio::post(st->io, [st] {
    beast::error_code ec;
    st->acceptor.close(ec);
    for (const auto& s : st->sessions) s->Close();
    if (st->primed) st->primed->next_layer().Close();
    if (st->spdy_session) st->spdy_session->Shutdown();
    st->io.stop();
  });
  if (st->thread.joinable()) st->thread.join();
}

std::optional<base::Error> PortForwarder::LastError() const {
  std::lock_guard lock(state_->mu);
  return state_->last_error;
}

std::optional<base::Error> PortForwarder::TakeLastError() {
  std::lock_guard lock(state_->mu);
  return std::exchange(state_->last_error, std::nullopt);
}

bool PortForwarder::UsingSpdy() const {
  std::lock_guard lock(state_->mu);
  return state_->spdy;
}

}  // namespace kube
