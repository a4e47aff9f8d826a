/*
 * Encodes records described by reflect as YAML, and decodes YAML back into them, through yaml-cpp.
 * Both directions name a struct field with KeyOf, so the "yaml" tag, or else the lower-cased field
 * name, is the key on both sides. Emit walks the value and picks a style for each string so it
 * reads back unchanged: base64 binary, literal block, double-quoted or plain. Decode walks the
 * parsed node tree into the value, ignores unknown keys and reports a kind mismatch with the
 * node's line.
 */
#include "cvxctl/profile_yaml.h"

#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <regex>

#include "gofmt/format.h"

namespace cvxctl {
namespace {

using reflect::Kind;
using reflect::Value;

// The key of a field and whether a zero value is left out; nullopt for a
// field that takes no part.
struct FieldKey {
  std::string name;
  bool omit_empty = false;
};

std::optional<FieldKey> KeyOf(const reflect::Field& f) {
  if (!f.exported) return std::nullopt;
  std::string tag = f.Get("yaml");
  if (tag == "-") return std::nullopt;
  FieldKey key;
  const std::size_t comma = tag.find(',');
  // The name is the tag up to its first comma. Of the options after it, only omitempty is
  // recognised.
  key.name = tag.substr(0, comma);
  if (comma != std::string::npos) {
    std::string_view opts = std::string_view(tag).substr(comma + 1);
    while (!opts.empty()) {
      const std::size_t next = opts.find(',');
      if (opts.substr(0, next) == "omitempty") key.omit_empty = true;
      opts = next == std::string_view::npos ? std::string_view() : opts.substr(next + 1);
    }
  }
  // When the tag gives no name, the field name is used with ASCII capitals lowered: ServerName
  // becomes servername. This also holds for a tag of just ",omitempty".
  if (key.name.empty()) {
    key.name = f.name;
    for (char& c : key.name) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return key;
}

bool IsZero(Value v) {
  switch (v.kind()) {
    case Kind::kBool:
      return !v.Bool();
    case Kind::kString:
    case Kind::kSlice:
    case Kind::kMap:
      return v.Len() == 0;
    case Kind::kPtr:
    case Kind::kInterface:
      return v.IsNil();
    // A struct is zero when each of its fields is zero, checked recursively.
    case Kind::kStruct:
      for (std::size_t i = 0; i < v.NumField(); ++i) {
        if (!IsZero(v.Field(i))) return false;
      }
      return true;
    default:
      if (reflect::IsSignedInt(v.kind())) return v.Int() == 0;
      if (reflect::IsUnsignedInt(v.kind())) return v.Uint() == 0;
      if (reflect::IsFloat(v.kind())) return v.Float() == 0;
      // Any other kind is never zero, so omitempty never leaves it out.
      return false;
  }
}

// Decodes one UTF-8 sequence at s[i]; returns its code point and advances i,
// or returns -1 for an invalid sequence (overlong forms and surrogates
// included).
long NextRune(std::string_view s, std::size_t& i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  // Example: C3 A9 gives len 2 and cp 3, then 3<<6 | 0x29 = 0xE9. The overlong C0 80 decodes to 0,
  // which is below min 0x80, so it is refused.
  int len;
  long cp;
  long min;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return -1;
  }
  if (i + len > s.size()) return -1;
  for (int k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return -1;
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
  i += len;
  return cp;
}

bool ValidUTF8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    if (NextRune(s, i) < 0) return false;
  }
  return true;
}

// Whether yaml-cpp's literal block writer gives back exactly `s` (valid
// UTF-8). It writes the lines as they are and always uses the default
// "clip" chomping, so the text must end in exactly one line feed (which is
// then left to the block itself), and the first line must not begin with
// white space, from which the reader would take the indentation. Control
// characters and the characters YAML counts as line breaks need quoting.
bool FitsLiteralBlock(std::string_view s) {
  // Examples: "a\nb\n" fits, while "a", "a\n\n" and " a\n" do not.
  if (s.size() < 2 || s.back() != '\n' || s[s.size() - 2] == '\n') return false;
  if (s[0] == ' ' || s[0] == '\t' || s[0] == '\n') return false;
  for (std::size_t i = 0; i < s.size();) {
    const long r = NextRune(s, i);
    if (r == '\n') continue;
    // Every control character except the line feed is refused, tab included. C1 controls, the two
    // Unicode separators and the byte order mark are refused too.
    if (r < 0x20 || r == 0x7F || (r >= 0x80 && r <= 0x9F) || r == 0x2028 || r == 0x2029 ||
        r == 0xFEFF) {
      return false;
    }
  }
  return true;
}

// Whether a plain scalar with this text would read as a boolean, a number
// or null (YAML 1.1 and 1.2 forms), so that it must be quoted to stay text.
bool ReadsAsNonText(const std::string& s) {
  // The regex is compiled once, on first use, and never destroyed. Matches such as "yes", "~",
  // "0x1F", "1_000", ".5", "1e3" and "12:30" get quoted. "" does not match, so EmitText checks it
  // separately.
  static const std::regex* const pattern = new std::regex(
      "y|Y|yes|Yes|YES|n|N|no|No|NO|true|True|TRUE|false|False|FALSE|on|On|ON|off|Off|OFF"
      "|~|null|Null|NULL"
      "|[-+]?[0-9][0-9_]*"
      "|[-+]?0[xX][0-9a-fA-F_]+|[-+]?0[oO][0-7_]+|[-+]?0[bB][01_]+"
      "|[-+]?([0-9][0-9_]*)?\\.[0-9_]*([eE][-+]?[0-9]+)?"
      "|[-+]?[0-9][0-9_]*([eE][-+]?[0-9]+)"
      "|[-+]?[0-9][0-9_]*(:[0-5]?[0-9])+(\\.[0-9_]*)?"
      "|[-+]?\\.(inf|Inf|INF)|\\.(nan|NaN|NAN)",
      std::regex::ECMAScript | std::regex::optimize);
  return std::regex_match(s, *pattern);
}

void EmitText(YAML::Emitter& out, const std::string& s) {
  if (!ValidUTF8(s)) {
    // Bytes that are not valid UTF-8 are written as !!binary base64, which DecodeScalar turns back
    // into the same bytes.
    out << YAML::Binary(reinterpret_cast<const unsigned char*>(s.data()), s.size());
  } else if (FitsLiteralBlock(s)) {
    // The last line feed is dropped because the block's clip chomping adds it back on reading.
    out << YAML::Literal << s.substr(0, s.size() - 1);
  } else if (s.empty() || ReadsAsNonText(s)) {
    out << YAML::DoubleQuoted << s;
  } else {
    out << s;
  }
}

base::Result<> Emit(YAML::Emitter& out, Value v) {
  const Kind k = v.kind();
  // Types marked special in reflect are refused whatever their kind.
  if (v.type->special != reflect::Special::kNone) {
    return gofmt::Errorf("yaml: cannot marshal type %s", v.type->name);
  }
  if (k == Kind::kBool) {
    out << v.Bool();
  } else if (reflect::IsSignedInt(k)) {
    out << static_cast<long long>(v.Int());
  } else if (reflect::IsUnsignedInt(k)) {
    out << static_cast<unsigned long long>(v.Uint());
  } else if (reflect::IsFloat(k)) {
    out << v.Float();
  } else if (k == Kind::kString) {
    EmitText(out, v.String());
  } else if (k == Kind::kPtr) {
    if (v.IsNil()) {
      // With LowerNull set in EncodeYAML, a nil pointer is written as null, which Decode reads
      // back as a reset pointer.
      out << YAML::Null;
    } else {
      CVX_TRY(Emit(out, v.Elem()));
    }
  } else if (k == Kind::kSlice) {
    out << YAML::BeginSeq;
    for (std::size_t i = 0; i < v.Len(); ++i) CVX_TRY(Emit(out, v.Index(i)));
    out << YAML::EndSeq;
  } else if (k == Kind::kMap) {
    out << YAML::BeginMap;
    for (const std::string& key : v.MapKeys()) {
      out << YAML::Key;
      // Keys also go through EmitText, so a key like "on" is quoted and stays a string.
      EmitText(out, key);
      out << YAML::Value;
      CVX_TRY(Emit(out, v.MapIndex(key)));
    }
    out << YAML::EndMap;
  } else if (k == Kind::kStruct) {
    out << YAML::BeginMap;
    for (std::size_t i = 0; i < v.NumField(); ++i) {
      // Fields are written in declaration order, and omitempty leaves out the zero ones.
      const auto key = KeyOf(v.type->fields[i]);
      if (!key) continue;
      const Value field = v.Field(i);
      if (key->omit_empty && IsZero(field)) continue;
      out << YAML::Key << key->name << YAML::Value;
      CVX_TRY(Emit(out, field));
    }
    out << YAML::EndMap;
  } else {
    return gofmt::Errorf("yaml: cannot marshal type %s", v.type->name);
  }
  return {};
}

// Decoding -------------------------------------------------------------------

constexpr std::string_view kBinaryTag = "tag:yaml.org,2002:binary";

template <class T>
bool ParseNumber(std::string_view text, T& out) {
  // Accepts an optional sign and a 0x or 0o prefix, but no underscores: "-0x10" becomes "-10" in
  // base 16, giving -16. A prefix alone such as "0x" stays base 10 and fails at the x.
  if (text.starts_with('+')) text.remove_prefix(1);
  int base = 10;
  bool negative = false;
  std::string_view digits = text;
  if (digits.starts_with('-')) {
    negative = true;
    digits.remove_prefix(1);
  }
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    base = 16;
    digits.remove_prefix(2);
  } else if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'o' || digits[1] == 'O')) {
    base = 8;
    digits.remove_prefix(2);
  }
  std::string cleaned = negative ? "-" : "";
  cleaned += digits;
  const char* end = cleaned.data() + cleaned.size();
  auto [ptr, ec] = std::from_chars(cleaned.data(), end, out, base);
  // The whole text must be consumed. An out-of-range value fails in from_chars, as does a minus
  // sign for an unsigned target.
  return ec == std::errc() && ptr == end && !digits.empty();
}

// How a decoding error names a node: its kind, and a scalar's text.
std::string Describe(const YAML::Node& n) {
  if (n.IsMap()) return "!!map";
  if (n.IsSequence()) return "!!seq";
  const std::string& text = n.Scalar();
  std::int64_t ignored;
  // yaml-cpp tags an unquoted scalar "?", so only unquoted scalars that parse as integers are
  // called !!int. Quoted scalars, floats and words are called !!str.
  const bool plain_int = n.Tag() == "?" && ParseNumber(text, ignored);
  return (plain_int ? "!!int `" : "!!str `") + text + "`";
}

base::Error Mismatch(const YAML::Node& n, Value v) {
  // Marks count lines from 0. A negative line means the node has no mark, and the line is left
  // out.
  const int line = n.Mark().line;
  if (line < 0)
    return gofmt::Errorf("yaml: cannot unmarshal %s into %s", Describe(n), v.type->name);
  return gofmt::Errorf("yaml: line %d: cannot unmarshal %s into %s", line + 1, Describe(n),
                       v.type->name);
}

base::Result<> Decode(const YAML::Node& n, Value v);

base::Result<> DecodeScalar(const YAML::Node& n, Value v) {
  const std::string& text = n.Scalar();
  const Kind k = v.kind();
  if (k == Kind::kString) {
    if (n.Tag() == kBinaryTag) {
      std::vector<unsigned char> bytes = YAML::DecodeBase64(text);
      // DecodeBase64 returns nothing for bad input, so an empty result from text that has
      // non-space characters is an error. Blank text decodes to an empty string.
      if (bytes.empty() && text.find_first_not_of(" \t\r\n") != std::string::npos) {
        return gofmt::Errorf("yaml: line %d: !!binary value contains invalid base64 data",
                             n.Mark().line + 1);
      }
      v.SetString(std::string(bytes.begin(), bytes.end()));
    } else {
      v.SetString(text);
    }
    return {};
  }
  if (k == Kind::kBool) {
    // These are the YAML 1.1 boolean words, the same set ReadsAsNonText quotes on output.
    static constexpr std::string_view kTrue[] = {"true", "True", "TRUE", "yes", "Yes", "YES",
                                                 "on",   "On",   "ON",   "y",   "Y"};
    static constexpr std::string_view kFalse[] = {"false", "False", "FALSE", "no", "No", "NO",
                                                  "off",   "Off",   "OFF",   "n",  "N"};
    if (std::ranges::find(kTrue, text) != std::end(kTrue)) {
      v.SetBool(true);
    } else if (std::ranges::find(kFalse, text) != std::end(kFalse)) {
      v.SetBool(false);
    } else {
      return Mismatch(n, v);
    }
    return {};
  }
  if (reflect::IsSignedInt(k) || reflect::IsUnsignedInt(k)) {
    // The range follows the target's bit size. An 8-bit signed field takes -128 to 127, so "300"
    // is a mismatch, and an unsigned 8-bit field takes values up to 255.
    const int bits = reflect::BitSize(k);
    if (reflect::IsSignedInt(k)) {
      std::int64_t x;
      const std::int64_t limit = bits == 64 ? INT64_MAX : (std::int64_t{1} << (bits - 1)) - 1;
      if (!ParseNumber(text, x) || x > limit || x < -limit - 1) return Mismatch(n, v);
      v.SetInt(x);
    } else {
      std::uint64_t x;
      const std::uint64_t limit = bits == 64 ? UINT64_MAX : (std::uint64_t{1} << bits) - 1;
      if (!ParseNumber(text, x) || x > limit) return Mismatch(n, v);
      v.SetUint(x);
    }
    return {};
  }
  if (reflect::IsFloat(k)) {
    char* end = nullptr;
    errno = 0;
    const double x = std::strtod(text.c_str(), &end);
    // The whole text must be a number, and ERANGE rejects values outside double's range.
    if (text.empty() || *end != '\0' || errno == ERANGE) return Mismatch(n, v);
    v.SetFloat(x);
    return {};
  }
  return Mismatch(n, v);
}

base::Result<> DecodeRecord(const YAML::Node& n, Value v) {
  if (!n.IsMap()) return Mismatch(n, v);
  for (const auto& entry : n) {
    // Non-scalar keys and keys that name no field are skipped rather than treated as errors. The
    // first field with the name gets the value.
    if (!entry.first.IsScalar()) continue;
    const std::string& name = entry.first.Scalar();
    for (std::size_t i = 0; i < v.NumField(); ++i) {
      const auto key = KeyOf(v.type->fields[i]);
      if (key && key->name == name) {
        CVX_TRY(Decode(entry.second, v.Field(i)));
        break;
      }
    }
  }
  return {};
}

base::Result<> Decode(const YAML::Node& n, Value v) {
  if (!n.IsDefined() || n.IsNull()) {
    // A missing or null node resets a pointer and leaves any other value as it was.
    if (v.kind() == Kind::kPtr) v.PtrReset();
    return {};
  }
  if (v.type->special != reflect::Special::kNone) return Mismatch(n, v);
  switch (v.kind()) {
    case Kind::kPtr:
      // A nil pointer gets a new value to decode into; a pointer that is already set is decoded
      // into in place.
      return Decode(n, v.IsNil() ? v.PtrNew() : v.Elem());
    case Kind::kStruct:
      return DecodeRecord(n, v);
    case Kind::kSlice:
      if (!n.IsSequence()) return Mismatch(n, v);
      // The slice is resized to the sequence's length before its elements are decoded.
      v.Resize(n.size());
      for (std::size_t i = 0; i < n.size(); ++i) CVX_TRY(Decode(n[i], v.Index(i)));
      return {};
    case Kind::kMap:
      if (!n.IsMap()) return Mismatch(n, v);
      for (const auto& entry : n) {
        // Unlike a record, a map refuses a non-scalar key.
        if (!entry.first.IsScalar()) return Mismatch(entry.first, v);
        CVX_TRY(Decode(entry.second, v.MapInsert(entry.first.Scalar())));
      }
      return {};
    default:
      if (!n.IsScalar()) return Mismatch(n, v);
      return DecodeScalar(n, v);
  }
}

}  // namespace

base::Result<std::string> EncodeYAML(reflect::Value record) {
  if (record.IsValid() && record.kind() == Kind::kPtr) {
    // A pointer is followed once. A nil pointer, or anything that is not a struct, cannot be a
    // document.
    if (record.IsNil()) return gofmt::Errorf("yaml: cannot marshal nil %s", record.type->name);
    record = record.Elem();
  }
  if (!record.IsValid() || record.kind() != Kind::kStruct) {
    return gofmt::Errorf("yaml: cannot marshal %s as a document",
                         record.IsValid() ? record.type->name : std::string("nil"));
  }
  try {
    YAML::Emitter out;
    out.SetNullFormat(YAML::LowerNull);
    CVX_TRY(Emit(out, record));
    if (!out.good()) return gofmt::Errorf("yaml: %s", out.GetLastError());
    // A closing line feed is added to the emitter's text.
    return std::string(out.c_str()) + "\n";
  } catch (const std::exception& e) {
    return gofmt::Errorf("yaml: %s", e.what());
  }
}

base::Result<> DecodeYAML(std::string_view text, reflect::Value record) {
  try {
    const YAML::Node root = YAML::Load(std::string(text));
    return Decode(root, record);
  } catch (const YAML::Exception& e) {
    // Parse errors carry yaml-cpp's mark, which is reported 1-based, as in Mismatch.
    if (e.mark.line < 0) return gofmt::Errorf("yaml: %s", e.msg);
    return gofmt::Errorf("yaml: line %d: %s", e.mark.line + 1, e.msg);
  } catch (const std::exception& e) {
    return gofmt::Errorf("yaml: %s", e.what());
  }
}

}  // namespace cvxctl
