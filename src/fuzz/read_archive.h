// What the tar and zip targets do with their input: read every entry in
// order (at most 1000), then look one file up by name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "archive/archive.h"
#include "fuzz/fuzz.h"

namespace fuzz {

inline int ReadArchive(const std::uint8_t* data, std::size_t size, archives::Type kind) {
  if (size > 256 * 1024) return 0;
  auto reader = archives::NewReader(std::string(View(data, size)), kind);
  if (!reader) return 0;
  for (int i = 0; i < 1000; i++) {
    auto entry = (*reader)->ReadNext();
    if (!entry || !*entry) break;
  }
  (void)(*reader)->ReadFile("ca.pem");
  (void)(*reader)->Close();
  return 0;
}

}  // namespace fuzz
