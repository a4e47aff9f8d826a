// The tool's template function set: the built-ins plus the library
// functions the tool's templates use. Each function is one FuncMap entry;
// groups of functions register themselves in library.cc.
#pragma once

#include <string>
#include <string_view>

#include "reflect/reflect.h"
#include "template/funcs.h"

namespace tmpl {

// Every function of the tool's templates, by name:
//   wrapWith WIDTH SEP TEXT  cuts TEXT into lines of at most WIDTH bytes at
//                            spaces (a longer word is cut), joined by SEP
//   quote VALUE...           each non-nil value as a double-quoted text,
//                            separated by spaces
//   b64enc TEXT              standard base64 with padding
//   uuidv4                   a random version-4 UUID, 36 lower-case characters
//   join SEP LIST            the list's elements as texts, joined by SEP
//   without LIST VALUE...    the list without the elements equal to a value
//   toStrings LIST           the list's elements as texts
//   SliceIndexN TEXT         TEXT with every "[0]" replaced by "[n]"
FuncMap DefaultFuncs();

// The helpers behind them, for direct use and tests.
std::string WrapWith(int width, std::string_view separator, std::string_view text);
// A value as the functions above turn it into text: texts as they are,
// values with a text form (errors, durations) by it, others as %v prints.
std::string ToText(reflect::Value v);
// Go's reflect.DeepEqual on described values.
bool DeepEqual(reflect::Value a, reflect::Value b);

}  // namespace tmpl
