// One HTTP/1.1 exchange on a connection of Dial, for the clients that speak
// HTTP/1.1 (the Kubernetes API server, the Docker Engine), on Boost.Beast.
//
// Stream is a Beast synchronous stream over a Conn whose every wait goes
// through a Waiter: the exchange ends as the dial does, when the call's
// context is cancelled or its deadline passes (`ended` then holds the
// context's error). Exchange writes one request and reads its response: the
// head, then the body, sized or chunked, up to a bound (Beast's "body limit
// exceeded" past it), or no body for a HEAD request.
//
// Not thread-safe: a Stream and its exchange belong to the thread of their
// Waiter.
#pragma once

#include <boost/asio/buffer.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "base/error.h"
#include "net/dial.h"

namespace net {

class Stream {
 public:
  Stream(Conn& conn, Waiter& waiter) : conn_(conn), waiter_(waiter) {}

  // Moves some bytes of the first non-empty buffer. Fails with the system's
  // error, the TLS library's, end of file (stream_truncated when TLS ended
  // without its closing alert), or operation_aborted when the context ended
  // (`ended` says how).
  template <class Buffers>
  std::size_t read_some(const Buffers& buffers, boost::beast::error_code& ec) {
    const auto b = First<boost::asio::mutable_buffer>(buffers);
    return Move(true, static_cast<char*>(b.data()), b.size(), ec);
  }
  template <class Buffers>
  std::size_t write_some(const Buffers& buffers, boost::beast::error_code& ec) {
    const auto b = First<boost::asio::const_buffer>(buffers);
    // A write only reads the bytes; the pointer is not written through.
    return Move(false, static_cast<char*>(const_cast<void*>(b.data())), b.size(), ec);
  }
  // The forms that throw, which Beast's stream concepts name; this library
  // calls only the ones above.
  template <class Buffers>
  std::size_t read_some(const Buffers& buffers) {
    boost::beast::error_code ec;
    const std::size_t n = read_some(buffers, ec);
    if (ec) throw boost::system::system_error(ec);
    return n;
  }
  template <class Buffers>
  std::size_t write_some(const Buffers& buffers) {
    boost::beast::error_code ec;
    const std::size_t n = write_some(buffers, ec);
    if (ec) throw boost::system::system_error(ec);
    return n;
  }

  // The error of the ended context, when a wait ended the exchange.
  const std::optional<base::Error>& ended() const { return ended_; }

 private:
  template <class Buffer, class Buffers>
  static Buffer First(const Buffers& buffers) {
    for (auto it = boost::asio::buffer_sequence_begin(buffers);
         it != boost::asio::buffer_sequence_end(buffers); ++it) {
      Buffer b(*it);
      if (b.size() > 0) return b;
    }
    return Buffer();
  }
  // Reads into, or writes from, `data` until some bytes moved.
  std::size_t Move(bool read, char* data, std::size_t size, boost::beast::error_code& ec);
  // Waits for `events`; false (with `ec` set) when the context ended.
  bool Await(short events, boost::beast::error_code& ec);

  Conn& conn_;
  Waiter& waiter_;
  std::optional<base::Error> ended_;
};

using Request = boost::beast::http::request<boost::beast::http::string_body>;
using Response = boost::beast::http::response<boost::beast::http::string_body>;

struct ExchangeOptions {
  std::uint64_t body_limit = 0;  // the largest body read
};

// Why an exchange failed: the context ended (`ended`), or writing the
// request or reading the response failed with `ec`.
struct ExchangeFailure {
  enum Step { kEnded, kWrite, kRead };
  Step step = kEnded;
  std::optional<base::Error> ended;
  boost::beast::error_code ec;
};

// The error of a read or write on a Conn that closed or failed: the system's,
// the TLS library's, end of file for a read (stream_truncated when TLS ended
// without its closing alert), broken_pipe for a write.
boost::beast::error_code ErrorCode(const IOResult& result, bool read);

// A failed dial as a Boost error code, whose message() the HTTP/1.1
// clients put in their texts: the system's error of the connect ("Connection
// refused"), the resolver's ("Host not found (authoritative)"), the TLS
// library's reason for a handshake ("certificate verify failed"), or
// "stream truncated" for a peer that closed during the handshake.
boost::beast::error_code ErrorCode(const DialFailure& failure);

// Writes `request` and reads its response on `stream`.
[[nodiscard]] std::expected<Response, ExchangeFailure> Exchange(Stream& stream,
                                                                const Request& request,
                                                                const ExchangeOptions& options);

}  // namespace net
