#include "cli/render/yaml_writer.h"

#include <yaml-cpp/yaml.h>

#include <cmath>

#include "cli/render/annotation.h"
#include "codec/utf8.h"
#include "config/file/yaml_scalar.h"
#include "gofmt/format.h"
#include "reflect/duration.h"
#include "reflect/empty.h"
#include "reflect/tag.h"

namespace cli::render {
namespace {

using reflect::Kind;
using reflect::Value;

// The code point at s[i], advancing i; -1 for a byte that does not start a
// valid UTF-8 sequence (overlong forms and surrogates included).
long NextRune(std::string_view s, std::size_t& i) {
  const auto [rune, width] = codec::DecodeRune(s.substr(i));
  i += width;
  if (rune == codec::kRuneError && width == 1) return -1;
  return static_cast<long>(rune);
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
  if (s.size() < 2 || s.back() != '\n' || s[s.size() - 2] == '\n') return false;
  if (s[0] == ' ' || s[0] == '\t' || s[0] == '\n') return false;
  for (std::size_t i = 0; i < s.size();) {
    const long r = NextRune(s, i);
    if (r == '\n') continue;
    if (r < 0x20 || r == 0x7F || (r >= 0x80 && r <= 0x9F) || r == 0x2028 || r == 0x2029 ||
        r == 0xFEFF) {
      return false;
    }
  }
  return true;
}

void EmitText(YAML::Emitter& out, const std::string& s) {
  if (!ValidUTF8(s)) {
    out << YAML::Binary(reinterpret_cast<const unsigned char*>(s.data()), s.size());
  } else if (FitsLiteralBlock(s)) {
    out << YAML::Literal << s.substr(0, s.size() - 1);
  } else if (config::file::ResolveYAMLScalar(s, config::file::YAMLSchema::kAny) !=
             config::file::YAMLScalar::kText) {
    out << YAML::DoubleQuoted << s;
  } else {
    out << s;
  }
}

std::string FloatText(double f, int bits) {
  if (std::isnan(f)) return ".nan";
  if (std::isinf(f)) return f > 0 ? ".inf" : "-.inf";
  return gofmt::FormatFloat(f, 'g', -1, bits);
}

base::Error CannotMarshal(Value v) {
  return gofmt::Errorf("yaml: cannot marshal type %s", v.type->name);
}

base::Result<> Emit(YAML::Emitter& out, Value v) {
  if (!v.IsValid()) {
    out << YAML::Null;
    return {};
  }
  const Kind k = v.kind();
  switch (v.type->special) {
    case reflect::Special::kNone:
      break;
    case reflect::Special::kStdDuration:
    case reflect::Special::kProxyDuration:
      out << reflect::FormatDuration(v.Int());
      return {};
    default:
      return CannotMarshal(v);
  }
  if (k == Kind::kBool) {
    out << v.Bool();
  } else if (reflect::IsSignedInt(k)) {
    out << static_cast<long long>(v.Int());
  } else if (reflect::IsUnsignedInt(k)) {
    out << static_cast<unsigned long long>(v.Uint());
  } else if (reflect::IsFloat(k)) {
    // yaml-cpp would print 0.1 as 0.10000000000000001.
    out << FloatText(v.Float(), reflect::BitSize(k));
  } else if (k == Kind::kString) {
    EmitText(out, v.String());
  } else if (k == Kind::kPtr || k == Kind::kInterface) {
    if (v.IsNil()) {
      out << YAML::Null;
    } else {
      CVX_TRY(Emit(out, v.Elem()));
    }
  } else if (k == Kind::kSlice) {
    // Block style, but an empty list stays on its key's line.
    if (v.Len() == 0) out << YAML::Flow;
    out << YAML::BeginSeq;
    for (std::size_t i = 0; i < v.Len(); ++i) CVX_TRY(Emit(out, v.Index(i)));
    out << YAML::EndSeq;
  } else if (k == Kind::kMap) {
    if (v.Len() == 0) out << YAML::Flow;
    out << YAML::BeginMap;
    for (const std::string& key : v.MapKeys()) {
      out << YAML::Key;
      EmitText(out, key);
      out << YAML::Value;
      CVX_TRY(Emit(out, v.MapIndex(key)));
    }
    out << YAML::EndMap;
  } else if (k == Kind::kStruct) {
    struct Entry {
      std::string key;
      Value value;
    };
    std::vector<Entry> entries;
    for (std::size_t i = 0; i < v.NumField(); ++i) {
      const auto key = YAMLKeyOf(v.type->fields[i]);
      if (!key) continue;
      const Value field = v.Field(i);
      if (key->omit_empty && reflect::IsZero(field)) continue;
      entries.push_back({key->name, field});
    }
    if (entries.empty()) out << YAML::Flow;
    out << YAML::BeginMap;
    for (const Entry& e : entries) {
      out << YAML::Key << e.key << YAML::Value;
      CVX_TRY(Emit(out, e.value));
    }
    out << YAML::EndMap;
  } else {
    return CannotMarshal(v);
  }
  return {};
}

}  // namespace

std::optional<YAMLKey> YAMLKeyOf(const reflect::Field& f) {
  if (!f.exported) return std::nullopt;
  const std::string annotation = f.Get("yaml");
  if (annotation == "-") return std::nullopt;
  const reflect::TagValue tag = reflect::SplitTagValue(annotation);
  YAMLKey key{tag.name, tag.options.Contains("omitempty")};
  if (key.name.empty()) {
    key.name = f.name;
    for (char& c : key.name) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return key;
}

base::Result<std::string> EncodeYAML(reflect::Value v) {
  try {
    YAML::Emitter out;
    out.SetNullFormat(YAML::LowerNull);
    CVX_TRY(Emit(out, v));
    if (!out.good()) return gofmt::Errorf("yaml: %s", out.GetLastError());
    return std::string(out.c_str()) + "\n";
  } catch (const std::exception& e) {
    return gofmt::Errorf("yaml: %s", e.what());
  }
}

}  // namespace cli::render
