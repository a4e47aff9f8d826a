// The state of one formatting call: the output, the flags
// of the verb being printed and the argument being printed. Internal to the
// formatter; a Printer is used by one call on one thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "reflect/reflect.h"

namespace gofmt::internal {

inline constexpr std::string_view kLowerDigits = "0123456789abcdefx";
inline constexpr std::string_view kUpperDigits = "0123456789ABCDEFX";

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

// The value behind dynamic (interface) values; invalid for nil.
reflect::Value Unwrap(reflect::Value v);
// Whether v is an error value.
bool IsError(reflect::Value v);

// The members split as fmt's do: Printf reads formats (printf.cc);
// PrintArg and PrintValue choose what to print by verb and kind
// (format.cc); the Fmt* members lay out one number or text under the flags
// (layout.cc).
class Printer {
 public:
  void Printf(std::string_view format, std::span<const reflect::Value> args);
  void Print(std::span<const reflect::Value> args, bool spaces_always, bool newline);
  void PrintArg(reflect::Value arg, char32_t verb);

  std::string& out() { return buf_; }
  // The argument numbers that %w consumed, in order.
  const std::vector<std::size_t>& wrapped() const { return wrapped_; }

 private:
  // Layout of single values under the current flags.
  void WritePadding(int n);
  void Pad(std::string_view s);
  void FmtBoolean(bool v) { Pad(v ? "true" : "false"); }
  void FmtIntegerBase(std::uint64_t u, int base, bool is_signed, char32_t verb,
                      std::string_view digits);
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
  void FmtPointer(reflect::Value v, char32_t verb);

  void BadVerb(char32_t verb);
  bool HandleMethods(char32_t verb);
  void PrintValue(reflect::Value v, char32_t verb, int depth);

  // Printf's argument numbering.
  std::tuple<std::size_t, std::size_t, bool> ArgNumber(std::size_t arg_num, std::string_view format,
                                                       std::size_t i, std::size_t num_args);

  std::string buf_;
  Flags f_;
  reflect::Value arg_;    // the argument printed as a whole, if any
  reflect::Value value_;  // the value printed by kind
  bool erroring_ = false;
  bool reordered_ = false;
  bool good_arg_num_ = true;
  std::vector<std::size_t> wrapped_;
};

}  // namespace gofmt::internal
