// The JSON decoding of the configurations the cluster answers with.
#include "config/proxy/dynamic_config.h"
#include "config/static/static.h"
#include "fuzz/fuzz.h"
#include "jsonenc/json_decode.h"

CVX_FUZZ_TARGET(json_decode) {
  if (size > 64 * 1024) return 0;
  const std::string_view text = fuzz::View(data, size);
  {
    config::proxy::DynamicConfiguration record;
    (void)jsonenc::Unmarshal(text, reflect::ValueOf(record));
  }
  {
    config::static_config::Config record;
    (void)jsonenc::Unmarshal(text, reflect::ValueOf(record));
  }
  return 0;
}
