// The tar reader: every entry in order, then one look-up by name.
#include "archive/archive.h"
#include "fuzz/fuzz.h"

CVX_FUZZ_TARGET(tar) {
  if (size > 256 * 1024) return 0;
  auto reader = archives::NewReader(std::string(fuzz::View(data, size)), archives::kTar);
  if (!reader) return 0;
  for (int i = 0; i < 1000; i++) {
    auto entry = (*reader)->ReadNext();
    if (!entry || !*entry) break;
  }
  (void)(*reader)->ReadFile("ca.pem");
  (void)(*reader)->Close();
  return 0;
}
