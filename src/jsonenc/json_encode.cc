/*
 * Turns reflected values into compact JSON. Marshal calls Encode, which dispatches on the value's
 * kind: records go to EncodeRecord, texts to AppendString, floats to WriteFloat, and lists, maps
 * and references recurse back into Encode. EncodeRecord writes the key list that RecordFields
 * builds once per type. Collect first gathers candidate keys depth first through embedded records,
 * and duplicate keys are then resolved by depth and annotation. FieldAt follows each key's index
 * path at encode time. The only shared state is that per-type cache, guarded by a mutex.
 */
#include "jsonenc/json_encode.h"

#include <cmath>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "codec/base64.h"
#include "codec/utf8.h"
#include "gofmt/format.h"
#include "reflect/empty.h"
#include "reflect/tag.h"

namespace jsonenc {
namespace {

using reflect::Kind;
using reflect::Value;

// One key of a record's JSON object: the path of field indexes leading to it
// through embedded records.
struct FieldInfo {
  // The JSON key: the annotation's name, or else the field's own name.
  std::string key;
  // Field indexes from the top record down through embedded records, one entry per level.
  std::vector<std::size_t> path;
  // True when the key came from an annotation; this breaks ties between equally deep duplicates.
  bool tagged = false;
  bool omit_empty = false;
  bool quoted = false;
};

// One field's parsed json annotation; skip is set only by the exact value "-".
struct Tag {
  std::string name;
  bool skip = false;
  bool omit_empty = false;
  bool quoted = false;
};

// Without a json annotation every option stays off and the name stays empty, so the field's own
// name becomes the key.
Tag ParseTag(const reflect::Field& f) {
  Tag t;
  auto json = f.Lookup("json");
  if (!json) return t;
  if (*json == "-") {
    t.skip = true;
    return t;
  }
  const reflect::TagValue value = reflect::SplitTagValue(*json);
  t.name = value.name;
  t.omit_empty = value.options.Contains("omitempty");
  t.quoted = value.options.Contains("string");
  return t;
}

// Strips one level of reference, so an embedded reference to a record is flattened like an
// embedded record.
const reflect::Type* Deref(const reflect::Type* t) {
  return t->kind == Kind::kPtr ? t->elem : t;
}

// Collects the candidate keys of record type `t` depth first, which is the
// order of the fields' index paths.
void Collect(const reflect::Type* t, std::vector<std::size_t>& path, int depth,
             std::vector<std::pair<int, FieldInfo>>& out) {
  // Fields are visited in declaration order, and private ones never produce a key.
  for (std::size_t i = 0; i < t->fields.size(); ++i) {
    const reflect::Field& f = t->fields[i];
    if (!f.exported) continue;
    Tag tag = ParseTag(f);
    if (tag.skip) continue;
    path.push_back(i);
    const reflect::Type* ft = Deref(f.type);
    // Only an embedded ordinary record without an annotated name is flattened into the parent, one
    // level deeper. A named embedding, or a special type such as a duration, becomes a single key.
    if (f.embedded && tag.name.empty() && ft->kind == Kind::kStruct &&
        ft->special == reflect::Special::kNone) {
      Collect(ft, path, depth + 1, out);
    } else {
      FieldInfo info{.key = tag.name.empty() ? f.name : tag.name,
                     .path = path,
                     .tagged = !tag.name.empty(),
                     .omit_empty = tag.omit_empty,
                     .quoted = tag.quoted};
      out.emplace_back(depth, std::move(info));
    }
    // Restores the path so the next sibling starts from the parent's path.
    path.pop_back();
  }
}

// The keys a record of type `t` writes, in order, after the embedding rules.
const std::vector<FieldInfo>& RecordFields(const reflect::Type* t) {
  // The lock is held for the whole computation, so concurrent first callers of one type wait
  // rather than compute twice. References into a std::map stay valid after later inserts.
  static std::mutex mu;
  static std::map<const reflect::Type*, std::vector<FieldInfo>> cache;
  std::lock_guard<std::mutex> lock(mu);
  auto it = cache.find(t);
  if (it != cache.end()) return it->second;

  std::vector<std::pair<int, FieldInfo>> all;
  std::vector<std::size_t> path;
  Collect(t, path, 0, all);
  std::vector<FieldInfo> kept;
  // For each candidate, find the shallowest depth at which its key occurs; candidates deeper than
  // that are dropped. In the encode test, "name" occurs at depth 1 (Proxy.Shadowed) and at depth 0
  // (Static.Name), so only Static.Name survives.
  for (std::size_t i = 0; i < all.size(); ++i) {
    const auto& [depth, info] = all[i];
    int best = depth;
    for (const auto& [d, other] : all) {
      if (other.key == info.key && d < best) best = d;
    }
    if (depth != best) continue;
    int equals = 0, tagged = 0;
    for (const auto& [d, other] : all) {
      if (other.key != info.key || d != best) continue;
      ++equals;
      if (other.tagged) ++tagged;
    }
    // Among equally deep candidates, one is kept only when it is alone or is the single annotated
    // one. Two unannotated ones (equals 2, tagged 0) drop the key entirely.
    if (equals > 1 && !(tagged == 1 && info.tagged)) continue;
    kept.push_back(info);
  }
  // The kept keys keep Collect's depth-first order, so embedded fields appear where the embedding
  // field is declared.
  return cache.emplace(t, std::move(kept)).first->second;
}

// The field at `path` below record value `v`, or an invalid value when an
// embedded reference on the way is absent.
Value FieldAt(Value v, const std::vector<std::size_t>& path) {
  // The first step indexes the record itself. Later steps first dereference an embedded reference,
  // and an absent one yields an invalid value, which the caller skips instead of writing null.
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (i > 0 && v.kind() == Kind::kPtr) {
      if (v.IsNil()) return {};
      v = v.Elem();
    }
    v = v.Field(path[i]);
  }
  return v;
}

// NaN and infinities fail with their formatted text, for example "NaN" or "+Inf".
base::Result<> WriteFloat(std::string& out, double f, int bits) {
  if (std::isnan(f) || std::isinf(f)) {
    return gofmt::Errorf("json: unsupported value: %s", gofmt::FormatFloat(f, 'g', -1, bits));
  }
  double abs = std::fabs(f);
  char fmt = 'f';
  if (abs != 0) {
    // For 32-bit floats, the cut-offs are tested on the value rounded to float, the precision in
    // which it is formatted.
    double a = bits == 32 ? static_cast<double>(static_cast<float>(abs)) : abs;
    // Plain notation is used in [1e-6, 1e21); outside it the exponent form is used, so 1e21
    // becomes "1e+21" and 0.5 stays "0.5".
    if (a < 1e-6 || a >= 1e21) fmt = 'e';
  }
  std::string text = gofmt::FormatFloat(f, fmt, -1, bits);
  if (fmt == 'e') {
    // A negative exponent has no leading zero: e-07 is written e-7.
    std::size_t n = text.size();
    // Only a two-digit negative exponent starting with 0 is shortened: 1e-7 formats as "1e-07" and
    // becomes "1e-7".
    if (n >= 4 && text[n - 4] == 'e' && text[n - 3] == '-' && text[n - 2] == '0') {
      text.erase(n - 2, 1);
    }
  }
  out += text;
  return {};
}

base::Result<> Encode(std::string& out, Value v, bool quoted);

base::Result<> EncodeRecord(std::string& out, Value v) {
  // A record of the special error kind writes no fields at all.
  if (v.type->special == reflect::Special::kError) {
    out += "{}";
    return {};
  }
  out += '{';
  bool first = true;
  for (const FieldInfo& f : RecordFields(v.type)) {
    Value fv = FieldAt(v, f.path);
    if (!fv.IsValid()) continue;  // inside an absent embedded reference
    // reflect::OmitEmpty decides emptiness for the value's kind.
    if (f.omit_empty && reflect::OmitEmpty(fv)) continue;
    if (!first) out += ',';
    first = false;
    AppendString(out, f.key);
    out += ':';
    // The "string" option applies only to booleans, texts and numbers; on other kinds it is
    // ignored.
    bool quote = f.quoted && (fv.kind() == Kind::kBool || fv.kind() == Kind::kString ||
                              reflect::IsSignedInt(fv.kind()) ||
                              reflect::IsUnsignedInt(fv.kind()) || reflect::IsFloat(fv.kind()));
    CVX_TRY(Encode(out, fv, quote));
  }
  out += '}';
  return {};
}

base::Result<> Encode(std::string& out, Value v, bool quoted) {
  if (!v.IsValid()) {
    out += "null";
    return {};
  }
  const Kind k = v.kind();
  // The value is encoded plainly and then wrapped as a JSON string, so Port 9000 becomes "9000".
  if (quoted && k != Kind::kString) {
    // The "string" option: the value's own JSON text inside a JSON text.
    std::string inner;
    CVX_TRY(Encode(inner, v, false));
    AppendString(out, inner);
    return {};
  }
  switch (k) {
    case Kind::kBool:
      out += v.Bool() ? "true" : "false";
      return {};
    case Kind::kFloat32:
      return WriteFloat(out, v.Float(), 32);
    case Kind::kFloat64:
      return WriteFloat(out, v.Float(), 64);
    case Kind::kString:
      // A quoted text is escaped twice: the text x becomes "\"x\"".
      if (quoted) {
        std::string inner;
        AppendString(inner, v.String());
        AppendString(out, inner);
      } else {
        AppendString(out, v.String());
      }
      return {};
    case Kind::kSlice: {
      std::size_t n = v.Len();
      // An empty list is written as null, the same as an unset one, so it reads back as the unset
      // field.
      if (n == 0) {
        out += "null";
        return {};
      }
      // Byte lists are base64 text: {'h','i','!','?'} becomes "aGkhPw==".
      if (v.type->elem->kind == Kind::kUint8) {
        std::string bytes;
        for (std::size_t i = 0; i < n; ++i) bytes += static_cast<char>(v.Index(i).Uint());
        out += '"';
        out += codec::Base64Encode(bytes);
        out += '"';
        return {};
      }
      out += '[';
      for (std::size_t i = 0; i < n; ++i) {
        if (i > 0) out += ',';
        CVX_TRY(Encode(out, v.Index(i), false));
      }
      out += ']';
      return {};
    }
    case Kind::kMap: {
      // An empty mapping is null, matching the empty-list rule.
      if (v.Len() == 0) {
        out += "null";
        return {};
      }
      out += '{';
      bool first = true;
      for (const std::string& key : v.MapKeys()) {
        if (!first) out += ',';
        first = false;
        AppendString(out, key);
        out += ':';
        // Map values are encoded without the "string" option, whatever the field carried.
        CVX_TRY(Encode(out, v.MapIndex(key), false));
      }
      out += '}';
      return {};
    }
    case Kind::kPtr:
    case Kind::kInterface:
      if (v.IsNil()) {
        out += "null";
        return {};
      }
      // The element of a set reference or interface is encoded in its place.
      return Encode(out, v.Elem(), false);
    case Kind::kStruct:
      return EncodeRecord(out, v);
    default:
      if (reflect::IsSignedInt(k)) {
        out += std::to_string(v.Int());
        return {};
      }
      if (reflect::IsUnsignedInt(k)) {
        out += std::to_string(v.Uint());
        return {};
      }
      // Kinds not handled above fail, and the error names the type.
      return gofmt::Errorf("json: unsupported type: %s", v.type->name);
  }
}

}  // namespace

// Escaping goes byte by byte for ASCII and rune by rune for multi-byte UTF-8. Runs of bytes that
// need no escaping are copied in one append.
void AppendString(std::string& out, std::string_view s) {
  static const char kHex[] = "0123456789abcdef";
  out += '"';
  std::size_t i = 0;
  while (i < s.size()) {
    // Plain ASCII is copied in runs.
    std::size_t run = i;
    while (run < s.size()) {
      auto c = static_cast<unsigned char>(s[run]);
      // A run stops at control bytes, non-ASCII bytes, the quote, the backslash and the three HTML
      // characters. 0x7f is not among them and is copied raw.
      if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\' || c == '<' || c == '>' || c == '&') break;
      ++run;
    }
    out.append(s.substr(i, run - i));
    i = run;
    if (i == s.size()) break;
    auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      switch (b) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        default:
          if (b < 0x20 || b == '<' || b == '>' || b == '&') {
            out += "\\u00";
            out += kHex[b >> 4];
            out += kHex[b & 0xF];
          } else {
            out += static_cast<char>(b);
          }
      }
      ++i;
      continue;
    }
    // A multi-byte sequence: copied when it is valid UTF-8.
    const auto [rune, width] = codec::DecodeRune(s.substr(i));
    if (rune == codec::kRuneError && width == 1) {
      out += "\\ufffd";
      ++i;
      continue;
    }
    // These two line separators are escaped even though they are valid UTF-8.
    if (rune == 0x2028 || rune == 0x2029) {
      out += rune == 0x2028 ? "\\u2028" : "\\u2029";
    } else {
      out.append(s.substr(i, static_cast<std::size_t>(width)));
    }
    i += static_cast<std::size_t>(width);
  }
  out += '"';
}

// The top-level value is never under the "string" option.
base::Result<std::string> Marshal(reflect::Value v) {
  std::string out;
  CVX_TRY(Encode(out, v, false));
  return out;
}

}  // namespace jsonenc
