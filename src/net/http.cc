/*
 * Adapts a dialled connection to Beast's synchronous stream interface and runs one HTTP/1.1
 * request and response over it. Stream::Move retries the connection's reads and writes, waiting in
 * Await on the Waiter whenever the connection asks to read or write. It turns a closed or failed
 * result into a Boost error code. When a wait fails because the context ended, the Stream keeps
 * the context's error, and Exchange reads it after any failure so that the end outranks the error
 * it caused.
 */
#include "net/http.h"

#include <netdb.h>
#include <poll.h>

#include <boost/asio/error.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>

namespace net {

namespace http = boost::beast::http;
using boost::beast::error_code;

// ec gets the generic operation_aborted, and the context's own error is kept in ended_ for the
// caller to read.
bool Stream::Await(short events, error_code& ec) {
  auto ready = waiter_.Wait(conn_.fd(), events);
  if (ready) return true;
  ended_ = ready.error();
  ec = boost::asio::error::operation_aborted;
  return false;
}

error_code ErrorCode(const IOResult& r, bool read) {
  if (r.state == IOResult::kClosed) {
    if (!read) return boost::asio::error::broken_pipe;
    if (r.truncated) return boost::asio::ssl::error::stream_truncated;
    return boost::asio::error::eof;
  }
  // A system errno takes precedence over the TLS library's code.
  if (r.sys_errno != 0) return {r.sys_errno, boost::system::system_category()};
  return {static_cast<int>(r.tls_code), boost::asio::error::get_ssl_category()};
}

std::size_t Stream::Move(bool read, char* data, std::size_t size, error_code& ec) {
  ec = {};
  // An empty buffer returns at once with no error, without touching the connection.
  if (size == 0) return 0;
  for (;;) {
    const IOResult r = read ? conn_.Read(data, size) : conn_.Write(data, size);
    switch (r.state) {
      case IOResult::kDone:
        // The waiter hears of every completed transfer through Progress.
        waiter_.Progress();
        return r.n;
      // A TLS read can need the socket to be writable and a write can need it readable, so the
      // event waited for follows what the connection asks for, not the direction of the call.
      case IOResult::kWantRead:
        if (!Await(POLLIN, ec)) return 0;
        break;
      case IOResult::kWantWrite:
        if (!Await(POLLOUT, ec)) return 0;
        break;
      case IOResult::kClosed:
      case IOResult::kFailed:
        ec = ErrorCode(r, read);
        return 0;
    }
  }
}

error_code ErrorCode(const DialFailure& f) {
  namespace error = boost::asio::error;
  switch (f.step) {
    case DialFailure::kEnded:
      return error::operation_aborted;
    case DialFailure::kResolve:
      switch (f.gai) {
        case EAI_AGAIN:
          return error::host_not_found_try_again;
        case EAI_BADFLAGS:
          return error::invalid_argument;
        case EAI_FAIL:
          return error::no_recovery;
        case EAI_FAMILY:
          return error::address_family_not_supported;
        case EAI_MEMORY:
          return error::no_memory;
        case EAI_NONAME:
        case EAI_ADDRFAMILY:
        case EAI_NODATA:
          return error::host_not_found;
        case EAI_SERVICE:
          return error::service_not_found;
        case EAI_SOCKTYPE:
          return error::socket_type_not_supported;
        default:
          return {f.sys_errno, boost::system::system_category()};
      }
    case DialFailure::kAddress:
      return error::invalid_argument;
    case DialFailure::kSocket:
    case DialFailure::kConnect:
      // A connect failure that carries no errno is reported as timed_out.
      if (f.sys_errno == 0) return error::timed_out;
      return {f.sys_errno, boost::system::system_category()};
    case DialFailure::kTlsSetup:
    case DialFailure::kHandshake:
    case DialFailure::kAlpn:
      if (f.sys_errno != 0) return {f.sys_errno, boost::system::system_category()};
      if (f.eof) return boost::asio::ssl::error::stream_truncated;
      return {static_cast<int>(f.tls_code), error::get_ssl_category()};
  }
  // Reached only for a step value outside the enum.
  return error::invalid_argument;
}

std::expected<Response, ExchangeFailure> Exchange(Stream& stream, const Request& request,
                                                  const ExchangeOptions& options) {
  const auto fail = [&stream](ExchangeFailure::Step step, error_code ec) {
    ExchangeFailure f;
    f.ended = stream.ended();
    // An ended context overrides the step, since its end is what made the write or read fail.
    f.step = f.ended ? ExchangeFailure::kEnded : step;
    f.ec = ec;
    return std::unexpected(std::move(f));
  };
  error_code ec;
  http::write(stream, request, ec);
  if (ec) return fail(ExchangeFailure::kWrite, ec);

  boost::beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  parser.body_limit(options.body_limit);
  // skip(true) tells the parser that no body follows, whatever Content-Length says.
  if (request.method() == http::verb::head) parser.skip(true);
  // The head first, and a declared length weighed against the bound here:
  // the parser weighs it only when the head is parsed on its own, not when
  // one read brings the body along with it. A body that does not follow (a
  // HEAD request's, a 204's) is not weighed.
  http::read_header(stream, buffer, parser, ec);
  if (!ec && !parser.is_done()) {
    // For example, Content-Length 17 against a bound of 16 fails here, before any body byte is
    // read.
    if (parser.content_length() && *parser.content_length() > options.body_limit) {
      ec = http::error::body_limit;
    } else {
      http::read(stream, buffer, parser, ec);
    }
  }
  if (ec) return fail(ExchangeFailure::kRead, ec);
  return parser.release();
}

}  // namespace net
