// Printing by verb and kind, after Go's fmt: which layout a value gets,
// wrong verbs, texts of their own (errors, durations, Stringers), composite
// values, and the parsing of formats.
#include <algorithm>
#include <vector>

#include "gofmt/format.h"
#include "gofmt/printer.h"
#include "gofmt/strconv.h"

namespace gofmt {
namespace internal {
namespace {

using reflect::Kind;
using reflect::Value;

// Widths, precisions and argument numbers past this are taken as garbage.
bool TooLarge(long long n) { return n > 1000000 || n < -1000000; }

// The value behind dynamic (interface) values; invalid for nil.
Value Unwrap(Value v) {
  while (v.IsValid() && v.kind() == Kind::kInterface) v = v.Elem();
  return v.IsValid() ? v : Value{};
}

bool IsError(Value v) { return v.IsValid() && v.type->special == reflect::Special::kError; }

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

}  // namespace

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
          if (c == 'v') {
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
      if (verb == 'v') {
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

}  // namespace internal

namespace {

using internal::Printer;
using internal::Unwrap;
using reflect::Value;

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
    if (a.IsValid() && a.type->special == reflect::Special::kError) return base::Error::Wrap(std::move(p.out()), *static_cast<const base::Error*>(a.ptr));
  }
  return base::Error(std::move(p.out()));
}

}  // namespace detail
}  // namespace gofmt