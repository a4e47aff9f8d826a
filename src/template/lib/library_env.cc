// The environment and network functions of the library: env, expandenv
// and getHostByName (through the system resolver).
#include <netdb.h>
#include <sys/socket.h>

#include <cstdlib>

#include "gofmt/format.h"
#include "template/lib/library.h"
#include "template/lib/library_util.h"

namespace tmpl::lib {
namespace {

std::string Getenv(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  return v ? v : "";
}

bool IsSpecialVar(char c) {
  return c == '*' || c == '#' || c == '$' || c == '@' || c == '!' || c == '?' || c == '-' ||
         (c >= '0' && c <= '9');
}

bool IsNameChar(char c) {
  return c == '_' || (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
}

// The variable name after a "$" and the bytes it takes; an empty name with a
// width is bad syntax (eaten), an empty name without one leaves the "$".
std::pair<std::string_view, std::size_t> ShellName(std::string_view s) {
  if (s[0] == '{') {
    if (s.size() > 2 && IsSpecialVar(s[1]) && s[2] == '}') return {s.substr(1, 1), 3};
    for (std::size_t i = 1; i < s.size(); i++) {
      if (s[i] == '}') {
        if (i == 1) return {"", 2};
        return {s.substr(1, i - 1), i + 1};
      }
    }
    return {"", 1};
  }
  if (IsSpecialVar(s[0])) return {s.substr(0, 1), 1};
  std::size_t i = 0;
  while (i < s.size() && IsNameChar(s[i])) i++;
  return {s.substr(0, i), i};
}

// $NAME and ${NAME} replaced by the environment's values.
std::string ExpandEnv(std::string_view s) {
  std::string out;
  std::size_t i = 0;
  for (std::size_t j = 0; j < s.size(); j++) {
    if (s[j] != '$' || j + 1 >= s.size()) continue;
    out.append(s.substr(i, j - i));
    auto [name, width] = ShellName(s.substr(j + 1));
    if (name.empty() && width == 0) {
      out += '$';
    } else if (!name.empty()) {
      out += Getenv(std::string(name));
    }
    j += width;
    i = j + 1;
  }
  if (i < s.size()) out.append(s.substr(i));
  return out;
}

base::Result<std::string> HostAddress(const std::string& name) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  if (getaddrinfo(name.c_str(), nullptr, &hints, &res) != 0 || !res) {
    return gofmt::Errorf("runtime error: index out of range [0] with length 0");
  }
  char host[NI_MAXHOST];
  int rc =
      getnameinfo(res->ai_addr, res->ai_addrlen, host, sizeof host, nullptr, 0, NI_NUMERICHOST);
  freeaddrinfo(res);
  if (rc != 0) return gofmt::Errorf("runtime error: index out of range [0] with length 0");
  return std::string(host);
}

}  // namespace

void AddEnvFuncs(FuncMap& m) {
  m["env"] = Func::Of([](std::string name) { return Getenv(name); });
  m["expandenv"] = Func::Of([](std::string s) { return ExpandEnv(s); });
  m["getHostByName"] = Func::Of([](std::string name) { return HostAddress(name); });
}

}  // namespace tmpl::lib
