// The template executor: a provider file's template expanded as `apply`
// expands it, with the tool's functions. Functions that reach outside the
// process or spend seconds by design (name look-ups, key generation, key
// derivation) are replaced by ones that fail at once.
#include <chrono>

#include "base/context.h"
#include "base/error.h"
#include "base/work_context.h"
#include "config/proxy/file_provider.h"
#include "fuzz/fuzz.h"

namespace {

tmpl::FuncMap Stubs() {
  tmpl::FuncMap stubs;
  for (const char* name : {"getHostByName", "genPrivateKey", "genCA", "genSelfSignedCert",
                           "genSignedCert", "buildCustomCert", "derivePassword"}) {
    tmpl::Func f;
    f.variadic = true;
    f.params = {nullptr};
    f.call = [](std::span<const reflect::Value>) -> base::Result<reflect::Any> {
      return base::Error("not while fuzzing");
    };
    stubs[name] = std::move(f);
  }
  return stubs;
}

}  // namespace

CVX_FUZZ_TARGET(template_exec) {
  if (size > 4096) return 0;
  static const tmpl::FuncMap stubs = Stubs();
  // Loops may run as long as they like: the command's deadline ends them, as
  // a short one does here.
  base::ScopedWorkContext work(base::Context::Background().WithTimeout(std::chrono::seconds(2)));
  (void)config::proxy::ExpandTemplate("cfg", fuzz::View(data, size), stubs, reflect::Value{},
                                      base::ProcessGetenv);
  return 0;
}
