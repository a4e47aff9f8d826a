// The limits every JSON, YAML and TOML text the tool reads is held to, in
// one place: what the readers of parse/ accept is what the code above them
// can walk, copy and write back.
#pragma once

#include <cstddef>

namespace parse {

// The deepest nesting of arrays, objects, sequences, mappings and tables
// (dotted TOML keys count one level per part). The outermost collection is
// level 1.
inline constexpr int kMaxDepth = 1000;

// A YAML document may expand through its aliases to at most this many
// times its own size (plus kYamlExpansionFloor, so that small documents
// may reuse an anchor freely).
inline constexpr std::size_t kYamlExpansionFactor = 10;
inline constexpr std::size_t kYamlExpansionFloor = 64 * 1024;

}  // namespace parse
