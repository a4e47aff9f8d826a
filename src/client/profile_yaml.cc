#include "client/profile_yaml.h"

#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "base/number.h"
#include "cli/render/yaml_writer.h"
#include "config/file/yaml_scalar.h"
#include "gofmt/excerpt.h"
#include "gofmt/format.h"
#include "parse/yaml.h"

namespace client {
namespace {

using reflect::Kind;
using reflect::Value;

constexpr std::string_view kBinaryTag = "tag:yaml.org,2002:binary";

// Integers as profiles write them: an optional sign, "0x" and "0o" prefixes,
// decimal otherwise (a leading zero included).
constexpr base::IntegerForm kProfileInteger{.base = 0, .prefixes = "xo", .zero_octal = false};

bool ParseNumber(std::string_view text, std::int64_t& out) {
  return base::ParseInteger(text, kProfileInteger, 64, &out) == base::NumberFault::kNone;
}
bool ParseNumber(std::string_view text, std::uint64_t& out) {
  return base::ParseUnsigned(text, kProfileInteger, 64, &out) == base::NumberFault::kNone;
}

// How a decoding error names a node: its kind, and an excerpt of a scalar's
// text (never key material pasted in the wrong place).
std::string Describe(const YAML::Node& n) {
  if (n.IsMap()) return "!!map";
  if (n.IsSequence()) return "!!seq";
  const std::string& text = n.Scalar();
  std::int64_t ignored;
  const bool plain_int = n.Tag() == "?" && ParseNumber(text, ignored);
  return (plain_int ? "!!int " : "!!str ") + gofmt::Excerpt(text);
}

base::Error Mismatch(const YAML::Node& n, Value v) {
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
    // Every boolean form a YAML reader knows (yes, on, y and the like too).
    const auto b = config::file::YAMLBool(text, config::file::YAMLSchema::kAny);
    if (!b) return Mismatch(n, v);
    v.SetBool(*b);
    return {};
  }
  if (reflect::IsSignedInt(k) || reflect::IsUnsignedInt(k)) {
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
    if (text.empty() || *end != '\0' || errno == ERANGE) return Mismatch(n, v);
    v.SetFloat(x);
    return {};
  }
  return Mismatch(n, v);
}

base::Result<> DecodeRecord(const YAML::Node& n, Value v) {
  if (!n.IsMap()) return Mismatch(n, v);
  for (const auto& entry : n) {
    if (!entry.first.IsScalar()) continue;
    const std::string& name = entry.first.Scalar();
    for (std::size_t i = 0; i < v.NumField(); ++i) {
      const auto key = cli::render::YAMLKeyOf(v.type->fields[i]);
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
    if (v.kind() == Kind::kPtr) v.PtrReset();
    return {};
  }
  if (v.type->special != reflect::Special::kNone) return Mismatch(n, v);
  switch (v.kind()) {
    case Kind::kPtr:
      return Decode(n, v.IsNil() ? v.PtrNew() : v.Elem());
    case Kind::kStruct:
      return DecodeRecord(n, v);
    case Kind::kSlice:
      if (!n.IsSequence()) return Mismatch(n, v);
      v.Resize(n.size());
      for (std::size_t i = 0; i < n.size(); ++i) CVX_TRY(Decode(n[i], v.Index(i)));
      return {};
    case Kind::kMap:
      if (!n.IsMap()) return Mismatch(n, v);
      for (const auto& entry : n) {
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
    if (record.IsNil()) return gofmt::Errorf("yaml: cannot marshal nil %s", record.type->name);
    record = record.Elem();
  }
  if (!record.IsValid() || record.kind() != Kind::kStruct) {
    return gofmt::Errorf("yaml: cannot marshal %s as a document",
                         record.IsValid() ? record.type->name : std::string("nil"));
  }
  return cli::render::EncodeYAML(record);
}

base::Result<> DecodeYAML(std::string_view text, reflect::Value record) {
  try {
    const YAML::Node root = YAML::Load(std::string(text));
    // The node graph shares what aliases name; walking it is bounded only once
    // the text has passed the readers' limits.
    CVX_TRY(parse::CheckYaml(text, ""));
    return Decode(root, record);
  } catch (const YAML::Exception& e) {
    if (e.mark.line < 0) return gofmt::Errorf("yaml: %s", e.msg);
    return gofmt::Errorf("yaml: line %d: %s", e.mark.line + 1, e.msg);
  } catch (const std::exception& e) {
    return gofmt::Errorf("yaml: %s", e.what());
  }
}

}  // namespace client
