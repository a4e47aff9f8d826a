// The tool's template function set: the built-ins plus the library
// functions the tool's templates use. Each function is one FuncMap entry;
// groups of functions register themselves in library.cc.
#pragma once

#include <string>
#include <string_view>

#include "reflect/reflect.h"
#include "template/funcs.h"

namespace tmpl::lib {

// The generic function library of the tool's templates (texts, lists,
// dictionaries, numbers, encodings, regular expressions, paths, hashes,
// versions, dates, environment, data and reflection, keys and certificates),
// plus `split` (TEXT SEP: the list of pieces), `normalize` (letters and digits
// joined by "-") and the help pages' SliceIndexN. Each call builds a fresh
// map; functions that would allocate without bound (repeat, until, random
// texts) fail past the limits in library_util.h. The environment functions
// and the zone the date functions call "Local" read the variables the
// template was given (Template::Environment).
FuncMap DefaultFuncs();

// The helpers behind them, for direct use and tests.
// wrapWith: cuts TEXT into lines of at most WIDTH bytes at spaces, joined by
// SEP; a longer word is cut when cut_long_words, else left whole.
std::string WrapWith(int width, std::string_view separator, std::string_view text,
                     bool cut_long_words = true);
// A value as the functions above turn it into text: texts as they are,
// values with a text form (errors, durations) by it, others as %v prints.
std::string ToText(reflect::Value v);
// Same type and equal all the way down (scalars, elements, fields, referents).
bool DeepEqual(reflect::Value a, reflect::Value b);

}  // namespace tmpl::lib
