/*
 * Converts between nanosecond counts and duration text. FormatDuration writes right to left into a
 * fixed buffer: FormatFrac and FormatInt each take the current start position w, prepend their
 * digits and return the new start, and the finished text is the tail from w. ParseDuration reads
 * number-unit pairs into unsigned totals that may reach 2^63, so the most negative count stays
 * reachable.
 */
#include "reflect/duration.h"

#include <limits>

namespace reflect {
namespace {

// Writes v/10^prec with trailing zeros of the fraction removed into buf,
// which is filled from the end; returns the new start and the integer part.
std::size_t FormatFrac(char* buf, std::size_t w, std::uint64_t v, int prec, std::uint64_t* rest) {
  // Digits come lowest first, so print turns on at the first nonzero one and trailing zeros are
  // dropped. For v=1100 and prec=3 it writes "1" and ".", leaving rest=1, which gives "1.1".
  bool print = false;
  for (int i = 0; i < prec; i++) {
    int digit = static_cast<int>(v % 10);
    print = print || digit != 0;
    if (print) {
      buf[--w] = static_cast<char>('0' + digit);
    }
    v /= 10;
  }
  if (print) buf[--w] = '.';
  *rest = v;
  return w;
}

std::size_t FormatInt(char* buf, std::size_t w, std::uint64_t v) {
  if (v == 0) {
    buf[--w] = '0';
    return w;
  }
  while (v > 0) {
    buf[--w] = static_cast<char>('0' + v % 10);
    v /= 10;
  }
  return w;
}

std::string Quote(std::string_view s) {
  std::string out = "\"";
  out += s;
  out += '"';
  return out;
}

}  // namespace

std::string FormatDuration(std::int64_t d) {
  // The longest text, "-2562047h47m16.854775808s", is 25 bytes.
  char buf[32];
  std::size_t w = sizeof(buf);
  // Negated in unsigned arithmetic, so the most negative count yields its magnitude 2^63 without
  // signed overflow.
  std::uint64_t u = static_cast<std::uint64_t>(d);
  bool neg = d < 0;
  if (neg) u = -u;
  if (u < 1000000000ULL) {
    int prec = 0;
    buf[--w] = 's';
    --w;
    if (u == 0) {
      return "0s";
    } else if (u < 1000ULL) {
      prec = 0;
      buf[w] = 'n';
    } else if (u < 1000000ULL) {
      prec = 3;
      // "µ" is two bytes; make room for it.
      --w;
      buf[w] = '\xc2';
      buf[w + 1] = '\xb5';
    } else {
      prec = 6;
      buf[w] = 'm';
    }
    // prec is how many low digits become the fraction. For u=2200000 and prec 6 this gives ".2"
    // and rest 2, then "2", so the text is "2.2ms".
    w = FormatFrac(buf, w, u, prec, &u);
    w = FormatInt(buf, w, u);
  } else {
    buf[--w] = 's';
    // At one second or more, the nine low digits are the fraction of a second, then come seconds
    // and minutes modulo 60. Once a larger part exists the smaller ones are written even when 0,
    // so 3600000000000 gives "1h0m0s".
    w = FormatFrac(buf, w, u, 9, &u);
    w = FormatInt(buf, w, u % 60);
    u /= 60;
    if (u > 0) {
      buf[--w] = 'm';
      w = FormatInt(buf, w, u % 60);
      u /= 60;
      if (u > 0) {
        buf[--w] = 'h';
        w = FormatInt(buf, w, u);
      }
    }
  }
  if (neg) buf[--w] = '-';
  return std::string(buf + w, sizeof(buf) - w);
}

base::Result<std::int64_t> ParseDuration(std::string_view orig) {
  std::string_view s = orig;
  const auto invalid = [&] { return base::Error("time: invalid duration " + Quote(orig)); };
  std::uint64_t d = 0;
  bool neg = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  // Checked after the sign, so "-0" and "+0" also give 0; any other number needs a unit.
  if (s == "0") return 0;
  if (s.empty()) return invalid();
  constexpr std::uint64_t kMax =
      static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  while (!s.empty()) {
    if (!(s[0] == '.' || (s[0] >= '0' && s[0] <= '9'))) return invalid();
    // Integer part.
    std::size_t i = 0;
    std::uint64_t v = 0;
    bool overflow = false;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      // The limit is kMax+1 so that a negative text can reach the minimum count; digits keep being
      // read to the end of the number before failing.
      if (v > (kMax + 1) / 10) overflow = true;
      v = v * 10 + static_cast<std::uint64_t>(s[i] - '0');
      if (v > kMax + 1) overflow = true;
      i++;
    }
    if (overflow) return invalid();
    bool pre = i != 0;
    s.remove_prefix(i);
    // Fraction.
    std::uint64_t f = 0;
    double scale = 1;
    bool post = false;
    if (!s.empty() && s[0] == '.') {
      s.remove_prefix(1);
      std::size_t j = 0;
      bool ovf = false;
      while (j < s.size() && s[j] >= '0' && s[j] <= '9') {
        if (!ovf) {
          // Digits past what fits are read but not kept; scale stays 10 raised to the count of
          // kept digits.
          if (f > (kMax + 1) / 10) {
            ovf = true;
          } else {
            std::uint64_t nf = f * 10 + static_cast<std::uint64_t>(s[j] - '0');
            if (nf > kMax + 1) {
              ovf = true;
            } else {
              f = nf;
              scale *= 10;
            }
          }
        }
        j++;
      }
      post = j != 0;
      s.remove_prefix(j);
    }
    // A bare "." has neither part and is invalid, while ".5" and "1." are accepted.
    if (!pre && !post) return invalid();
    // Unit.
    std::size_t u = 0;
    while (u < s.size() && s[u] != '.' && !(s[u] >= '0' && s[u] <= '9')) u++;
    if (u == 0) return base::Error("time: missing unit in duration " + Quote(orig));
    std::string_view unit_text = s.substr(0, u);
    s.remove_prefix(u);
    std::uint64_t unit = 0;
    if (unit_text == "ns")
      unit = 1;
    else if (unit_text == "us" || unit_text == "\xc2\xb5s" || unit_text == "\xce\xbcs")
      unit = 1000;
    else if (unit_text == "ms")
      unit = 1000000;
    else if (unit_text == "s")
      unit = 1000000000ULL;
    else if (unit_text == "m")
      unit = 60ULL * 1000000000ULL;
    else if (unit_text == "h")
      unit = 3600ULL * 1000000000ULL;
    else
      return base::Error("time: unknown unit " + Quote(unit_text) + " in duration " + Quote(orig));
    // Checked before multiplying, so the product cannot wrap. "99999999999h" fails here, since
    // 99999999999 exceeds 2^63 / 3600000000000.
    if (v > (kMax + 1) / unit) return invalid();
    v *= unit;
    if (f > 0) {
      // For "1.5h", f=5 and scale=10, so 5 × 360000000000 = 1800000000000 is added to
      // 3600000000000, giving 5400000000000.
      v += static_cast<std::uint64_t>(static_cast<double>(f) * (static_cast<double>(unit) / scale));
      if (v > kMax + 1) return invalid();
    }
    d += v;
    if (d > kMax + 1) return invalid();
  }
  // Only with a minus sign may the total be kMax+1; a positive total above kMax is refused below.
  if (neg) return -static_cast<std::int64_t>(d);
  if (d > kMax) return invalid();
  return static_cast<std::int64_t>(d);
}

}  // namespace reflect
