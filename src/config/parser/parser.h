// Labels to settings record in one call: the common path of the flag and
// environment sources.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "config/parser/node.h"
#include "reflect/reflect.h"

namespace config::parser {

// Builds the tree of `labels` under `root_name` (DecodeToNode), types it
// against `element` with the annotation "label" and lists of records
// writable as one record (AddMetadata), and fills the record (Fill).
// Succeeds without writing when no label is kept. Returns the first error.
base::Result<> Decode(const Labels& labels, reflect::Value element, std::string_view root_name,
                      const std::vector<std::string>& filters = {});

template <reflect::Record T>
base::Result<> Decode(const Labels& labels, T& record, std::string_view root_name,
                      const std::vector<std::string>& filters = {}) {
  return Decode(labels, reflect::ValueOf(record), root_name, filters);
}

}  // namespace config::parser
