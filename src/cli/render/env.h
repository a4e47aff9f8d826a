// The "env" form of a record: one shell export line per field of a boolean,
// number or text kind, in declaration order.
//
//   export NODE_ID=3
//   export NAME=web 1
//
// The variable name is the field name split into upper-case words joined by
// "_" ("NodeID" gives "NODE_ID"), or the field's `env:"NAME"` annotation
// exactly as written; `env:"-"` leaves the field out. Values are written as
// they are, without quotes or escapes, so a value holding a space or a quote
// is printed unchanged (and the line is not safe for a shell to evaluate as
// it stands). Fields of nested or embedded records are not visited.
#pragma once

#include <ostream>

#include "reflect/reflect.h"

namespace cli::render {

// Prints the export lines of `record` (a record) on `out`. Write failures of
// `out` are not reported.
void EnvRenderer(std::ostream& out, reflect::Value record);

}  // namespace cli::render
