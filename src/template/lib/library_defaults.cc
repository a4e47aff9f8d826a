// The defaults and tests of the library: default, empty, coalesce, compact,
// ternary and fail. "Empty" is what the language's truth calls false: nil,
// false, 0, "", and empty lists and maps (reflect::Truth).
#include "gofmt/format.h"
#include "reflect/empty.h"
#include "template/lib/library.h"
#include "template/lib/library_util.h"

namespace tmpl::lib {

void AddDefaultFuncs(FuncMap& m) {
  m["default"] = Func::Of([](Value d, std::span<const Value> given) {
    if (given.empty() || !reflect::Truth(given[0])) return Any(d);
    return Any(given[0]);
  });
  m["empty"] = Func::Of([](Value v) { return !reflect::Truth(v); });
  m["coalesce"] = Func::Of([](std::span<const Value> values) {
    for (Value v : values) {
      if (reflect::Truth(v)) return Any(v);
    }
    return Any();
  });
  m["compact"] = Func::Of([](Value list) -> base::Result<reflect::List> {
    if (!list.IsValid())
      return gofmt::Errorf("runtime error: invalid memory address or nil pointer dereference");
    if (!IsList(list)) return gofmt::Errorf("Cannot compact on type %s", KindName(list.kind()));
    reflect::List out;
    for (Any& item : ListItems(list)) {
      if (reflect::Truth(item.value())) out.push_back(std::move(item));
    }
    return out;
  });
  m["ternary"] = Func::Of([](Value yes, Value no, bool cond) { return Any(cond ? yes : no); });
  m["fail"] = Func::Of(
      [](std::string message) -> base::Result<std::string> { return base::Error(message); });
}

}  // namespace tmpl::lib
