// The environment parser: "NAME=value" entries separated by line feeds,
// decoded into the cluster's static configuration record.
#include "config/env/env.h"
#include "config/static/static.h"
#include "fuzz/fuzz.h"

CVX_FUZZ_TARGET(env) {
  if (size > 4096) return 0;
  const auto entries = fuzz::Split(fuzz::View(data, size), '\n');
  config::static_config::Config record;
  (void)config::env::FindPrefixedEnvVars(entries, "CORVANIX_", reflect::ValueOf(record));
  (void)config::env::Decode(entries, "CORVANIX_", reflect::ValueOf(record));
  return 0;
}
