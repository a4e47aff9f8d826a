// Building the description of a record of the configuration model.
//
// The model has well over a hundred records; their CVX_REFLECT bodies live
// in one source file per header so that they are compiled once, not in
// every file that includes the header. The header declares
//   template <> const reflect::Type* reflect::TypeOf<T>();
// for the records other files use, and the source file defines each as
//   return config::proxy::RecordType<T>();
// which builds the description exactly as reflect::TypeOf does for a record
// whose body it sees.
#pragma once

#include <mutex>

#include "reflect/reflect.h"

namespace config::proxy {

template <class D>
const reflect::Type* RecordType() {
  static reflect::Type* type = nullptr;
  std::lock_guard<std::recursive_mutex> lock(reflect::detail::RegistryMutex());
  if (type) return type;
  type = new reflect::Type();
  type->kind = reflect::Kind::kStruct;
  type->name = ReflectName(static_cast<const D*>(nullptr));
  reflect::detail::FillLifecycle<D>(type);
  if constexpr (requires(D & d) { d.SetDefaults(); }) {
    type->set_defaults = [](void* p) { static_cast<D*>(p)->SetDefaults(); };
  }
  reflect::RecordBuilder<D> b(type);
  ReflectRecord(b);
  return type;
}

}  // namespace config::proxy
