// The arithmetic functions of the library. Arguments of any kind convert
// quietly to 64-bit integers (or floats for ceil, floor and round); integer
// division by zero is an error, as the machine reports it.
#include <algorithm>
#include <cmath>
#include <limits>

#include "gofmt/format.h"
#include "template/lib/library.h"
#include "template/lib/library_util.h"

namespace tmpl::lib {
namespace {

using I = std::int64_t;

// 64-bit two's-complement arithmetic that wraps on overflow (the result
// modulo 2^64).
I Wrapping(I a, I b, char op) {
  auto ua = static_cast<std::uint64_t>(a), ub = static_cast<std::uint64_t>(b);
  switch (op) {
    case '+':
      return static_cast<I>(ua + ub);
    case '-':
      return static_cast<I>(ua - ub);
    default:
      return static_cast<I>(ua * ub);
  }
}

base::Result<Any> Divide(I a, I b, bool modulo) {
  if (b == 0) return gofmt::Errorf("runtime error: integer divide by zero");
  if (b == -1) return Int64(modulo ? 0 : Wrapping(0, a, '-'));  // MinInt64 / -1 wraps
  return Int64(modulo ? a % b : a / b);
}

}  // namespace

void AddMathFuncs(FuncMap& m) {
  m["add1"] = Func::Of([](Value v) { return Int64(Wrapping(ToInt64(v), 1, '+')); });
  m["add"] = Func::Of([](std::span<const Value> values) {
    I sum = 0;
    for (Value v : values) sum = Wrapping(sum, ToInt64(v), '+');
    return Int64(sum);
  });
  m["sub"] =
      Func::Of([](Value a, Value b) { return Int64(Wrapping(ToInt64(a), ToInt64(b), '-')); });
  m["mul"] = Func::Of([](Value a, std::span<const Value> values) {
    I product = ToInt64(a);
    for (Value v : values) product = Wrapping(product, ToInt64(v), '*');
    return Int64(product);
  });
  m["div"] = Func::Of([](Value a, Value b) { return Divide(ToInt64(a), ToInt64(b), false); });
  m["mod"] = Func::Of([](Value a, Value b) { return Divide(ToInt64(a), ToInt64(b), true); });
  m["max"] = Func::Of([](Value a, std::span<const Value> values) {
    I best = ToInt64(a);
    for (Value v : values) best = std::max(best, ToInt64(v));
    return Int64(best);
  });
  m["biggest"] = m["max"];
  m["min"] = Func::Of([](Value a, std::span<const Value> values) {
    I best = ToInt64(a);
    for (Value v : values) best = std::min(best, ToInt64(v));
    return Int64(best);
  });
  m["ceil"] = Func::Of([](Value v) { return std::ceil(ToFloat64(v)); });
  m["floor"] = Func::Of([](Value v) { return std::floor(ToFloat64(v)); });
  // round X PLACES [HALF]: rounds up from HALF (0.5 unless given) of the last place.
  m["round"] = Func::Of([](Value v, long long places, std::span<const Value> half) {
    double round_on = half.empty() ? 0.5 : half[0].Float();
    double pow = std::pow(10.0, static_cast<double>(places));
    double digit = pow * ToFloat64(v);
    double whole;
    double fraction = std::modf(digit, &whole);
    return (fraction >= round_on ? std::ceil(digit) : std::floor(digit)) / pow;
  });
  m["round"].params.back() = reflect::TypeOf<double>();
}

}  // namespace tmpl::lib
