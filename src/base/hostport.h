// The one splitter of network addresses written as "HOST:PORT": the control
// API's targets, the sandbox's --listen, Kubernetes server URLs and Docker
// hosts all split through it, each wrapping its own error text around the
// outcome.
//
// The rules are those of the Go standard library's net.SplitHostPort, which
// the files operators write follow:
//   - the port is what follows the last colon; no colon is "missing port in
//     address";
//   - an IPv6 host is bracketed: "[::1]:443"; "[::1]" alone is "missing port
//     in address", and text after "]" that is not ":PORT" is refused;
//   - an unbracketed host may hold no colon: "::1" and "::1:80" are "too many
//     colons in address" (which colon would start the port is not known);
//   - "[" or "]" anywhere else is refused; the host or the port may be empty
//     (":80" is port 80 of no host).
// SplitHostPortOr is the form for addresses whose port may be left out: a
// text SplitHostPort refuses is read as a host alone ("[::1]", "::1",
// "::1:80", "host") taking the default port, as long as that host, bracketed
// when it holds a colon, then splits; an empty port ("host:") also takes the
// default.
//
// Pure functions; thread-safe.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace base {

struct HostPort {
  std::string host;  // without brackets
  std::string port;  // as written; not checked to be a number
};

// Errors read like Go's: "address ::1: too many colons in address".
[[nodiscard]] Result<HostPort> SplitHostPort(std::string_view hostport);

// `text` as SplitHostPort splits it, else `text` as a host with
// `default_port`; fails as SplitHostPort does on the text when neither reads.
[[nodiscard]] Result<HostPort> SplitHostPortOr(std::string_view text,
                                               std::string_view default_port);

// "HOST:PORT", the host bracketed when it holds a colon.
std::string JoinHostPort(std::string_view host, std::string_view port);

}  // namespace base
