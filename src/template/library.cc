/*
 * Builds the default template function table. DefaultFuncs fills one FuncMap from three groups
 * (text, encoding and list), and each group binds a name to a lambda through Func::Of. The lambdas
 * turn their arguments into text with ToText, which unwraps interface values and prefers a type's
 * own to_string. Lists go through TextList, and without compares elements with DeepEqual.
 * WrapWith, Base64, UUIDv4 and ReplaceAll do the string work and hold no state beyond a per-thread
 * random device.
 */
#include "template/library.h"

#include <random>
#include <span>
#include <vector>

#include "gofmt/format.h"

namespace tmpl {
namespace {

using reflect::Kind;
using reflect::Value;

// Strips every interface layer, however deep, so the kind checks that follow see the concrete
// value.
Value Unwrap(Value v) {
  while (v.kind() == Kind::kInterface) v = v.Elem();
  return v;
}

// The elements of a list as texts, nil elements left out; a single value
// gives a one-element list, nil an empty one.
std::vector<std::string> TextList(Value v) {
  v = Unwrap(v);
  std::vector<std::string> out;
  if (!v.IsValid()) return out;
  // A list that already holds texts is copied out as it is, with no per-element conversion.
  if (v.type == reflect::TypeOf<std::vector<std::string>>()) {
    return *static_cast<const std::vector<std::string>*>(v.ptr);
  }
  // Any other non-slice value, such as the 5 in `join "," 5`, becomes a one-element list.
  if (v.kind() != Kind::kSlice) return {ToText(v)};
  for (std::size_t i = 0; i < v.Len(); i++) {
    // Elements are unwrapped before the validity check, so the nil in the test list [1.0, nil,
    // "b", 2.5] is left out and join prints "1,b,2.5".
    Value e = Unwrap(v.Index(i));
    if (e.IsValid()) out.push_back(ToText(e));
  }
  return out;
}

std::string Base64(std::string_view s) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  auto byte = [&](std::size_t j) {
    return static_cast<unsigned>(static_cast<unsigned char>(s[j]));
  };
  // Each full group of three bytes forms a 24-bit number, read as four 6-bit indexes from the high
  // bits down (shifts 18, 12, 6 and 0).
  for (; i + 3 <= s.size(); i += 3) {
    unsigned n = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
    for (int shift = 18; shift >= 0; shift -= 6) out += kAlphabet[(n >> shift) & 63];
  }
  // At most two bytes are left. For "f" (0x66), n is 0x660000 and the indexes are 25 and 32,
  // giving "Zg" plus two '='. Two leftover bytes give three characters and one '='.
  if (std::size_t rest = s.size() - i; rest > 0) {
    unsigned n = byte(i) << 16 | (rest == 2 ? byte(i + 1) << 8 : 0);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += rest == 2 ? kAlphabet[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::string UUIDv4() {
  // thread_local gives each thread its own device, created on first use there, so calls from
  // different threads never touch the same one.
  static thread_local std::random_device device;
  unsigned char b[16];
  // Four draws fill the 16 bytes, and each draw's four low bytes are stored lowest first.
  for (int i = 0; i < 16; i += 4) {
    unsigned r = device();
    for (int j = 0; j < 4; j++) b[i + j] = static_cast<unsigned char>(r >> (8 * j));
  }
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < 16; i++) {
    // Dashes before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 grouping, 36 characters in all.
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += kHex[b[i] >> 4];
    out += kHex[b[i] & 0xF];
  }
  return out;
}

std::string ReplaceAll(std::string_view s, std::string_view from, std::string_view to) {
  std::string out;
  std::size_t pos = 0;
  // Copies the text up to each match and then the replacement, and resumes just past the match so
  // replaced text is never searched again. With "[0]" to "[n]", "a[0][0]" gives "a[n][n]".
  for (std::size_t hit; (hit = s.find(from, pos)) != std::string_view::npos;
       pos = hit + from.size()) {
    out.append(s.substr(pos, hit - pos));
    out.append(to);
  }
  out.append(s.substr(pos));
  return out;
}

void AddTextFuncs(FuncMap& m) {
  m["wrapWith"] = Func::Of(
      [](int width, std::string sep, std::string text) { return WrapWith(width, sep, text); });
  // Takes any number of arguments as values and skips invalid (nil) ones. Separators go only
  // between written items, so `quote .missing "x" nil` gives "x" quoted alone and `quote` with no
  // arguments gives an empty text.
  m["quote"] = Func::Of([](std::span<const Value> values) {
    std::string out;
    for (Value v : values) {
      if (!v.IsValid()) continue;
      if (!out.empty()) out += ' ';
      out += gofmt::Quote(ToText(v));
    }
    return out;
  });
  m["SliceIndexN"] = Func::Of([](std::string s) { return ReplaceAll(s, "[0]", "[n]"); });
}

void AddEncodingFuncs(FuncMap& m) {
  m["b64enc"] = Func::Of([](std::string s) { return Base64(s); });
  m["uuidv4"] = Func::Of([] { return UUIDv4(); });
}

void AddListFuncs(FuncMap& m) {
  m["join"] = Func::Of([](std::string sep, Value list) {
    std::string out;
    auto items = TextList(list);
    for (std::size_t i = 0; i < items.size(); i++) {
      if (i > 0) out += sep;
      out += items[i];
    }
    return out;
  });
  m["toStrings"] = Func::Of([](Value list) { return TextList(list); });
  m["without"] =
      Func::Of([](Value list, std::span<const Value> omit) -> base::Result<reflect::List> {
        // A value whose kind is not slice, such as the text in `without "abc" 1`, gives an error
        // naming its kind.
        if (list.kind() != Kind::kSlice) {
          return gofmt::Errorf("Cannot find without on type %s", reflect::KindName(list.kind()));
        }
        reflect::List out;
        for (std::size_t i = 0; i < list.Len(); i++) {
          Value item = Unwrap(list.Index(i));
          bool omitted = false;
          // An item is dropped when it deep-equals any omitted value. DeepEqual requires equal
          // types, so the integer 1 does not remove the float 1.0 from the test list.
          for (Value o : omit) omitted = omitted || DeepEqual(item, o);
          // Kept items are boxed again as Any, so the result is a generic list whatever the
          // input's element type.
          if (!omitted) out.push_back(reflect::Any(item));
        }
        return out;
      });
}

}  // namespace

std::string WrapWith(int width, std::string_view separator, std::string_view text) {
  if (text.empty()) return "";
  if (separator.empty()) separator = "\n";
  // A width below 1 is taken as 1, so each cut moves forward at least one byte and the loop ends.
  // For example, width 0 on "ab" gives "a|b".
  std::size_t w = width < 1 ? 1 : static_cast<std::size_t>(width);
  std::string out;
  std::size_t offset = 0;
  // Loops while more than the width is left. Whatever remains then fits and is appended unchanged
  // at the end, trailing spaces included.
  while (text.size() - offset > w) {
    // Spaces at the start of a line are dropped one at a time, so "abc   def" at width 3 gives
    // "abc|def" rather than lines of spaces.
    if (text[offset] == ' ') {
      offset++;
      continue;
    }
    // The window is one byte wider than the width, so a space right after a full-width word still
    // counts as a cut: at width 5, "abcde fgh" finds the space at 5 and gives "abcde|fgh". Leading
    // spaces were skipped, so a found space is never at 0 and no line comes out empty.
    std::size_t space = text.substr(offset, w + 1).rfind(' ');
    if (space != std::string_view::npos) {
      out.append(text.substr(offset, space));
      out.append(separator);
      // The space at the cut is consumed; the separator takes its place.
      offset += space + 1;
    } else {
      // A word longer than the width is cut.
      out.append(text.substr(offset, w));
      out.append(separator);
      offset += w;
    }
  }
  out.append(text.substr(offset));
  return out;
}

std::string ToText(Value v) {
  v = Unwrap(v);
  if (!v.IsValid()) return gofmt::ValueText(v);
  // A string-kind value is returned as it is unless its type has a to_string, which then wins on
  // the next line.
  if (v.kind() == Kind::kString && !v.type->to_string) return v.String();
  if (v.type->to_string) return v.type->to_string(v.ptr);
  // Everything without a text form, invalid values included, prints as gofmt::ValueText gives it.
  return gofmt::ValueText(v);
}

bool DeepEqual(Value a, Value b) {
  // Two invalid values are equal; an invalid and a valid value are not.
  if (!a.IsValid() || !b.IsValid()) return a.IsValid() == b.IsValid();
  // Types must match, except that two string-kind types with the same name count as one.
  if (a.type != b.type &&
      !(a.kind() == Kind::kString && b.kind() == Kind::kString && a.type->name == b.type->name)) {
    return false;
  }
  Kind k = a.kind();
  if (k == Kind::kBool) return a.Bool() == b.Bool();
  // With the types equal, numbers compare by value, read at full width for their family.
  if (reflect::IsSignedInt(k)) return a.Int() == b.Int();
  if (reflect::IsUnsignedInt(k)) return a.Uint() == b.Uint();
  if (reflect::IsFloat(k)) return a.Float() == b.Float();
  switch (k) {
    case Kind::kString:
      return a.String() == b.String();
    case Kind::kSlice:
      if (a.Len() != b.Len()) return false;
      for (std::size_t i = 0; i < a.Len(); i++) {
        if (!DeepEqual(a.Index(i), b.Index(i))) return false;
      }
      return true;
    case Kind::kMap: {
      auto keys = a.MapKeys();
      // The key counts must match, and each key of a must be present in b with a deep-equal value.
      // Equal counts with every key found means the key sets are the same.
      if (keys.size() != b.Len()) return false;
      for (const auto& key : keys) {
        Value other = b.MapIndex(key);
        if (!other.IsValid() || !DeepEqual(a.MapIndex(key), other)) return false;
      }
      return true;
    }
    case Kind::kPtr:
    case Kind::kInterface:
      // Pointers and interfaces are equal when both are nil, or when both hold deep-equal values.
      return a.IsNil() == b.IsNil() && DeepEqual(a.Elem(), b.Elem());
    case Kind::kStruct:
      // A struct with a text form and no described fields compares by its text. The types are
      // equal here, so b has the same to_string.
      if (a.type->to_string && a.type->fields.empty())
        return a.type->to_string(a.ptr) == b.type->to_string(b.ptr);
      for (std::size_t i = 0; i < a.NumField(); i++) {
        if (!DeepEqual(a.Field(i), b.Field(i))) return false;
      }
      return true;
    default:
      // Any other kind compares by the address of its data.
      return a.ptr == b.ptr;
  }
}

// Groups are added in the order text, encoding, list, so a name set by a later group would replace
// an earlier entry.
FuncMap DefaultFuncs() {
  FuncMap m;
  AddTextFuncs(m);
  AddEncodingFuncs(m);
  AddListFuncs(m);
  return m;
}

}  // namespace tmpl
