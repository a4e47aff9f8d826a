// The "text" form of a list: an aligned table, one column per field of the
// element record that has a boolean, number or text kind.
//
// Headers are the field names split into upper-case words ("NotAfter" gives
// "NOT AFTER"), or the name of the field's `text:"..."` annotation exactly as
// written; `text:"-"` leaves the field out, and the option "omitempty" leaves
// the column out when every element has a zero value there. Columns are
// separated by at least two spaces; widths count characters, not bytes.
// Null elements print no row. Not thread-safe with respect to `out`.
#pragma once

#include <ostream>

#include "base/error.h"
#include "reflect/reflect.h"

namespace cli::render {

// Prints the table for `list` (a list whose elements are records or
// references to records) on `out`. Fails, before writing anything, with
// "cannot render text for slice of %q" (the element kind) when the elements
// are not records. Write failures of `out` are not reported.
[[nodiscard]] base::Result<> TextRenderer(std::ostream& out, reflect::Value list);

// Whether every element of `list` that is not null has the zero value in
// the record field at `field`; true for an empty list.
bool IsFieldEmpty(reflect::Value list, std::size_t field);

}  // namespace cli::render
