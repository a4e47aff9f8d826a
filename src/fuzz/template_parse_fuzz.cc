// The template parser, with the tool's function names known.
#include "fuzz/fuzz.h"
#include "template/lib/library.h"
#include "template/parse.h"

CVX_FUZZ_TARGET(template_parse) {
  if (size > 16 * 1024) return 0;
  static const tmpl::FuncMap funcs = tmpl::lib::DefaultFuncs();
  (void)tmpl::parse::Parse("fuzz", fuzz::View(data, size),
                           [](std::string_view name) { return funcs.find(name) != funcs.end(); });
  return 0;
}
