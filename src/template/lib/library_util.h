// Helpers shared by the groups of the template function library: the quiet
// conversions every group applies to its arguments (any value to a text, an
// integer, a float or a list), Unicode text handling, and the registration
// entry points of the groups. Internal to the template engine.
//
// The conversions never fail: what cannot be converted becomes the zero
// value of the target (0, "", an empty list), the way the library has always
// behaved for the templates operators write.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "reflect/reflect.h"
#include "template/funcs.h"
#include "template/lib/go_time.h"

namespace tmpl::lib {

using reflect::Any;
using reflect::Kind;
using reflect::Value;

// Results of a function that the output limits below refuse.
inline constexpr std::size_t kMaxTextBytes = 16 << 20;   // repeat, rand*, indent...
inline constexpr std::int64_t kMaxListLength = 1 << 20;  // until, untilStep

// Opens interface values; nil gives the invalid value.
Value Unwrap(Value v);

// A value as a text: texts as they are, errors and values with a text form by
// it, anything else as %v prints it.
std::string StrVal(Value v);
// The elements of a list as texts (nil elements left out); a non-list value
// gives a one-element list, nil an empty one.
std::vector<std::string> StrSlice(Value v);

// Numbers from any value: integers, floats (truncated), booleans (1/0),
// integer texts (sign; 0x/0o/0b/0 prefix; "_" between digits) or floats; else 0.
std::int64_t ToInt64(Value v);
double ToFloat64(Value v);
// A float converted to an integer as the machine does it: out of range and
// NaN give the smallest int64.
std::int64_t FloatToInt64(double f);

// A 64-bit integer result (typed int64, not the platform int).
inline Any Int64(std::int64_t n) {
  return Any::Of(n);
}

// Whether the value is a list.
inline bool IsList(Value v) {
  return v.IsValid() && v.kind() == Kind::kSlice;
}
// The elements of a list for a new list; the caller has checked IsList.
// Elements the library made shared (Shared) are shared again, others copied.
reflect::List ListItems(Value v);
// An element for a list: dictionaries, lists and records are copied once into
// a shared holder, which lists made from that list share rather than copy
// again (so that a loop of append costs what copying references costs, and a
// dictionary changed in place is seen through every list that holds it, as
// the language's lists of references behave). Other values are copied.
Any Shared(Value v);

// Unicode classes and case mappings.
bool IsLetter(char32_t c);
bool IsDigit(char32_t c);
bool IsSpace(char32_t c);
bool IsUpper(char32_t c);
bool IsLower(char32_t c);
char32_t ToUpper(char32_t c);
char32_t ToLower(char32_t c);

// At most n pieces (n < 0: all); an empty separator splits after each character.
// The local zone of the run on this thread: the zone its TZ names
// (gotime::LocalZone over exec::RunEnvironment).
std::shared_ptr<const gotime::Location> RunLocalZone();

std::vector<std::string> SplitText(std::string_view s, std::string_view sep, long long n = -1);

// The groups of the library; each adds its entries to the map.
void AddStringFuncs(FuncMap& m);
void AddListFuncs(FuncMap& m);
void AddDictFuncs(FuncMap& m);
void AddConversionFuncs(FuncMap& m);
void AddMathFuncs(FuncMap& m);
void AddEncodingFuncs(FuncMap& m);
void AddRegexFuncs(FuncMap& m);
void AddPathFuncs(FuncMap& m);
void AddHashFuncs(FuncMap& m);
void AddVersionFuncs(FuncMap& m);
void AddDateFuncs(FuncMap& m);
void AddEnvFuncs(FuncMap& m);
void AddDataFuncs(FuncMap& m);
void AddDefaultFuncs(FuncMap& m);
void AddCryptoFuncs(FuncMap& m);

}  // namespace tmpl::lib
