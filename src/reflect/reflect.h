// The reflection layer: a run-time description of value types.
//
// Settings records, configuration records and the values the template engine,
// the renderers and the formatter print are all described here once. A Type
// tells a value's kind (bool, integers of every width, floats, text, list,
// map with text keys, reference, record, dynamic value), its element types,
// its record fields with their Go-style annotation text, and how to create,
// copy, read and write values of it. A Value is a typed, non-owning view of a
// value somewhere in memory; an Any owns a value of any described type.
//
// Registering a record takes one line per field:
//
//   struct Kubernetes { std::string Namespace; void SetDefaults(); };
//   CVX_REFLECT(Kubernetes, "setup.Kubernetes") {
//     r.Field("Namespace", &Kubernetes::Namespace, R"(description:"Namespace")");
//   }
//
// Types are built on first use and live for the whole process. Building is
// guarded by one lock, so descriptions may be asked for from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/error.h"

namespace reflect {

// The kinds of value, named in messages as operators read them (KindName).
enum class Kind {
  kInvalid,
  kBool,
  kInt,
  kInt8,
  kInt16,
  kInt32,
  kInt64,
  kUint,
  kUint8,
  kUint16,
  kUint32,
  kUint64,
  kFloat32,
  kFloat64,
  kString,
  kSlice,
  kMap,
  kPtr,
  kStruct,
  kInterface,
  kFunc,
};

// "bool", "int", "int8", ..., "float64", "string", "slice", "map", "ptr",
// "struct", "interface", "func", "invalid".
std::string_view KindName(Kind k);
bool IsSignedInt(Kind k);
bool IsUnsignedInt(Kind k);
bool IsFloat(Kind k);
// Width in bits of an integer or floating-point kind (64 for int and uint).
int BitSize(Kind k);

// The 64-bit integers of the records, named "int" and "uint" in messages.
using Int = long long;
using Uint = unsigned long long;

// The proxy's duration: nanoseconds, but bare numbers in text count seconds.
struct Duration {
  std::int64_t nanos = 0;
  friend bool operator==(const Duration&, const Duration&) = default;
};

// A duration in nanoseconds; it prints as "1h2m3.5s", "0s".
using StdDuration = std::chrono::nanoseconds;

enum class Special { kNone, kStdDuration, kProxyDuration, kError };

struct Type;
class Any;

// A typed view of a value. It does not own the value; it stays valid as long
// as the value it points at. The zero Value is invalid and holds nothing.
struct Value {
  const Type* type = nullptr;
  void* ptr = nullptr;

  bool IsValid() const { return type != nullptr && ptr != nullptr; }
  Kind kind() const;

  bool Bool() const;
  std::int64_t Int() const;
  std::uint64_t Uint() const;
  double Float() const;
  std::string String() const;  // the text of a string-kind value
  void SetBool(bool v) const;
  void SetInt(std::int64_t v) const;
  void SetUint(std::uint64_t v) const;
  void SetFloat(double v) const;
  void SetString(std::string v) const;

  // Lists, maps and texts.
  std::size_t Len() const;
  Value Index(std::size_t i) const;  // list element
  void Resize(std::size_t n) const;  // list

  // Maps (text keys), keys in the map's order (sorted).
  std::vector<std::string> MapKeys() const;
  Value MapIndex(const std::string& key) const;  // invalid when absent
  Value MapInsert(const std::string& key) const;  // existing or fresh zero value

  // References and dynamic values.
  bool IsNil() const;
  Value Elem() const;    // referenced / contained value; invalid when nil
  Value PtrNew() const;  // sets a reference to a fresh value and returns it
  void PtrReset() const;

  // Records.
  std::size_t NumField() const;
  Value Field(std::size_t i) const;
  Value FieldByName(std::string_view name) const;  // exact name, embedded records searched
  // Fills a record with its defaults: calls SetDefaults when the record's
  // type offers it, then sets every field its description gives a default.
  // Returns whether there was anything to do.
  bool SetDefaults() const;

  // Copies the value of `src` (same type) into this value.
  void Assign(Value src) const;
};

struct Field {
  std::string name;
  bool exported = true;
  bool embedded = false;
  const Type* type = nullptr;
  std::string tag;  // annotation: key:"value" pairs, one space apart (tag.h)
  std::string_view tag_view() const { return tag; }
  std::function<void*(void*)> address;
  // Sets the field of the record at the address to the default its
  // description gives (Value::SetDefaults); empty when it gives none.
  std::function<void(void*)> set_default;

  // The value of `key` in the annotation (reflect/tag.h); Get: "" when absent.
  std::optional<std::string> Lookup(std::string_view key) const;
  std::string Get(std::string_view key) const { return Lookup(key).value_or(std::string()); }
};

// A method of a value type, which the template engine calls where the
// language allows a field (`.Year`, `$t.Format "2006"`). `params` are the
// types of the arguments after the receiver (nullptr: any value), the last
// one repeated when `variadic`; `call` gets the receiver and the arguments
// converted to those types, and returns the result or the error the call
// ends with. `results` counts the results the method has in the language:
// only methods of one result (and an error) can be called.
struct Method {
  std::string name;
  std::vector<const Type*> params;
  bool variadic = false;
  int results = 1;
  // Whether the method needs the value's address: it is found on a value
  // reached through a reference, not on a copy (a function's result).
  bool pointer_receiver = false;
  std::function<base::Result<Any>(const void* self, std::span<const Value> args)> call;
};

struct Type {
  Kind kind = Kind::kInvalid;
  Special special = Special::kNone;
  std::string name;  // Go-style: "string", "[]string", "map[string]int", "*setup.Kube"

  void* (*create)() = nullptr;
  void (*destroy)(void*) = nullptr;
  void* (*clone)(const void*) = nullptr;
  void (*assign)(void*, const void*) = nullptr;

  bool (*get_bool)(const void*) = nullptr;
  void (*set_bool)(void*, bool) = nullptr;
  std::int64_t (*get_int)(const void*) = nullptr;
  void (*set_int)(void*, std::int64_t) = nullptr;
  std::uint64_t (*get_uint)(const void*) = nullptr;
  void (*set_uint)(void*, std::uint64_t) = nullptr;
  double (*get_float)(const void*) = nullptr;
  void (*set_float)(void*, double) = nullptr;
  std::string (*get_string)(const void*) = nullptr;
  void (*set_string)(void*, std::string) = nullptr;  // null for read-only texts

  const Type* elem = nullptr;  // list element, map value, referenced type
  std::size_t (*len)(const void*) = nullptr;
  void* (*index)(void*, std::size_t) = nullptr;
  void (*resize)(void*, std::size_t) = nullptr;
  std::vector<std::string> (*keys)(const void*) = nullptr;
  void* (*map_find)(void*, const std::string&) = nullptr;
  void* (*map_insert)(void*, const std::string&) = nullptr;
  bool (*is_nil)(const void*) = nullptr;
  void* (*deref)(void*) = nullptr;
  void* (*ptr_new)(void*) = nullptr;
  void (*ptr_reset)(void*) = nullptr;
  Value (*dynamic)(void*) = nullptr;

  std::vector<Field> fields;
  std::vector<Method> methods;
  void (*set_defaults)(void*) = nullptr;
  std::string (*to_string)(const void*) = nullptr;  // error text or String()

  const Method* FindMethod(std::string_view name) const;
};

// An optional, owned value with value semantics (copying copies the value).
// It is the "reference" kind of records: a section that may be absent.
template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(std::nullptr_t) {}
  Ref(const Ref& o) : p_(o.p_ ? std::make_unique<T>(*o.p_) : nullptr) {}
  Ref(Ref&&) noexcept = default;
  Ref& operator=(const Ref& o) {
    if (this != &o) p_ = o.p_ ? std::make_unique<T>(*o.p_) : nullptr;
    return *this;
  }
  Ref& operator=(Ref&&) noexcept = default;
  static Ref Make(T v) {
    Ref r;
    r.p_ = std::make_unique<T>(std::move(v));
    return r;
  }

  explicit operator bool() const { return p_ != nullptr; }
  T* get() const { return p_.get(); }
  T& operator*() const { return *p_; }
  T* operator->() const { return p_.get(); }
  T& emplace() {
    p_ = std::make_unique<T>();
    return *p_;
  }
  void reset() { p_.reset(); }
  friend bool operator==(const Ref& a, const Ref& b) {
    if (!a.p_ || !b.p_) return a.p_ == b.p_;
    return *a.p_ == *b.p_;
  }

 private:
  std::unique_ptr<T> p_;
};

template <class T>
const Type* TypeOf();

// Owns a value of any described type; copying copies the
// value. An empty Any is nil.
class Any {
 public:
  Any() = default;
  Any(std::nullptr_t) {}
  // Copies the value `v` points at.
  explicit Any(Value v) {
    if (v.IsValid()) {
      type_ = v.type;
      ptr_ = v.type->clone(v.ptr);
    }
  }
  template <class T>
    requires(!std::is_same_v<std::decay_t<T>, Any> && !std::is_same_v<std::decay_t<T>, Value> &&
             !std::is_same_v<std::decay_t<T>, std::nullptr_t>)
  static Any Of(T&& v) {
    using D = std::decay_t<T>;
    Any a;
    a.type_ = TypeOf<D>();
    a.ptr_ = new D(std::forward<T>(v));
    return a;
  }
  Any(const Any& o) : type_(o.type_), ptr_(o.type_ ? o.type_->clone(o.ptr_) : nullptr) {}
  Any(Any&& o) noexcept : type_(o.type_), ptr_(o.ptr_) {
    o.type_ = nullptr;
    o.ptr_ = nullptr;
  }
  Any& operator=(const Any& o) {
    if (this != &o) {
      Any tmp(o);
      swap(tmp);
    }
    return *this;
  }
  Any& operator=(Any&& o) noexcept {
    Any tmp(std::move(o));
    swap(tmp);
    return *this;
  }
  ~Any() {
    if (type_) type_->destroy(ptr_);
  }
  void swap(Any& o) noexcept {
    std::swap(type_, o.type_);
    std::swap(ptr_, o.ptr_);
  }

  bool IsNil() const { return type_ == nullptr; }
  const Type* type() const { return type_; }
  Value value() const { return Value{type_, ptr_}; }
  template <class T>
  T* As() const {
    return type_ == TypeOf<T>() ? static_cast<T*>(ptr_) : nullptr;
  }

 private:
  const Type* type_ = nullptr;
  void* ptr_ = nullptr;
};

// The generic values of decoded documents (JSON, YAML, TOML).
using List = std::vector<Any>;
using Dict = std::map<std::string, Any>;

// Finds a record field by name the way the parsers do (exact name; embedded
// records searched depth first).
const Field* FindField(const Type* t, std::string_view name);

// Whether a record type offers SetDefaults or a field of it has a default.
bool HasDefaults(const Type* t);

// Type registration --------------------------------------------------------

namespace detail {

std::recursive_mutex& RegistryMutex();

template <class T>
void FillLifecycle(Type* t) {
  t->create = [] { return static_cast<void*>(new T()); };
  t->destroy = [](void* p) { delete static_cast<T*>(p); };
  t->clone = [](const void* p) { return static_cast<void*>(new T(*static_cast<const T*>(p))); };
  t->assign = [](void* d, const void* s) { *static_cast<T*>(d) = *static_cast<const T*>(s); };
}

template <class T>
constexpr Kind IntKind() {
  if constexpr (std::is_same_v<T, long long>) return Kind::kInt;
  else if constexpr (std::is_same_v<T, unsigned long long>) return Kind::kUint;
  else if constexpr (std::is_signed_v<T>) {
    if constexpr (sizeof(T) == 1) return Kind::kInt8;
    else if constexpr (sizeof(T) == 2) return Kind::kInt16;
    else if constexpr (sizeof(T) == 4) return Kind::kInt32;
    else return Kind::kInt64;
  } else {
    if constexpr (sizeof(T) == 1) return Kind::kUint8;
    else if constexpr (sizeof(T) == 2) return Kind::kUint16;
    else if constexpr (sizeof(T) == 4) return Kind::kUint32;
    else return Kind::kUint64;
  }
}

const Type* BuiltinStdDuration();
const Type* BuiltinProxyDuration();
const Type* BuiltinError();
const Type* BuiltinAny();
const Type* BuiltinStringView();

}  // namespace detail

template <class T>
struct TypeBuilder;  // specialised below for every describable kind

template <class T>
class RecordBuilder;

template <class T>
concept Record = std::is_class_v<T> && requires(RecordBuilder<T>& b, const T* p) {
  ReflectRecord(b);
  ReflectName(p);
};

template <class T>
const Type* TypeOf() {
  using D = std::remove_cv_t<T>;
  if constexpr (Record<D>) {
    static Type* type = nullptr;
    std::lock_guard<std::recursive_mutex> lock(detail::RegistryMutex());
    if (type) return type;
    type = new Type();
    type->kind = Kind::kStruct;
    type->name = ReflectName(static_cast<const D*>(nullptr));
    detail::FillLifecycle<D>(type);
    if constexpr (requires(D & d) { d.SetDefaults(); }) {
      type->set_defaults = [](void* p) { static_cast<D*>(p)->SetDefaults(); };
    }
    RecordBuilder<D> b(type);
    ReflectRecord(b);
    return type;
  } else if constexpr (requires(Type* t) { TypeBuilder<D>::Complete(t); }) {
    // Built in two steps, so that describing what it refers to may ask for
    // this type again (a record whose methods take a reference to it).
    static Type* type = nullptr;
    std::lock_guard<std::recursive_mutex> lock(detail::RegistryMutex());
    if (type) return type;
    type = new Type();
    TypeBuilder<D>::Complete(type);
    return type;
  } else {
    static const Type* type = TypeBuilder<D>::Build();
    return type;
  }
}

template <>
struct TypeBuilder<bool> {
  static const Type* Build() {
    auto* t = new Type{.kind = Kind::kBool, .name = "bool"};
    detail::FillLifecycle<bool>(t);
    t->get_bool = [](const void* p) { return *static_cast<const bool*>(p); };
    t->set_bool = [](void* p, bool v) { *static_cast<bool*>(p) = v; };
    return t;
  }
};

template <class T>
  requires(std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char>)
struct TypeBuilder<T> {
  static const Type* Build() {
    constexpr Kind k = detail::IntKind<T>();
    auto* t = new Type{.kind = k, .name = std::string(KindName(k))};
    detail::FillLifecycle<T>(t);
    if constexpr (std::is_signed_v<T>) {
      t->get_int = [](const void* p) { return static_cast<std::int64_t>(*static_cast<const T*>(p)); };
      t->set_int = [](void* p, std::int64_t v) { *static_cast<T*>(p) = static_cast<T>(v); };
    } else {
      t->get_uint = [](const void* p) { return static_cast<std::uint64_t>(*static_cast<const T*>(p)); };
      t->set_uint = [](void* p, std::uint64_t v) { *static_cast<T*>(p) = static_cast<T>(v); };
    }
    return t;
  }
};

template <class T>
  requires std::is_floating_point_v<T>
struct TypeBuilder<T> {
  static const Type* Build() {
    constexpr Kind k = sizeof(T) == 4 ? Kind::kFloat32 : Kind::kFloat64;
    auto* t = new Type{.kind = k, .name = std::string(KindName(k))};
    detail::FillLifecycle<T>(t);
    t->get_float = [](const void* p) { return static_cast<double>(*static_cast<const T*>(p)); };
    t->set_float = [](void* p, double v) { *static_cast<T*>(p) = static_cast<T>(v); };
    return t;
  }
};

template <>
struct TypeBuilder<std::string> {
  static const Type* Build() {
    auto* t = new Type{.kind = Kind::kString, .name = "string"};
    detail::FillLifecycle<std::string>(t);
    t->get_string = [](const void* p) { return *static_cast<const std::string*>(p); };
    t->set_string = [](void* p, std::string v) { *static_cast<std::string*>(p) = std::move(v); };
    t->len = [](const void* p) { return static_cast<const std::string*>(p)->size(); };
    return t;
  }
};

template <>
struct TypeBuilder<std::string_view> {
  static const Type* Build() { return detail::BuiltinStringView(); }
};

template <>
struct TypeBuilder<StdDuration> {
  static const Type* Build() { return detail::BuiltinStdDuration(); }
};

template <>
struct TypeBuilder<Duration> {
  static const Type* Build() { return detail::BuiltinProxyDuration(); }
};

template <>
struct TypeBuilder<base::Error> {
  static const Type* Build() { return detail::BuiltinError(); }
};

template <>
struct TypeBuilder<Any> {
  static const Type* Build() { return detail::BuiltinAny(); }
};

template <class E>
struct TypeBuilder<std::vector<E>> {
  using V = std::vector<E>;
  static const Type* Build() {
    auto* t = new Type{.kind = Kind::kSlice};
    detail::FillLifecycle<V>(t);
    t->elem = TypeOf<E>();
    t->name = "[]" + t->elem->name;
    t->len = [](const void* p) { return static_cast<const V*>(p)->size(); };
    t->index = [](void* p, std::size_t i) { return static_cast<void*>(&(*static_cast<V*>(p))[i]); };
    t->resize = [](void* p, std::size_t n) { static_cast<V*>(p)->resize(n); };
    return t;
  }
};

template <class E>
struct TypeBuilder<std::map<std::string, E>> {
  using M = std::map<std::string, E>;
  static const Type* Build() {
    auto* t = new Type{.kind = Kind::kMap};
    detail::FillLifecycle<M>(t);
    t->elem = TypeOf<E>();
    t->name = "map[string]" + t->elem->name;
    t->len = [](const void* p) { return static_cast<const M*>(p)->size(); };
    t->keys = [](const void* p) {
      std::vector<std::string> out;
      for (const auto& [k, v] : *static_cast<const M*>(p)) out.push_back(k);
      return out;
    };
    t->map_find = [](void* p, const std::string& k) -> void* {
      auto* m = static_cast<M*>(p);
      auto it = m->find(k);
      return it == m->end() ? nullptr : &it->second;
    };
    t->map_insert = [](void* p, const std::string& k) -> void* {
      return &(*static_cast<M*>(p))[k];
    };
    return t;
  }
};

template <class E>
struct TypeBuilder<Ref<E>> {
  using R = Ref<E>;
  static void Complete(Type* t) {
    t->kind = Kind::kPtr;
    detail::FillLifecycle<R>(t);
    t->elem = TypeOf<E>();
    t->name = "*" + t->elem->name;
    t->is_nil = [](const void* p) { return !*static_cast<const R*>(p); };
    t->deref = [](void* p) { return static_cast<void*>(static_cast<R*>(p)->get()); };
    t->ptr_new = [](void* p) { return static_cast<void*>(&static_cast<R*>(p)->emplace()); };
    t->ptr_reset = [](void* p) { static_cast<R*>(p)->reset(); };
  }
};

// Describes the fields of record T; used inside CVX_REFLECT bodies.
template <class T>
class RecordBuilder {
 public:
  using Record = T;

  explicit RecordBuilder(Type* t) : type_(t) {}

  // A public field.
  template <class F>
  RecordBuilder& Field(std::string name, F T::*member, std::string tag = {}) {
    return Add(std::move(name), member, std::move(tag), true, false);
  }
  // A public field with a default: Value::SetDefaults calls `set_default`
  // on the field of the record it fills.
  template <class F>
  RecordBuilder& Field(std::string name, F T::*member, std::string tag,
                       std::type_identity_t<std::function<void(F&)>> set_default) {
    Add(std::move(name), member, std::move(tag), true, false);
    if (set_default) {
      type_->fields.back().set_default = [member, set = std::move(set_default)](void* rec) {
        set(static_cast<T*>(rec)->*member);
      };
    }
    return *this;
  }
  // An embedded (anonymous) member whose fields count as the record's own.
  template <class F>
  RecordBuilder& Embed(std::string name, F T::*member, std::string tag = {}) {
    return Add(std::move(name), member, std::move(tag), true, true);
  }
  // A field that takes no part in parsing, encoding or printing.
  template <class F>
  RecordBuilder& Private(std::string name, F T::*member) {
    return Add(std::move(name), member, {}, false, false);
  }
  // A computed property: a method without arguments, read like a field by
  // the template engine.
  template <class Fn>
  RecordBuilder& Method(std::string name, Fn fn) {
    reflect::Method m;
    m.name = std::move(name);
    m.call = [fn](const void* p, std::span<const Value>) -> base::Result<Any> {
      return Any::Of(fn(*static_cast<const T*>(p)));
    };
    type_->methods.push_back(std::move(m));
    return *this;
  }
  // Methods declared elsewhere (with their argument types).
  RecordBuilder& Methods(std::vector<reflect::Method> methods) {
    for (auto& m : methods) type_->methods.push_back(std::move(m));
    return *this;
  }
  // The text %v and templates print for values of this record.
  template <class Fn>
  RecordBuilder& Stringer(Fn) {
    static_assert(std::is_empty_v<Fn>, "Stringer takes a capture-less function");
    type_->to_string = [](const void* p) -> std::string {
      return Fn{}(*static_cast<const T*>(p));
    };
    return *this;
  }

 private:
  template <class F>
  RecordBuilder& Add(std::string name, F T::*member, std::string tag, bool exported, bool embedded) {
    reflect::Field f;
    f.name = std::move(name);
    f.exported = exported;
    f.embedded = embedded;
    f.type = TypeOf<F>();
    f.tag = std::move(tag);
    f.address = [member](void* rec) -> void* { return &(static_cast<T*>(rec)->*member); };
    type_->fields.push_back(std::move(f));
    return *this;
  }
  Type* type_;
};

// A view of a value of a described type.
template <class T>
Value ValueOf(T& v) {
  return Value{TypeOf<std::remove_const_t<T>>(), const_cast<std::remove_const_t<T>*>(&v)};
}

}  // namespace reflect

// Declares the description of record T (type name NAME as messages print it);
// the body that follows registers the fields through `r`. Place it in T's
// namespace, after T.
#define CVX_REFLECT(T, NAME)                                  \
  [[maybe_unused]] inline const char* ReflectName(const T*) { return NAME; } \
  inline void ReflectRecord(::reflect::RecordBuilder<T>& r)
