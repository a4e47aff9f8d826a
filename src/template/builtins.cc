// The language's built-in functions.
#include <array>

#include "codec/percent.h"
#include "codec/utf8.h"
#include "gofmt/format.h"
#include "gofmt/strconv.h"
#include "reflect/empty.h"
#include "template/exec.h"

namespace reflect {

// Describes tmpl::Func to the reflection system as a func kind. is_nil treats a Func with an empty
// call as nil, which IsNil below relies on for func values.
const Type* TypeBuilder<tmpl::Func>::Build() {
  auto* t = new Type{.kind = Kind::kFunc, .name = "func"};
  detail::FillLifecycle<tmpl::Func>(t);
  t->is_nil = [](const void* p) { return !static_cast<const tmpl::Func*>(p)->call; };
  return t;
}

}  // namespace reflect

namespace tmpl {
namespace exec {
namespace {

using reflect::Any;
using reflect::Kind;
using reflect::Value;
using Values = std::span<const Value>;

// Comparisons ---------------------------------------------------------------

enum class Basic { kInvalid, kBool, kInt, kFloat, kString, kUint };

// Puts kinds into classes that can be compared with each other: every signed integer kind is kInt
// and every unsigned one is kUint. Any kind outside these classes is kInvalid.
Basic BasicKind(Value v) {
  Kind k = v.kind();
  if (k == Kind::kBool) return Basic::kBool;
  if (reflect::IsSignedInt(k)) return Basic::kInt;
  if (reflect::IsUnsignedInt(k)) return Basic::kUint;
  if (reflect::IsFloat(k)) return Basic::kFloat;
  if (k == Kind::kString) return Basic::kString;
  return Basic::kInvalid;
}

// An invalid value counts as nil. Otherwise only func, interface, map, pointer and slice kinds can
// be nil.
bool IsNil(Value v) {
  if (!v.IsValid()) return true;
  switch (v.kind()) {
    case Kind::kFunc:
    case Kind::kInterface:
    case Kind::kMap:
    case Kind::kPtr:
    case Kind::kSlice:
      return v.IsNil();
    default:
      return false;
  }
}

// A struct is comparable only if every field type is, checked recursively.
bool Comparable(const reflect::Type* t) {
  switch (t->kind) {
    case Kind::kSlice:
    case Kind::kMap:
    case Kind::kFunc:
      return false;
    case Kind::kStruct:
      for (const auto& f : t->fields) {
        if (!Comparable(f.type)) return false;
      }
      return true;
    default:
      return true;
  }
}

// Equality of two values of comparable types: types assignable to each
// other and the same value; two invalid values are equal, an invalid and a
// valid one are not.
bool Equal(Value a, Value b) {
  if (!a.IsValid() || !b.IsValid()) return a.IsValid() == b.IsValid();
  if (!AssignableTo(a.type, b.type)) return false;
  Kind k = a.kind();
  switch (BasicKind(a)) {
    case Basic::kBool:
      return a.Bool() == b.Bool();
    case Basic::kInt:
      return a.Int() == b.Int();
    case Basic::kUint:
      return a.Uint() == b.Uint();
    case Basic::kFloat:
      return a.Float() == b.Float();
    case Basic::kString:
      return a.String() == b.String();
    case Basic::kInvalid:
      break;
  }
  // Pointers are equal when they point to the same object, not to equal values.
  if (k == Kind::kPtr) return a.Elem().ptr == b.Elem().ptr;
  if (k == Kind::kInterface) {
    Value ea = a.Elem(), eb = b.Elem();
    // Two empty interfaces are equal. Otherwise the dynamic value must be of a comparable type and
    // equal to the other's.
    return (!ea.IsValid() && !eb.IsValid()) ||
           (ea.IsValid() && Comparable(ea.type) && Equal(ea, eb));
  }
  if (k == Kind::kStruct) {
    // A struct that has a to_string hook but no reflected fields is compared by its string form,
    // since there are no fields to walk.
    if (a.type->to_string && a.type->fields.empty())
      return a.type->to_string(a.ptr) == b.type->to_string(b.ptr);
    for (std::size_t i = 0; i < a.NumField(); i++) {
      if (!Equal(a.Field(i), b.Field(i))) return false;
    }
    return true;
  }
  return false;
}

// Returns true as soon as arg1 equals any later argument, as in eq x 1 2 3. An error stops the
// scan only when its argument is reached, so a match found earlier still wins.
base::Result<bool> Eq(Value arg1, Values rest) {
  arg1 = IndirectInterface(arg1);
  if (rest.empty()) return gofmt::Errorf("missing argument for comparison");
  Basic k1 = BasicKind(arg1);
  for (Value arg : rest) {
    arg = IndirectInterface(arg);
    Basic k2 = BasicKind(arg);
    bool truth = false;
    if (k1 != k2) {
      // Integers compare across signedness.
      if (k1 == Basic::kInt && k2 == Basic::kUint) {
        // Signed and unsigned values compare by value: -1 never equals any unsigned value, while 5
        // equals an unsigned 5.
        truth = arg1.Int() >= 0 && static_cast<std::uint64_t>(arg1.Int()) == arg.Uint();
      } else if (k1 == Basic::kUint && k2 == Basic::kInt) {
        truth = arg.Int() >= 0 && arg1.Uint() == static_cast<std::uint64_t>(arg.Int());
      } else if (arg1.IsValid() && arg.IsValid()) {
        return gofmt::Errorf("incompatible types for comparison");
      }
    } else if (k1 != Basic::kInvalid) {
      switch (k1) {
        case Basic::kBool:
          truth = arg1.Bool() == arg.Bool();
          break;
        case Basic::kInt:
          truth = arg1.Int() == arg.Int();
          break;
        case Basic::kUint:
          truth = arg1.Uint() == arg.Uint();
          break;
        case Basic::kFloat:
          truth = arg1.Float() == arg.Float();
          break;
        default:
          truth = arg1.String() == arg.String();
          break;
      }
    } else {
      if (arg1.IsValid() && arg.IsValid() && arg1.kind() != arg.kind()) {
        return gofmt::Errorf("non-comparable types %s: %v, %s: %v", arg1,
                             std::string_view(arg1.type->name), std::string_view(arg.type->name),
                             arg);
      }
      // When either side is nil, they are equal only if both are nil.
      if (IsNil(arg1) || IsNil(arg)) {
        truth = IsNil(arg) == IsNil(arg1);
      } else {
        if (!Comparable(arg.type)) {
          return gofmt::Errorf("non-comparable type %s: %v", arg, std::string_view(arg.type->name));
        }
        truth = Equal(arg1, arg);
      }
    }
    if (truth) return true;
  }
  return false;
}

// Only basic kinds are ordered, and bools fall through to the error. Across signedness, a negative
// int is less than every unsigned value, so lt -1 against an unsigned 0 is true.
base::Result<bool> Lt(Value arg1, Value arg2) {
  arg1 = IndirectInterface(arg1);
  arg2 = IndirectInterface(arg2);
  Basic k1 = BasicKind(arg1), k2 = BasicKind(arg2);
  if (k1 == Basic::kInvalid || k2 == Basic::kInvalid)
    return gofmt::Errorf("invalid type for comparison");
  if (k1 != k2) {
    if (k1 == Basic::kInt && k2 == Basic::kUint) {
      return arg1.Int() < 0 || static_cast<std::uint64_t>(arg1.Int()) < arg2.Uint();
    }
    if (k1 == Basic::kUint && k2 == Basic::kInt) {
      // An unsigned value is less than an int only when the int is non-negative and larger.
      return arg2.Int() >= 0 && arg1.Uint() < static_cast<std::uint64_t>(arg2.Int());
    }
    return gofmt::Errorf("incompatible types for comparison");
  }
  switch (k1) {
    case Basic::kFloat:
      return arg1.Float() < arg2.Float();
    case Basic::kInt:
      return arg1.Int() < arg2.Int();
    case Basic::kString:
      return arg1.String() < arg2.String();
    case Basic::kUint:
      return arg1.Uint() < arg2.Uint();
    default:
      return gofmt::Errorf("invalid type for comparison");
  }
}

// An error from Lt is returned before Eq runs, and a true result from Lt skips Eq.
base::Result<bool> Le(Value a, Value b) {
  CVX_ASSIGN(less, Lt(a, b));
  if (less) return true;
  return Eq(a, Values(&b, 1));
}

// The builtin takes exactly two raw arguments, and the bool from f is boxed into an Any.
template <class F>
Builtin Compare(F f) {
  Builtin b;
  b.func.params = {nullptr, nullptr};
  b.func.raw_args = true;
  b.func.call = [f](Values args) -> base::Result<Any> {
    CVX_ASSIGN(truth, f(args[0], args[1]));
    return Any::Of(truth);
  };
  return b;
}

// Escapers --------------------------------------------------------------------

// The text of the arguments as the escapers see it: a single text as it
// is, anything else printed as print does, missing values as <no value>.
std::string EvalArgs(Values args) {
  // A single string argument is returned unchanged, without going through print formatting.
  if (args.size() == 1 && args[0].type == reflect::TypeOf<std::string>()) return args[0].String();
  static const std::string kNoValue = "<no value>";
  std::vector<Value> printable(args.begin(), args.end());
  for (Value& v : printable) {
    // Each pointer argument is replaced by what Indirect yields for it, and any value that is
    // still invalid prints as <no value>.
    if (v.kind() == Kind::kPtr) {
      bool is_nil;
      v = Indirect(v, &is_nil);
    }
    if (!v.IsValid()) v = reflect::ValueOf(kNoValue);
  }
  return gofmt::Print(printable);
}

// NUL becomes the UTF-8 encoding of U+FFFD. All other bytes, including non-ASCII ones, pass
// through unchanged.
std::string HTMLEscape(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '\0':
        out += "\xEF\xBF\xBD";
        break;
      case '"':
        out += "&#34;";
        break;
      case '\'':
        out += "&#39;";
        break;
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string JSEscape(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (std::size_t i = 0; i < s.size(); i++) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      auto [r, w] = codec::DecodeRune(s.substr(i));
      if (gofmt::IsPrint(r)) {
        out.append(s.substr(i, static_cast<std::size_t>(w)));
      } else {
        out += gofmt::Sprintf("\\u%04X", static_cast<std::uint32_t>(r));
      }
      i += static_cast<std::size_t>(w) - 1;
      continue;
    }
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\'':
        out += "\\'";
        break;
      case '"':
        out += "\\\"";
        break;
      case '<':
        out += "\\u003C";
        break;
      case '>':
        out += "\\u003E";
        break;
      case '&':
        out += "\\u0026";
        break;
      case '=':
        out += "\\u003D";
        break;
      default:
        if (c < ' ') {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out;
}

// Escaper builtins take any number of arguments, turn them into one text with EvalArgs, then
// escape it.
Builtin Escaper(std::string (*escape)(std::string_view)) {
  Builtin b;
  b.func.params = {nullptr};
  b.func.variadic = true;
  b.func.call = [escape](Values args) -> base::Result<Any> {
    return Any::Of(escape(EvalArgs(args)));
  };
  return b;
}

// No call is set on these, so they are told apart only by special.
Builtin SpecialBuiltin(Special s) {
  Builtin b;
  b.func.params = {nullptr, nullptr};
  b.func.variadic = true;
  b.func.raw_args = true;
  b.special = s;
  return b;
}

std::map<std::string, Builtin, std::less<>> MakeBuiltins() {
  std::map<std::string, Builtin, std::less<>> m;
  m["and"] = SpecialBuiltin(Special::kAnd);
  m["or"] = SpecialBuiltin(Special::kOr);
  m["index"] = SpecialBuiltin(Special::kIndex);
  m["slice"] = SpecialBuiltin(Special::kSlice);
  m["call"] = SpecialBuiltin(Special::kCall);

  Builtin b;
  b.func.params = {nullptr};
  b.func.raw_args = true;
  b.func.call = [](Values args) -> base::Result<Any> { return Any::Of(!reflect::Truth(args[0])); };
  m["not"] = b;

  b.func.call = [](Values args) -> base::Result<Any> {
    bool is_nil;
    Value item = Indirect(args[0], &is_nil);
    // A nil pointer is an error, not a length of 0.
    if (is_nil) return gofmt::Errorf("len of nil pointer");
    switch (item.kind()) {
      case Kind::kSlice:
      case Kind::kMap:
      case Kind::kString:
        return Any::Of(static_cast<reflect::Int>(item.Len()));
      case Kind::kInvalid:
        return gofmt::Errorf("reflect: call of reflect.Value.Type on zero Value");
      default:
        return gofmt::Errorf("len of type %s", item.type->name);
    }
  };
  m["len"] = b;

  // b is reset so that raw_args and call from not and len do not carry over.
  b = Builtin{};
  b.func.params = {nullptr, nullptr};
  b.func.variadic = true;
  b.func.raw_args = true;
  b.func.call = [](Values args) -> base::Result<Any> {
    // eq compares the first argument against all the remaining ones.
    CVX_ASSIGN(truth, Eq(args[0], args.subspan(1)));
    return Any::Of(truth);
  };
  m["eq"] = b;
  m["ne"] = Compare([](Value a, Value c) -> base::Result<bool> {
    CVX_ASSIGN(equal, Eq(a, Values(&c, 1)));
    return !equal;
  });
  m["lt"] = Compare(Lt);
  m["le"] = Compare(Le);
  // gt is the negation of le and ge the negation of lt, so their errors pass through unchanged.
  m["gt"] = Compare([](Value a, Value c) -> base::Result<bool> {
    CVX_ASSIGN(le, Le(a, c));
    return !le;
  });
  m["ge"] = Compare([](Value a, Value c) -> base::Result<bool> {
    CVX_ASSIGN(lt, Lt(a, c));
    return !lt;
  });

  b = Builtin{};
  b.func.params = {nullptr};
  b.func.variadic = true;
  b.func.call = [](Values args) -> base::Result<Any> { return Any::Of(gofmt::Print(args)); };
  m["print"] = b;
  b.func.call = [](Values args) -> base::Result<Any> { return Any::Of(gofmt::Println(args)); };
  m["println"] = b;
  // printf's first argument must be a string and is used as the format; the remaining arguments
  // fill it.
  b.func.params = {reflect::TypeOf<std::string>(), nullptr};
  b.func.call = [](Values args) -> base::Result<Any> {
    return Any::Of(gofmt::Format(args[0].String(), args.subspan(1)));
  };
  m["printf"] = b;

  m["html"] = Escaper(HTMLEscape);
  m["js"] = Escaper(JSEscape);
  m["urlquery"] = Escaper(
      [](std::string_view s) { return codec::PercentEncode(s, codec::Escaping::kQueryComponent); });
  return m;
}

}  // namespace

const Builtin* FindBuiltin(std::string_view name) {
  // The map is built once, on the first lookup, and never freed.
  static const auto* builtins = new std::map<std::string, Builtin, std::less<>>(MakeBuiltins());
  auto it = builtins->find(name);
  // Unknown names give nullptr, which IsBuiltin turns into false.
  return it == builtins->end() ? nullptr : &it->second;
}

}  // namespace exec

bool IsBuiltin(std::string_view name) {
  return exec::FindBuiltin(name) != nullptr;
}

}  // namespace tmpl
