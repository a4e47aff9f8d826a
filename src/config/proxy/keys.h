// The annotations every field of the proxy configuration model carries, and
// the one way a field of the model is described.
//
// A field is described once, by its name: its key is the same in JSON, YAML
// and TOML and follows from the name (reflect::DerivedKey) unless the field
// gives its own, it is left out of all three when empty unless said
// otherwise, and a section that may be named with no content says so to the
// file decoder and to the flag and environment parsers alike. A field's
// default, the value it takes in a record the file decoder creates, is
// written in the same place (reflect::Value::SetDefaults); records that
// exist before decoding keep their zero values.
//
//   CVX_REFLECT(Domain, "static.Domain") {
//     CVX_MODEL_FIELD(Main);                 // "main"
//     CVX_MODEL_FIELD(SANs, Key("sans"));    // the rule would give "saNs"
//   }
//
// The options after the name, in any order:
//   Key("k")          the key, where it is not the derived one;
//   kAllowEmpty, kKeepEmpty   (KeyFlag);
//   Annotation("a:\"b\"")     further annotations, appended;
//   Default(v)        the default: a value of the field's type, or of the
//                     referenced type for an optional field (Ref<E>);
//   kCreated          an optional section is created with its own defaults.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "reflect/key.h"
#include "reflect/reflect.h"

namespace config::proxy {

enum KeyFlag : unsigned {
  // The section may be given empty (`ping: {}`, `[ping]`, `ping = true`) and
  // is then created with its defaults.
  kAllowEmpty = 1u << 0,
  // Written even when empty: false, 0, or null for an absent optional value.
  kKeepEmpty = 1u << 1,
};

// `json:"key,omitempty" yaml:"key,omitempty" toml:"key,omitempty"`, without
// the omitempty option under kKeepEmpty, and `file:"allowEmpty"
// label:"allowEmpty"` under kAllowEmpty.
std::string Keys(std::string_view key, unsigned flags = 0);

// A duration of whole seconds.
constexpr reflect::Duration Seconds(std::int64_t s) {
  return {s * 1'000'000'000};
}

// A text that is either a file path or the content itself.
using FileOrContent = std::string;

// Options of CVX_MODEL_FIELD (above).
struct Key {
  std::string_view key;
};
struct Annotation {
  std::string_view text;
};
template <class V>
struct Default {
  V value;
};
template <class V>
Default(V) -> Default<V>;
inline constexpr struct Created {
} kCreated;

namespace detail {

template <class F>
struct FieldDescription {
  std::string key;
  unsigned flags = 0;
  std::string annotations;
  std::function<void(F&)> set_default;
};

template <class F>
struct Optional : std::false_type {};
template <class E>
struct Optional<reflect::Ref<E>> : std::true_type {
  using Element = E;
};

template <class F>
void Apply(FieldDescription<F>& d, Key k) {
  d.key = k.key;
}
template <class F>
void Apply(FieldDescription<F>& d, KeyFlag flag) {
  d.flags |= flag;
}
template <class F>
void Apply(FieldDescription<F>& d, Annotation a) {
  d.annotations += ' ';
  d.annotations += a.text;
}
template <class F, class V>
void Apply(FieldDescription<F>& d, Default<V> v) {
  if constexpr (std::is_assignable_v<F&, const V&>) {
    d.set_default = [value = std::move(v.value)](F& field) { field = value; };
  } else {
    static_assert(Optional<F>::value, "Default takes a value of the field's type");
    using E = typename Optional<F>::Element;
    d.set_default = [value = E(std::move(v.value))](F& field) { field = F::Make(value); };
  }
}
template <class F>
void Apply(FieldDescription<F>& d, Created) {
  static_assert(Optional<F>::value, "kCreated is for optional sections");
  d.set_default = [](F& field) { reflect::ValueOf(field.emplace()).SetDefaults(); };
}

}  // namespace detail

// Describes field `member` of T, named `name`, with `options` (above).
template <class T, class F, class... Options>
void DescribeField(reflect::RecordBuilder<T>& r, std::string_view name, F T::*member,
                   Options... options) {
  detail::FieldDescription<F> d{.key = reflect::DerivedKey(name)};
  (detail::Apply(d, std::move(options)), ...);
  r.Field(std::string(name), member, Keys(d.key, d.flags) + d.annotations,
          std::move(d.set_default));
}

}  // namespace config::proxy

// Describes the field NAME of the record a CVX_REFLECT body describes (its
// builder is `r`), with the options above.
#define CVX_MODEL_FIELD(NAME, ...) \
  ::config::proxy::DescribeField(  \
      r, #NAME, &std::remove_reference_t<decltype(r)>::Record::NAME __VA_OPT__(, ) __VA_ARGS__)
