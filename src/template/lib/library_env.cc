// The environment and network functions of the library: env, expandenv
// (over the variables the running template was given) and getHostByName
// (through the system resolver).
#include <netdb.h>
#include <sys/socket.h>

#include "base/getenv.h"
#include "codec/expand.h"
#include "gofmt/format.h"
#include "template/exec.h"
#include "template/lib/library.h"
#include "template/lib/library_util.h"

namespace tmpl::lib {
namespace {

// The variable of the running template's environment; empty when unset.
std::string Getenv(const std::string& name) {
  return exec::RunEnvironment::Get(name).value_or("");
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
  m["expandenv"] =
      Func::Of([](std::string s) { return codec::ExpandEnv(s, exec::RunEnvironment::Get); });
  m["getHostByName"] = Func::Of([](std::string name) { return HostAddress(name); });
}

}  // namespace tmpl::lib
