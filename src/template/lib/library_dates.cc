// The date functions of the library, on gotime's one layout formatter: now,
// date, dateInZone, htmlDate, htmlDateInZone, dateModify, ago, toDate and
// unixEpoch (with their snake-case aliases). A date argument is a time or a
// Unix time in seconds as an integer; anything else (a float from JSON, a
// text) stands for the current time. An unknown zone reads as UTC; "Local"
// is the zone of the run's TZ.
#include "reflect/duration.h"
#include "template/exec.h"
#include "template/lib/go_time.h"
#include "template/lib/library.h"
#include "template/lib/library_util.h"

namespace tmpl::lib {
namespace {

using gotime::Time;

Time TimeArg(Value v, bool int32_ok) {
  v = Unwrap(v);
  if (v.IsValid()) {
    if (v.type == reflect::TypeOf<Time>()) return *static_cast<const Time*>(v.ptr);
    Kind k = v.kind();
    if (k == Kind::kInt || k == Kind::kInt64 || (int32_ok && k == Kind::kInt32))
      return Time{v.Int(), 0, RunLocalZone()};
  }
  return Time::Now(RunLocalZone());
}

std::string DateInZone(std::string_view layout, Value date, std::string_view zone) {
  auto loc = zone == "Local" ? RunLocalZone() : gotime::LoadLocation(zone);
  if (!loc) loc = gotime::UTC();
  return gotime::Format(TimeArg(date, true).In(loc), layout);
}

}  // namespace

void AddDateFuncs(FuncMap& m) {
  using S = std::string;
  m["now"] = Func::Of([] { return Time::Now(RunLocalZone()); });
  m["date"] = Func::Of([](S layout, Value date) { return DateInZone(layout, date, "Local"); });
  m["dateInZone"] =
      Func::Of([](S layout, Value date, S zone) { return DateInZone(layout, date, zone); });
  m["date_in_zone"] = m["dateInZone"];
  m["htmlDate"] = Func::Of([](Value date) { return DateInZone("2006-01-02", date, "Local"); });
  m["htmlDateInZone"] =
      Func::Of([](Value date, S zone) { return DateInZone("2006-01-02", date, zone); });
  m["dateModify"] = Func::Of([](S change, const Time& t) {
    auto d = reflect::ParseDuration(change);
    if (!d) return t;
    std::int64_t total = t.nanos + *d % 1000000000;
    Time out = t;
    out.secs += *d / 1000000000 + (total >= 1000000000 ? 1 : total < 0 ? -1 : 0);
    out.nanos = static_cast<std::int32_t>((total % 1000000000 + 1000000000) % 1000000000);
    return out;
  });
  m["date_modify"] = m["dateModify"];
  m["ago"] = Func::Of([](Value date) {
    Time t = TimeArg(date, false);
    Time now = Time::Now(RunLocalZone());
    std::int64_t ns = (now.secs - t.secs) * 1000000000 + (now.nanos - t.nanos);
    // Rounded to whole seconds, halves away from zero.
    std::int64_t r = ns % 1000000000;
    ns -= r;
    if (r >= 500000000) ns += 1000000000;
    if (r <= -500000000) ns -= 1000000000;
    return reflect::FormatDuration(ns);
  });
  m["toDate"] = Func::Of([](S layout, S text) {
    auto t = gotime::Parse(layout, text, RunLocalZone());
    // A text that does not parse gives the zero time.
    return t ? *t : Time{-62135596800, 0, gotime::UTC()};
  });
  m["unixEpoch"] = Func::Of([](const Time& t) { return std::to_string(t.secs); });
}

}  // namespace tmpl::lib
