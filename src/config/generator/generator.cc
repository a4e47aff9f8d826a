#include "config/generator/generator.h"

namespace config::generator {
namespace {

using reflect::Kind;

constexpr char kMapKey[] = "<name>";

void Fill(reflect::Value field);

// Defaults first, then the nested sections: a section's SetDefaults may
// create what its own fields then complete.
void SetReferenced(reflect::Value record) {
  record.SetDefaults();
  Fill(record);
}

void SetPtr(reflect::Value field) {
  if (field.IsNil()) field.PtrNew();
  SetReferenced(field.Elem());
}

// A value of `field`'s type as if reached through a new reference.
void FillFresh(reflect::Value fresh) {
  if (fresh.kind() == Kind::kStruct) {
    SetReferenced(fresh);
  } else {
    Fill(fresh);
  }
}

void Fill(reflect::Value field) {
  switch (field.kind()) {
    case Kind::kPtr:
      SetPtr(field);
      return;
    case Kind::kStruct:
      for (std::size_t i = 0; i < field.NumField(); i++) {
        const reflect::Field& f = field.type->fields[i];
        if (!f.exported || f.Get("label") == "-") continue;
        Fill(field.Field(i));
      }
      return;
    case Kind::kMap: {
      // A present "<name>" entry is replaced by a fresh one.
      const reflect::Type* type = field.type->elem;
      void* zero = type->create();
      const reflect::Value entry = field.MapInsert(kMapKey);
      entry.Assign(reflect::Value{type, zero});
      type->destroy(zero);
      FillFresh(entry);
      return;
    }
    case Kind::kSlice: {
      const reflect::Type* elem = field.type->elem;
      if (elem->kind == Kind::kStruct ||
          (elem->kind == Kind::kPtr && elem->elem->kind == Kind::kStruct)) {
        field.Resize(0);
        field.Resize(1);
        FillFresh(field.Index(0));
      }
      // Other lists stay as they are: an empty list is already present.
      return;
    }
    default:
      return;
  }
}

}  // namespace

void Generate(reflect::Value element) {
  if (!element.IsValid()) return;
  if (element.kind() == Kind::kStruct) {
    SetReferenced(element);
  } else {
    Fill(element);
  }
}

}  // namespace config::generator
