// The data and reflection functions of the library: deepCopy, toJson,
// toPrettyJson, typeOf, typeIs, typeIsLike, kindOf, kindIs and deepEqual.
// JSON is written with keys sorted, "<", ">" and "&" escaped, and floats
// without exponents between 1e-6 and 1e21.
#include <cmath>

#include "gofmt/format.h"
#include "jsonenc/json_encode.h"
#include "reflect/empty.h"
#include "reflect/tag.h"
#include "template/exec.h"
#include "template/lib/library.h"
#include "template/lib/library_util.h"

namespace tmpl::lib {
namespace {

// Chooses plain 'f' notation unless a non-zero magnitude falls outside the plain range for the
// float's own width. For 32-bit floats the bounds are checked in float precision. NaN and the
// infinities add nothing to `out` and return false, which makes the whole encoding fail.
bool JsonFloat(std::string& out, double f, int bits) {
  if (std::isnan(f) || std::isinf(f)) return false;
  double abs = std::fabs(f);
  char fmt = 'f';
  if (abs != 0 &&
      ((bits == 64 && (abs < 1e-6 || abs >= 1e21)) ||
       (bits == 32 && (static_cast<float>(abs) < 1e-6f || static_cast<float>(abs) >= 1e21f)))) {
    fmt = 'e';
  }
  std::string text = gofmt::FormatFloat(f, fmt, -1, bits);
  std::size_t n = text.size();
  // Drops the leading zero of a two-digit negative exponent. For example, "1e-07" (n=5) has 'e',
  // '-', '0' at positions 1 to 3, so the character at index 3 is erased, giving "1e-7". Positive
  // exponents such as "e+21" and three-digit ones keep their form.
  if (fmt == 'e' && n >= 4 && text[n - 4] == 'e' && text[n - 3] == '-' && text[n - 2] == '0') {
    text.erase(n - 2, 1);  // e-07 reads e-7
  }
  out += text;
  return true;
}

// Writes v as JSON; `indent` empty for the compact form. False when a value
// has no JSON form (NaN, infinities, functions).
bool Json(std::string& out, Value v, const std::string& indent, int depth) {
  // Unwrapping first means a wrapper never reaches the kind dispatch below. The newline lambda
  // does nothing in compact form; in pretty form it writes one copy of `indent` per depth level.
  v = Unwrap(v);
  auto newline = [&](int d) {
    if (indent.empty()) return;
    out += '\n';
    for (int i = 0; i < d; i++) out += indent;
  };
  if (!v.IsValid()) {
    out += "null";
    return true;
  }
  // Errors and both duration types are handled before the kind checks, so they never fall into the
  // struct or integer branches. A duration type without `get_int` is written as 0.
  if (v.type->special == reflect::Special::kError ||
      v.type->special == reflect::Special::kStdDuration ||
      v.type->special == reflect::Special::kProxyDuration) {
    if (v.type->special == reflect::Special::kError) {
      out += "{}";
    } else {
      out += std::to_string(v.type->get_int ? v.Int() : 0);
    }
    return true;
  }
  Kind k = v.kind();
  if (k == Kind::kBool) {
    out += v.Bool() ? "true" : "false";
    return true;
  }
  if (reflect::IsSignedInt(k)) {
    out += std::to_string(v.Int());
    return true;
  }
  if (reflect::IsUnsignedInt(k)) {
    out += std::to_string(v.Uint());
    return true;
  }
  if (reflect::IsFloat(k)) return JsonFloat(out, v.Float(), reflect::BitSize(k));
  switch (k) {
    case Kind::kString:
      jsonenc::AppendString(out, v.String());
      return true;
    case Kind::kSlice: {
      // Empty containers are written without inner line breaks, so pretty output shows "[]" and
      // "{}" on one line.
      if (v.Len() == 0) {
        out += "[]";
        return true;
      }
      out += '[';
      for (std::size_t i = 0; i < v.Len(); i++) {
        if (i > 0) out += ',';
        newline(depth + 1);
        // Any failure returns at once and leaves `out` half written; ToJson then discards it.
        if (!Json(out, v.Index(i), indent, depth + 1)) return false;
      }
      newline(depth);
      out += ']';
      return true;
    }
    case Kind::kMap: {
      auto keys = v.MapKeys();
      if (keys.empty()) {
        out += "{}";
        return true;
      }
      out += '{';
      for (std::size_t i = 0; i < keys.size(); i++) {
        if (i > 0) out += ',';
        newline(depth + 1);
        jsonenc::AppendString(out, keys[i]);
        out += indent.empty() ? ":" : ": ";
        if (!Json(out, v.MapIndex(keys[i]), indent, depth + 1)) return false;
      }
      newline(depth);
      out += '}';
      return true;
    }
    case Kind::kPtr:
      // A nil pointer becomes an invalid Value and so "null". A non-nil pointer is encoded as its
      // target at the same depth, adding no nesting.
      return Json(out, v.IsNil() ? Value{} : v.Elem(), indent, depth);
    case Kind::kStruct: {
      out += '{';
      bool first = true;
      for (std::size_t i = 0; i < v.NumField(); i++) {
        const reflect::Field& f = v.type->fields[i];
        // Skips unexported fields and fields tagged "-". An empty tag name falls back to the
        // field's own name, and "omitempty" drops fields that OmitEmpty reports empty.
        if (!f.exported) continue;
        const reflect::TagValue tag = reflect::SplitTagValue(f.Get("json"));
        if (tag.name == "-") continue;
        const std::string& name = tag.name.empty() ? f.name : tag.name;
        Value fv = v.Field(i);
        if (tag.options.Contains("omitempty") && reflect::OmitEmpty(fv)) continue;
        if (!first) out += ',';
        first = false;
        newline(depth + 1);
        jsonenc::AppendString(out, name);
        out += indent.empty() ? ":" : ": ";
        if (!Json(out, fv, indent, depth + 1)) return false;
      }
      // `first` stays true when no field was written, so a struct with nothing to show is written
      // as "{}" with no line break inside.
      if (!first) newline(depth);
      out += '}';
      return true;
    }
    default:
      // Every kind without a branch above makes the whole value unencodable.
      return false;
  }
}

// A copy that shares nothing with the value, elements that lists share
// included.
Any DeepCopy(Value v) {
  v = Unwrap(v);
  if (!v.IsValid()) return Any();
  // Both list types come back as a plain reflect::List, with each element copied recursively.
  if (v.type == reflect::TypeOf<reflect::List>() || v.type == reflect::TypeOf<exec::SharedList>()) {
    reflect::List out;
    out.reserve(v.Len());
    for (std::size_t i = 0; i < v.Len(); i++) out.push_back(DeepCopy(v.Index(i)));
    return Any::Of(std::move(out));
  }
  if (v.type == reflect::TypeOf<reflect::Dict>()) {
    reflect::Dict out;
    for (const auto& [key, elem] : *static_cast<const reflect::Dict*>(v.ptr)) {
      // Keys are inserted with an end hint in the order the source yields them.
      out.emplace_hint(out.end(), key, DeepCopy(elem.value()));
    }
    return Any::Of(std::move(out));
  }
  // Any other type is wrapped as it is, without recursion.
  return Any(v);
}

std::string ToJson(Value v, const std::string& indent) {
  std::string out;
  // An unencodable value gives the empty string rather than an error.
  return Json(out, v, indent, 0) ? out : "";
}

std::string TypeName(Value v) {
  return v.IsValid() ? v.type->name : "<nil>";
}
std::string KindOf(Value v) {
  return std::string(KindName(v.IsValid() ? v.kind() : Kind::kInvalid));
}

}  // namespace

void AddDataFuncs(FuncMap& m) {
  m["deepCopy"] = Func::Of([](Value v) -> base::Result<Any> {
    // Unlike DeepCopy, which turns an invalid value into an empty Any, the template function
    // reports an error.
    if (!v.IsValid()) return gofmt::Errorf("reflect: call of reflect.Value.Type on zero Value");
    return DeepCopy(v);
  });
  m["toJson"] = Func::Of([](Value v) { return ToJson(v, ""); });
  m["toPrettyJson"] = Func::Of([](Value v) { return ToJson(v, "  "); });
  m["typeOf"] = Func::Of([](Value v) { return TypeName(v); });
  m["typeIs"] = Func::Of([](std::string t, Value v) { return t == TypeName(v); });
  m["typeIsLike"] = Func::Of([](std::string t, Value v) {
    std::string name = TypeName(v);
    // Matches the name itself or its pointer form; for example, t "Foo" matches both "Foo" and
    // "*Foo".
    return t == name || "*" + t == name;
  });
  m["kindOf"] = Func::Of([](Value v) { return KindOf(v); });
  m["kindIs"] = Func::Of([](std::string k, Value v) { return k == KindOf(v); });
  m["deepEqual"] = Func::Of([](Value a, Value b) { return DeepEqual(Unwrap(a), Unwrap(b)); });
}

}  // namespace tmpl::lib
