// Labels: "key=value" lines (the key up to the first "="), turned into a
// node tree and decoded into the cluster's static configuration record.
#include "config/parser/labels.h"
#include "config/parser/parser.h"
#include "config/static/static.h"
#include "fuzz/fuzz.h"

CVX_FUZZ_TARGET(labels) {
  if (size > 4096) return 0;
  config::parser::Labels labels;
  for (const std::string& line : fuzz::Split(fuzz::View(data, size), '\n')) {
    const std::size_t eq = line.find('=');
    labels[line.substr(0, eq)] = eq == std::string::npos ? "" : line.substr(eq + 1);
  }
  (void)config::parser::DecodeToNode(labels, "corvane", {"corvane.api", "corvane.log"});
  config::static_config::Config record;
  (void)config::parser::Decode(labels, reflect::ValueOf(record), "corvane");
  return 0;
}
