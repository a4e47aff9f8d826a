/*
 * Serves the server side of a SPDY/3.1 port-forward session for the fake API server. ServeSpdy
 * reads frames from the TLS stream and pairs each error stream with its data stream by requestid.
 * Once both streams of a pair exist, a Pod coroutine connects to the target port and relays bytes
 * both ways. All outgoing frames go through the shared Server, which keeps one write in flight at
 * a time. The session ends on a read error, a GOAWAY or a bad header block, and then every pod
 * socket is closed.
 */
#include "kube/testing/fake_spdy.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <deque>
#include <map>

#include "gofmt/format.h"
#include "kube/spdy.h"

namespace kube::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;
using asio::redirect_error;
using asio::use_awaitable;

namespace {

// One port-forward request. Client bytes that arrive before the pod connection is up are kept in
// pending, and a client FIN from that time is remembered in client_fin; Pod applies both once it
// connects.
struct Pair {
  std::uint32_t error_id = 0, data_id = 0;
  std::string port;
  std::shared_ptr<tcp::socket> pod;
  bool connected = false, client_fin = false;
  std::string pending;
};

// Session state shared by the reader loop and every Pod coroutine. Once dead is set, new frames
// are dropped and the write loop stops.
struct Server : std::enable_shared_from_this<Server> {
  std::shared_ptr<TlsStream> stream;
  spdy::HeaderEncoder encoder;
  spdy::HeaderDecoder decoder;
  std::deque<std::string> queue;
  bool writing = false, dead = false;
  std::map<std::string, std::shared_ptr<Pair>> pairs;  // by requestid
  std::map<std::uint32_t, std::shared_ptr<Pair>> streams;
  std::function<std::uint16_t()> target;
  std::function<void()> opened;

  void Send(std::string frame) {
    if (dead) return;
    queue.push_back(std::move(frame));
    // Only one Write coroutine runs at a time, so frames reach the stream whole and in the order
    // they were sent.
    if (writing) return;
    writing = true;
    asio::co_spawn(stream->get_executor(), Write(shared_from_this()), asio::detached);
  }
  static asio::awaitable<void> Write(std::shared_ptr<Server> self) {
    beast::error_code ec;
    while (!self->queue.empty() && !self->dead) {
      std::string frame = std::move(self->queue.front());
      self->queue.pop_front();
      co_await asio::async_write(*self->stream, asio::buffer(frame),
                                 redirect_error(use_awaitable, ec));
      // After a write error the remaining queue is abandoned, and later Sends drop their frames.
      if (ec) self->dead = true;
    }
    self->writing = false;
  }
};

asio::awaitable<void> Pod(std::shared_ptr<Server> srv, std::shared_ptr<Pair> pair) {
  auto ex = co_await asio::this_coro::executor;
  pair->pod = std::make_shared<tcp::socket>(ex);
  beast::error_code ec;
  // The port is read at connect time, so SetForwardTarget affects only connections made after it.
  const std::uint16_t port = srv->target();
  co_await pair->pod->async_connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port),
                                    redirect_error(use_awaitable, ec));
  if (ec) {
    // The data stream ends before the error arrives: the client must wait
    // for the error stream before it lets the connection go.
    srv->Send(spdy::Data(pair->data_id, spdy::kFlagFin, ""));
    srv->Send(spdy::Data(pair->error_id, 0,
                         gofmt::Sprintf("error forwarding port %s to pod fake, uid : dial tcp "
                                        "127.0.0.1:%d: %s",
                                        pair->port, int{port}, ec.message())));
    srv->Send(spdy::Data(pair->error_id, spdy::kFlagFin, ""));
    co_return;
  }
  srv->opened();
  pair->connected = true;
  // Buffered client data is flushed before any relaying starts, so it keeps its order ahead of
  // later frames, which the reader writes straight to the socket.
  if (!pair->pending.empty()) {
    co_await asio::async_write(*pair->pod, asio::buffer(pair->pending),
                               redirect_error(use_awaitable, ec));
    pair->pending.clear();
  }
  if (pair->client_fin) pair->pod->shutdown(tcp::socket::shutdown_send, ec);
  std::vector<char> buf(32 * 1024);
  for (;;) {
    std::size_t n =
        co_await pair->pod->async_read_some(asio::buffer(buf), redirect_error(use_awaitable, ec));
    if (ec) break;
    srv->Send(spdy::Data(pair->data_id, 0, std::string_view(buf.data(), n)));
  }
  // The pod closed or a read failed, so both streams are ended: data first, then error.
  srv->Send(spdy::Data(pair->data_id, spdy::kFlagFin, ""));
  srv->Send(spdy::Data(pair->error_id, spdy::kFlagFin, ""));
}

}  // namespace

asio::awaitable<void> ServeSpdy(std::shared_ptr<TlsStream> stream, std::string input,
                                std::function<std::uint16_t()> target,
                                std::function<void()> opened) {
  auto srv = std::make_shared<Server>();
  srv->stream = stream;
  srv->target = std::move(target);
  srv->opened = std::move(opened);
  beast::error_code ec;
  std::vector<char> buf(32 * 1024);
  for (;;) {
    // TakeFrame consumes only complete frames, and a partial frame stays in input until more bytes
    // are read.
    while (auto frame = spdy::TakeFrame(input)) {
      if (!frame->control) {
        auto it = srv->streams.find(frame->stream_id);
        if (it == srv->streams.end()) continue;
        auto pair = it->second;
        if (frame->stream_id != pair->data_id) continue;  // the error stream's half-close
        if (pair->connected) {
          if (!frame->payload.empty())
            co_await asio::async_write(*pair->pod, asio::buffer(frame->payload),
                                       redirect_error(use_awaitable, ec));
          if (frame->flags & spdy::kFlagFin) pair->pod->shutdown(tcp::socket::shutdown_send, ec);
        } else {
          pair->pending += frame->payload;
          if (frame->flags & spdy::kFlagFin) pair->client_fin = true;
        }
        continue;
      }
      if (frame->type == spdy::kSynStream) {
        auto headers = srv->decoder.Decode(spdy::HeaderBlock(*frame));
        // The empty reply header block is encoded fresh for each SYN_STREAM, because the encoder
        // keeps compression state across frames.
        auto reply = srv->encoder.Encode({});
        if (!headers || !reply) {
          srv->dead = true;
          break;
        }
        const std::string type = (*headers)["streamtype"], id = (*headers)["requestid"];
        auto& pair = srv->pairs[id];
        // The first stream of a requestid creates the Pair and the second completes it, whichever
        // of the two types comes first.
        if (!pair) pair = std::make_shared<Pair>();
        pair->port = (*headers)["port"];
        (type == "error" ? pair->error_id : pair->data_id) = frame->stream_id;
        srv->streams[frame->stream_id] = pair;
        srv->Send(spdy::SynReply(frame->stream_id, 0, *reply));
        if (pair->error_id && pair->data_id)
          asio::co_spawn(stream->get_executor(), Pod(srv, pair), asio::detached);
      } else if (frame->type == spdy::kPing) {
        // Only odd-numbered pings are echoed; they come from the client, and this server never
        // sends its own pings that would need a reply.
        if (frame->stream_id % 2 == 1) srv->Send(spdy::Ping(frame->stream_id));
      } else if (frame->type == spdy::kRstStream) {
        auto it = srv->streams.find(frame->stream_id);
        // Closing the pod socket ends Pod's read loop, which then sends the closing frames.
        if (it != srv->streams.end() && it->second->pod) it->second->pod->close(ec);
      } else if (frame->type == spdy::kGoAway) {
        srv->dead = true;
      }
    }
    if (srv->dead) break;
    std::size_t n =
        co_await stream->async_read_some(asio::buffer(buf), redirect_error(use_awaitable, ec));
    if (ec) break;
    input.append(buf.data(), n);
  }
  srv->dead = true;
  // Closing every pod socket makes each Pod coroutine still running finish its read loop.
  for (auto& [id, pair] : srv->streams)
    if (pair->pod) pair->pod->close(ec);
}

}  // namespace kube::testing
