// The conversion functions of the library: any value to a text, an integer,
// a float or a list of texts. They never fail; what does not convert gives 0.
#include <cerrno>
#include <cstdlib>
#include <limits>

#include "gofmt/format.h"
#include "template/library.h"
#include "template/library_util.h"

namespace tmpl::lib {
namespace {

// Go's strconv.ParseInt(s, base, 64) for bases 8 and 10 without prefixes: a
// syntax error gives 0, an overflow the nearest limit when `clamp`, else 0.
std::int64_t ParseDigits(std::string_view s, int base, bool clamp) {
  bool neg = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return 0;
  unsigned __int128 n = 0;
  bool overflow = false;
  for (char c : s) {
    if (c < '0' || c >= '0' + base) return 0;
    n = n * base + (c - '0');
    if (n > (static_cast<unsigned __int128>(1) << 64)) overflow = true;
  }
  constexpr auto kMax = static_cast<unsigned __int128>(std::numeric_limits<std::int64_t>::max());
  if (overflow || n > kMax + (neg ? 1 : 0)) {
    if (!clamp) return 0;
    return neg ? std::numeric_limits<std::int64_t>::min()
               : std::numeric_limits<std::int64_t>::max();
  }
  return neg ? static_cast<std::int64_t>(-n) : static_cast<std::int64_t>(n);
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
