// WebSocket frames as a port-forward reads them: after a real upgrade
// handshake over an in-memory stream, the input is what the server sends;
// each message goes through the channel reader.
#include <boost/asio/io_context.hpp>
#include <boost/beast/_experimental/test/stream.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/detail/hybi13.hpp>

#include "fuzz/fuzz.h"
#include "kube/portforward.h"

namespace beast = boost::beast;
namespace websocket = beast::websocket;

CVX_FUZZ_TARGET(websocket) {
  if (size > 64 * 1024) return 0;
  boost::asio::io_context io;
  beast::test::stream local(io), remote(io);
  local.connect(remote);
  websocket::stream<beast::test::stream&> ws(local);
  ws.read_message_max(1 << 20);
  websocket::response_type res;
  beast::error_code ec;
  bool done = false;
  ws.async_handshake(res, "127.0.0.1", "/portforward", [&](beast::error_code e) {
    ec = e;
    done = true;
  });
  io.poll();
  // The request now waits on the remote side: answer it, then send the input.
  const auto pending = remote.str();
  const std::string request(pending.data(), pending.size());
  const std::size_t at = request.find("Sec-WebSocket-Key: ");
  if (at == std::string::npos) return 0;
  const std::string key = request.substr(at + 19, request.find("\r\n", at) - at - 19);
  websocket::detail::sec_ws_accept_type accept;
  websocket::detail::make_sec_ws_accept(accept, key);
  local.append(
      "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: upgrade\r\n"
      "Sec-WebSocket-Accept: " +
      std::string(accept.data(), accept.size()) + "\r\n\r\n");
  local.append(beast::string_view(reinterpret_cast<const char*>(data), size));
  remote.close();
  io.restart();
  io.run();
  if (!done || ec) return 0;
  kube::ChannelReader reader;
  beast::flat_buffer buffer;
  for (int i = 0; i < 10000; i++) {
    ws.read(buffer, ec);
    if (ec) break;
    const auto bytes = buffer.cdata();
    if (!reader.Take(std::string_view(static_cast<const char*>(bytes.data()), bytes.size()))) break;
    buffer.consume(buffer.size());
  }
  return 0;
}
