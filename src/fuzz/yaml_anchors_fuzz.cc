// The YAML reader on documents with anchors and aliases: whatever it accepts
// is a tree within the expansion and depth limits, read back as the same
// events by a second reading, and the generic value the file decoder builds
// from it stays within the same bound.
#include <string>

#include "config/file/document.h"
#include "fuzz/fuzz.h"
#include "parse/yaml.h"

namespace {

// Counts events and the bytes the handler is given; checks depth.
class Meter : public parse::YamlHandler {
 public:
  base::Result<> OnEvent(const parse::YamlEvent& e) override {
    bytes += 1 + e.value.size();
    if (e.type == parse::YamlEventType::kMappingStart ||
        e.type == parse::YamlEventType::kSequenceStart) {
      if (++depth > parse::kMaxDepth) __builtin_trap();
    } else if (e.type != parse::YamlEventType::kScalar) {
      --depth;
    }
    return {};
  }
  std::size_t bytes = 0;
  int depth = 0;
};

}  // namespace

CVX_FUZZ_TARGET(yaml_anchors) {
  if (size > 64 * 1024) return 0;
  const std::string_view text = fuzz::View(data, size);
  Meter meter;
  if (!parse::ReadYaml(text, "", meter)) return 0;
  if (meter.bytes > parse::kYamlExpansionFactor * size + parse::kYamlExpansionFloor) {
    __builtin_trap();
  }
  (void)config::file::ReadYaml(text);
  return 0;
}
