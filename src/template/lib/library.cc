/*
 * Gathers every group of the template function library into one FuncMap and supplies the helpers
 * the groups share: line wrapping, turning a value into text, and deep equality. DefaultFuncs
 * calls each group's Add function in a fixed order, then adds SliceIndexN last. WrapWith works on
 * bytes with a moving offset and appends whatever remains once it fits within the width. ToText
 * and DeepEqual both unwrap dynamic values before looking at kinds, so a value wrapped in
 * interfaces behaves like the value it holds.
 */
#include "template/lib/library.h"

#include "gofmt/format.h"
#include "template/lib/library_util.h"

namespace tmpl::lib {

// The address group (library_url.cc).
void AddURLFuncs(FuncMap& m);

using reflect::Kind;
using reflect::Value;

std::string WrapWith(int width, std::string_view separator, std::string_view text,
                     bool cut_long_words) {
  if (text.empty()) return "";
  if (separator.empty()) separator = "\n";
  // A width below 1 counts as 1, so each pass either consumes bytes or stops, and the loop always
  // ends.
  std::size_t w = width < 1 ? 1 : static_cast<std::size_t>(width);
  std::string out;
  std::size_t offset = 0;
  // Only text longer than the width is broken; the part that fits is appended after the loop.
  while (text.size() - offset > w) {
    // Spaces at the start of a line are dropped rather than printed.
    if (text[offset] == ' ') {
      offset++;
      continue;
    }
    // Looking at w+1 bytes lets a space just past a full line be the break. Width 5 on "hello
    // world": "hello " has its space at 5, so "hello" and the separator go out, the offset moves
    // to 6, and "world" (5 bytes) is appended whole.
    std::size_t space = text.substr(offset, w + 1).rfind(' ');
    if (space != std::string_view::npos) {
      out.append(text.substr(offset, space));
      out.append(separator);
      offset += space + 1;
    } else if (cut_long_words) {
      out.append(text.substr(offset, w));
      out.append(separator);
      offset += w;
    } else {
      // A long word stays whole, up to the next space.
      std::size_t next = text.find(' ', offset + w);
      // With no space left, the rest of the text is appended unbroken.
      if (next == std::string_view::npos) break;
      out.append(text.substr(offset, next - offset));
      out.append(separator);
      offset = next + 1;
    }
  }
  out.append(text.substr(offset));
  return out;
}

std::string ToText(Value v) {
  v = Unwrap(v);
  if (!v.IsValid()) return gofmt::ValueText(v);
  // A plain text with no text form is returned as it is.
  if (v.kind() == Kind::kString && !v.type->to_string) return v.String();
  if (v.type->to_string) return v.type->to_string(v.ptr);
  return gofmt::ValueText(v);
}

bool DeepEqual(Value a, Value b) {
  // Dynamic values compare by what they hold, however deeply wrapped.
  if (a.kind() == Kind::kInterface && b.kind() == Kind::kInterface) {
    a = Unwrap(a);
    b = Unwrap(b);
  }
  // A nil value equals only another nil value.
  if (!a.IsValid() || !b.IsValid()) return a.IsValid() == b.IsValid();
  // Types of one name are one type of the language (texts; the lists that
  // append grows).
  if (a.type != b.type && !(a.kind() == b.kind() && a.type->name == b.type->name &&
                            (a.kind() == Kind::kString || a.kind() == Kind::kSlice))) {
    return false;
  }
  Kind k = a.kind();
  if (k == Kind::kBool) return a.Bool() == b.Bool();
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
      // Sizes must match and every key of a must be found in b with an equal value.
      auto keys = a.MapKeys();
      if (keys.size() != b.Len()) return false;
      for (const auto& key : keys) {
        Value other = b.MapIndex(key);
        if (!other.IsValid() || !DeepEqual(a.MapIndex(key), other)) return false;
      }
      return true;
    }
    case Kind::kPtr:
    case Kind::kInterface:
      return a.IsNil() == b.IsNil() && DeepEqual(a.Elem(), b.Elem());
    case Kind::kStruct:
      // A struct with a text form and no reflected fields compares by that text.
      if (a.type->to_string && a.type->fields.empty())
        return a.type->to_string(a.ptr) == b.type->to_string(b.ptr);
      for (std::size_t i = 0; i < a.NumField(); i++) {
        if (!DeepEqual(a.Field(i), b.Field(i))) return false;
      }
      return true;
    default:
      // Every other kind is equal only when both values share the same storage.
      return a.ptr == b.ptr;
  }
}

FuncMap DefaultFuncs() {
  FuncMap m;
  AddStringFuncs(m);
  AddListFuncs(m);
  AddDictFuncs(m);
  AddConversionFuncs(m);
  AddMathFuncs(m);
  AddEncodingFuncs(m);
  AddRegexFuncs(m);
  AddPathFuncs(m);
  AddHashFuncs(m);
  AddVersionFuncs(m);
  AddDateFuncs(m);
  AddEnvFuncs(m);
  AddDataFuncs(m);
  AddDefaultFuncs(m);
  AddCryptoFuncs(m);
  AddURLFuncs(m);
  // The tool's own function, for the help pages.
  m["SliceIndexN"] = Func::Of([](std::string s) {
    std::string out;
    std::size_t pos = 0;
    // Each "[0]" becomes "[n]", and the scan resumes after the match: "a[0].b[0]" gives
    // "a[n].b[n]".
    for (std::size_t hit; (hit = s.find("[0]", pos)) != std::string::npos; pos = hit + 3) {
      out.append(s, pos, hit - pos);
      out.append("[n]");
    }
    out.append(s, pos);
    return out;
  });
  return m;
}

}  // namespace tmpl::lib
