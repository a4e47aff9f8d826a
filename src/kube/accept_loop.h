// The accept loop of the local servers of this folder (the port-forward's
// listener, the tests' fake API server): every connection is served in a
// coroutine of its own on the same io_context.
#pragma once

#include <utility>  // before Asio: its awaitable needs std::exchange

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/error.hpp>

namespace kube {

// Accepts connections on `acceptor` until it is closed, handing each socket
// to serve(socket), an awaitable run detached on `io`. A failed accept on
// an open acceptor is retried; the loop ends when the acceptor is closed.
template <class Serve>
boost::asio::awaitable<void> AcceptLoop(boost::asio::io_context& io,
                                        boost::asio::ip::tcp::acceptor& acceptor, Serve serve) {
  for (;;) {
    boost::beast::error_code ec;
    boost::asio::ip::tcp::socket socket =
        co_await acceptor.async_accept(boost::asio::redirect_error(boost::asio::use_awaitable, ec));
    if (ec) {
      if (!acceptor.is_open()) co_return;
      continue;
    }
    boost::asio::co_spawn(io, serve(std::move(socket)), boost::asio::detached);
  }
}

}  // namespace kube
