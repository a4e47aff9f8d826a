/*
 * Shared helpers for the library's functions. They unwrap interface values, convert template
 * values to text, integers, floats and string lists, classify and case-map Unicode characters,
 * split text and find the run's local zone. Maps, slices and structs stored in lists are wrapped
 * in `SharedValue`, so copies of a list refer to one value counted against the run's held budget.
 * `ListItems` keeps such wrapped items as they are when it copies a list. Character functions
 * answer ASCII themselves and ask the C library, through one UTF-8 locale, for anything above it.
 */
#include "template/lib/library_util.h"

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cwctype>
#include <limits>

#include <memory>

#include "base/number.h"
#include "base/work_context.h"
#include "codec/utf8.h"
#include "template/exec.h"
#include "template/lib/library.h"

namespace tmpl::lib {
namespace {

// The C library's Unicode tables, through a UTF-8 locale made once.
locale_t UnicodeLocale() {
  // The locale is made on the first call and kept for the process. When "C.UTF-8" cannot be made,
  // the plain "C" locale is used instead.
  static locale_t loc = [] {
    locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return l ? l : newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(nullptr));
  }();
  return loc;
}

}  // namespace

// Peels any number of nested interface layers. A nil at any depth comes out as an empty, invalid
// Value.
Value Unwrap(Value v) {
  while (v.IsValid() && v.kind() == Kind::kInterface) v = v.Elem();
  return v.IsValid() ? v : Value{};
}

std::string StrVal(Value v) {
  return ToText(v);
}

// A typed string vector is returned as it is, and a non-slice becomes a one-item list. Nil
// elements are dropped, so [1, nil, "b", 2.5] gives ["1", "b", "2.5"].
std::vector<std::string> StrSlice(Value v) {
  v = Unwrap(v);
  std::vector<std::string> out;
  if (!v.IsValid()) return out;
  if (v.type == reflect::TypeOf<std::vector<std::string>>()) {
    return *static_cast<const std::vector<std::string>*>(v.ptr);
  }
  if (v.kind() != Kind::kSlice) return {StrVal(v)};
  out.reserve(v.Len());
  for (std::size_t i = 0; i < v.Len(); i++) {
    Value e = Unwrap(v.Index(i));
    if (e.IsValid()) out.push_back(StrVal(e));
  }
  return out;
}

// NaN and anything outside [-2^63, 2^63) map to the int64 minimum. 2^63 itself is out of range
// because the int64 maximum is one less. Values in range are truncated toward zero.
std::int64_t FloatToInt64(double f) {
  if (std::isnan(f) || f >= 9223372036854775808.0 || f < -9223372036854775808.0)
    return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(f);
}

namespace {
// A text whose fraction is a dot and zeros ("3.0", "3.00") reads as the
// integer before the dot; a dot with no zero after it ("3.") stays.
std::string_view TrimZeroFraction(std::string_view s) {
  bool zero = false;
  for (std::size_t i = s.size(); i > 0; i--) {
    char c = s[i - 1];
    if (c == '.') return zero ? s.substr(0, i - 1) : s;
    if (c != '0') return s;
    zero = true;
  }
  return s;
}
}  // namespace

// Texts are parsed only when their type has no `to_string` conversion. A text that does not parse
// as an integer in any base gives 0, so "3.0" gives 3 while "3.5" gives 0.
std::int64_t ToInt64(Value v) {
  v = Unwrap(v);
  if (!v.IsValid()) return 0;
  Kind k = v.kind();
  if (reflect::IsSignedInt(k)) return v.Int();
  if (reflect::IsUnsignedInt(k)) return static_cast<std::int64_t>(v.Uint());
  if (reflect::IsFloat(k)) return FloatToInt64(v.Float());
  if (k == Kind::kBool) return v.Bool() ? 1 : 0;
  if (k == Kind::kString && !v.type->to_string) {
    std::int64_t n = 0;
    return base::ParseInteger(TrimZeroFraction(v.String()), base::kAnyBase, 64, &n) ==
                   base::NumberFault::kNone
               ? n
               : 0;
  }
  return 0;
}

// Uses the same order of kinds as `ToInt64`. A text that does not parse as a decimal float gives
// 0.
double ToFloat64(Value v) {
  v = Unwrap(v);
  if (!v.IsValid()) return 0;
  Kind k = v.kind();
  if (reflect::IsSignedInt(k)) return static_cast<double>(v.Int());
  if (reflect::IsUnsignedInt(k)) return static_cast<double>(v.Uint());
  if (reflect::IsFloat(k)) return v.Float();
  if (k == Kind::kBool) return v.Bool() ? 1 : 0;
  if (k == Kind::kString && !v.type->to_string) {
    double f = 0;
    return base::ParseDecimalFloat(v.String(), true, 64, &f) == base::NumberFault::kNone ? f : 0;
  }
  return 0;
}

namespace {

// A value shared between lists: a dynamic value whose copies refer to one
// copy, held (and counted against the run's budget) as function results are.
// It keeps the run's count alive for the holder, which may outlive the run
// when the data keeps the list.
struct SharedValue {
  // Members are destroyed in reverse order of declaration, so declaring `count` first keeps the
  // budget's count alive while `held` gives its bytes back.
  std::shared_ptr<exec::HeldBudget::Count> count;  // destroyed after `held`
  exec::Val held;
};

}  // namespace
}  // namespace tmpl::lib

namespace reflect {
template <>
struct TypeBuilder<tmpl::lib::SharedValue> {
  static const Type* Build() {
    using S = tmpl::lib::SharedValue;
    auto* t = new Type{.kind = Kind::kInterface, .name = "interface {}"};
    detail::FillLifecycle<S>(t);
    t->is_nil = [](const void* p) { return !static_cast<const S*>(p)->held.v.IsValid(); };
    t->dynamic = [](void* p) { return static_cast<const S*>(p)->held.v; };
    return t;
  }
};
}  // namespace reflect

namespace tmpl::lib {

Any Shared(Value v) {
  v = Unwrap(v);
  if (!v.IsValid()) return Any();
  Kind k = v.kind();
  // Scalars and texts are returned as plain values. Only maps, slices and structs are wrapped and
  // counted.
  if (k != Kind::kMap && k != Kind::kSlice && k != Kind::kStruct) return Any(v);
  std::shared_ptr<exec::HeldBudget::Count> count = exec::HeldBudget::Share();
  return Any::Of(SharedValue{std::move(count), exec::Own(Any(v))});
}

reflect::List ListItems(Value v) {
  reflect::List out;
  std::size_t n = v.Len();
  // `n` elements fit without regrowing, plus the one more that `append` will add.
  out.reserve(n + 1);  // room for the element append adds
  for (std::size_t i = 0; i < n; i++) {
    // Once the command's context ended the copy stops short; the run ends
    // with the context's error at its next step.
    if (base::CheckWork()) break;
    Value e = v.Index(i);
    if (e.type == reflect::TypeOf<Any>()) {
      const Any& inner = *static_cast<const Any*>(e.ptr);
      // Shared entries are copied as the wrapper, so the new list refers to the same held value.
      // Any other entry is unwrapped and copied.
      if (inner.type() == reflect::TypeOf<SharedValue>()) {
        out.push_back(inner);
        continue;
      }
    }
    out.emplace_back(Unwrap(e));
  }
  return out;
}

bool IsLetter(char32_t c) {
  // Setting bit 0x20 turns ASCII upper case into lower case, so one range check covers both.
  if (c < 0x80) return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
  return iswalpha_l(static_cast<wint_t>(c), UnicodeLocale());
}
bool IsDigit(char32_t c) {
  if (c < 0x80) return c >= '0' && c <= '9';
  // Above ASCII, a digit is a character the locale counts as alphanumeric that has no case and is
  // not a letter.
  return iswalnum_l(static_cast<wint_t>(c), UnicodeLocale()) &&
         !iswupper_l(static_cast<wint_t>(c), UnicodeLocale()) &&
         !iswlower_l(static_cast<wint_t>(c), UnicodeLocale()) && !IsLetter(c);
}
bool IsSpace(char32_t c) {
  // The list is fixed in the code and uses no locale tables. The switch covers U+2000 to U+200A
  // through the range check in `default`.
  switch (c) {
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case ' ':
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}
bool IsUpper(char32_t c) {
  if (c < 0x80) return c >= 'A' && c <= 'Z';
  return iswupper_l(static_cast<wint_t>(c), UnicodeLocale());
}
bool IsLower(char32_t c) {
  if (c < 0x80) return c >= 'a' && c <= 'z';
  return iswlower_l(static_cast<wint_t>(c), UnicodeLocale());
}
char32_t ToUpper(char32_t c) {
  if (c < 0x80) return c >= 'a' && c <= 'z' ? c - 32 : c;
  return static_cast<char32_t>(towupper_l(static_cast<wint_t>(c), UnicodeLocale()));
}
char32_t ToLower(char32_t c) {
  if (c < 0x80) return c >= 'A' && c <= 'Z' ? c + 32 : c;
  return static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), UnicodeLocale()));
}

// `n` of 0 gives no pieces and a negative `n` means no limit. A positive `n` gives at most `n`
// pieces, the last holding the rest: ("a,b,c", ",", 2) gives ["a", "b,c"]. With a non-empty
// separator an empty text gives one empty piece.
std::vector<std::string> SplitText(std::string_view s, std::string_view sep, long long n) {
  std::vector<std::string> out;
  if (n == 0) return out;
  if (sep.empty()) {
    // One piece per character; the last holds the rest when n runs out.
    std::size_t i = 0;
    while (i < s.size()) {
      if (n > 0 && static_cast<long long>(out.size()) == n - 1) {
        out.emplace_back(s.substr(i));
        return out;
      }
      auto b = static_cast<unsigned char>(s[i]);
      // The length is read from the lead byte. A sequence that does not decode to one valid
      // character is taken one byte at a time, so a lone 0xC3 becomes a one-byte piece.
      std::size_t want = b < 0x80         ? 1
                         : (b >> 5) == 6  ? 2
                         : (b >> 4) == 14 ? 3
                         : (b >> 3) == 30 ? 4
                                          : 1;
      std::u32string one = codec::DecodeUTF8(s.substr(i, want));
      std::size_t len = one.size() == 1 && one[0] != 0xFFFD ? want : 1;
      out.emplace_back(s.substr(i, len));
      i += len;
    }
    return out;
  }
  std::size_t pos = 0;
  while (n < 0 || static_cast<long long>(out.size()) < n - 1) {
    std::size_t hit = s.find(sep, pos);
    if (hit == std::string_view::npos) break;
    out.emplace_back(s.substr(pos, hit - pos));
    pos = hit + sep.size();
  }
  out.emplace_back(s.substr(pos));
  return out;
}

std::shared_ptr<const gotime::Location> RunLocalZone() {
  // "TZ" is read from the environment given to the run, not from the process, so each template
  // gets its own local zone.
  return gotime::LocalZone(exec::RunEnvironment::Get("TZ"));
}

}  // namespace tmpl::lib
