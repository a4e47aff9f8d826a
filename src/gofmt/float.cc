// FormatFloat (format.h). The decimal digits come from std::to_chars, which
// rounds exactly (ties to even) and finds the shortest digits that read back
// as the same number; the layout of those digits is ours: 'e' d.ddde±dd
// (two exponent digits at least), 'f' ddd.ddd, 'g' the 'e' form when the
// exponent is below -4 or at least the precision (6 for the shortest
// digits), else 'f', each without trailing zeros.
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

#include "gofmt/format.h"

namespace gofmt {
namespace {

// The number 0.d[0]d[1]... times 10^dp, without leading or trailing zeros;
// zero has no digits.
struct Digits {
  std::string d;
  int dp = 0;
  int nd() const { return static_cast<int>(d.size()); }
};

// Reads the digits of to_chars output in scientific form ("1.25e+03").
Digits FromScientific(std::string_view s) {
  Digits out;
  std::size_t e = s.find('e');
  for (char c : s.substr(0, e)) {
    if (c >= '0' && c <= '9') out.d += c;
  }
  int exp = 0;
  std::from_chars(s.data() + e + 1 + (s[e + 1] == '+'), s.data() + s.size(), exp);
  out.dp = exp + 1;
  while (!out.d.empty() && out.d.back() == '0') out.d.pop_back();
  if (out.d.empty()) out.dp = 0;
  return out;
}

// The digits of |v|: shortest when prec < 0, else rounded to `digits`
// significant digits.
Digits Scientific(double v, int bit_size, int digits) {
  v = std::fabs(v);
  std::string buf(std::max(digits, 0) + 32, '\0');
  std::to_chars_result r;
  if (digits < 0) {
    r = bit_size == 32
            ? std::to_chars(buf.data(), buf.data() + buf.size(), static_cast<float>(v),
                            std::chars_format::scientific)
            : std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::scientific);
  } else {
    r = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::scientific,
                      digits - 1);
  }
  return FromScientific(std::string_view(buf.data(), r.ptr - buf.data()));
}

// The digits of |v| rounded to `prec` places after the point.
Digits Fixed(double v, int prec) {
  v = std::fabs(v);
  std::string buf(prec + 340, '\0');
  auto r = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::fixed, prec);
  std::string_view s(buf.data(), r.ptr - buf.data());
  Digits out;
  std::size_t point = s.find('.');
  if (point == std::string_view::npos) point = s.size();
  out.dp = static_cast<int>(point);
  for (char c : s) {
    if (c != '.') out.d += c;
  }
  std::size_t lead = 0;
  while (lead < out.d.size() && out.d[lead] == '0') lead++;
  out.d.erase(0, lead);
  out.dp -= static_cast<int>(lead);
  while (!out.d.empty() && out.d.back() == '0') out.d.pop_back();
  if (out.d.empty()) out.dp = 0;
  return out;
}

void AppendExp(std::string& out, int exp, int min_digits) {
  out += exp < 0 ? '-' : '+';
  std::string n = std::to_string(exp < 0 ? -exp : exp);
  if (static_cast<int>(n.size()) < min_digits) out.append(min_digits - n.size(), '0');
  out += n;
}

void FmtE(std::string& out, bool neg, const Digits& d, int prec, char fmt) {
  if (neg) out += '-';
  out += d.nd() ? d.d[0] : '0';
  if (prec > 0) {
    out += '.';
    int i = 1;
    int m = std::min(d.nd(), prec + 1);
    if (i < m) {
      out.append(d.d, i, m - i);
      i = m;
    }
    for (; i <= prec; i++) out += '0';
  }
  out += fmt;
  AppendExp(out, d.nd() == 0 ? 0 : d.dp - 1, 2);
}

void FmtF(std::string& out, bool neg, const Digits& d, int prec) {
  if (neg) out += '-';
  if (d.dp > 0) {
    int m = std::min(d.nd(), d.dp);
    out.append(d.d, 0, m);
    for (; m < d.dp; m++) out += '0';
  } else {
    out += '0';
  }
  if (prec > 0) {
    out += '.';
    for (int i = 1; i <= prec; i++) {
      int j = d.dp + i - 1;
      out += (j >= 0 && j < d.nd()) ? d.d[j] : '0';
    }
  }
}

// 'b': mantissa "p" binary exponent, both decimal.
void FmtB(std::string& out, bool neg, std::uint64_t mant, int exp, int mant_bits) {
  if (neg) out += '-';
  out += std::to_string(mant);
  out += 'p';
  exp -= mant_bits;
  if (exp >= 0) out += '+';
  out += std::to_string(exp);
}

// 'x' / 'X': hexadecimal mantissa and binary exponent, "-0x1.8p+01".
void FmtX(std::string& out, int prec, char fmt, bool neg, std::uint64_t mant, int exp,
          int mant_bits) {
  if (mant == 0) exp = 0;
  mant <<= 60 - mant_bits;
  while (mant != 0 && (mant & (std::uint64_t{1} << 60)) == 0) {
    mant <<= 1;
    exp--;
  }
  if (prec >= 0 && prec < 15) {
    unsigned shift = static_cast<unsigned>(prec * 4);
    std::uint64_t extra = (mant << shift) & ((std::uint64_t{1} << 60) - 1);
    mant >>= 60 - shift;
    if ((extra | (mant & 1)) > (std::uint64_t{1} << 59)) mant++;
    mant <<= 60 - shift;
    if (mant & (std::uint64_t{1} << 61)) {
      mant >>= 1;
      exp++;
    }
  }
  const char* hex = fmt == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
  if (neg) out += '-';
  out += '0';
  out += fmt;
  out += static_cast<char>('0' + ((mant >> 60) & 1));
  mant <<= 4;
  if (prec < 0 && mant != 0) {
    out += '.';
    while (mant != 0) {
      out += hex[(mant >> 60) & 15];
      mant <<= 4;
    }
  } else if (prec > 0) {
    out += '.';
    for (int i = 0; i < prec; i++) {
      out += hex[(mant >> 60) & 15];
      mant <<= 4;
    }
  }
  out += fmt == 'X' ? 'P' : 'p';
  AppendExp(out, exp, 2);
}

}  // namespace

std::string FormatFloat(double f, char fmt, int prec, int bit_size) {
  std::string out;
  if (bit_size == 32) f = static_cast<float>(f);
  std::uint64_t mant;
  int exp;
  bool neg;
  int mant_bits, bias;
  if (bit_size == 32) {
    auto bits = std::bit_cast<std::uint32_t>(static_cast<float>(f));
    neg = bits >> 31;
    exp = (bits >> 23) & 0xFF;
    mant = bits & ((1u << 23) - 1);
    mant_bits = 23;
    bias = -127;
    if (exp == 0xFF) exp = -1;
  } else {
    auto bits = std::bit_cast<std::uint64_t>(f);
    neg = bits >> 63;
    exp = static_cast<int>((bits >> 52) & 0x7FF);
    mant = bits & ((std::uint64_t{1} << 52) - 1);
    mant_bits = 52;
    bias = -1023;
    if (exp == 0x7FF) exp = -1;
  }
  if (exp == -1) return mant != 0 ? "NaN" : neg ? "-Inf" : "+Inf";
  if (exp == 0) {
    exp++;
  } else {
    mant |= std::uint64_t{1} << mant_bits;
  }
  exp += bias;

  if (fmt == 'b') {
    FmtB(out, neg, mant, exp, mant_bits);
    return out;
  }
  if (fmt == 'x' || fmt == 'X') {
    FmtX(out, prec, fmt, neg, mant, exp, mant_bits);
    return out;
  }
  if (fmt != 'e' && fmt != 'E' && fmt != 'f' && fmt != 'g' && fmt != 'G') {
    out += '%';
    out += fmt;
    return out;
  }

  bool shortest = prec < 0;
  Digits d;
  if (shortest) {
    d = Scientific(f, bit_size, -1);
    switch (fmt) {
      case 'e':
      case 'E':
        prec = std::max(d.nd() - 1, 0);
        break;
      case 'f':
        prec = std::max(d.nd() - d.dp, 0);
        break;
      default:
        prec = d.nd();
        break;
    }
  } else if (fmt == 'f') {
    d = Fixed(f, prec);
  } else if (fmt == 'e' || fmt == 'E') {
    d = Scientific(f, 64, prec + 1);
  } else {
    if (prec == 0) prec = 1;
    d = Scientific(f, 64, prec);
  }

  switch (fmt) {
    case 'e':
    case 'E':
      FmtE(out, neg, d, prec, fmt);
      return out;
    case 'f':
      FmtF(out, neg, d, prec);
      return out;
    default:
      break;
  }
  int eprec = prec;
  if (eprec > d.nd() && d.nd() >= d.dp) eprec = d.nd();
  if (shortest) eprec = 6;
  int x = d.dp - 1;
  if (x < -4 || x >= eprec) {
    if (prec > d.nd()) prec = d.nd();
    FmtE(out, neg, d, prec - 1, fmt + 'e' - 'g');
    return out;
  }
  if (prec > d.dp) prec = d.nd();
  FmtF(out, neg, d, std::max(prec - d.dp, 0));
  return out;
}

}  // namespace gofmt
