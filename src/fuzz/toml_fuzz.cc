// The configuration file decoder on TOML documents: the cluster's static
// configuration and the provider configuration, each from a fresh record.
#include "config/file/file.h"
#include "config/proxy/dynamic_config.h"
#include "config/static/static.h"
#include "fuzz/fuzz.h"

CVX_FUZZ_TARGET(toml) {
  if (size > 64 * 1024) return 0;
  const std::string_view text = fuzz::View(data, size);
  {
    config::static_config::Config record;
    (void)config::file::DecodeContent(text, ".toml", reflect::ValueOf(record));
  }
  {
    config::proxy::DynamicConfiguration record;
    (void)config::file::DecodeContent(text, ".toml", reflect::ValueOf(record));
  }
  return 0;
}
