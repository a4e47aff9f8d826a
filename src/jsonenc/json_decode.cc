/*
 * Decodes a parsed JSON document into a reflected value by walking the two together. Unmarshal
 * parses the text and hands the tree to a fresh Decoder, whose Decode dispatches on the target's
 * kind and recurses through references, lists, mappings and records. Records find their fields
 * through KeysOf, which flattens untagged embedded records into name and index-path pairs and
 * caches them per type behind a mutex. While decoding, the Decoder keeps the outer record's name
 * and the path of keys so that Mismatch can name the field whose value did not fit.
 */
#include "jsonenc/json_decode.h"

#include <limits>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "gofmt/format.h"
#include "parse/json.h"
#include "reflect/duration.h"
#include "reflect/tag.h"

namespace jsonenc {
namespace {

using nlohmann::json;
using reflect::Kind;
using reflect::Value;

// A key of a record's JSON object and the path of field indexes leading to
// its field through embedded records.
struct Key {
  std::string name;
  std::vector<std::size_t> path;
};

// Fields are visited in declaration order with embedded ones expanded in place, so among duplicate
// names FindKey picks the earliest; path holds the indexes walked so far and is restored after
// each field.
void CollectKeys(const reflect::Type* t, std::vector<std::size_t>& path, std::vector<Key>& out) {
  for (std::size_t i = 0; i < t->fields.size(); ++i) {
    const reflect::Field& f = t->fields[i];
    if (!f.exported) continue;
    const std::string annotation = f.Get("json");
    if (annotation == "-") continue;
    const std::string name = reflect::SplitTagValue(annotation).name;
    path.push_back(i);
    // Only an embedded record with no key of its own is flattened; any other field becomes one
    // key.
    if (f.embedded && name.empty() && f.type->kind == Kind::kStruct) {
      CollectKeys(f.type, path, out);
    } else {
      out.push_back({name.empty() ? f.name : name, path});
    }
    path.pop_back();
  }
}

const std::vector<Key>& KeysOf(const reflect::Type* t) {
  static std::mutex mu;
  // std::map keeps element references valid across later inserts, so the returned reference stays
  // usable after the lock is released.
  static std::map<const reflect::Type*, std::vector<Key>> cache;
  std::lock_guard lock(mu);
  auto it = cache.find(t);
  if (it != cache.end()) return it->second;
  std::vector<Key> keys;
  std::vector<std::size_t> path;
  CollectKeys(t, path, keys);
  return cache.emplace(t, std::move(keys)).first->second;
}

bool EqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Only ASCII letters are folded; other bytes must match exactly.
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// An exact match anywhere wins over an earlier case-insensitive one.
const Key* FindKey(const std::vector<Key>& keys, std::string_view name) {
  for (const Key& k : keys) {
    if (k.name == name) return &k;
  }
  for (const Key& k : keys) {
    if (EqualFold(k.name, name)) return &k;
  }
  return nullptr;
}

std::string_view JSONKind(const json& j) {
  switch (j.type()) {
    case json::value_t::string:
      return "string";
    case json::value_t::boolean:
      return "bool";
    case json::value_t::array:
      return "array";
    case json::value_t::object:
      return "object";
    // Null never gets here, since Decode handles it before any Mismatch.
    default:
      return "number";
  }
}

// The type a message names: a reference names what it refers to.
std::string TypeName(const reflect::Type* t) {
  return t->kind == Kind::kPtr ? t->elem->name : t->name;
}

class Decoder {
 public:
  base::Result<> Decode(const json& j, Value v) {
    if (j.is_null()) {
      // Null resets a reference, empties a list and replaces a mapping with a freshly created
      // empty one; other kinds are left unchanged.
      if (v.kind() == Kind::kPtr) {
        v.PtrReset();
      } else if (v.kind() == Kind::kSlice) {
        v.Resize(0);
      } else if (v.kind() == Kind::kMap) {
        void* empty = v.type->create();
        v.type->assign(v.ptr, empty);
        v.type->destroy(empty);
      }
      return {};
    }
    const Kind k = v.kind();
    if (k == Kind::kPtr) {
      // A nil reference gets a new target allocated before decoding into it.
      Value target = v.IsNil() ? v.PtrNew() : v.Elem();
      return Decode(j, target);
    }
    if (v.type->special == reflect::Special::kProxyDuration ||
        v.type->special == reflect::Special::kStdDuration) {
      // A string is parsed as a duration text; other JSON values fall through to the kind switch
      // below.
      if (j.is_string()) {
        auto d = reflect::ParseDuration(j.get<std::string>());
        if (!d) return Mismatch(j, v);
        v.SetInt(*d);
        return {};
      }
    }
    switch (k) {
      case Kind::kBool:
        if (!j.is_boolean()) return Mismatch(j, v);
        v.SetBool(j.get<bool>());
        return {};
      case Kind::kString:
        if (!j.is_string()) return Mismatch(j, v);
        v.SetString(j.get<std::string>());
        return {};
      case Kind::kFloat32:
      case Kind::kFloat64:
        // JSON integers are accepted for floats too.
        if (!j.is_number()) return Mismatch(j, v);
        v.SetFloat(j.get<double>());
        return {};
      case Kind::kSlice:
        if (!j.is_array()) return Mismatch(j, v);
        // Resizing to 0 first discards the old elements, so each one decodes into a fresh value.
        v.Resize(0);
        v.Resize(j.size());
        for (std::size_t i = 0; i < j.size(); ++i) CVX_TRY(Decode(j[i], v.Index(i)));
        return {};
      case Kind::kMap:
        if (!j.is_object()) return Mismatch(j, v);
        // The mapping is not emptied first; decoded entries are inserted into what it already
        // holds.
        for (const auto& [key, item] : j.items()) CVX_TRY(Decode(item, v.MapInsert(key)));
        return {};
      case Kind::kStruct:
        return DecodeRecord(j, v);
      default:
        break;
    }
    if (reflect::IsSignedInt(k)) {
      if (!j.is_number_integer()) return Mismatch(j, v);
      // Unsigned JSON numbers above the int64 maximum are rejected rather than wrapped.
      if (j.is_number_unsigned() &&
          j.get<std::uint64_t>() >
              static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return Mismatch(j, v);
      }
      v.SetInt(j.get<std::int64_t>());
      return {};
    }
    if (reflect::IsUnsignedInt(k)) {
      // Negative and fractional numbers are rejected for unsigned kinds.
      if (!j.is_number_unsigned()) return Mismatch(j, v);
      v.SetUint(j.get<std::uint64_t>());
      return {};
    }
    return Mismatch(j, v);
  }

 private:
  base::Result<> DecodeRecord(const json& j, Value v) {
    if (!j.is_object()) return Mismatch(j, v);
    // Only the outermost record's name after its last '.' is kept for messages; with no '.', rfind
    // gives npos, plus one gives 0, and the whole name is kept.
    if (record_.empty()) record_ = v.type->name.substr(v.type->name.rfind('.') + 1);
    const std::vector<Key>& keys = KeysOf(v.type);
    for (const auto& [name, item] : j.items()) {
      const Key* key = FindKey(keys, name);
      if (key == nullptr) continue;
      Value field = v;
      for (std::size_t i : key->path) field = field.Field(i);
      // The key stays on path_ while its value decodes, so a Mismatch below can name it; a failure
      // returns at once.
      path_.push_back(key->name);
      CVX_TRY(Decode(item, field));
      path_.pop_back();
    }
    return {};
  }

  base::Error Mismatch(const json& j, Value v) const {
    if (path_.empty()) {
      return gofmt::Errorf("json: cannot unmarshal %s into Go value of type %s", JSONKind(j),
                           TypeName(v.type));
    }
    std::string field;
    // Keys join with '.', so path_ {"server", "port"} gives "server.port".
    for (const auto& p : path_) field += (field.empty() ? "" : ".") + p;
    return gofmt::Errorf("json: cannot unmarshal %s into Go struct field %s.%s of type %s",
                         JSONKind(j), record_, field, TypeName(v.type));
  }

  std::string record_;
  std::vector<std::string> path_;
};

}  // namespace

base::Result<> Unmarshal(std::string_view text, reflect::Value v) {
  auto document = parse::Json(text);
  // A parse failure keeps the parser's description after "json: ".
  if (!document) return gofmt::Errorf("json: %s", document.error().description);
  return Decoder().Decode(*document, v);
}

}  // namespace jsonenc
