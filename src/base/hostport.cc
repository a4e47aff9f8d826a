/*
 * Splits and joins "HOST:PORT" text by Go's rules, and every error reads "address TEXT: why".
 * SplitHostPortOr retries a refused text as a bare host: it joins the host with the default port
 * and splits the result again.
 */
#include "base/hostport.h"

namespace base {
namespace {

Error AddrError(std::string_view addr, std::string_view why) {
  return Error("address " + std::string(addr) + ": " + std::string(why));
}

}  // namespace

Result<HostPort> SplitHostPort(std::string_view hostport) {
  constexpr std::string_view kMissingPort = "missing port in address";
  constexpr std::string_view kTooManyColons = "too many colons in address";
  const std::size_t last = hostport.rfind(':');
  if (last == std::string_view::npos) return AddrError(hostport, kMissingPort);
  HostPort out;
  // For a bracketed host, these skip its own "[" and "]", so only brackets beyond them are
  // refused.
  std::size_t open_from = 0, close_from = 0;  // where no "[" resp. "]" may follow
  // The rfind above found a colon, so the text is not empty and front() is valid.
  if (hostport.front() == '[') {
    const std::size_t end = hostport.find(']');
    if (end == std::string_view::npos) return AddrError(hostport, "missing ']' in address");
    if (end + 1 == hostport.size()) return AddrError(hostport, kMissingPort);
    if (end + 1 != last) {
      // The character after "]" must be the last colon. "[::1]:80:90" has a colon there and gets
      // too many colons; "[::1]x:80" does not and gets missing port.
      return AddrError(hostport, hostport[end + 1] == ':' ? kTooManyColons : kMissingPort);
    }
    out.host = std::string(hostport.substr(1, end - 1));
    open_from = 1;
    close_from = end + 1;
  } else {
    out.host = std::string(hostport.substr(0, last));
    if (out.host.find(':') != std::string::npos) return AddrError(hostport, kTooManyColons);
  }
  if (hostport.find('[', open_from) != std::string_view::npos) {
    return AddrError(hostport, "unexpected '[' in address");
  }
  if (hostport.find(']', close_from) != std::string_view::npos) {
    return AddrError(hostport, "unexpected ']' in address");
  }
  out.port = std::string(hostport.substr(last + 1));
  return out;
}

Result<HostPort> SplitHostPortOr(std::string_view text, std::string_view default_port) {
  auto split = SplitHostPort(text);
  if (split) {
    if (split->port.empty()) split->port = std::string(default_port);
    return split;
  }
  std::string_view host = text;
  // "[::1]" is unwrapped so that JoinHostPort adds the brackets itself instead of doubling them.
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  // For example, "::1:80" fails the first split, joins to "[::1:80]:443" and splits to host
  // "::1:80", port 443. When even this fails, the first split's error is returned.
  if (auto alone = SplitHostPort(JoinHostPort(host, default_port))) return alone;
  return split;
}

std::string JoinHostPort(std::string_view host, std::string_view port) {
  if (host.find(':') != std::string_view::npos) {
    return "[" + std::string(host) + "]:" + std::string(port);
  }
  return std::string(host) + ":" + std::string(port);
}

}  // namespace base
