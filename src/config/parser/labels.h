// Labels to node tree: the first step of decoding flags and environment
// variables.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "config/parser/node.h"

namespace config::parser {

// Builds the node tree of `labels`. With filters, only the keys that begin
// with one of them (compared without case) are kept, once per matching
// filter. Keys are taken in byte-wise order; keys that differ only in case
// share one node, which keeps the first spelling and the last value.
//
// Returns the root (named `root_name`), nullopt when no key is kept, or an
// error: "invalid label root %s", "invalid element: %s",
// "invalid leading character '[' in field name (bracket is a slice
// delimiter): %s".
base::Result<std::optional<Node>> DecodeToNode(const Labels& labels, std::string_view root_name,
                                               const std::vector<std::string>& filters = {});

}  // namespace config::parser
