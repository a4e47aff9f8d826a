#include "reflect/empty.h"

#include <optional>

namespace reflect {
namespace {

// The part the three rules share: whether a value of a plain kind (bool,
// number, text, list, map, reference) is empty; nullopt for records,
// functions and dynamic values, on which they differ.
std::optional<bool> PlainEmpty(Value v) {
  const Kind k = v.kind();
  switch (k) {
    case Kind::kBool:
      return !v.Bool();
    case Kind::kString:
    case Kind::kSlice:
    case Kind::kMap:
      return v.Len() == 0;
    case Kind::kPtr:
      return v.IsNil();
    default:
      break;
  }
  if (IsSignedInt(k)) return v.Int() == 0;
  if (IsUnsignedInt(k)) return v.Uint() == 0;
  if (IsFloat(k)) return v.Float() == 0;
  return std::nullopt;
}

}  // namespace

bool OmitEmpty(Value v) {
  if (!v.IsValid()) return true;
  if (const std::optional<bool> empty = PlainEmpty(v)) return *empty;
  return v.kind() == Kind::kInterface && v.IsNil();
}

bool IsZero(Value v) {
  if (!v.IsValid()) return true;
  if (const std::optional<bool> empty = PlainEmpty(v)) return *empty;
  if (v.kind() == Kind::kStruct) {
    for (std::size_t i = 0; i < v.NumField(); ++i) {
      if (!IsZero(v.Field(i))) return false;
    }
    return true;
  }
  return v.kind() == Kind::kInterface && v.IsNil();
}

bool Truth(Value v) {
  while (v.IsValid() && v.kind() == Kind::kInterface) v = v.Elem();
  if (!v.IsValid()) return false;
  if (const std::optional<bool> empty = PlainEmpty(v)) return !*empty;
  return v.kind() == Kind::kStruct || (v.kind() == Kind::kFunc && !v.IsNil());
}

}  // namespace reflect
