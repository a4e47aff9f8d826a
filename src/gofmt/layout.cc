// Layout of single numbers and texts under the flags of a verb: padding,
// signs, zero fill, precision, prefixes.
#include <algorithm>

#include "codec/utf8.h"
#include "gofmt/format.h"
#include "gofmt/printer.h"
#include "gofmt/strconv.h"

namespace gofmt::internal {

// Pads with n copies of '0' under the zero flag, else spaces; a zero or negative n writes nothing,
// so callers may pass a width minus a length that exceeds it.
void Printer::WritePadding(int n) {
  if (n > 0) buf_.append(static_cast<std::size_t>(n), f_.zero ? '0' : ' ');
}

// Width is counted in runes, not bytes, so "é" counts once; text longer than the width is written
// whole, and the minus flag moves the padding to the right.
void Printer::Pad(std::string_view s) {
  if (!f_.wid_present || f_.wid == 0) {
    buf_ += s;
    return;
  }
  int width = f_.wid - static_cast<int>(codec::RuneCount(s));
  if (!f_.minus) {
    WritePadding(width);
    buf_ += s;
  } else {
    buf_ += s;
    WritePadding(width);
  }
}

// Digits are collected least significant first in rev, then zero fill, prefix and sign are
// appended and the whole string is reversed once. Example: -42 under %06d gives prec 5, rev "24"
// then "24000" then "24000-", reversed to "-00042".
void Printer::FmtIntegerBase(std::uint64_t u, int base, bool is_signed, char32_t verb,
                             std::string_view digits) {
  bool negative = is_signed && static_cast<std::int64_t>(u) < 0;
  // Unsigned negation yields the magnitude, also for the most negative value, whose magnitude fits
  // in 64 unsigned bits.
  if (negative) u = -u;
  int prec = 0;
  if (f_.prec_present) {
    prec = f_.prec;
    // Precision 0 and value 0 print nothing but padding.
    if (prec == 0 && u == 0) {
      // The empty number's padding uses spaces even under the zero flag, so "%05.0d" of 0 prints
      // five spaces.
      bool old_zero = f_.zero;
      f_.zero = false;
      WritePadding(f_.wid);
      f_.zero = old_zero;
      return;
    }
  } else if (f_.zero && f_.wid_present) {
    prec = f_.wid;
    if (negative || f_.plus || f_.space) prec--;  // room for the sign
  }
  std::string rev;  // built from the last digit
  do {
    rev += digits[u % static_cast<unsigned>(base)];
    u /= static_cast<unsigned>(base);
  } while (u > 0);
  while (static_cast<int>(rev.size()) < prec) rev += '0';
  if (f_.sharp) {
    switch (base) {
      case 2:
        rev += "b0";
        break;
      case 8:
        // Octal '#' adds a leading 0 only when the digits do not already end in one, so 0 prints
        // "0", not "00".
        if (rev.back() != '0') rev += '0';
        break;
      case 16:
        // digits[16] is the 'x' or 'X' of the digit set, so "%#X" gets "0X".
        rev += digits[16];
        rev += '0';
        break;
    }
  }
  if (verb == 'O') rev += "o0";
  if (negative) {
    rev += '-';
  } else if (f_.plus) {
    rev += '+';
  } else if (f_.space) {
    rev += ' ';
  }
  std::reverse(rev.begin(), rev.end());
  // Zeros, if any, are already in place.
  bool old_zero = f_.zero;
  // Any zero fill is already in rev, so Pad must pad with spaces.
  f_.zero = false;
  Pad(rev);
  f_.zero = old_zero;
}

void Printer::Fmt0x64(std::uint64_t v, bool leading0x) {
  bool sharp = f_.sharp;
  // The caller's sharp flag is restored afterwards; verb 'v' keeps the "0o" prefix out.
  f_.sharp = leading0x;
  FmtIntegerBase(v, 16, false, 'v', kLowerDigits);
  f_.sharp = sharp;
}

void Printer::FmtC(std::uint64_t c) {
  std::string s;
  // Values past the largest rune print as U+FFFD.
  codec::AppendRune(s, c > codec::kMaxRune ? codec::kRuneError : static_cast<char32_t>(c));
  Pad(s);
}

void Printer::FmtQc(std::uint64_t c) {
  std::string s;
  AppendQuoteRune(s, c > codec::kMaxRune ? codec::kRuneError : static_cast<char32_t>(c), f_.plus);
  Pad(s);
}

void Printer::FmtUnicode(std::uint64_t u) {
  // At least four hex digits are written; a larger precision raises that minimum.
  int prec = 4;
  if (f_.prec_present && f_.prec > 4) prec = f_.prec;
  std::string rev;
  if (f_.sharp && u <= codec::kMaxRune && IsPrint(static_cast<char32_t>(u))) {
    std::string r;
    codec::AppendRune(r, static_cast<char32_t>(u));
    // The rune's bytes go in reversed because all of rev is reversed at the end; %#U of 'x' yields
    // "U+0078 'x'".
    rev = "'" + std::string(r.rbegin(), r.rend()) + "' ";
  }
  do {
    rev += kUpperDigits[u & 0xF];
    prec--;
    u >>= 4;
  } while (u > 0);
  for (; prec > 0; prec--) rev += '0';
  rev += "+U";
  std::reverse(rev.begin(), rev.end());
  bool old_zero = f_.zero;
  f_.zero = false;
  Pad(rev);
  f_.zero = old_zero;
}

void Printer::FmtFloatBase(double v, int size, char verb, int prec) {
  if (f_.prec_present) prec = f_.prec;
  std::string num = FormatFloat(v, verb, prec, size);
  // num always starts with a sign, so that padding can go after it.
  if (num.empty() || (num[0] != '-' && num[0] != '+')) num.insert(num.begin(), '+');
  // The space flag shows a space in place of '+' unless '+' was also given.
  if (f_.space && num[0] == '+' && !f_.plus) num[0] = ' ';
  // Infinities and NaN are not numbers to pad with zeros.
  if (num.size() > 1 && (num[1] == 'I' || num[1] == 'N')) {
    bool old_zero = f_.zero;
    f_.zero = false;
    // NaN loses its sign unless the space or plus flag asks for one; infinities keep theirs.
    if (num[1] == 'N' && !f_.space && !f_.plus) num.erase(0, 1);
    Pad(num);
    f_.zero = old_zero;
    return;
  }
  // '#' keeps the decimal point and, for %g, the trailing zeros.
  if (f_.sharp && verb != 'b') {
    // digits counts the significant digits still owed; only %v, %g, %G and %x have such a target,
    // the others just keep the point. Example: %#g of 1.0 with prec -1 sets digits 6, "1" uses
    // one, "." is added, then five zeros give "1.00000".
    int digits = 0;
    if (verb == 'v' || verb == 'g' || verb == 'G' || verb == 'x') {
      digits = prec;
      if (digits == -1) digits = 6;
    }
    std::string tail;
    bool has_point = false;
    bool saw_nonzero = false;
    for (std::size_t i = 1; i < num.size(); i++) {
      char c = num[i];
      if (c == '.') {
        has_point = true;
      } else if (c == 'p' || c == 'P' || ((c == 'e' || c == 'E') && verb != 'x' && verb != 'X')) {
        // The exponent part is set aside and reattached after the added zeros.
        tail = num.substr(i);
        num.resize(i);
        break;
      } else {
        if (c != '0') saw_nonzero = true;
        if (saw_nonzero) digits--;
      }
    }
    if (!has_point) {
      if (num.size() == 2 && num[1] == '0') digits--;  // a lone 0 counts once
      num += '.';
    }
    for (; digits > 0; digits--) num += '0';
    num += tail;
  }
  // The sign stays when '+' was asked for or the number starts with '-' or a space; otherwise the
  // '+' inserted above is dropped at the end.
  if (f_.plus || num[0] != '+') {
    // Zero padding goes between the sign and the digits.
    if (f_.zero && f_.wid_present && f_.wid > static_cast<int>(num.size())) {
      // Example: -1.5 under %08.2f gives num "-1.50" of size 5, so "-", three zeros, then "1.50":
      // "-0001.50".
      buf_ += num[0];
      WritePadding(f_.wid - static_cast<int>(num.size()));
      buf_.append(num, 1);
      return;
    }
    Pad(num);
    return;
  }
  Pad(std::string_view(num).substr(1));
}

std::string_view Printer::Truncate(std::string_view s) const {
  if (!f_.prec_present) return s;
  // Precision is a count of runes; bytes below 0x80 are stepped over without decoding, and
  // precision 0 gives an empty view.
  int n = f_.prec;
  std::size_t i = 0;
  while (i < s.size()) {
    if (--n < 0) return s.substr(0, i);
    i += static_cast<unsigned char>(s[i]) < 0x80 ? 1 : codec::DecodeRune(s.substr(i)).width;
  }
  return s;
}

void Printer::FmtSbx(std::string_view s, std::string_view digits) {
  int length = static_cast<int>(s.size());
  // Precision limits how many bytes are encoded.
  if (f_.prec_present && f_.prec < length) length = f_.prec;
  // width is the printed length: two digits per byte, plus one space between bytes under the space
  // flag, and "0x" once, or per byte with both space and sharp. Example: "% #x" of three bytes
  // gives 12 + 2 = 14, as "0x61 0x62 0x63".
  int width = 2 * length;
  if (width > 0) {
    if (f_.space) {
      if (f_.sharp) width *= 2;  // every byte gets its own 0x
      width += length - 1;
    } else if (f_.sharp) {
      width += 2;
    }
  } else {
    // With no bytes to encode only the width is filled, with no prefix.
    if (f_.wid_present) WritePadding(f_.wid);
    return;
  }
  // Padding is written straight into buf_ around the bytes rather than through Pad, so it honours
  // the zero flag.
  if (f_.wid_present && f_.wid > width && !f_.minus) WritePadding(f_.wid - width);
  if (f_.sharp) {
    buf_ += '0';
    buf_ += digits[16];
  }
  for (int i = 0; i < length; i++) {
    if (f_.space && i > 0) {
      buf_ += ' ';
      if (f_.sharp) {
        buf_ += '0';
        buf_ += digits[16];
      }
    }
    auto c = static_cast<unsigned char>(s[i]);
    buf_ += digits[c >> 4];
    buf_ += digits[c & 0xF];
  }
  if (f_.wid_present && f_.wid > width && f_.minus) WritePadding(f_.wid - width);
}

void Printer::FmtQ(std::string_view s) {
  s = Truncate(s);
  // '#' backquotes the text raw when CanBackquote allows; otherwise it is double quoted, with
  // ASCII-only escapes under '+'.
  if (f_.sharp && CanBackquote(s)) {
    Pad("`" + std::string(s) + "`");
    return;
  }
  std::string q;
  AppendQuote(q, s, f_.plus);
  Pad(q);
}

}  // namespace gofmt::internal
