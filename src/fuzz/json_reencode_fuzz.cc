// The JSON reader and the library's writer: whatever is accepted can be
// written back, and the written text reads back as the same value.
#include "fuzz/fuzz.h"
#include "parse/json.h"

CVX_FUZZ_TARGET(json_reencode) {
  if (size > 256 * 1024) return 0;
  auto doc = parse::Json(fuzz::View(data, size));
  if (!doc) return 0;
  const std::string written = doc->dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
  auto again = parse::Json(written);
  if (!again || *again != *doc) __builtin_trap();
  return 0;
}
