// The one reader of YAML texts: libyaml's event parser behind the limits of
// limits.h. It reads the first document of a text and hands its nodes to a
// handler as events, in document order, with every alias replaced by the
// events of the node its anchor names, so that a handler sees a plain tree
// and never a graph.
//
// Refused, each with an error "yaml: line L, column C: ..." (and, when a
// source name is given, "yaml: SOURCE: line L, column C: ..." for the
// limits, so that an operator knows which file broke them):
//   - the parser's own syntax errors (malformed YAML, invalid UTF-8);
//   - nesting deeper than kMaxDepth;
//   - an alias inside the node its anchor names (a document that refers to
//     itself), and an alias of an anchor not defined before it;
//   - expansion through aliases past kYamlExpansionFactor times the text's
//     size plus kYamlExpansionFloor (an alias "bomb");
//   - a key that appears twice in one mapping (compared as written).
//
// The reader keeps the events of anchored nodes only, and nothing else
// beyond the open collections. Not thread-safe per call; calls are
// independent.
#pragma once

#include <string_view>

#include "base/error.h"
#include "parse/limits.h"

namespace parse {

// A position in the text, from 1.
struct YamlMark {
  int line = 0;
  int column = 0;
};

enum class YamlEventType { kMappingStart, kMappingEnd, kSequenceStart, kSequenceEnd, kScalar };

// One event. The views stay valid for the duration of the handler's call.
struct YamlEvent {
  YamlEventType type = YamlEventType::kScalar;
  YamlMark mark;
  std::string_view value;  // a scalar's text
  std::string_view tag;    // the resolved tag ("tag:yaml.org,2002:str", "!"), empty when none
  bool plain = false;      // a scalar written without quotes or block indicator
  // A plain untagged scalar that YAML reads as null ("", "~", "null",
  // "Null", "NULL").
  bool IsNull() const;
};

class YamlHandler {
 public:
  virtual ~YamlHandler() = default;
  // An error stops the reading and is returned by ReadYaml unchanged.
  virtual base::Result<> OnEvent(const YamlEvent& event) = 0;
};

// Reads the first document of `text` into `handler`. A text without a
// document gives no events. `source` names the text in limit errors (a file
// name; empty for none).
base::Result<> ReadYaml(std::string_view text, std::string_view source, YamlHandler& handler);

// Checks `text` against the same limits without building anything, for
// callers that hand it to another YAML library next: an error here means
// that text must not reach it.
base::Result<> CheckYaml(std::string_view text, std::string_view source);

}  // namespace parse
