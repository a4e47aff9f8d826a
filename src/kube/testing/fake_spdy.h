// The server side of direct SPDY/3.1 port-forwarding, for the fake API
// server: after the 101 answer, each pair of streams (error and data, paired
// by requestid) becomes one TCP connection to 127.0.0.1 on the target port.
#pragma once

#include <utility>  // before Asio: its awaitable needs std::exchange

#include <boost/asio/awaitable.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/ssl.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace kube::testing {

using TlsStream = boost::beast::ssl_stream<boost::beast::tcp_stream>;

// Serves the session on `stream` until the client goes. `input` holds bytes
// already read past the upgrade request. `target` gives the port to connect
// to; `opened` is called for every pod connection made.
boost::asio::awaitable<void> ServeSpdy(std::shared_ptr<TlsStream> stream, std::string input,
                                       std::function<std::uint16_t()> target,
                                       std::function<void()> opened);

}  // namespace kube::testing
