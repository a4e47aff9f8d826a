/*
 * Runtime reflection. A Value pairs a Type description with a raw pointer, and each accessor
 * forwards to a hook stored in the Type, so a Value can do only what its Type's hooks provide.
 * Records are searched by field name, through embedded records too. Field annotations are checked
 * against a fixed grammar before any key is read. The file also builds a few Types: two durations,
 * errors, dynamic values and string views, with named methods on the standard duration.
 */
#include "reflect/reflect.h"

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <limits>

#include "reflect/duration.h"
#include "reflect/tag.h"

namespace reflect {

std::string_view KindName(Kind k) {
  switch (k) {
    case Kind::kInvalid:
      return "invalid";
    case Kind::kBool:
      return "bool";
    case Kind::kInt:
      return "int";
    case Kind::kInt8:
      return "int8";
    case Kind::kInt16:
      return "int16";
    case Kind::kInt32:
      return "int32";
    case Kind::kInt64:
      return "int64";
    case Kind::kUint:
      return "uint";
    case Kind::kUint8:
      return "uint8";
    case Kind::kUint16:
      return "uint16";
    case Kind::kUint32:
      return "uint32";
    case Kind::kUint64:
      return "uint64";
    case Kind::kFloat32:
      return "float32";
    case Kind::kFloat64:
      return "float64";
    case Kind::kString:
      return "string";
    case Kind::kSlice:
      return "slice";
    case Kind::kMap:
      return "map";
    case Kind::kPtr:
      return "ptr";
    case Kind::kStruct:
      return "struct";
    case Kind::kInterface:
      return "interface";
    case Kind::kFunc:
      return "func";
  }
  return "invalid";
}

// These are range tests, so they depend on kInt to kInt64 and kUint to kUint64 being declared
// consecutively.
bool IsSignedInt(Kind k) {
  return k >= Kind::kInt && k <= Kind::kInt64;
}
bool IsUnsignedInt(Kind k) {
  return k >= Kind::kUint && k <= Kind::kUint64;
}
bool IsFloat(Kind k) {
  return k == Kind::kFloat32 || k == Kind::kFloat64;
}

// 64 is also the answer for kInt, kUint, kFloat64 and any non-numeric kind.
int BitSize(Kind k) {
  switch (k) {
    case Kind::kInt8:
    case Kind::kUint8:
      return 8;
    case Kind::kInt16:
    case Kind::kUint16:
      return 16;
    case Kind::kInt32:
    case Kind::kUint32:
    case Kind::kFloat32:
      return 32;
    default:
      return 64;
  }
}

// Only kind() and the checks built on it accept a Value with no Type. The getters and setters
// below call the Type's hook directly and need a valid Value whose Type fills that hook.
Kind Value::kind() const {
  return type ? type->kind : Kind::kInvalid;
}
bool Value::Bool() const {
  return type->get_bool(ptr);
}
std::int64_t Value::Int() const {
  return type->get_int(ptr);
}
std::uint64_t Value::Uint() const {
  return type->get_uint(ptr);
}
double Value::Float() const {
  return type->get_float(ptr);
}
std::string Value::String() const {
  return type->get_string(ptr);
}
void Value::SetBool(bool v) const {
  type->set_bool(ptr, v);
}
void Value::SetInt(std::int64_t v) const {
  type->set_int(ptr, v);
}
void Value::SetUint(std::uint64_t v) const {
  type->set_uint(ptr, v);
}
void Value::SetFloat(double v) const {
  type->set_float(ptr, v);
}
void Value::SetString(std::string v) const {
  type->set_string(ptr, std::move(v));
}

// A Type without a len hook reports length 0.
std::size_t Value::Len() const {
  return type->len ? type->len(ptr) : 0;
}
Value Value::Index(std::size_t i) const {
  return Value{type->elem, type->index(ptr, i)};
}
void Value::Resize(std::size_t n) const {
  type->resize(ptr, n);
}

std::vector<std::string> Value::MapKeys() const {
  return type->keys(ptr);
}
// A missing key gives an invalid Value and inserts nothing; MapInsert is the call that creates an
// entry.
Value Value::MapIndex(const std::string& key) const {
  void* p = type->map_find(ptr, key);
  return p ? Value{type->elem, p} : Value{};
}
Value Value::MapInsert(const std::string& key) const {
  return Value{type->elem, type->map_insert(ptr, key)};
}

// An invalid Value counts as nil. A Type without an is_nil hook, such as a record, is never nil.
bool Value::IsNil() const {
  if (!IsValid()) return true;
  if (type->is_nil) return type->is_nil(ptr);
  return false;
}

// A null reference target, or any kind other than reference or dynamic value, gives an invalid
// Value. A dynamic value yields what its dynamic hook returns, which may itself be a dynamic
// value.
Value Value::Elem() const {
  if (!IsValid()) return {};
  if (type->kind == Kind::kPtr) {
    void* p = type->deref(ptr);
    return p ? Value{type->elem, p} : Value{};
  }
  if (type->kind == Kind::kInterface) return type->dynamic(ptr);
  return {};
}

Value Value::PtrNew() const {
  return Value{type->elem, type->ptr_new(ptr)};
}
void Value::PtrReset() const {
  type->ptr_reset(ptr);
}

std::size_t Value::NumField() const {
  return type->fields.size();
}
Value Value::Field(std::size_t i) const {
  const auto& f = type->fields[i];
  return Value{f.type, f.address(ptr)};
}

// Direct fields are tried before any embedded record, and embedded records are searched depth
// first in declaration order. An outer field therefore shadows an embedded one of the same name.
Value Value::FieldByName(std::string_view name) const {
  for (const auto& f : type->fields) {
    if (f.name == name) return Value{f.type, f.address(ptr)};
  }
  for (const auto& f : type->fields) {
    if (f.embedded && f.type->kind == Kind::kStruct) {
      Value inner = Value{f.type, f.address(ptr)}.FieldByName(name);
      if (inner.IsValid()) return inner;
    }
  }
  return {};
}

// The type-wide hook runs before the per-field ones, so a field's own default overwrites what the
// type hook set for it. It returns false, and changes nothing, for an invalid Value or a Type
// without any default.
bool Value::SetDefaults() const {
  if (!IsValid() || !HasDefaults(type)) return false;
  if (type->set_defaults) type->set_defaults(ptr);
  for (const auto& f : type->fields) {
    if (f.set_default) f.set_default(ptr);
  }
  return true;
}

bool HasDefaults(const Type* t) {
  if (t == nullptr) return false;
  if (t->set_defaults) return true;
  for (const auto& f : t->fields) {
    if (f.set_default) return true;
  }
  return false;
}

void Value::Assign(Value src) const {
  type->assign(ptr, src.ptr);
}

// Stricter than Lookup. Each key must be one of kKeys and appear once, each value must be quoted
// and closed, and pairs must be split by exactly one space, with none leading or trailing. seen
// cannot overflow, since each stored key is a distinct member of kKeys.
base::Result<> ValidateTag(std::string_view tag) {
  static constexpr std::string_view kKeys[] = {
      "description", "label", "file", "label-slice-as-struct", "complete", "json", "yaml",
      "toml",        "text",  "env"};
  std::string_view seen[std::size(kKeys)];
  std::size_t seen_count = 0;
  while (!tag.empty()) {
    const std::size_t colon = tag.find(':');
    if (colon == std::string_view::npos || colon == 0) {
      return base::Error("expected key:\"value\" at \"" + std::string(tag) + "\"");
    }
    const std::string_view key = tag.substr(0, colon);
    bool known = false;
    for (std::string_view k : kKeys) known = known || k == key;
    if (!known) return base::Error("unknown key \"" + std::string(key) + "\"");
    for (std::size_t i = 0; i < seen_count; ++i) {
      if (seen[i] == key) return base::Error("key \"" + std::string(key) + "\" given twice");
    }
    seen[seen_count++] = key;
    tag.remove_prefix(colon + 1);
    if (tag.empty() || tag[0] != '"') {
      return base::Error("value of \"" + std::string(key) + "\" is not quoted");
    }
    std::size_t i = 1;
    while (i < tag.size() && tag[i] != '"') i += tag[i] == '\\' ? 2 : 1;
    if (i >= tag.size()) return base::Error("value of \"" + std::string(key) + "\" is not closed");
    tag.remove_prefix(i + 1);
    if (tag.empty()) break;
    // Rejects a trailing single space (size 1) and two spaces between pairs, as in json:"a"
    // yaml:"b".
    if (tag[0] != ' ' || tag.size() == 1 || tag[1] == ' ') {
      return base::Error("expected one space after the value of \"" + std::string(key) + "\"");
    }
    tag.remove_prefix(1);
  }
  return {};
}

std::optional<std::string> Field::Lookup(std::string_view key) const {
  // The whole annotation is checked on every lookup. A malformed one ends the process with the
  // field's name, so a bad annotation fails at its first use instead of hiding keys.
  if (auto valid = ValidateTag(tag_view()); !valid) {
    std::fprintf(stderr, "invalid annotation of field %s: %s\n", name.c_str(),
                 valid.error().message().c_str());
    std::abort();
  }
  // Pairs key:"quoted value" separated by spaces, a key being printable
  // ASCII without ':' or '"'; the first pair with the key wins, and reading
  // stops at the first malformed pair.
  std::string_view tag = tag_view();
  while (!tag.empty()) {
    std::size_t i = 0;
    while (i < tag.size() && tag[i] == ' ') i++;
    tag.remove_prefix(i);
    if (tag.empty()) break;
    i = 0;
    while (i < tag.size() && tag[i] > ' ' && tag[i] != ':' && tag[i] != '"' && tag[i] != 0x7f) i++;
    if (i == 0 || i + 1 >= tag.size() || tag[i] != ':' || tag[i + 1] != '"') break;
    std::string_view name = tag.substr(0, i);
    tag.remove_prefix(i + 1);
    i = 1;
    while (i < tag.size() && tag[i] != '"') {
      if (tag[i] == '\\') i++;
      i++;
    }
    if (i >= tag.size()) break;
    std::string_view quoted = tag.substr(1, i - 1);
    tag.remove_prefix(i + 1);
    if (name == key) {
      std::string out;
      for (std::size_t j = 0; j < quoted.size(); j++) {
        if (quoted[j] == '\\' && j + 1 < quoted.size()) {
          j++;
          switch (quoted[j]) {
            case 'n':
              out += '\n';
              break;
            case 't':
              out += '\t';
              break;
            default:
              out += quoted[j];
          }
        } else {
          out += quoted[j];
        }
      }
      return out;
    }
  }
  return std::nullopt;
}

// The result points into methods and stays usable only while that vector is not grown.
const Method* Type::FindMethod(std::string_view n) const {
  for (const auto& m : methods) {
    if (m.name == n) return &m;
  }
  return nullptr;
}

// Uses the same search order as Value::FieldByName; returns nullptr for a null Type or a
// non-record.
const Field* FindField(const Type* t, std::string_view name) {
  if (!t || t->kind != Kind::kStruct) return nullptr;
  for (const auto& f : t->fields) {
    if (f.name == name) return &f;
  }
  for (const auto& f : t->fields) {
    if (f.embedded && f.type->kind == Kind::kStruct) {
      if (const Field* inner = FindField(f.type, name)) return inner;
    }
  }
  return nullptr;
}

namespace detail {
namespace {

// The methods of durations: whole and fractional counts of a unit, rounding
// to a multiple (halves away from zero, saturating), and the text.
void AddDurationMethods(Type* t) {
  using D = std::int64_t;
  constexpr D kMin = std::numeric_limits<D>::min(), kMax = std::numeric_limits<D>::max();
  auto nanos = [](const void* p) { return static_cast<const StdDuration*>(p)->count(); };
  auto add = [t](std::string name, std::vector<const Type*> params, auto fn) {
    Method m;
    m.name = std::move(name);
    m.params = std::move(params);
    m.call = [fn](const void* p, std::span<const Value> args) -> base::Result<Any> {
      return fn(p, args);
    };
    t->methods.push_back(std::move(m));
  };
  // The whole units and the remainder are converted separately, so the whole part stays exact. For
  // example, 90000000000 ns in minutes is 1 + 30000000000/60000000000 = 1.5.
  auto fraction = [nanos](D unit) {
    return [nanos, unit](const void* p, std::span<const Value>) {
      D d = nanos(p);
      return Any::Of(static_cast<double>(d / unit) +
                     static_cast<double>(d % unit) / static_cast<double>(unit));
    };
  };
  add("Hours", {}, fraction(3600000000000));
  add("Minutes", {}, fraction(60000000000));
  add("Seconds", {}, fraction(1000000000));
  // Integer division truncates toward zero, so 1999999 ns gives 1.
  add("Milliseconds", {},
      [nanos](const void* p, std::span<const Value>) { return Any::Of(nanos(p) / 1000000); });
  add("Nanoseconds", {},
      [nanos](const void* p, std::span<const Value>) { return Any::Of(nanos(p)); });
  add("Round", {t}, [nanos](const void* p, std::span<const Value> args) {
    D d = nanos(p), m = args[0].Int();
    // True when 2r < m, summed unsigned so the doubling cannot overflow. A remainder below half
    // rounds toward zero and an exact half rounds away: 15 by 10 gives 20, -15 by 10 gives -20,
    // and 14 by 10 gives 10.
    auto half = [](D r, D m) {
      return static_cast<std::uint64_t>(r) + static_cast<std::uint64_t>(r) <
             static_cast<std::uint64_t>(m);
    };
    D out = d;
    // A multiple of 0 or less leaves the count unchanged.
    if (m > 0) {
      D r = d % m;
      if (d < 0) {
        r = -r;
        if (half(r, m)) {
          out = d + r;
        } else {
          D d1 = d - m + r;
          // If the subtraction wrapped, d1 is not below d and the result saturates at kMin; the
          // positive branch does the same at kMax.
          out = d1 < d ? d1 : kMin;
        }
      } else if (half(r, m)) {
        out = d - r;
      } else {
        D d1 = static_cast<D>(static_cast<std::uint64_t>(d) + static_cast<std::uint64_t>(m - r));
        out = d1 > d ? d1 : kMax;
      }
    }
    return Any::Of(StdDuration(out));
  });
  add("Truncate", {t}, [nanos](const void* p, std::span<const Value> args) {
    D d = nanos(p), m = args[0].Int();
    // C++ % keeps the sign of d, so this truncates toward zero: -15 by 10 gives -10.
    return Any::Of(StdDuration(m <= 0 ? d : d - d % m));
  });
  add("String", {},
      [nanos](const void* p, std::span<const Value>) { return Any::Of(FormatDuration(nanos(p))); });
}

}  // namespace

// A function-local static is created once, even under concurrent first calls; being recursive, it
// may be locked again by the thread that holds it.
std::recursive_mutex& RegistryMutex() {
  static std::recursive_mutex mu;
  return mu;
}

// Integer access goes through count(), text through FormatDuration, and named methods through
// AddDurationMethods.
const Type* BuiltinStdDuration() {
  auto* t =
      new Type{.kind = Kind::kInt64, .special = Special::kStdDuration, .name = "time.Duration"};
  FillLifecycle<StdDuration>(t);
  t->get_int = [](const void* p) {
    return static_cast<std::int64_t>(static_cast<const StdDuration*>(p)->count());
  };
  t->set_int = [](void* p, std::int64_t v) { *static_cast<StdDuration*>(p) = StdDuration(v); };
  t->to_string = [](const void* p) {
    return FormatDuration(static_cast<const StdDuration*>(p)->count());
  };
  AddDurationMethods(t);
  return t;
}

// Unlike the standard duration, this Type gets only integer access to nanos, with no text hook and
// no methods.
const Type* BuiltinProxyDuration() {
  auto* t =
      new Type{.kind = Kind::kInt64, .special = Special::kProxyDuration, .name = "types.Duration"};
  FillLifecycle<Duration>(t);
  t->get_int = [](const void* p) { return static_cast<const Duration*>(p)->nanos; };
  t->set_int = [](void* p, std::int64_t v) { static_cast<Duration*>(p)->nanos = v; };
  return t;
}

const Type* BuiltinError() {
  // Of struct kind but with no fields. create builds an Error from empty text, and to_string gives
  // its message.
  auto* t = new Type{.kind = Kind::kStruct, .special = Special::kError, .name = "error"};
  t->create = [] { return static_cast<void*>(new base::Error("")); };
  t->destroy = [](void* p) { delete static_cast<base::Error*>(p); };
  t->clone = [](const void* p) {
    return static_cast<void*>(new base::Error(*static_cast<const base::Error*>(p)));
  };
  t->assign = [](void* d, const void* s) {
    *static_cast<base::Error*>(d) = *static_cast<const base::Error*>(s);
  };
  t->to_string = [](const void* p) { return static_cast<const base::Error*>(p)->message(); };
  return t;
}

// is_nil and dynamic let IsNil and Elem see the held value, which Truth relies on when it unwraps
// dynamic values.
const Type* BuiltinAny() {
  auto* t = new Type{.kind = Kind::kInterface, .name = "interface {}"};
  FillLifecycle<Any>(t);
  t->is_nil = [](const void* p) { return static_cast<const Any*>(p)->IsNil(); };
  t->dynamic = [](void* p) { return static_cast<Any*>(p)->value(); };
  return t;
}

// Read-only: only get_string and len are given, and len lets Len and the emptiness rules see the
// view's size.
const Type* BuiltinStringView() {
  auto* t = new Type{.kind = Kind::kString, .name = "string"};
  FillLifecycle<std::string_view>(t);
  t->get_string = [](const void* p) {
    return std::string(*static_cast<const std::string_view*>(p));
  };
  t->len = [](const void* p) { return static_cast<const std::string_view*>(p)->size(); };
  return t;
}

}  // namespace detail
}  // namespace reflect
