// Instants, time zones and the layout language of the templates' date
// functions.
//
// A layout is written with the reference time "Mon Jan 2 15:04:05 MST 2006"
// ("2006-01-02T15:04:05Z07:00"): each element of it (year, month name or
// number, day, hour, minute, second, fractions, AM/PM, zone name or offset)
// stands for that part of the time; other text is copied. One formatter and
// one parser serve every date function.
//
// Zones come from the system's time-zone database (TZif files); "UTC" is
// built in, and the zone called "Local" is the one a TZ value names (or
// /etc/localtime), as the caller reads TZ. Loaded zones are immutable and
// shared.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "reflect/reflect.h"

namespace gotime {

struct Location {
  std::string name;
  struct Type {
    int offset = 0;  // seconds east of UTC
    std::string abbrev;
  };
  std::vector<Type> types;                // at least one
  std::vector<std::int64_t> transitions;  // sorted instants
  std::vector<std::uint8_t> type_of;      // type index per transition

  // The zone in effect at a Unix instant.
  const Type& At(std::int64_t secs) const;
};

// nullptr when no zone of that name exists in the database.
std::shared_ptr<const Location> LoadLocation(std::string_view name);
std::shared_ptr<const Location> UTC();
// The zone named "Local" for the value of TZ (nullopt: unset): unset is
// /etc/localtime, empty is UTC, "NAME" or ":NAME" the database's zone NAME,
// and what cannot be loaded is UTC.
std::shared_ptr<const Location> LocalZone(const std::optional<std::string>& tz);

struct Time {
  std::int64_t secs = 0;  // seconds since 1970-01-01 UTC
  std::int32_t nanos = 0;
  std::shared_ptr<const Location> loc;  // null reads as UTC

  // The current time, in `loc`.
  static Time Now(std::shared_ptr<const Location> loc);
  Time In(std::shared_ptr<const Location> l) const { return Time{secs, nanos, std::move(l)}; }
  // In the layout "2006-01-02 15:04:05.999999999 -0700 MST".
  std::string String() const;
};

// The calendar date and clock of a time in its zone; weekday 0 is Sunday,
// yday counts from 1.
struct Civil {
  std::int64_t year;
  int month, day, hour, minute, second, weekday, yday;
};
Civil CivilOf(const Time& t);
// The time of a calendar date and clock in a zone. Fields out of their
// range carry into the next larger one (month 13 is January of the next
// year, day 0 the last day of the month before); a clock time that a zone
// change skips or repeats takes the offset in effect just before it.
Time FromCivil(std::int64_t year, std::int64_t month, std::int64_t day, std::int64_t hour,
               std::int64_t minute, std::int64_t second, std::int64_t nanos,
               std::shared_ptr<const Location> loc);

// The month and weekday of a date: numbers that print as their English
// names (January is 1, Sunday 0).
enum class Month : long long {};
enum class Weekday : long long {};

// A zone as a value of the templates (what Location returns and In takes).
struct Zone {
  std::shared_ptr<const Location> loc;
};

// The methods of times (Year, Format, Add, Sub, ...), for the description below.
std::vector<reflect::Method> TimeMethods();

std::string Format(const Time& t, std::string_view layout);
// The time a text holds in a layout; zone-less texts are in `loc`. Errors
// name value, layout and element: `parsing time "x" as "2006": cannot parse "x" as "2006"`.
base::Result<Time> Parse(std::string_view layout, std::string_view value,
                         std::shared_ptr<const Location> loc);

}  // namespace gotime

namespace reflect {
template <>
struct TypeBuilder<gotime::Month> {
  static const Type* Build();
};
template <>
struct TypeBuilder<gotime::Weekday> {
  static const Type* Build();
};
}  // namespace reflect

namespace gotime {
CVX_REFLECT(Time, "time.Time") {
  r.Private("secs", &Time::secs)
      .Private("nanos", &Time::nanos)
      .Stringer([](const Time& t) { return t.String(); })
      .Methods(TimeMethods());
}
std::vector<reflect::Method> ZoneMethods();
CVX_REFLECT(Zone, "*time.Location") {
  r.Stringer([](const Zone& z) {
     return z.loc ? z.loc->name : std::string("UTC");
   }).Methods(ZoneMethods());
}
}  // namespace gotime
