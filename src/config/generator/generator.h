// Completes a settings record so that help can list every flag it accepts:
// every section is created with its defaults, every map gets one entry under
// the key "<name>", every list of records one element. Only help printing
// runs it; the record is not used for anything else afterwards.
#pragma once

#include "reflect/reflect.h"

namespace config::generator {

// Completes `element` (a view of the record, standing for a reference to it)
// in place. SetDefaults runs on the record itself and on every section, also
// on sections that were already present, so it may overwrite their values.
// Fields annotated label:"-" are left alone. Does nothing for an invalid
// Value.
void Generate(reflect::Value element);

template <reflect::Record T>
void Generate(T& record) {
  Generate(reflect::ValueOf(record));
}

}  // namespace config::generator
