// Printing by verb and kind (format.h states the rules): which layout a
// value gets, wrong verbs, texts of their own (errors, durations,
// Stringers) and composite values; and the public entry points.
#include <algorithm>
#include <vector>

#include "codec/utf8.h"
#include "gofmt/format.h"
#include "gofmt/printer.h"
#include "gofmt/strconv.h"

namespace gofmt {
namespace internal {

using reflect::Kind;
using reflect::Value;

// The value behind dynamic (interface) values; invalid for nil.
Value Unwrap(Value v) {
  while (v.IsValid() && v.kind() == Kind::kInterface) v = v.Elem();
  // A nil dynamic value has an invalid Elem, which ends the loop. Each pass peels one layer, so a
  // dynamic value holding another one yields the innermost concrete value.
  return v.IsValid() ? v : Value{};
}

// Decides by the type's special marker, not by its kind, so an error is recognised whatever layout
// it has; an invalid value is never an error.
bool IsError(Value v) {
  return v.IsValid() && v.type->special == reflect::Special::kError;
}

// Only %t and %v take a boolean; any other verb writes the wrong-verb marker, e.g. %05x of true
// gives "%!x(bool=0true)".
void Printer::FmtBool(bool v, char32_t verb) {
  if (verb == 't' || verb == 'v') {
    FmtBoolean(v);
  } else {
    BadVerb(verb);
  }
}

// Signed values arrive reinterpreted as uint64 with is_signed set, so FmtIntegerBase can restore
// the sign: -20 under %x arrives as 2^64-20 and prints "-14". %#v of an unsigned value goes
// through Fmt0x64 instead of decimal, %O shares base 8 with %o, and %c, %q and %U treat the number
// as a rune.
void Printer::FmtInteger(std::uint64_t v, bool is_signed, char32_t verb) {
  switch (verb) {
    case 'v':
      if (f_.sharp_v && !is_signed) {
        Fmt0x64(v, true);
      } else {
        FmtIntegerBase(v, 10, is_signed, verb, kLowerDigits);
      }
      break;
    case 'd':
      FmtIntegerBase(v, 10, is_signed, verb, kLowerDigits);
      break;
    case 'b':
      FmtIntegerBase(v, 2, is_signed, verb, kLowerDigits);
      break;
    case 'o':
    case 'O':
      FmtIntegerBase(v, 8, is_signed, verb, kLowerDigits);
      break;
    case 'x':
      FmtIntegerBase(v, 16, is_signed, verb, kLowerDigits);
      break;
    case 'X':
      FmtIntegerBase(v, 16, is_signed, verb, kUpperDigits);
      break;
    case 'c':
      FmtC(v);
      break;
    case 'q':
      FmtQc(v);
      break;
    case 'U':
      FmtUnicode(v);
      break;
    default:
      BadVerb(verb);
  }
}

// size (32 or 64) is passed on so float32 values keep their own shortest digits: 0.1f under %v
// prints "0.1", not the digits of the widened double. %v is %g with precision -1 (shortest), %f %e
// %E pass 6 as their digit count, and %F prints as %f.
void Printer::FmtFloat(double v, int size, char32_t verb) {
  switch (verb) {
    case 'v':
      FmtFloatBase(v, size, 'g', -1);
      break;
    case 'b':
    case 'g':
    case 'G':
    case 'x':
    case 'X':
      FmtFloatBase(v, size, static_cast<char>(verb), -1);
      break;
    case 'f':
    case 'e':
    case 'E':
      FmtFloatBase(v, size, static_cast<char>(verb), 6);
      break;
    case 'F':
      FmtFloatBase(v, size, 'f', 6);
      break;
    default:
      BadVerb(verb);
  }
}

// %#v quotes the text so it reads as a literal; %x and %X hex-encode its bytes, e.g. "1.5s" under
// %x gives "312e3573".
void Printer::FmtString(std::string_view s, char32_t verb) {
  switch (verb) {
    case 'v':
      if (f_.sharp_v) {
        FmtQ(s);
      } else {
        FmtS(s);
      }
      break;
    case 's':
      FmtS(s);
      break;
    case 'x':
      FmtSbx(s, kLowerDigits);
      break;
    case 'X':
      FmtSbx(s, kUpperDigits);
      break;
    case 'q':
      FmtQ(s);
      break;
    default:
      BadVerb(verb);
  }
}

// Lists of bytes print as texts under %s %q %x %X.
void Printer::FmtBytes(std::string_view b, char32_t verb) {
  // There is no %v case because PrintValue sends byte lists here only under %s %q %x %X; %v and %d
  // print the list of numbers instead, e.g. "[104 105]".
  switch (verb) {
    case 's':
      FmtS(b);
      break;
    case 'x':
      FmtSbx(b, kLowerDigits);
      break;
    case 'X':
      FmtSbx(b, kUpperDigits);
      break;
    case 'q':
      FmtQ(b);
      break;
    default:
      BadVerb(verb);
  }
}

// A reference that is nil (non-nil ones print what they refer to).
void Printer::FmtPointer(Value v, char32_t verb) {
  // Also reached for kinds PrintValue has no branch for. %#v names the type, e.g.
  // "(*main.Inner)(nil)", written straight to the buffer; integer verbs print the null address as
  // 0, so %d of a nil reference gives "0".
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
    case 'X':
      FmtInteger(0, false, verb);
      break;
    default:
      BadVerb(verb);
  }
}

// erroring_ stays set while the offending value is printed under %v, so HandleMethods declines and
// the raw value appears: a duration under %t prints "%!t(time.Duration=1500000000)". The top-level
// argument in arg_ is preferred; inside composites PrintValue clears arg_ and records the element
// in value_. Width flags still apply to the inner value, as in "%!d(string=ab   )".
void Printer::BadVerb(char32_t verb) {
  erroring_ = true;
  buf_ += "%!";
  codec::AppendRune(buf_, verb);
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
// records with a Stringer) by that text, for the verbs that print text
// (%v %s %q %x %X); true when it printed.
bool Printer::HandleMethods(char32_t verb) {
  // Declining while erroring_ is set keeps the value inside a wrong-verb marker from going through
  // its text again.
  if (erroring_ || !arg_.IsValid()) return false;
  // %w is accepted only for errors. For anything else the marker is the whole output, so true is
  // returned to stop further printing, e.g. "%!w(string=s)".
  if (verb == 'w') {
    if (!IsError(arg_)) {
      BadVerb(verb);
      return true;
    }
    verb = 'v';
  }
  // %#v shows the structure, not the text, and non-text verbs such as %d fall through, so a
  // duration under %d prints its integer nanoseconds.
  if (f_.sharp_v) return false;
  if (verb != 'v' && verb != 's' && verb != 'x' && verb != 'X' && verb != 'q') return false;
  const reflect::Type* t = arg_.type;
  // to_string receives the raw storage pointer, and its result is printed under the same verb, so
  // %q quotes the text and %x hex-encodes it.
  if (t->to_string) {
    FmtString(t->to_string(arg_.ptr), verb);
    return true;
  }
  // A reference has the methods of what it refers to.
  if (t->kind == Kind::kPtr && t->elem && t->elem->to_string) {
    Value target = arg_.Elem();
    // A nil reference to a type with a text prints "<nil>" under %s as well as %v, rather than a
    // wrong-verb marker.
    if (!target.IsValid()) {
      buf_ += "<nil>";
    } else {
      FmtString(t->elem->to_string(target.ptr), verb);
    }
    return true;
  }
  return false;
}

// arg_ and value_ are reset for each argument because BadVerb and HandleMethods read them.
// Unwrapping first makes a dynamic value behave as what it holds: %T of a dynamic text prints
// "string".
void Printer::PrintArg(Value arg, char32_t verb) {
  arg = Unwrap(arg);
  arg_ = arg;
  value_ = {};
  // For a nil argument, %v and %T print a padded "<nil>"; any other verb gives "%!s(<nil>)"
  // because BadVerb finds neither arg_ nor value_ valid.
  if (!arg.IsValid()) {
    if (verb == 'T' || verb == 'v') {
      Pad("<nil>");
    } else {
      BadVerb(verb);
    }
    return;
  }
  // %T runs ahead of method handling and prints the type name like a text, so an error under %T
  // gives "error".
  if (verb == 'T') {
    FmtS(arg.type->name);
    return;
  }
  if (verb == 'p') {
    // The address of what a reference, list or map holds.
    Kind k = arg.kind();
    // %p of a nil reference prints a zero address; lists and maps print their own storage pointer,
    // and every other kind gets the wrong-verb marker.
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
  // Top-level method handling happens here, so PrintValue repeats it only for nested values (depth
  // > 0).
  if (!HandleMethods(verb)) PrintValue(arg, verb, 0);
}

// Recurses over composites with depth + 1, giving every element the same verb and flags, so "%5d"
// pads each map key and value separately.
void Printer::PrintValue(Value v, char32_t verb, int depth) {
  // Elements are unwrapped for the method check, so a duration in a list prints "1s" and a
  // Stringer element prints its text.
  if (depth > 0 && v.IsValid()) {
    arg_ = Unwrap(v);
    if (HandleMethods(verb)) return;
  }
  // Clearing arg_ makes a later BadVerb report this element through value_ instead of the
  // top-level argument, e.g. "{%!d(string=h) 80}".
  arg_ = {};
  value_ = v;
  // At depth 0 the caller passed an invalid value directly. Nested invalid values are absent
  // dynamic values and print "<nil>" under %v.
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
    // Keys come back as texts and are sorted byte-wise, so insertion order never shows: {b:2, a:1}
    // prints "map[a:1 b:2]". Each key is re-wrapped with ValueOf and printed under the verb as
    // well, which is why %x turns key "a" into "61".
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
    // Error records land here when HandleMethods declined, e.g. under %#v, under %d, or inside a
    // wrong-verb marker; under %v they still print their text.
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
    // The separator depends on first, not on i, because skipped private fields would otherwise
    // leave a leading space.
    bool first = true;
    for (std::size_t i = 0; i < t->fields.size(); i++) {
      const reflect::Field& field = t->fields[i];
      if (!field.exported) continue;  // internal state is not part of the value
      if (!first) buf_ += f_.sharp_v ? ", " : " ";
      first = false;
      // %+v and %#v name each field, as in "{Host:a Port:1}".
      if (f_.plus_v || f_.sharp_v) {
        buf_ += field.name;
        buf_ += ':';
      }
      PrintValue(v.Field(i), verb, depth + 1);
    }
    buf_ += '}';
  } else if (k == Kind::kInterface) {
    Value inner = v.Elem();
    // An empty dynamic value prints "<nil>", or under %#v its type name followed by "(nil)", e.g.
    // "interface {}(nil)".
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
    // A list of uint8 under a text verb is copied byte by byte into one string so it prints as
    // text: {'h','i'} gives "hi" under %s and "6869" under %x.
    if ((verb == 's' || verb == 'q' || verb == 'x' || verb == 'X') && t->elem &&
        t->elem->kind == Kind::kUint8) {
      std::string bytes;
      for (std::size_t i = 0; i < v.Len(); i++) bytes += static_cast<char>(v.Index(i).Uint());
      FmtBytes(bytes, verb);
      return;
    }
    // %#v wraps the elements in the type name and braces with ", " between them, e.g.
    // []string{"x", "y"}.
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
    // A non-nil reference prints & and then its target at depth + 1, so a record target gets its
    // own braces, as in "&{h 80}"; nil references go to FmtPointer.
    if (target.IsValid()) {
      buf_ += '&';
      PrintValue(target, verb, depth + 1);
    } else {
      FmtPointer(v, verb);
    }
  } else {
    // Every kind without a branch above is printed the way FmtPointer prints a nil reference.
    FmtPointer(v, verb);
  }
}

}  // namespace internal

namespace {

using internal::IsError;
using internal::Printer;
using internal::Unwrap;
using reflect::Value;

// Each Value points into its Arg's own storage (see Arg::value), so the result stays valid only
// while the initializer list lives, which spans the whole Sprintf or Errorf call.
std::vector<Value> Values(std::initializer_list<Arg> args) {
  std::vector<Value> out;
  out.reserve(args.size());
  for (const Arg& a : args) out.push_back(a.value());
  return out;
}

}  // namespace

// A fresh Printer for each call means the entry points share no state.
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

// The two true flags select Println's spacing between every operand and its trailing newline:
// {a,1,2,b,nil} gives "a 1 2 b <nil>\n".
std::string Println(std::span<const reflect::Value> args) {
  Printer p;
  p.Print(args, true, true);
  return std::move(p.out());
}

// Goes through PrintArg, so dynamic values are unwrapped and texts of their own apply; an invalid
// value gives "<nil>".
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
  // wrapped() lists the argument indices taken by %w in the order the verbs appear, so in "%[2]w
  // then %[1]w" the second argument becomes the cause. Non-error %w arguments have already printed
  // markers and are skipped.
  for (std::size_t n : p.wrapped()) {
    Value a = Unwrap(values[n]);
    if (IsError(a)) {
      // The base::Error behind the unwrapped argument is passed to Wrap as the cause of the
      // formatted text.
      return base::Error::Wrap(std::move(p.out()), *static_cast<const base::Error*>(a.ptr));
    }
  }
  // No %w argument was an error, so the result is a plain error with no cause.
  return base::Error(std::move(p.out()));
}

}  // namespace detail
}  // namespace gofmt
