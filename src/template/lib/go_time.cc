/*
 * Provides time zones, civil calendar conversion, and layout-driven formatting and parsing of
 * times. A Location holds sorted transition instants, the type index each one starts, and the
 * types (offset in seconds, abbreviation); At picks the type in force at an instant. Zones are
 * read from TZif files under fixed system folders and cached by name behind a mutex. Format and
 * Parse walk a layout with NextChunk, which splits off the literal text before the next element of
 * the reference date and the rest. Format writes each element from the civil fields of the instant
 * shifted by its zone offset; Parse reads them back, then resolves the zone.
 */
#include "template/lib/go_time.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "gofmt/format.h"

namespace gotime {
namespace {

// Indexed by Civil::weekday with Sunday at 0; short forms are the first three letters.
constexpr std::string_view kLongDays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                          "Thursday", "Friday", "Saturday"};
// Indexed by month - 1; Parse matches against them ignoring case.
constexpr std::string_view kLongMonths[] = {"January",   "February", "March",    "April",
                                            "May",       "June",     "July",     "August",
                                            "September", "October",  "November", "December"};

// Reads an n-byte big-endian integer. Four-byte values are sign-extended through int32, so a
// stored 0xFFFFFFFF reads as -1 and instants before 1970 stay negative.
std::int64_t Be(const unsigned char* p, int n) {
  std::uint64_t v = 0;
  for (int i = 0; i < n; i++) v = v << 8 | p[i];
  if (n == 4) return static_cast<std::int32_t>(v);
  return static_cast<std::int64_t>(v);
}

// Reads a TZif file (version 2 or later data when present).
std::shared_ptr<Location> ReadTZif(const std::string& path, std::string name) {
  // Zone files are a few kilobytes; anything else under the zone folders
  // (a device, a huge file) is not one.
  constexpr std::uintmax_t kMaxTZifSize = 1 << 20;
  // The error-code overloads keep filesystem failures from throwing; any error, or a path that is
  // not a regular file, gives nullptr.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec) ||
      std::filesystem::file_size(path, ec) > kMaxTZifSize || ec) {
    return nullptr;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) return nullptr;
  // The whole file is read into memory and parsed from its bytes.
  std::stringstream ss;
  ss << in.rdbuf();
  std::string data = ss.str();
  auto u = reinterpret_cast<const unsigned char*>(data.data());
  std::size_t size = data.size();
  // Parses one header and data block at `at`, with times of time_size bytes, and sets *end past
  // it. It returns nullptr if the magic is missing, a count is negative, the block runs past the
  // data, or there are no types.
  auto parse = [&](std::size_t at, int time_size, std::size_t* end) -> std::shared_ptr<Location> {
    if (at + 44 > size || data.compare(at, 4, "TZif") != 0) return nullptr;
    // The six 32-bit counts start 20 bytes into the 44-byte header.
    const unsigned char* h = u + at + 20;
    std::int64_t isutcnt = Be(h, 4), isstdcnt = Be(h + 4, 4), leapcnt = Be(h + 8, 4),
                 timecnt = Be(h + 12, 4), typecnt = Be(h + 16, 4), charcnt = Be(h + 20, 4);
    if (isutcnt < 0 || isstdcnt < 0 || leapcnt < 0 || timecnt < 0 || typecnt < 0 || charcnt < 0)
      return nullptr;
    std::size_t p = at + 44;
    // Bytes after the header: the transition times, one type index per transition, six bytes per
    // type, the abbreviation characters, leap records of time_size + 4 bytes, and one byte for
    // each of isstdcnt and isutcnt.
    std::size_t need = timecnt * time_size + timecnt + typecnt * 6 + charcnt +
                       leapcnt * (time_size + 4) + isstdcnt + isutcnt;
    if (p + need > size || typecnt == 0) return nullptr;
    auto loc = std::make_shared<Location>();
    loc->name = std::move(name);
    for (std::int64_t i = 0; i < timecnt; i++)
      loc->transitions.push_back(Be(u + p + i * time_size, time_size));
    p += timecnt * time_size;
    for (std::int64_t i = 0; i < timecnt; i++) loc->type_of.push_back(u[p + i]);
    p += timecnt;
    std::size_t abbrevs = p + typecnt * 6;
    // Each six-byte type holds a 4-byte signed offset in seconds and, at byte 5, the index of its
    // abbreviation in the character area; an index outside that area leaves the abbreviation
    // empty.
    for (std::int64_t i = 0; i < typecnt; i++) {
      Location::Type t;
      t.offset = static_cast<int>(Be(u + p + i * 6, 4));
      std::size_t idx = u[p + i * 6 + 5];
      if (idx < static_cast<std::size_t>(charcnt))
        t.abbrev = std::string(data.c_str() + abbrevs + idx);
      loc->types.push_back(std::move(t));
    }
    // Type indexes past the type list are mapped to 0, so At never reads past types.
    for (auto& t : loc->type_of) {
      if (t >= loc->types.size()) t = 0;
    }
    *end = p + need;
    return loc;
  };
  std::size_t end = 0;
  auto v1 = parse(0, 4, &end);
  if (!v1) return nullptr;
  // u[4] is the version byte. From version 2 on, a second block with 8-byte times follows the
  // first and is preferred; if it fails to parse, the first block is kept.
  if (u[4] >= '2') {
    std::size_t end2 = 0;
    if (auto v2 = parse(end, 8, &end2)) return v2;
  }
  return v1;
}

// One type and no transitions, so At returns that type for every instant.
std::shared_ptr<const Location> Fixed(std::string name, int offset) {
  auto loc = std::make_shared<Location>();
  loc->types.push_back(Location::Type{offset, name});
  loc->name = std::move(name);
  return loc;
}

// Days since 1970-01-01 of a civil date, and back.
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // Years are counted from March so the leap day falls last. Example 1970-01-01: y = 1969, era =
  // 4, yoe = 369, doy = 306, doe = 135080, and 4 * 146097 + 135080 - 719468 = 0.
  y -= m <= 2;
  // Floor division so negative years fall into the right 400-year era.
  std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  auto yoe = static_cast<unsigned>(y - era * 400);
  unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// Turns seconds since 1970, already shifted to local time, into date and time of day.
Civil ToCivil(std::int64_t local) {
  // Floor division: local = -1 gives days = -1 and secs = 86399, that is 1969-12-31 23:59:59.
  std::int64_t days = local >= 0 ? local / 86400 : (local - 86399) / 86400;
  std::int64_t secs = local - days * 86400;
  std::int64_t z = days + 719468;
  std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  auto doe = static_cast<unsigned>(z - era * 146097);
  unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
  unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  unsigned mp = (5 * doy + 2) / 153;
  unsigned d = doy - (153 * mp + 2) / 5 + 1;
  unsigned m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
  Civil c;
  c.year = y;
  c.month = static_cast<int>(m);
  c.day = static_cast<int>(d);
  c.hour = static_cast<int>(secs / 3600);
  c.minute = static_cast<int>(secs / 60 % 60);
  c.second = static_cast<int>(secs % 60);
  // Day 0 was a Thursday, index 4 in kLongDays; negative remainders are wrapped into 0 to 6.
  std::int64_t wd = (days + 4) % 7;
  c.weekday = static_cast<int>(wd < 0 ? wd + 7 : wd);
  // yday counts from 1 for January 1.
  c.yday = static_cast<int>(days - DaysFromCivil(y, 1, 1)) + 1;
  return c;
}

// One value per layout element NextChunk recognises; kNone means no element is left.
enum class Std {
  kNone,
  kLongMonth,
  kMonth,
  kNumMonth,
  kZeroMonth,
  kLongWeekDay,
  kWeekDay,
  kDay,
  kUnderDay,
  kZeroDay,
  kUnderYearDay,
  kZeroYearDay,
  kHour,
  kHour12,
  kZeroHour12,
  kMinute,
  kZeroMinute,
  kSecond,
  kZeroSecond,
  kLongYear,
  kYear,
  kPM,
  kpm,
  kTZ,
  kISO8601TZ,
  kISO8601SecondsTZ,
  kISO8601ShortTZ,
  kISO8601ColonTZ,
  kISO8601ColonSecondsTZ,
  kNumTZ,
  kNumSecondsTz,
  kNumShortTZ,
  kNumColonTZ,
  kNumColonSecondsTZ,
  kFracZero,
  kFracNine,
};

// prefix is the literal text before the element and suffix the layout after it; digits and sep are
// set only for fractions, giving the run length and the separator.
struct Chunk {
  std::string_view prefix;
  Std std = Std::kNone;
  int digits = 0;  // fractions
  char sep = '.';
  std::string_view suffix;
};

// substr clamps at the end, so a match running past s fails.
bool Starts(std::string_view s, std::size_t i, std::string_view what) {
  return s.substr(i, what.size()) == what;
}

// The first layout element in `layout`: the text before it, the element,
// and the rest.
Chunk NextChunk(std::string_view layout) {
  // The first position where any element matches wins. At one position longer forms are tried
  // before their prefixes, e.g. "January" before "Jan" and "-07:00:00" before "-07".
  for (std::size_t i = 0; i < layout.size(); i++) {
    auto hit = [&](Std s, std::size_t len) {
      return Chunk{layout.substr(0, i), s, 0, '.', layout.substr(i + len)};
    };
    char c = layout[i];
    switch (c) {
      case 'J':
        if (Starts(layout, i, "January")) return hit(Std::kLongMonth, 7);
        if (Starts(layout, i, "Jan")) return hit(Std::kMonth, 3);
        break;
      case 'M':
        if (Starts(layout, i, "Monday")) return hit(Std::kLongWeekDay, 6);
        if (Starts(layout, i, "Mon")) return hit(Std::kWeekDay, 3);
        if (Starts(layout, i, "MST")) return hit(Std::kTZ, 3);
        break;
      case '0':
        // '0' then 1 to 6 indexes kZero: "01" month, "02" day, "03" 12-hour hour, "04" minute,
        // "05" second, "06" two-digit year.
        if (i + 1 < layout.size() && layout[i + 1] >= '1' && layout[i + 1] <= '6') {
          static constexpr Std kZero[] = {Std::kZeroMonth,  Std::kZeroDay,    Std::kZeroHour12,
                                          Std::kZeroMinute, Std::kZeroSecond, Std::kYear};
          return hit(kZero[layout[i + 1] - '1'], 2);
        }
        if (Starts(layout, i, "002")) return hit(Std::kZeroYearDay, 3);
        break;
      case '1':
        if (Starts(layout, i, "15")) return hit(Std::kHour, 2);
        // A '1' that does not start "15" is always a month, so a lone 1 in a layout is never
        // literal.
        return hit(Std::kNumMonth, 1);
      case '2':
        if (Starts(layout, i, "2006")) return hit(Std::kLongYear, 4);
        return hit(Std::kDay, 1);
      case '_':
        if (Starts(layout, i, "_2")) {
          // In "_2006" the underscore stays literal text and "2006" is the year.
          if (Starts(layout, i + 1, "2006")) {
            return Chunk{layout.substr(0, i + 1), Std::kLongYear, 0, '.', layout.substr(i + 5)};
          }
          return hit(Std::kUnderDay, 2);
        }
        if (Starts(layout, i, "__2")) return hit(Std::kUnderYearDay, 3);
        break;
      case '3':
        return hit(Std::kHour12, 1);
      case '4':
        return hit(Std::kMinute, 1);
      case '5':
        return hit(Std::kSecond, 1);
      case 'P':
        if (Starts(layout, i, "PM")) return hit(Std::kPM, 2);
        break;
      case 'p':
        if (Starts(layout, i, "pm")) return hit(Std::kpm, 2);
        break;
      case '-':
        if (Starts(layout, i, "-070000")) return hit(Std::kNumSecondsTz, 7);
        if (Starts(layout, i, "-07:00:00")) return hit(Std::kNumColonSecondsTZ, 9);
        if (Starts(layout, i, "-0700")) return hit(Std::kNumTZ, 5);
        if (Starts(layout, i, "-07:00")) return hit(Std::kNumColonTZ, 6);
        if (Starts(layout, i, "-07")) return hit(Std::kNumShortTZ, 3);
        break;
      case 'Z':
        if (Starts(layout, i, "Z070000")) return hit(Std::kISO8601SecondsTZ, 7);
        if (Starts(layout, i, "Z07:00:00")) return hit(Std::kISO8601ColonSecondsTZ, 9);
        if (Starts(layout, i, "Z0700")) return hit(Std::kISO8601TZ, 5);
        if (Starts(layout, i, "Z07:00")) return hit(Std::kISO8601ColonTZ, 6);
        if (Starts(layout, i, "Z07")) return hit(Std::kISO8601ShortTZ, 3);
        break;
      case '.':
      case ',':
        // A run of '0' or '9' after '.' or ',' is a fraction only when no other digit follows it;
        // ".000" gives kFracZero with digits 3.
        if (i + 1 < layout.size() && (layout[i + 1] == '0' || layout[i + 1] == '9')) {
          char ch = layout[i + 1];
          std::size_t j = i + 1;
          while (j < layout.size() && layout[j] == ch) j++;
          if (!(j < layout.size() && layout[j] >= '0' && layout[j] <= '9')) {
            return Chunk{layout.substr(0, i), ch == '0' ? Std::kFracZero : Std::kFracNine,
                         static_cast<int>(j - i - 1), c, layout.substr(j)};
          }
        }
        break;
      default:
        break;
    }
  }
  // No element left: the whole layout is prefix and the suffix is empty.
  return Chunk{layout, Std::kNone, 0, '.', {}};
}

// The sign comes before the padding, so -5 at width 4 gives "-0005"; width 0 pads nothing.
void AppendInt(std::string& out, std::int64_t v, int width, char pad = '0') {
  if (v < 0) {
    out += '-';
    v = -v;
  }
  std::string digits = std::to_string(v);
  for (int i = static_cast<int>(digits.size()); i < width; i++) out += pad;
  out += digits;
}

}  // namespace

const Location::Type& Location::At(std::int64_t secs) const {
  if (transitions.empty()) {
    // Before any transition: the first standard type.
    return types[0];
  }
  // upper_bound finds the first transition after secs, and the one before it applies. With
  // transitions {100, 200}: secs 150 uses type_of[0], secs 200 uses type_of[1], and secs 50 uses
  // types[0].
  auto it = std::upper_bound(transitions.begin(), transitions.end(), secs);
  if (it == transitions.begin()) return types[0];
  return types[type_of[it - transitions.begin() - 1]];
}

std::shared_ptr<const Location> UTC() {
  // Built on the first call; every caller shares this one Location.
  static const auto utc = Fixed("UTC", 0);
  return utc;
}

std::shared_ptr<const Location> LoadLocation(std::string_view name) {
  if (name.empty() || name == "UTC") return UTC();
  std::string n(name);
  // Names with "..", a leading '/' or a backslash are refused, so joining the name to a folder
  // below cannot leave or replace that folder.
  if (n.find("..") != std::string::npos || n[0] == '/' || n.find('\\') != std::string::npos)
    return nullptr;
  // The lock covers both the cache and the file reads. Only found zones are cached, so an unknown
  // name reads the folders again on each call.
  static std::mutex mu;
  static std::map<std::string, std::shared_ptr<const Location>> cache;
  std::lock_guard<std::mutex> lock(mu);
  if (auto it = cache.find(n); it != cache.end()) return it->second;
  std::shared_ptr<const Location> loc;
  // Folders are tried in order and the first zone file that parses wins; if none does, the result
  // is nullptr.
  for (const char* dir :
       {"/usr/share/zoneinfo/", "/usr/share/lib/zoneinfo/", "/usr/lib/locale/TZ/"}) {
    if (auto l = ReadTZif(dir + n, n)) {
      loc = l;
      break;
    }
  }
  if (loc) cache[n] = loc;
  return loc;
}

// An absent tz reads /etc/localtime, and a leading ':' is stripped. An empty tz, or a zone that
// cannot be loaded, falls back to offset 0 with abbreviation "UTC". Every result, the fallback
// included, is named "Local" and cached per tz value.
std::shared_ptr<const Location> LocalZone(const std::optional<std::string>& tz) {
  // Loaded once per value: the date functions ask for it at every call.
  static std::mutex mu;
  static std::map<std::optional<std::string>, std::shared_ptr<const Location>> zones;
  std::lock_guard<std::mutex> lock(mu);
  if (auto it = zones.find(tz); it != zones.end()) return it->second;
  std::shared_ptr<Location> loc;
  if (!tz) {
    loc = ReadTZif("/etc/localtime", "Local");
  } else if (!tz->empty()) {
    const std::string name = (*tz)[0] == ':' ? tz->substr(1) : *tz;
    if (auto l = LoadLocation(name)) {
      // A copy is renamed so the zone cached by LoadLocation keeps its own name.
      loc = std::make_shared<Location>(*l);
      loc->name = "Local";
    }
  }
  if (!loc) {
    loc = std::make_shared<Location>();
    loc->name = "Local";
    loc->types.push_back(Location::Type{0, "UTC"});
  }
  return zones.emplace(tz, std::move(loc)).first->second;
}

// A null location means UTC, here as in FromCivil, Format and Parse.
Civil CivilOf(const Time& t) {
  const Location& loc = t.loc ? *t.loc : *UTC();
  return ToCivil(t.secs + loc.At(t.secs).offset);
}

namespace {
// Carries lo into hi so that 0 <= lo < base.
void Norm(std::int64_t& hi, std::int64_t& lo, std::int64_t base) {
  // Example with base 60: lo = -1 gives n = 1, so hi drops by 1 and lo becomes 59; lo = 130 adds 2
  // to hi and leaves 10.
  if (lo < 0) {
    std::int64_t n = (-lo - 1) / base + 1;
    hi -= n;
    lo += n * base;
  }
  if (lo >= base) {
    hi += lo / base;
    lo %= base;
  }
}
}  // namespace

Time FromCivil(std::int64_t year, std::int64_t month, std::int64_t day, std::int64_t hour,
               std::int64_t minute, std::int64_t second, std::int64_t nanos,
               std::shared_ptr<const Location> loc) {
  // Month becomes 0-based so Norm can carry it into the year: month 13 gives January of the next
  // year, month 0 December of the year before.
  std::int64_t m = month - 1;
  Norm(year, m, 12);
  // Carries run upward from nanoseconds to days. The day is not checked against the month; adding
  // day - 1 to the first of the month turns January 32 into February 1.
  Norm(second, nanos, 1000000000);
  Norm(minute, second, 60);
  Norm(hour, minute, 60);
  Norm(day, hour, 24);
  std::int64_t days = DaysFromCivil(year, static_cast<unsigned>(m + 1), 1) + day - 1;
  std::int64_t local = days * 86400 + hour * 3600 + minute * 60 + second;
  const Location& l = loc ? *loc : *UTC();
  // The offset at the local clock read as UTC is right unless a change lies
  // between the two instants; then the offset at the corrected instant is.
  std::int64_t secs = local - l.At(local - l.At(local).offset).offset;
  // Example: offset +3600 before instant 1000 and +7200 after. Local 3000 first reads 7200; the
  // instant 3000 - 7200 = -4200 lies before the change, so +3600 applies and secs = -600.
  return Time{secs, static_cast<std::int32_t>(nanos), std::move(loc)};
}

// Splits the clock's nanoseconds since 1970 into whole seconds and the remainder.
Time Time::Now(std::shared_ptr<const Location> loc) {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                std::chrono::system_clock::now().time_since_epoch())
                .count();
  return Time{ns / 1000000000, static_cast<std::int32_t>(ns % 1000000000), std::move(loc)};
}

std::string Time::String() const {
  // The fraction prints only when non-zero, with trailing zeros cut.
  return Format(*this, "2006-01-02 15:04:05.999999999 -0700 MST");
}

// The zone type is looked up once at t.secs, so every element uses the same offset and
// abbreviation.
std::string Format(const Time& t, std::string_view layout) {
  const Location& loc = t.loc ? *t.loc : *UTC();
  const Location::Type& zone = loc.At(t.secs);
  Civil c = ToCivil(t.secs + zone.offset);
  std::string out;
  while (!layout.empty()) {
    Chunk ch = NextChunk(layout);
    out.append(ch.prefix);
    // Text after the last element was just appended as the prefix, so the loop ends.
    if (ch.std == Std::kNone) break;
    layout = ch.suffix;
    int offset = zone.offset;
    switch (ch.std) {
      case Std::kYear: {
        // The magnitude of year % 100 is printed, so year -5 gives "05".
        std::int64_t y = c.year % 100;
        AppendInt(out, y < 0 ? -y : y, 2);
        break;
      }
      case Std::kLongYear:
        AppendInt(out, c.year, 4);
        break;
      case Std::kMonth:
        out.append(kLongMonths[c.month - 1].substr(0, 3));
        break;
      case Std::kLongMonth:
        out.append(kLongMonths[c.month - 1]);
        break;
      case Std::kNumMonth:
        AppendInt(out, c.month, 0);
        break;
      case Std::kZeroMonth:
        AppendInt(out, c.month, 2);
        break;
      case Std::kWeekDay:
        out.append(kLongDays[c.weekday].substr(0, 3));
        break;
      case Std::kLongWeekDay:
        out.append(kLongDays[c.weekday]);
        break;
      case Std::kDay:
        AppendInt(out, c.day, 0);
        break;
      case Std::kUnderDay:
        AppendInt(out, c.day, 2, ' ');
        break;
      case Std::kZeroDay:
        AppendInt(out, c.day, 2);
        break;
      case Std::kUnderYearDay:
        AppendInt(out, c.yday, 3, ' ');
        break;
      case Std::kZeroYearDay:
        AppendInt(out, c.yday, 3);
        break;
      case Std::kHour:
        AppendInt(out, c.hour, 2);
        break;
      case Std::kHour12:
        // Hours 0 and 12 both print as 12.
        AppendInt(out, c.hour % 12 == 0 ? 12 : c.hour % 12, 0);
        break;
      case Std::kZeroHour12:
        AppendInt(out, c.hour % 12 == 0 ? 12 : c.hour % 12, 2);
        break;
      case Std::kMinute:
        AppendInt(out, c.minute, 0);
        break;
      case Std::kZeroMinute:
        AppendInt(out, c.minute, 2);
        break;
      case Std::kSecond:
        AppendInt(out, c.second, 0);
        break;
      case Std::kZeroSecond:
        AppendInt(out, c.second, 2);
        break;
      case Std::kPM:
        out += c.hour >= 12 ? "PM" : "AM";
        break;
      case Std::kpm:
        out += c.hour >= 12 ? "pm" : "am";
        break;
      case Std::kISO8601TZ:
      case Std::kISO8601ColonTZ:
      case Std::kISO8601SecondsTZ:
      case Std::kISO8601ShortTZ:
      case Std::kISO8601ColonSecondsTZ:
      case Std::kNumTZ:
      case Std::kNumColonTZ:
      case Std::kNumSecondsTz:
      case Std::kNumShortTZ:
      case Std::kNumColonSecondsTZ: {
        bool iso = ch.std == Std::kISO8601TZ || ch.std == Std::kISO8601ColonTZ ||
                   ch.std == Std::kISO8601SecondsTZ || ch.std == Std::kISO8601ShortTZ ||
                   ch.std == Std::kISO8601ColonSecondsTZ;
        // ISO forms print "Z" for a zero offset, while the numeric forms print "+00" and so on.
        if (iso && offset == 0) {
          out += 'Z';
          break;
        }
        // Example: offset -12600 with "-07:00" gives zone_min = -210, so "-", then 210 / 60 as
        // "03", ":", and 210 % 60 as "30", making "-03:30". The seconds forms add abs_off % 60.
        int zone_min = offset / 60;
        int abs_off = offset;
        if (zone_min < 0) {
          out += '-';
          zone_min = -zone_min;
          abs_off = -abs_off;
        } else {
          out += '+';
        }
        AppendInt(out, zone_min / 60, 2);
        bool colon = ch.std == Std::kISO8601ColonTZ || ch.std == Std::kNumColonTZ ||
                     ch.std == Std::kISO8601ColonSecondsTZ || ch.std == Std::kNumColonSecondsTZ;
        if (colon) out += ':';
        if (ch.std != Std::kNumShortTZ && ch.std != Std::kISO8601ShortTZ)
          AppendInt(out, zone_min % 60, 2);
        if (ch.std == Std::kISO8601SecondsTZ || ch.std == Std::kNumSecondsTz ||
            ch.std == Std::kNumColonSecondsTZ || ch.std == Std::kISO8601ColonSecondsTZ) {
          if (colon) out += ':';
          AppendInt(out, abs_off % 60, 2);
        }
        break;
      }
      case Std::kTZ:
        // Without an abbreviation the zone is written as +hhmm.
        if (!zone.abbrev.empty()) {
          out += zone.abbrev;
        } else {
          int zone_min = offset / 60;
          if (zone_min < 0) {
            out += '-';
            zone_min = -zone_min;
          } else {
            out += '+';
          }
          AppendInt(out, zone_min / 60, 2);
          AppendInt(out, zone_min % 60, 2);
        }
        break;
      case Std::kFracZero:
      case Std::kFracNine: {
        // t.nanos is left-padded to nine digits, so it must have at most nine, then cut to the
        // layout's width. With nanos 120000000, ".000" gives ".120" and ".999" gives ".12"; zero
        // nanos under ".999" write nothing, separator included.
        std::string digits = std::to_string(t.nanos);
        digits.insert(0, 9 - digits.size(), '0');
        digits = digits.substr(0, ch.digits);
        if (ch.std == Std::kFracNine) {
          while (!digits.empty() && digits.back() == '0') digits.pop_back();
          if (digits.empty()) break;
        }
        out += ch.sep;
        out += digits;
        break;
      }
      default:
        break;
    }
  }
  return out;
}

namespace {

// Reads at least min_digits digits, and at least one, stopping at max_digits; on failure s is left
// as it was.
bool TakeNumber(std::string_view& s, int min_digits, int max_digits, std::int64_t* out) {
  std::size_t i = 0;
  while (i < s.size() && i < static_cast<std::size_t>(max_digits) && s[i] >= '0' && s[i] <= '9')
    i++;
  if (i < static_cast<std::size_t>(min_digits) || i == 0) return false;
  *out = std::stoll(std::string(s.substr(0, i)));
  s.remove_prefix(i);
  return true;
}

// Compares the start of s to each full name, or to its first len letters when len is non-zero,
// ignoring case. The first match in table order is consumed and its index returned; otherwise the
// result is -1.
int TakeName(std::string_view& s, const std::string_view* names, int count, std::size_t len) {
  for (int i = 0; i < count; i++) {
    std::string_view n = len ? names[i].substr(0, len) : names[i];
    if (s.size() >= n.size()) {
      bool eq = true;
      for (std::size_t j = 0; j < n.size(); j++)
        eq = eq && std::tolower(s[j]) == std::tolower(n[j]);
      if (eq) {
        s.remove_prefix(n.size());
        return i;
      }
    }
  }
  return -1;
}

}  // namespace

base::Result<Time> Parse(std::string_view layout, std::string_view value,
                         std::shared_ptr<const Location> loc) {
  // Copies for the error messages, since layout and value are consumed while parsing.
  const std::string full_layout(layout), full_value(value);
  auto fail = [&](std::string_view rest, std::string_view elem) {
    return gofmt::Errorf("parsing time %q as %q: cannot parse %q as %q", full_value, full_layout,
                         rest, elem);
  };
  // Fields the layout omits keep these values: January 1 of year 1 at midnight.
  std::int64_t year = 1, month = 1, day = 1, hour = 0, minute = 0, second = 0, nanos = 0;
  // -1 means no AM/PM element was read, 1 means PM and 0 AM.
  int pm = -1;
  bool have_zone = false;
  int zone_offset = 0;
  std::string zone_name;
  while (true) {
    Chunk ch = NextChunk(layout);
    // Literal text must match exactly; on a mismatch the error quotes the rest of the value and
    // the expected text.
    if (value.substr(0, ch.prefix.size()) != ch.prefix) return fail(value, ch.prefix);
    value.remove_prefix(ch.prefix.size());
    // When the layout is used up, the value must be too.
    if (ch.std == Std::kNone) {
      if (!value.empty()) {
        return gofmt::Errorf("parsing time %q: extra text: %q", full_value, value);
      }
      break;
    }
    // The element's own layout text, quoted in the error together with the value as it stood
    // before the element.
    std::string_view elem =
        layout.substr(ch.prefix.size(), layout.size() - ch.prefix.size() - ch.suffix.size());
    layout = ch.suffix;
    std::string_view before = value;
    bool ok = true;
    switch (ch.std) {
      case Std::kYear:
        ok = value.size() >= 2 && TakeNumber(value, 2, 2, &year);
        // Two-digit years 69 to 99 mean 1969 to 1999, and 00 to 68 mean 2000 to 2068.
        year += year >= 69 ? 1900 : 2000;
        break;
      case Std::kLongYear:
        ok = TakeNumber(value, 4, 4, &year);
        break;
      case Std::kMonth:
      case Std::kLongMonth: {
        int m = TakeName(value, kLongMonths, 12, ch.std == Std::kMonth ? 3 : 0);
        ok = m >= 0;
        month = m + 1;
        break;
      }
      case Std::kNumMonth:
      case Std::kZeroMonth:
        ok = TakeNumber(value, ch.std == Std::kZeroMonth ? 2 : 1, 2, &month) && month >= 1 &&
             month <= 12;
        break;
      case Std::kWeekDay:
      case Std::kLongWeekDay:
        ok = TakeName(value, kLongDays, 7, ch.std == Std::kWeekDay ? 3 : 0) >= 0;
        break;
      case Std::kDay:
      case Std::kUnderDay:
      case Std::kZeroDay:
        // For "_2" one padding space before the digits is skipped, so " 5" and "5" both give day
        // 5.
        if (ch.std == Std::kUnderDay && !value.empty() && value[0] == ' ') value.remove_prefix(1);
        ok = TakeNumber(value, ch.std == Std::kZeroDay ? 2 : 1, 2, &day) && day >= 1 && day <= 31;
        break;
      case Std::kHour:
        ok = TakeNumber(value, 2, 2, &hour) && hour < 24;
        break;
      case Std::kHour12:
      case Std::kZeroHour12:
        // The 12-hour forms accept 0 to 12; the AM/PM step after the loop maps them onto 0 to 23.
        ok = TakeNumber(value, ch.std == Std::kZeroHour12 ? 2 : 1, 2, &hour) && hour <= 12;
        break;
      case Std::kMinute:
      case Std::kZeroMinute:
        ok = TakeNumber(value, ch.std == Std::kZeroMinute ? 2 : 1, 2, &minute) && minute < 60;
        break;
      case Std::kSecond:
      case Std::kZeroSecond:
        ok = TakeNumber(value, ch.std == Std::kZeroSecond ? 2 : 1, 2, &second) && second < 60;
        // A fraction after the seconds is read even when the layout has none.
        if (ok && value.size() > 1 && (value[0] == '.' || value[0] == ',') && value[1] >= '0' &&
            value[1] <= '9' && NextChunk(layout).std != Std::kFracZero &&
            NextChunk(layout).std != Std::kFracNine) {
          // Any number of digits is read, with only the first nine kept and padded on the right,
          // so "05.5" gives 500000000 nanoseconds.
          value.remove_prefix(1);
          std::string digits;
          while (!value.empty() && value[0] >= '0' && value[0] <= '9') {
            digits += value[0];
            value.remove_prefix(1);
          }
          digits.resize(9, '0');
          nanos = std::stoll(digits.substr(0, 9));
        }
        break;
      case Std::kPM:
      case Std::kpm:
        // Either element accepts "PM", "pm", "AM" or "am"; mixed case such as "Pm" fails.
        if (value.size() >= 2 && (value.substr(0, 2) == "PM" || value.substr(0, 2) == "pm")) {
          pm = 1;
        } else if (value.size() >= 2 &&
                   (value.substr(0, 2) == "AM" || value.substr(0, 2) == "am")) {
          pm = 0;
        } else {
          ok = false;
        }
        if (ok) value.remove_prefix(2);
        break;
      case Std::kTZ: {
        // "UTC" selects the UTC zone. Any other run of at least three capital letters is kept as
        // an abbreviation and resolved after the loop.
        if (value.size() >= 3 && value.substr(0, 3) == "UTC") {
          zone_name = "UTC";
          value.remove_prefix(3);
          have_zone = true;
          break;
        }
        std::size_t n = 0;
        while (n < value.size() && value[n] >= 'A' && value[n] <= 'Z') n++;
        ok = n >= 3;
        if (ok) {
          zone_name = std::string(value.substr(0, n));
          value.remove_prefix(n);
        }
        break;
      }
      case Std::kFracZero:
      case Std::kFracNine: {
        // A missing separator is allowed only for a '9' fraction. A '0' fraction needs exactly as
        // many digits as the layout has, while a '9' fraction takes any count, keeping the first
        // nine.
        if (value.empty() || value[0] != ch.sep) {
          ok = ch.std == Std::kFracNine;
          break;
        }
        value.remove_prefix(1);
        std::string digits;
        while (!value.empty() && value[0] >= '0' && value[0] <= '9') {
          digits += value[0];
          value.remove_prefix(1);
        }
        if (ch.std == Std::kFracZero && static_cast<int>(digits.size()) != ch.digits) ok = false;
        digits.resize(9, '0');
        nanos = std::stoll(digits.substr(0, 9));
        break;
      }
      default: {
        // Numeric zones.
        bool iso = ch.std == Std::kISO8601TZ || ch.std == Std::kISO8601ColonTZ ||
                   ch.std == Std::kISO8601SecondsTZ || ch.std == Std::kISO8601ShortTZ ||
                   ch.std == Std::kISO8601ColonSecondsTZ;
        // ISO forms accept "Z" as UTC.
        if (iso && !value.empty() && value[0] == 'Z') {
          value.remove_prefix(1);
          have_zone = true;
          zone_name = "UTC";
          zone_offset = 0;
          break;
        }
        if (value.empty() || (value[0] != '+' && value[0] != '-')) {
          ok = false;
          break;
        }
        int sign = value[0] == '-' ? -1 : 1;
        value.remove_prefix(1);
        std::int64_t hh = 0, mm = 0, sec = 0;
        bool colon = ch.std == Std::kISO8601ColonTZ || ch.std == Std::kNumColonTZ ||
                     ch.std == Std::kISO8601ColonSecondsTZ || ch.std == Std::kNumColonSecondsTZ;
        // Every form needs a sign and a two-digit hour. The short forms stop there, the others
        // need two-digit minutes (after ':' in the colon forms), and the seconds forms two more
        // digits. "+05:30" under "-07:00" gives 19800.
        ok = TakeNumber(value, 2, 2, &hh);
        if (ok && ch.std != Std::kNumShortTZ && ch.std != Std::kISO8601ShortTZ) {
          if (colon) ok = !value.empty() && value[0] == ':' && (value.remove_prefix(1), true);
          ok = ok && TakeNumber(value, 2, 2, &mm);
        }
        if (ok && (ch.std == Std::kISO8601SecondsTZ || ch.std == Std::kNumSecondsTz ||
                   ch.std == Std::kNumColonSecondsTZ || ch.std == Std::kISO8601ColonSecondsTZ)) {
          if (colon) ok = !value.empty() && value[0] == ':' && (value.remove_prefix(1), true);
          ok = ok && TakeNumber(value, 2, 2, &sec);
        }
        have_zone = true;
        zone_offset = sign * static_cast<int>(hh * 3600 + mm * 60 + sec);
        break;
      }
    }
    if (!ok) return fail(before, elem);
  }
  // "12 AM" becomes hour 0 and "1 PM" hour 13; without AM/PM the hour stays as read.
  if (pm == 1 && hour < 12) hour += 12;
  if (pm == 0 && hour == 12) hour = 0;
  // February allows 29 here, and the leap rule then rejects February 29 in other years, such as
  // 1900 (divisible by 100 but not by 400).
  static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (day > kDays[month - 1] || (month == 2 && day == 29 && !leap)) {
    return gofmt::Errorf("parsing time %q: day out of range", full_value);
  }
  // The civil fields are read as if in UTC; the zone offset is subtracted below.
  std::int64_t local =
      DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 +
      hour * 3600 + minute * 60 + second;
  if (!loc) loc = UTC();
  // An explicit numeric offset fixes the instant. loc is kept only if it has that same offset at
  // that instant; otherwise the time gets an unnamed fixed zone with the offset.
  if (have_zone && zone_name.empty()) {
    std::int64_t secs = local - zone_offset;
    if (loc->At(secs).offset == zone_offset)
      return Time{secs, static_cast<std::int32_t>(nanos), loc};
    return Time{secs, static_cast<std::int32_t>(nanos), Fixed("", zone_offset)};
  }
  // "Z" and "UTC" both give a UTC time with no offset applied.
  if (have_zone && zone_name == "UTC") return Time{local, static_cast<std::int32_t>(nanos), UTC()};
  if (!zone_name.empty()) {
    // An abbreviation the zone uses at that time gives its offset; others read as UTC.
    for (const auto& t : loc->types) {
      // The first type of loc with this abbreviation gives the offset, whatever period that type
      // belongs to. An unknown abbreviation becomes a fixed zone of that name at offset 0.
      if (t.abbrev == zone_name) {
        std::int64_t secs = local - t.offset;
        return Time{secs, static_cast<std::int32_t>(nanos), loc};
      }
    }
    return Time{local, static_cast<std::int32_t>(nanos), Fixed(zone_name, 0)};
  }
  // With no zone in the value, the wall clock is read in loc, using a second lookup when the first
  // offset moves the instant across a change.
  int off = loc->At(local).offset;
  std::int64_t secs = local - off;
  if (int off2 = loc->At(secs).offset; off2 != off) secs = local - off2;
  return Time{secs, static_cast<std::int32_t>(nanos), loc};
}

}  // namespace gotime
