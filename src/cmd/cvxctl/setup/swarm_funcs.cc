#include "base/hostport.h"
#include "cmd/cvxctl/setup/renderer.h"
#include "gofmt/format.h"
#include "pathutil/path.h"
#include "template/lib/library.h"

namespace cvxctl::setup {

std::vector<std::string> ControllerNames(reflect::Int count) {
  std::vector<std::string> names;
  for (reflect::Int i = 0; i < count; i++) names.push_back(gofmt::Sprintf("controller-%d", i));
  return names;
}

std::vector<std::string> Addrs(const std::vector<std::string>& hosts, std::string_view port) {
  std::vector<std::string> out;
  out.reserve(hosts.size());
  for (const auto& host : hosts) out.push_back(base::JoinHostPort(host, port));
  return out;
}

tmpl::FuncMap SwarmFuncs() {
  tmpl::FuncMap funcs = tmpl::lib::DefaultFuncs();
  funcs["controllerNames"] = tmpl::Func::Of([](int count) { return ControllerNames(count); });
  funcs["addrs"] = tmpl::Func::Of(
      [](const std::vector<std::string>& hosts, std::string port) { return Addrs(hosts, port); });
  funcs["fileBase"] = tmpl::Func::Of([](std::string path) { return pathutil::Base(path); });
  return funcs;
}

}  // namespace cvxctl::setup
