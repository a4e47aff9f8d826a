// Template functions: the registry entry and the typed adapter.
//
// A Func declares its parameter types; the engine converts each argument by
// the language's rules before the call (a constant becomes a value of the
// parameter's type, a value must be of that type or reach it through one
// interface or reference) and reports mismatches in the language's words
// ("wrong number of args for join: want 2 got 1", "expected integer; found
// \"x\"", "wrong type for value; expected string; got float64"). A function
// returns an owned value or an error; the engine reports an error as
// `error calling NAME: TEXT`.
//
// Most entries come from the typed adapter, which reads the parameter types
// off a C++ signature:
//
//   funcs["repeat"] = Func::Of([](int count, std::string s) { ... });
//
// Parameters may be bool, integers (the 64-bit int), double, std::string, any type
// the reflection layer describes (taken by const reference; the argument
// must be of exactly that type), reflect::Value (any value, interfaces
// opened, invalid for nil), and as the last parameter
// std::span<const reflect::Value> (any number of further values). Results
// may be any described type, integers (as the 64-bit int), reflect::Any, or a
// base::Result of those.
//
// A Func is also a value of kind func that data may hold, for the built-in
// `call`. Entries are immutable once registered and safe to call from any
// thread if their code is.
#pragma once

#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/error.h"
#include "reflect/reflect.h"

namespace tmpl {

struct Func {
  // Parameter types; nullptr takes any value.
  std::vector<const reflect::Type*> params;
  // Whether the last parameter repeats (zero or more arguments).
  bool variadic = false;
  // Whether values for `any` parameters are handed over exactly as found,
  // interface values unopened (the comparison built-ins need this).
  bool raw_args = false;
  // The argument the function changes in place and returns (-1: none): the
  // caller gets that argument itself, the same dictionary rather than a
  // copy, and the function's own result is dropped.
  int returns_arg = -1;
  std::function<base::Result<reflect::Any>(std::span<const reflect::Value> args)> call;

  // An entry whose parameters follow the signature of `fn`.
  template <class F>
  static Func Of(F fn);
};

using FuncMap = std::map<std::string, Func, std::less<>>;

// The built-in functions of the language (and, or, not, len, index, slice,
// print, printf, println, eq, ne, lt, le, gt, ge, html, js, urlquery, call).
// A FuncMap entry of the same name replaces a built-in.
bool IsBuiltin(std::string_view name);

namespace detail {

template <class T>
struct Param {
  static const reflect::Type* Type() { return reflect::TypeOf<T>(); }
  static const T& Get(reflect::Value v) { return *static_cast<const T*>(v.ptr); }
};
template <>
struct Param<reflect::Value> {
  static const reflect::Type* Type() { return nullptr; }
  static reflect::Value Get(reflect::Value v) { return v; }
};
template <>
struct Param<std::string> {
  static const reflect::Type* Type() { return reflect::TypeOf<std::string>(); }
  static std::string Get(reflect::Value v) { return v.String(); }
};
template <>
struct Param<bool> {
  static const reflect::Type* Type() { return reflect::TypeOf<bool>(); }
  static bool Get(reflect::Value v) { return v.Bool(); }
};
template <>
struct Param<double> {
  static const reflect::Type* Type() { return reflect::TypeOf<double>(); }
  static double Get(reflect::Value v) { return v.Float(); }
};
// C++ int, long and long long all stand for the language's 64-bit int.
template <class T>
requires(std::is_same_v<T, int> || std::is_same_v<T, long> ||
         std::is_same_v<T, long long>) struct Param<T> {
  static const reflect::Type* Type() { return reflect::TypeOf<reflect::Int>(); }
  static T Get(reflect::Value v) { return static_cast<T>(v.Int()); }
};

template <class T>
struct IsResult : std::false_type {};
template <class T>
struct IsResult<base::Result<T>> : std::true_type {};

template <class R>
base::Result<reflect::Any> Wrap(R&& r) {
  using D = std::decay_t<R>;
  if constexpr (IsResult<D>::value) {
    if (!r) return r.error();
    return Wrap(std::move(*r));
  } else if constexpr (std::is_same_v<D, reflect::Any>) {
    return std::forward<R>(r);
  } else if constexpr (std::is_integral_v<D> && !std::is_same_v<D, bool>) {
    if constexpr (std::is_signed_v<D>)
      return reflect::Any::Of(static_cast<reflect::Int>(r));
    else
      return reflect::Any::Of(static_cast<reflect::Uint>(r));
  } else if constexpr (std::is_convertible_v<D, const char*>) {
    return reflect::Any::Of(std::string(r));
  } else {
    return reflect::Any::Of(std::forward<R>(r));
  }
}

template <class T>
struct Signature : Signature<decltype(&T::operator())> {};
template <class R, class... A>
struct Signature<R (*)(A...)> {
  using Result = R;
  using Args = std::tuple<A...>;
};
template <class C, class R, class... A>
struct Signature<R (C::*)(A...) const> : Signature<R (*)(A...)> {};
template <class C, class R, class... A>
struct Signature<R (C::*)(A...)> : Signature<R (*)(A...)> {};

template <class... A>
constexpr bool EndsVariadic() {
  if constexpr (sizeof...(A) == 0) {
    return false;
  } else {
    using Last = std::tuple_element_t<sizeof...(A) - 1, std::tuple<A...>>;
    return std::is_same_v<std::decay_t<Last>, std::span<const reflect::Value>>;
  }
}

template <class A>
const reflect::Type* ParamType() {
  if constexpr (std::is_same_v<std::decay_t<A>, std::span<const reflect::Value>>) {
    return nullptr;
  } else {
    return Param<std::decay_t<A>>::Type();
  }
}

template <class F, class... A, std::size_t... I>
Func Make(F fn, std::tuple<A...>*, std::index_sequence<I...>) {
  constexpr bool kVariadic = EndsVariadic<A...>();
  static constexpr std::size_t kFixed = kVariadic ? sizeof...(A) - 1 : sizeof...(A);
  Func f;
  f.variadic = kVariadic;
  (f.params.push_back(ParamType<A>()), ...);
  f.call = [fn](std::span<const reflect::Value> args) -> base::Result<reflect::Any> {
    auto get = [&]<std::size_t J>(std::integral_constant<std::size_t, J>) -> decltype(auto) {
      using T = std::decay_t<std::tuple_element_t<J, std::tuple<A...>>>;
      if constexpr (kVariadic && J == kFixed) {
        return args.subspan(kFixed);
      } else {
        return Param<T>::Get(args[J]);
      }
    };
    (void)get;  // unused when there are no parameters
    return Wrap(fn(get(std::integral_constant<std::size_t, I>{})...));
  };
  return f;
}

}  // namespace detail

template <class F>
Func Func::Of(F fn) {
  using Sig = detail::Signature<std::conditional_t<std::is_function_v<F>, F*, F>>;
  using Args = typename Sig::Args;
  return detail::Make(fn, static_cast<Args*>(nullptr),
                      std::make_index_sequence<std::tuple_size_v<Args>>{});
}

// A method of values of type T for the method table of T's description:
// `fn` takes the receiver (const T&) and then the method's parameters, with
// the parameter and result types Func::Of accepts.
//
//   r.Methods({MethodOf<Time>("Format", [](const Time& t, std::string layout) { ... })});
template <class T, class F>
reflect::Method MethodOf(std::string name, F fn) {
  Func f = Func::Of(std::move(fn));
  reflect::Method m;
  m.name = std::move(name);
  m.params.assign(f.params.begin() + 1, f.params.end());
  m.variadic = f.variadic;
  m.call = [call = std::move(f.call)](
               const void* self,
               std::span<const reflect::Value> args) -> base::Result<reflect::Any> {
    constexpr std::size_t kInline = 8;
    reflect::Value inline_argv[kInline];
    std::vector<reflect::Value> heap_argv;
    if (args.size() + 1 > kInline) heap_argv.resize(args.size() + 1);
    std::span<reflect::Value> argv(heap_argv.empty() ? inline_argv : heap_argv.data(),
                                   args.size() + 1);
    argv[0] = reflect::Value{reflect::TypeOf<T>(), const_cast<void*>(self)};
    for (std::size_t i = 0; i < args.size(); i++) argv[i + 1] = args[i];
    return call(argv);
  };
  return m;
}

}  // namespace tmpl

namespace reflect {
// Template functions held in data have kind func.
template <>
struct TypeBuilder<tmpl::Func> {
  static const Type* Build();
};
}  // namespace reflect
