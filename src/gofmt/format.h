// Go-style formatting of messages: the one formatter of the tool.
//
// Every message is written with printf-style verbs so texts read exactly as the
// product's documentation words them, for example
//   Errorf("unable to find config %q and failed to connect to socket: %w", path, err)
// Arguments are any values the reflection layer describes (texts, numbers,
// booleans, lists, maps, records, references, base::Error, reflect::Any) plus
// C strings and nullptr (printed as "<nil>").
//
// Verbs: %v %+v %s %q %d %t %g %f %e %x %X %o %b %c %T %w %%, with flags
// "+-# 0", width and precision (also "*"). Wrong verbs and missing or extra
// arguments print as markers in the text ("%!d(string=x)", "%!s(MISSING)",
// "%!(EXTRA string=x)").
//
// Composite values under %v: a list prints as "[a b]", a map as
// "map[k1:v1 k2:v2]" with its keys in sorted order, a record as "{a b}"
// (%+v: "{Name:a Other:b}"), an absent reference or dynamic value as
// "<nil>"; the verb and its flags apply to every element, key and field.
// %#v prints the C++ value in the literal syntax of the product's own
// tools ("[]string{\"x\"}", "map[string]int{\"a\":1}"), %T the type's name
// in the same syntax ("[]string", "*main.Inner"). Lists of bytes print as
// text under %s and %q and as hexadecimal under %x.
//
// A reference prints as "&" and what it refers to, at any depth (never a
// memory address). %w prints like %v in every function; Errorf
// keeps the first %w argument that is an error as the cause. An error under a
// verb it cannot take prints its text ("%!d(error=text)"). C++ int counts as
// a 64-bit "int" and char as a character.
//
// All functions are pure and thread-safe; the arguments are only read.
#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"
#include "reflect/reflect.h"

namespace gofmt {

// One formatting argument: a typed view of a value that outlives the call.
class Arg {
 public:
  Arg(const char* s) : text_(s ? s : ""), is_text_(s != nullptr) {}
  Arg(std::string_view s) : text_(s), is_text_(true) {}
  Arg(std::nullptr_t) {}
  Arg(reflect::Value v) : value_(v) {}
  // C++ int is the 64-bit "int" (messages name its type "int").
  Arg(int v) : int_(v), is_int_(true) {}
  // A C++ char is a character (type "int32"), as in Sprintf("%c", c).
  Arg(char c) : rune_(static_cast<unsigned char>(c)), is_rune_(true) {}
  template <class T>
  requires(!std::is_convertible_v<const T&, const char*> && !std::is_same_v<T, std::string_view> &&
           !std::is_same_v<T, reflect::Value> && !std::is_same_v<T, std::nullptr_t> &&
           !std::is_same_v<T, int> && !std::is_same_v<T, char>) Arg(const T& v)
      : value_(reflect::ValueOf(v)) {}

  // The argument as a reflected value (C strings as texts; nil invalid).
  reflect::Value value() const {
    if (is_text_)
      return reflect::Value{reflect::TypeOf<std::string_view>(),
                            const_cast<std::string_view*>(&text_)};
    if (is_int_)
      return reflect::Value{reflect::TypeOf<reflect::Int>(), const_cast<reflect::Int*>(&int_)};
    if (is_rune_)
      return reflect::Value{reflect::TypeOf<std::int32_t>(), const_cast<std::int32_t*>(&rune_)};
    return value_;
  }

 private:
  reflect::Value value_;
  std::string_view text_;
  bool is_text_ = false;
  reflect::Int int_ = 0;
  bool is_int_ = false;
  std::int32_t rune_ = 0;
  bool is_rune_ = false;
};

// Formats with a list of values (the template engine's printf uses this).
std::string Format(std::string_view format, std::span<const reflect::Value> args);

// %v of each value; Print spaces operands that are not texts, Println all, plus \n.
std::string Print(std::span<const reflect::Value> args);
std::string Println(std::span<const reflect::Value> args);

// Formats one value as %v does.
std::string ValueText(reflect::Value v);

// The text in double quotes: \n \t \" \\ and the like, \xNN for other control
// bytes and invalid UTF-8, \u or \U for unprintable runes, other Unicode kept.
std::string Quote(std::string_view s);

// `f` in format 'e', 'f', 'g' (and upper case), 'b' or 'x' with `prec` digits, as a
// `bit_size`-bit float; prec -1 gives the shortest text that reads back the same.
std::string FormatFloat(double f, char fmt, int prec, int bit_size);

namespace detail {
std::string FormatArgs(std::string_view format, std::initializer_list<Arg> args);
base::Error ErrorfArgs(std::string_view format, std::initializer_list<Arg> args);
}  // namespace detail

// fmt.Sprintf.
template <class... A>
std::string Sprintf(std::string_view format, const A&... args) {
  return detail::FormatArgs(format, {Arg(args)...});
}

// fmt.Errorf: the formatted text as an error; with %w the error whose
// argument is a base::Error carries it as its cause.
template <class... A>
base::Error Errorf(std::string_view format, const A&... args) {
  return detail::ErrorfArgs(format, {Arg(args)...});
}

}  // namespace gofmt
