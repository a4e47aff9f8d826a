// The flag parser: arguments separated by NUL bytes, decoded into the
// cluster's static configuration record.
#include "config/flag/flag.h"
#include "config/static/static.h"
#include "fuzz/fuzz.h"

CVX_FUZZ_TARGET(flag) {
  if (size > 4096) return 0;
  const auto args = fuzz::Split(fuzz::View(data, size), '\0');
  config::static_config::Config record;
  (void)config::flag::Decode(args, reflect::ValueOf(record));
  return 0;
}
