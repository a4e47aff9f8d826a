// The methods of times, months, weekdays and zones in the templates
// (`{{ now.Year }}`, `{{ $t.Format "2006-01-02" }}`, `{{ ($t.Sub $u).Hours }}`).
//
// Instants keep whole seconds since 1970 and nanoseconds; Truncate and Round
// count multiples from the first instant of year 1, so that a multiple of a
// day starts at midnight UTC. Durations saturate at their limits.
#include <limits>
#include <string>

#include "reflect/reflect.h"
#include "template/exec.h"
#include "template/funcs.h"
#include "template/lib/go_time.h"
#include "template/lib/library_util.h"

namespace gotime {
namespace {

using reflect::Any;
using reflect::Int;
using reflect::StdDuration;

constexpr std::int64_t kNanos = 1000000000;
// Seconds from 0001-01-01 to 1970-01-01.
constexpr std::int64_t kYearOneToUnix = 62135596800;

// Indexed by month number minus one; January is 1.
constexpr std::string_view kMonths[] = {"January",   "February", "March",    "April",
                                        "May",       "June",     "July",     "August",
                                        "September", "October",  "November", "December"};
constexpr std::string_view kDays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                      "Thursday", "Friday", "Saturday"};

// Out-of-range values print in the "%!Month(13)" form.
std::string MonthName(long long m) {
  if (m >= 1 && m <= 12) return std::string(kMonths[m - 1]);
  return "%!Month(" + std::to_string(m) + ")";
}

// 0 is Sunday; out of range prints as "%!Weekday(7)".
std::string DayName(long long d) {
  if (d >= 0 && d <= 6) return std::string(kDays[d]);
  return "%!Weekday(" + std::to_string(d) + ")";
}

// The nanosecond duration is split into whole seconds and a remainder. Because % truncates toward
// zero the remainder can be negative, and the branches below carry or borrow one second. With
// t.nanos 200 and d -500, nanos becomes -300 and then 999999700 with one second fewer.
Time Add(const Time& t, std::int64_t d) {
  std::int64_t secs = t.secs + d / kNanos;
  std::int64_t nanos = t.nanos + d % kNanos;
  if (nanos >= kNanos) {
    secs++;
    nanos -= kNanos;
  } else if (nanos < 0) {
    secs--;
    nanos += kNanos;
  }
  return Time{secs, static_cast<std::int32_t>(nanos), t.loc};
}

// The remainder of the time since year 1 divided by d (0 <= r < d).
std::int64_t Remainder(const Time& t, std::int64_t d) {
  // 128-bit because the nanosecond count from year 1 (about 6.2e10 s times 1e9) exceeds the int64
  // range; the sign fix keeps r in [0, d) for instants before year 1.
  __int128 total = static_cast<__int128>(t.secs + kYearOneToUnix) * kNanos + t.nanos;
  __int128 r = total % d;
  if (r < 0) r += d;
  return static_cast<std::int64_t>(r);
}

// Doubles in unsigned arithmetic so r near the int64 limit cannot overflow; r exactly half of d is
// not less, so Round rounds halves up.
bool LessThanHalf(std::int64_t r, std::int64_t d) {
  return static_cast<std::uint64_t>(r) + static_cast<std::uint64_t>(r) <
         static_cast<std::uint64_t>(d);
}

// Nanoseconds from u to t in 128 bits, so any two instants give an exact difference.
__int128 Since(const Time& t, const Time& u) {
  return static_cast<__int128>(t.secs - u.secs) * kNanos + (t.nanos - u.nanos);
}

// A method whose results the language cannot take (more than one, the
// second not an error): found, never called.
reflect::Method Unusable(std::string name, int results) {
  // The result count is recorded so the method is found; calling it always gives the error.
  reflect::Method m;
  m.name = std::move(name);
  m.results = results;
  m.call = [](const void*, std::span<const reflect::Value>) -> base::Result<Any> {
    return base::Error("method has several results");
  };
  return m;
}

// Builds an integer kind type with a name, a text form and a String method from the given text
// function.
template <class T>
const reflect::Type* NamedInt(const char* name, std::string (*text)(long long)) {
  auto* t = new reflect::Type{.kind = reflect::Kind::kInt, .name = name};
  reflect::detail::FillLifecycle<T>(t);
  // Reads and writes the value through int64.
  t->get_int = [](const void* p) { return static_cast<std::int64_t>(*static_cast<const T*>(p)); };
  t->set_int = [](void* p, std::int64_t v) { *static_cast<T*>(p) = static_cast<T>(v); };
  // One static per T, set on the first call; a later call for the same T with another function
  // keeps the first.
  static std::string (*to_text)(long long) = text;
  t->to_string = [](const void* p) {
    return to_text(static_cast<long long>(*static_cast<const T*>(p)));
  };
  reflect::Method m;
  m.name = "String";
  m.call = [](const void* p, std::span<const reflect::Value>) -> base::Result<Any> {
    return Any::Of(to_text(static_cast<long long>(*static_cast<const T*>(p))));
  };
  t->methods.push_back(std::move(m));
  return t;
}

}  // namespace

std::vector<reflect::Method> TimeMethods() {
  using tmpl::MethodOf;
  using S = std::string;
  // Converts the time to civil fields in its own location on each call.
  auto field = [](std::string name, Int (*get)(const Civil&)) {
    return MethodOf<Time>(std::move(name), [get](const Time& t) { return get(CivilOf(t)); });
  };
  return {
      field("Year", [](const Civil& c) -> Int { return c.year; }),
      MethodOf<Time>("Month", [](const Time& t) { return static_cast<Month>(CivilOf(t).month); }),
      field("Day", [](const Civil& c) -> Int { return c.day; }),
      field("Hour", [](const Civil& c) -> Int { return c.hour; }),
      field("Minute", [](const Civil& c) -> Int { return c.minute; }),
      field("Second", [](const Civil& c) -> Int { return c.second; }),
      MethodOf<Time>("Nanosecond", [](const Time& t) -> Int { return t.nanos; }),
      field("YearDay", [](const Civil& c) -> Int { return c.yday; }),
      MethodOf<Time>("Weekday",
                     [](const Time& t) { return static_cast<Weekday>(CivilOf(t).weekday); }),
      MethodOf<Time>("Unix", [](const Time& t) { return Any::Of(std::int64_t{t.secs}); }),
      MethodOf<Time>(
          "UnixMilli",
          [](const Time& t) { return Any::Of(std::int64_t{t.secs * 1000 + t.nanos / 1000000}); }),
      MethodOf<Time>("UnixNano",
                     [](const Time& t) {
                       // Unsigned arithmetic wraps modulo 2^64 rather than overflowing a signed
                       // value for instants far from 1970.
                       return Any::Of(
                           static_cast<std::int64_t>(static_cast<std::uint64_t>(t.secs) * kNanos +
                                                     static_cast<std::uint64_t>(t.nanos)));
                     }),
      MethodOf<Time>("Format", [](const Time& t, S layout) { return Format(t, layout); }),
      MethodOf<Time>("UTC", [](const Time& t) { return t.In(UTC()); }),
      MethodOf<Time>("Local", [](const Time& t) { return t.In(tmpl::lib::RunLocalZone()); }),
      MethodOf<Time>("In",
                     [](const Time& t, const Zone& z) -> base::Result<Time> {
                       // A Zone with no location refuses the call.
                       if (!z.loc) return base::Error("time: missing Location in call to Time.In");
                       return t.In(z.loc);
                     }),
      MethodOf<Time>("Location", [](const Time& t) { return Zone{t.loc ? t.loc : UTC()}; }),
      MethodOf<Time>("Add", [](const Time& t, const StdDuration& d) { return Add(t, d.count()); }),
      MethodOf<Time>("AddDate",
                     [](const Time& t, Int years, Int months, Int days) {
                       // Adds to the civil year, month and day in t's location and keeps the clock
                       // and nanoseconds.
                       Civil c = CivilOf(t);
                       return FromCivil(c.year + years, c.month + months, c.day + days, c.hour,
                                        c.minute, c.second, t.nanos, t.loc);
                     }),
      MethodOf<Time>(
          "Sub",
          [](const Time& t, const Time& u) {
            // Clamped to the int64 range, so durations saturate instead of wrapping.
            __int128 d = Since(t, u);
            constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
            constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
            return StdDuration(d > kMax ? kMax : d < kMin ? kMin : static_cast<std::int64_t>(d));
          }),
      MethodOf<Time>("Truncate",
                     [](const Time& t, const StdDuration& d) {
                       // A duration of zero or less returns t unchanged.
                       if (d.count() <= 0) return t;
                       // Year 1 to 1970 is exactly 719162 days, so with a 24h duration 1970-01-01
                       // 13:00 UTC has remainder 13h and truncates to midnight.
                       return Add(t, -Remainder(t, d.count()));
                     }),
      MethodOf<Time>("Round",
                     [](const Time& t, const StdDuration& d) {
                       if (d.count() <= 0) return t;
                       // Below half of d rounds down, otherwise up: with a 1h duration, 10:30
                       // becomes 11:00 and 10:29 becomes 10:00.
                       std::int64_t r = Remainder(t, d.count());
                       if (LessThanHalf(r, d.count())) return Add(t, -r);
                       return Add(t, d.count() - r);
                     }),
      MethodOf<Time>("Before", [](const Time& t, const Time& u) { return Since(t, u) < 0; }),
      MethodOf<Time>("After", [](const Time& t, const Time& u) { return Since(t, u) > 0; }),
      MethodOf<Time>("Equal", [](const Time& t, const Time& u) { return Since(t, u) == 0; }),
      MethodOf<Time>("IsZero",
                     [](const Time& t) { return t.secs == -kYearOneToUnix && t.nanos == 0; }),
      Unusable("Date", 3),
      Unusable("Clock", 3),
      Unusable("Zone", 2),
      MethodOf<Time>("String", [](const Time& t) { return t.String(); }),
  };
}

// A zone without a location names itself "UTC".
std::vector<reflect::Method> ZoneMethods() {
  return {
      tmpl::MethodOf<Zone>("String", [](const Zone& z) { return z.loc ? z.loc->name : "UTC"; })};
}

}  // namespace gotime

namespace reflect {
// Months print by name through NamedInt's String method.
const Type* TypeBuilder<gotime::Month>::Build() {
  return gotime::NamedInt<gotime::Month>("time.Month", gotime::MonthName);
}
const Type* TypeBuilder<gotime::Weekday>::Build() {
  return gotime::NamedInt<gotime::Weekday>("time.Weekday", gotime::DayName);
}
}  // namespace reflect
