// The zip reader: every entry in order, then one look-up by name.
#include "fuzz/read_archive.h"

CVX_FUZZ_TARGET(zip) {
  return fuzz::ReadArchive(data, size, archives::kZip);
}
