// The TOML reader on documents of dotted keys and table headers: the key
// check before the library and the library itself never crash, and an
// accepted document converts without exceeding the depth limit.
#include "config/file/document.h"
#include "fuzz/fuzz.h"
#include "parse/toml.h"

CVX_FUZZ_TARGET(toml_keys) {
  if (size > 64 * 1024) return 0;
  const std::string_view text = fuzz::View(data, size);
  if (!parse::Toml(text, "")) return 0;
  (void)config::file::ReadToml(text);
  return 0;
}
