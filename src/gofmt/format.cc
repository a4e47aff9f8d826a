// The formatter: Go's fmt printing rules over reflected values.
//
// A Printer holds the output and the flags of the verb being printed. The
// split follows fmt: Printf/PrintArg/PrintValue pick what to print by verb
// and kind; the Fmt* members lay out one number or text under the flags.
#include <algorithm>
#include <optional>
#include <vector>

#include "gofmt/format.h"
#include "gofmt/strconv.h"

namespace gofmt {
namespace {

using reflect::Kind;
using reflect::Value;

constexpr std::string_view kLowerDigits = "0123456789abcdefx";
constexpr std::string_view kUpperDigits = "0123456789ABCDEFX";

// Widths, precisions and argument numbers past this are taken as garbage.
bool TooLarge(long long n) { return n > 1000000 || n < -1000000; }

// The value behind dynamic (interface) values; invalid for nil.
Value Unwrap(Value v) {
  while (v.IsValid() && v.kind() == Kind::kInterface) v = v.Elem();
  return v.IsValid() ? v : Value{};
}

bool IsError(Value v) { return v.IsValid() && v.type->special == reflect::Special::kError; }

struct Flags {
  bool wid_present = false;
  bool prec_present = false;
  bool minus = false;
  bool plus = false;
  bool sharp = false;
  bool space = false;
  bool zero = false;
  // %+v and %#v: set instead of plus and sharp, so that numbers inside
  // records print without signs and prefixes.
  bool plus_v = false;
  bool sharp_v = false;
  int wid = 0;
  int prec = 0;
};

class Printer {
 public:
  void Printf(std::string_view format, std::span<const Value> args);
  void Print(std::span<const Value> args, bool spaces_always, bool newline);
  void PrintArg(Value arg, char32_t verb);

  std::string& out() { return buf_; }
  // The argument numbers that %w consumed, in order.
  const std::vector<std::size_t>& wrapped() const { return wrapped_; }

 private:
  // Layout of single values under the current flags.
  void WritePadding(int n);
  void Pad(std::string_view s);
  void FmtBoolean(bool v) { Pad(v ? "true" : "false"); }
  void FmtIntegerBase(std::uint64_t u, int base, bool is_signed, char32_t verb, std::string_view digits);
  void Fmt0x64(std::uint64_t v, bool leading0x);
  void FmtC(std::uint64_t c);
  void FmtQc(std::uint64_t c);
  void FmtUnicode(std::uint64_t u);
  void FmtFloatBase(double v, int size, char verb, int prec);
  std::string_view Truncate(std::string_view s) const;
  void FmtS(std::string_view s) { Pad(Truncate(s)); }
  void FmtSbx(std::string_view s, std::string_view digits);
  void FmtQ(std::string_view s);

  // Choice of layout by verb.
  void FmtBool(bool v, char32_t verb);
  void FmtInteger(std::uint64_t v, bool is_signed, char32_t verb);
  void FmtFloat(double v, int size, char32_t verb);
  void FmtString(std::string_view s, char32_t verb);
  void FmtBytes(std::string_view b, char32_t verb);
  void FmtPointer(Value v, char32_t verb);

  void BadVerb(char32_t verb);
  bool HandleMethods(char32_t verb);
  void PrintValue(Value v, char32_t verb, int depth);

  // Printf's argument numbering.
  std::tuple<std::size_t, std::size_t, bool> ArgNumber(std::size_t arg_num, std::string_view format,
                                                      std::size_t i, std::size_t num_args);

  std::string buf_;
  Flags f_;
  Value arg_;    // the argument being printed, when it is printed as a whole
  Value value_;  // the value being printed by kind
  bool erroring_ = false;
  bool reordered_ = false;
  bool good_arg_num_ = true;
  std::vector<std::size_t> wrapped_;
};

void Printer::WritePadding(int n) {
  if (n > 0) buf_.append(static_cast<std::size_t>(n), f_.zero ? '0' : ' ');
}

void Printer::Pad(std::string_view s) {
  if (!f_.wid_present || f_.wid == 0) {
    buf_ += s;
    return;
  }
  int width = f_.wid - static_cast<int>(RuneCount(s));
  if (!f_.minus) {
    WritePadding(width);
    buf_ += s;
  } else {
    buf_ += s;
    WritePadding(width);
  }
}

void Printer::FmtIntegerBase(std::uint64_t u, int base, bool is_signed, char32_t verb,
                             std::string_view digits) {
  bool negative = is_signed && static_cast<std::int64_t>(u) < 0;
  if (negative) u = -u;
  int prec = 0;
  if (f_.prec_present) {
    prec = f_.prec;
    // Precision 0 and value 0 print nothing but padding.
    if (prec == 0 && u == 0) {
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
      case 2: rev += "b0"; break;
      case 8:
        if (rev.back() != '0') rev += '0';
        break;
      case 16:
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
  f_.zero = false;
  Pad(rev);
  f_.zero = old_zero;
}

void Printer::Fmt0x64(std::uint64_t v, bool leading0x) {
  bool sharp = f_.sharp;
  f_.sharp = leading0x;
  FmtIntegerBase(v, 16, false, 'v', kLowerDigits);
  f_.sharp = sharp;
}

void Printer::FmtC(std::uint64_t c) {
  std::string s;
  AppendRune(s, c > kMaxRune ? kRuneError : static_cast<char32_t>(c));
  Pad(s);
}

void Printer::FmtQc(std::uint64_t c) {
  std::string s;
  AppendQuoteRune(s, c > kMaxRune ? kRuneError : static_cast<char32_t>(c), f_.plus);
  Pad(s);
}

void Printer::FmtUnicode(std::uint64_t u) {
  int prec = 4;
  if (f_.prec_present && f_.prec > 4) prec = f_.prec;
  std::string rev;
  if (f_.sharp && u <= kMaxRune && IsPrint(static_cast<char32_t>(u))) {
    std::string r;
    AppendRune(r, static_cast<char32_t>(u));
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
  if (f_.space && num[0] == '+' && !f_.plus) num[0] = ' ';
  // Infinities and NaN are not numbers to pad with zeros.
  if (num.size() > 1 && (num[1] == 'I' || num[1] == 'N')) {
    bool old_zero = f_.zero;
    f_.zero = false;
    if (num[1] == 'N' && !f_.space && !f_.plus) num.erase(0, 1);
    Pad(num);
    f_.zero = old_zero;
    return;
  }
  // '#' keeps the decimal point and, for %g, the trailing zeros.
  if (f_.sharp && verb != 'b') {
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
  if (f_.plus || num[0] != '+') {
    // Zero padding goes between the sign and the digits.
    if (f_.zero && f_.wid_present && f_.wid > static_cast<int>(num.size())) {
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
  int n = f_.prec;
  std::size_t i = 0;
  while (i < s.size()) {
    if (--n < 0) return s.substr(0, i);
    i += static_cast<unsigned char>(s[i]) < 0x80 ? 1 : DecodeRune(s.substr(i)).width;
  }
  return s;
}

void Printer::FmtSbx(std::string_view s, std::string_view digits) {
  int length = static_cast<int>(s.size());
  if (f_.prec_present && f_.prec < length) length = f_.prec;
  int width = 2 * length;
  if (width > 0) {
    if (f_.space) {
      if (f_.sharp) width *= 2;  // every byte gets its own 0x
      width += length - 1;
    } else if (f_.sharp) {
      width += 2;
    }
  } else {
    if (f_.wid_present) WritePadding(f_.wid);
    return;
  }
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
  if (f_.sharp && CanBackquote(s)) {
    Pad("`" + std::string(s) + "`");
    return;
  }
  std::string q;
  AppendQuote(q, s, f_.plus);
  Pad(q);
}

void Printer::FmtBool(bool v, char32_t verb) {
  if (verb == 't' || verb == 'v') {
    FmtBoolean(v);
  } else {
    BadVerb(verb);
  }
}

void Printer::FmtInteger(std::uint64_t v, bool is_signed, char32_t verb) {
  switch (verb) {
    case 'v':
      if (f_.sharp_v && !is_signed) {
        Fmt0x64(v, true);
      } else {
        FmtIntegerBase(v, 10, is_signed, verb, kLowerDigits);
      }
      break;
    case 'd': FmtIntegerBase(v, 10, is_signed, verb, kLowerDigits); break;
    case 'b': FmtIntegerBase(v, 2, is_signed, verb, kLowerDigits); break;
    case 'o':
    case 'O': FmtIntegerBase(v, 8, is_signed, verb, kLowerDigits); break;
    case 'x': FmtIntegerBase(v, 16, is_signed, verb, kLowerDigits); break;
    case 'X': FmtIntegerBase(v, 16, is_signed, verb, kUpperDigits); break;
    case 'c': FmtC(v); break;
    case 'q': FmtQc(v); break;
    case 'U': FmtUnicode(v); break;
    default: BadVerb(verb);
  }
}

void Printer::FmtFloat(double v, int size, char32_t verb) {
  switch (verb) {
    case 'v': FmtFloatBase(v, size, 'g', -1); break;
    case 'b':
    case 'g':
    case 'G':
    case 'x':
    case 'X': FmtFloatBase(v, size, static_cast<char>(verb), -1); break;
    case 'f':
    case 'e':
    case 'E': FmtFloatBase(v, size, static_cast<char>(verb), 6); break;
    case 'F': FmtFloatBase(v, size, 'f', 6); break;
    default: BadVerb(verb);
  }
}

void Printer::FmtString(std::string_view s, char32_t verb) {
  switch (verb) {
    case 'v':
      if (f_.sharp_v) {
        FmtQ(s);
      } else {
        FmtS(s);
      }
      break;
    case 's': FmtS(s); break;
    case 'x': FmtSbx(s, kLowerDigits); break;
    case 'X': FmtSbx(s, kUpperDigits); break;
    case 'q': FmtQ(s); break;
    default: BadVerb(verb);
  }
}

// Lists of bytes print as texts under %s %q %x %X.
void Printer::FmtBytes(std::string_view b, char32_t verb) {
  switch (verb) {
    case 's': FmtS(b); break;
    case 'x': FmtSbx(b, kLowerDigits); break;
    case 'X': FmtSbx(b, kUpperDigits); break;
    case 'q': FmtQ(b); break;
    default: BadVerb(verb);
  }
}

// A reference that is nil (non-nil ones print what they refer to).
void Printer::FmtPointer(Value v, char32_t verb) {
  switch (verb) {
    case 'v':
      if (f_.sharp_v) {
        buf_ += '(';
        buf_ += v.type->name;
        buf_ += ")(nil)";
      } else {
        Pad("<nil>");
      }
      break;
    case 'b':
    case 'o':
    case 'd':
    case 'x':
    case 'X': FmtInteger(0, false, verb); break;
    default: BadVerb(verb);
  }
}

void Printer::BadVerb(char32_t verb) {
  erroring_ = true;
  buf_ += "%!";
  AppendRune(buf_, verb);
  buf_ += '(';
  if (arg_.IsValid()) {
    buf_ += arg_.type->name;
    buf_ += '=';
    PrintArg(arg_, 'v');
  } else if (value_.IsValid()) {
    buf_ += value_.type->name;
    buf_ += '=';
    PrintValue(value_, 'v', 0);
  } else {
    buf_ += "<nil>";
  }
  buf_ += ')';
  erroring_ = false;
}

// Prints values whose type has a text of its own (errors, durations,
// records with a Stringer) the way Go calls Error() and String().
bool Printer::HandleMethods(char32_t verb) {
  if (erroring_ || !arg_.IsValid()) return false;
  if (verb == 'w') {
    if (!IsError(arg_)) {
      BadVerb(verb);
      return true;
    }
    verb = 'v';
  }
  if (f_.sharp_v) return false;
  if (verb != 'v' && verb != 's' && verb != 'x' && verb != 'X' && verb != 'q') return false;
  const reflect::Type* t = arg_.type;
  if (t->to_string) {
    FmtString(t->to_string(arg_.ptr), verb);
    return true;
  }
  // A reference has the methods of what it refers to.
  if (t->kind == Kind::kPtr && t->elem && t->elem->to_string) {
    Value target = arg_.Elem();
    if (!target.IsValid()) {
      buf_ += "<nil>";
    } else {
      FmtString(t->elem->to_string(target.ptr), verb);
    }
    return true;
  }
  return false;
}

void Printer::PrintArg(Value arg, char32_t verb) {
  arg = Unwrap(arg);
  arg_ = arg;
  value_ = {};
  if (!arg.IsValid()) {
    if (verb == 'T' || verb == 'v') {
      Pad("<nil>");
    } else {
      BadVerb(verb);
    }
    return;
  }
  if (verb == 'T') {
    FmtS(arg.type->name);
    return;
  }
  if (verb == 'p') {
    // The address of what a reference, list or map holds.
    Kind k = arg.kind();
    if (k == Kind::kPtr) {
      Value target = arg.Elem();
      Fmt0x64(reinterpret_cast<std::uintptr_t>(target.IsValid() ? target.ptr : nullptr), !f_.sharp);
    } else if (k == Kind::kSlice || k == Kind::kMap) {
      Fmt0x64(reinterpret_cast<std::uintptr_t>(arg.ptr), !f_.sharp);
    } else {
      BadVerb(verb);
    }
    return;
  }
  if (!HandleMethods(verb)) PrintValue(arg, verb, 0);
}

void Printer::PrintValue(Value v, char32_t verb, int depth) {
  if (depth > 0 && v.IsValid()) {
    arg_ = Unwrap(v);
    if (HandleMethods(verb)) return;
  }
  arg_ = {};
  value_ = v;
  if (!v.IsValid()) {
    if (depth == 0) {
      buf_ += "<invalid reflect.Value>";
    } else if (verb == 'v') {
      buf_ += "<nil>";
    } else {
      BadVerb(verb);
    }
    return;
  }
  const reflect::Type* t = v.type;
  Kind k = t->kind;
  if (k == Kind::kBool) {
    FmtBool(v.Bool(), verb);
  } else if (reflect::IsSignedInt(k)) {
    FmtInteger(static_cast<std::uint64_t>(v.Int()), true, verb);
  } else if (reflect::IsUnsignedInt(k)) {
    FmtInteger(v.Uint(), false, verb);
  } else if (reflect::IsFloat(k)) {
    FmtFloat(v.Float(), k == Kind::kFloat32 ? 32 : 64, verb);
  } else if (k == Kind::kString) {
    FmtString(v.String(), verb);
  } else if (k == Kind::kMap) {
    std::vector<std::string> keys = v.MapKeys();
    std::sort(keys.begin(), keys.end());
    if (f_.sharp_v) {
      buf_ += t->name;
      buf_ += '{';
    } else {
      buf_ += "map[";
    }
    for (std::size_t i = 0; i < keys.size(); i++) {
      if (i > 0) buf_ += f_.sharp_v ? ", " : " ";
      PrintValue(reflect::ValueOf(keys[i]), verb, depth + 1);
      buf_ += ':';
      PrintValue(v.MapIndex(keys[i]), verb, depth + 1);
    }
    buf_ += f_.sharp_v ? '}' : ']';
  } else if (k == Kind::kStruct) {
    if (t->special == reflect::Special::kError) {
      // An error printed as a whole value (a wrong verb, %#v).
      if (verb == 'v') {
        FmtS(t->to_string(v.ptr));
      } else {
        BadVerb(verb);
      }
      return;
    }
    if (f_.sharp_v) buf_ += t->name;
    buf_ += '{';
    bool first = true;
    for (std::size_t i = 0; i < t->fields.size(); i++) {
      const reflect::Field& field = t->fields[i];
      if (!field.exported) continue;  // internal state is not part of the value
      if (!first) buf_ += f_.sharp_v ? ", " : " ";
      first = false;
      if (f_.plus_v || f_.sharp_v) {
        buf_ += field.name;
        buf_ += ':';
      }
      PrintValue(v.Field(i), verb, depth + 1);
    }
    buf_ += '}';
  } else if (k == Kind::kInterface) {
    Value inner = v.Elem();
    if (!inner.IsValid()) {
      if (f_.sharp_v) {
        buf_ += t->name;
        buf_ += "(nil)";
      } else {
        buf_ += "<nil>";
      }
    } else {
      PrintValue(inner, verb, depth + 1);
    }
  } else if (k == Kind::kSlice) {
    if ((verb == 's' || verb == 'q' || verb == 'x' || verb == 'X') && t->elem &&
        t->elem->kind == Kind::kUint8) {
      std::string bytes;
      for (std::size_t i = 0; i < v.Len(); i++) bytes += static_cast<char>(v.Index(i).Uint());
      FmtBytes(bytes, verb);
      return;
    }
    if (f_.sharp_v) {
      buf_ += t->name;
      buf_ += '{';
    } else {
      buf_ += '[';
    }
    for (std::size_t i = 0; i < v.Len(); i++) {
      if (i > 0) buf_ += f_.sharp_v ? ", " : " ";
      PrintValue(v.Index(i), verb, depth + 1);
    }
    buf_ += f_.sharp_v ? '}' : ']';
  } else if (k == Kind::kPtr) {
    // A reference prints as & and what it refers to, at any depth (an
    // address would mean nothing to the reader).
    Value target = v.Elem();
    if (target.IsValid()) {
      buf_ += '&';
      PrintValue(target, verb, depth + 1);
    } else {
      FmtPointer(v, verb);
    }
  } else {
    FmtPointer(v, verb);
  }
}

// Parses "[n]" at format[i]: the 1-based argument number to use next.
std::tuple<std::size_t, std::size_t, bool> Printer::ArgNumber(std::size_t arg_num, std::string_view format,
                                                             std::size_t i, std::size_t num_args) {
  if (i >= format.size() || format[i] != '[') return {arg_num, i, false};
  reordered_ = true;
  std::string_view rest = format.substr(i);
  long long index = 0;
  std::size_t wid = 1;
  bool ok = false;
  if (rest.size() >= 3) {
    for (std::size_t j = 1; j < rest.size(); j++) {
      if (rest[j] != ']') continue;
      wid = j + 1;
      long long n = 0;
      std::size_t k = 1;
      bool isnum = false;
      for (; k < j && rest[k] >= '0' && rest[k] <= '9'; k++) {
        if (TooLarge(n)) {
          isnum = false;
          k = std::string_view::npos;
          break;
        }
        n = n * 10 + (rest[k] - '0');
        isnum = true;
      }
      if (isnum && k == j) {
        index = n - 1;
        ok = true;
      }
      break;
    }
  }
  if (ok && index >= 0 && static_cast<std::size_t>(index) < num_args) {
    return {static_cast<std::size_t>(index), i + wid, true};
  }
  good_arg_num_ = false;
  return {arg_num, i + wid, ok};
}

// Reads a decimal number at s[i]; returns it, whether there was one, and
// the index after it.
std::tuple<int, bool, std::size_t> ParseNum(std::string_view s, std::size_t i) {
  if (i >= s.size()) return {0, false, s.size()};
  long long num = 0;
  bool isnum = false;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; i++) {
    if (TooLarge(num)) return {0, false, s.size()};
    num = num * 10 + (s[i] - '0');
    isnum = true;
  }
  return {static_cast<int>(num), isnum, i};
}

// A width or precision taken from an argument ("*").
std::tuple<int, bool, std::size_t> IntFromArg(std::span<const Value> args, std::size_t arg_num) {
  if (arg_num >= args.size()) return {0, false, arg_num};
  Value v = args[arg_num];
  long long num = 0;
  bool is_int = false;
  if (v.IsValid() && reflect::IsSignedInt(v.kind())) {
    num = v.Int();
    is_int = true;
  } else if (v.IsValid() && reflect::IsUnsignedInt(v.kind())) {
    std::uint64_t u = v.Uint();
    if (static_cast<std::int64_t>(u) >= 0) {
      num = static_cast<long long>(u);
      is_int = true;
    }
  }
  if (TooLarge(num)) {
    num = 0;
    is_int = false;
  }
  return {static_cast<int>(num), is_int, arg_num + 1};
}

void Printer::Printf(std::string_view format, std::span<const Value> args) {
  const std::size_t end = format.size();
  std::size_t arg_num = 0;
  bool after_index = false;
  reordered_ = false;
  for (std::size_t i = 0; i < end;) {
    good_arg_num_ = true;
    std::size_t lasti = i;
    while (i < end && format[i] != '%') i++;
    if (i > lasti) buf_.append(format, lasti, i - lasti);
    if (i >= end) break;
    i++;  // the %
    f_ = Flags{};
    bool simple_done = false;
    for (; i < end; i++) {
      char c = format[i];
      if (c == '#') {
        f_.sharp = true;
      } else if (c == '0') {
        f_.zero = !f_.minus;  // zeros only pad on the left
      } else if (c == '+') {
        f_.plus = true;
      } else if (c == '-') {
        f_.minus = true;
        f_.zero = false;
      } else if (c == ' ') {
        f_.space = true;
      } else {
        // The common case: a plain verb right after the flags.
        if (c >= 'a' && c <= 'z' && arg_num < args.size()) {
          if (c == 'w') wrapped_.push_back(arg_num);
          if (c == 'v' || c == 'w') {
            f_.sharp_v = f_.sharp;
            f_.sharp = false;
            f_.plus_v = f_.plus;
            f_.plus = false;
          }
          PrintArg(args[arg_num], static_cast<unsigned char>(c));
          arg_num++;
          i++;
          simple_done = true;
        }
        break;
      }
    }
    if (simple_done) continue;

    std::tie(arg_num, i, after_index) = ArgNumber(arg_num, format, i, args.size());

    if (i < end && format[i] == '*') {
      i++;
      std::tie(f_.wid, f_.wid_present, arg_num) = IntFromArg(args, arg_num);
      if (!f_.wid_present) buf_ += "%!(BADWIDTH)";
      // A negative width pads on the right.
      if (f_.wid < 0) {
        f_.wid = -f_.wid;
        f_.minus = true;
        f_.zero = false;
      }
      after_index = false;
    } else {
      std::tie(f_.wid, f_.wid_present, i) = ParseNum(format, i);
      if (after_index && f_.wid_present) good_arg_num_ = false;  // "%[3]2d"
    }

    if (i + 1 < end && format[i] == '.') {
      i++;
      if (after_index) good_arg_num_ = false;  // "%[3].2d"
      std::tie(arg_num, i, after_index) = ArgNumber(arg_num, format, i, args.size());
      if (i < end && format[i] == '*') {
        i++;
        std::tie(f_.prec, f_.prec_present, arg_num) = IntFromArg(args, arg_num);
        // A negative precision counts as none.
        if (f_.prec < 0) {
          f_.prec = 0;
          f_.prec_present = false;
        }
        if (!f_.prec_present) buf_ += "%!(BADPREC)";
        after_index = false;
      } else {
        std::tie(f_.prec, f_.prec_present, i) = ParseNum(format, i);
        if (!f_.prec_present) {
          f_.prec = 0;
          f_.prec_present = true;
        }
      }
    }

    if (!after_index) std::tie(arg_num, i, after_index) = ArgNumber(arg_num, format, i, args.size());

    if (i >= end) {
      buf_ += "%!(NOVERB)";
      break;
    }
    char32_t verb = static_cast<unsigned char>(format[i]);
    std::size_t size = 1;
    if (verb >= 0x80) {
      DecodedRune d = DecodeRune(format.substr(i));
      verb = d.rune;
      size = static_cast<std::size_t>(d.width);
    }
    i += size;

    if (verb == '%') {
      buf_ += '%';  // takes no argument and ignores width and precision
    } else if (!good_arg_num_) {
      buf_ += "%!";
      AppendRune(buf_, verb);
      buf_ += "(BADINDEX)";
    } else if (arg_num >= args.size()) {
      buf_ += "%!";
      AppendRune(buf_, verb);
      buf_ += "(MISSING)";
    } else {
      if (verb == 'w') wrapped_.push_back(arg_num);
      if (verb == 'v' || verb == 'w') {
        f_.sharp_v = f_.sharp;
        f_.sharp = false;
        f_.plus_v = f_.plus;
        f_.plus = false;
      }
      PrintArg(args[arg_num], verb);
      arg_num++;
    }
  }

  // Arguments no verb used are listed, unless the format picked arguments
  // by number.
  if (!reordered_ && arg_num < args.size()) {
    f_ = Flags{};
    buf_ += "%!(EXTRA ";
    for (std::size_t j = arg_num; j < args.size(); j++) {
      if (j > arg_num) buf_ += ", ";
      Value a = Unwrap(args[j]);
      if (!a.IsValid()) {
        buf_ += "<nil>";
      } else {
        buf_ += a.type->name;
        buf_ += '=';
        PrintArg(a, 'v');
      }
    }
    buf_ += ')';
  }
}

void Printer::Print(std::span<const Value> args, bool spaces_always, bool newline) {
  bool prev_string = false;
  for (std::size_t i = 0; i < args.size(); i++) {
    Value a = Unwrap(args[i]);
    bool is_string = a.IsValid() && a.kind() == Kind::kString;
    if (i > 0 && (spaces_always || (!is_string && !prev_string))) buf_ += ' ';
    f_ = Flags{};
    PrintArg(a, 'v');
    prev_string = is_string;
  }
  if (newline) buf_ += '\n';
}

std::vector<Value> Values(std::initializer_list<Arg> args) {
  std::vector<Value> out;
  out.reserve(args.size());
  for (const Arg& a : args) out.push_back(a.value());
  return out;
}

}  // namespace

std::string Format(std::string_view format, std::span<const reflect::Value> args) {
  Printer p;
  p.Printf(format, args);
  return std::move(p.out());
}

std::string Print(std::span<const reflect::Value> args) {
  Printer p;
  p.Print(args, false, false);
  return std::move(p.out());
}

std::string Println(std::span<const reflect::Value> args) {
  Printer p;
  p.Print(args, true, true);
  return std::move(p.out());
}

std::string ValueText(reflect::Value v) {
  Printer p;
  p.PrintArg(v, 'v');
  return std::move(p.out());
}

namespace detail {

std::string FormatArgs(std::string_view format, std::initializer_list<Arg> args) {
  std::vector<Value> values = Values(args);
  return Format(format, values);
}

base::Error ErrorfArgs(std::string_view format, std::initializer_list<Arg> args) {
  std::vector<Value> values = Values(args);
  Printer p;
  p.Printf(format, values);
  for (std::size_t n : p.wrapped()) {
    Value a = Unwrap(values[n]);
    if (IsError(a)) return base::Error::Wrap(std::move(p.out()), *static_cast<const base::Error*>(a.ptr));
  }
  return base::Error(std::move(p.out()));
}

}  // namespace detail
}  // namespace gofmt
