// The conversion functions of the library: any value to a text, an integer,
// a float or a list of texts. They never fail; what does not convert gives 0.
#include "base/number.h"
#include "gofmt/format.h"
#include "template/lib/library.h"
#include "template/lib/library_util.h"

namespace tmpl::lib {
namespace {

// A decimal or octal integer of 64 bits with an optional sign and no base
// prefix: a syntax error gives 0, a value out of range the nearest limit when
// `clamp`, else 0.
std::int64_t ParseDigits(std::string_view s, int radix, bool clamp) {
  std::int64_t n = 0;
  switch (base::ParseInteger(s, base::IntegerForm{.base = radix}, 64, &n)) {
    case base::NumberFault::kNone:
      return n;
    case base::NumberFault::kRange:
      return clamp ? n : 0;
    case base::NumberFault::kSyntax:
      break;
  }
  return 0;
}

}  // namespace

void AddConversionFuncs(FuncMap& m) {
  m["toString"] = Func::Of([](Value v) { return StrVal(v); });
  m["atoi"] = Func::Of([](std::string s) -> reflect::Int { return ParseDigits(s, 10, true); });
  m["int64"] = Func::Of([](Value v) { return Int64(ToInt64(v)); });
  m["int"] = Func::Of([](Value v) -> reflect::Int { return ToInt64(v); });
  m["float64"] = Func::Of([](Value v) { return ToFloat64(v); });
  m["toDecimal"] = Func::Of([](Value v) {
    Value u = Unwrap(v);
    std::string text = u.IsValid() ? gofmt::ValueText(u) : "<nil>";
    return Int64(ParseDigits(text, 8, false));
  });
  m["toStrings"] = Func::Of([](Value v) { return StrSlice(v); });
}

}  // namespace tmpl::lib
