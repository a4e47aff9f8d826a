// The one reader of PEM blocks: certificates, keys and CA bundles given as
// text all go through it.
//
// A block is a "-----BEGIN TYPE-----" line, optional "Key: value" header lines
// right after it, a body of base64 lines, and a "-----END TYPE-----" line of
// the same TYPE. Blanks (space, tab, carriage return) at the end of a line and
// inside the body are ignored, and "=" padding may only close the body, whose
// length (blanks left out) is a whole number of four-character groups.
// Text before, between and after blocks is ignored. A block that breaks
// these rules (no END line, another TYPE, a line that is neither header nor
// base64) is skipped, and reading goes on from the line that broke it, which
// may itself open the next block.
//
// Pure functions over the caller's text; thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tlsutil {

struct PEMBlock {
  std::string type;   // "CERTIFICATE", "EC PRIVATE KEY", ...
  std::string bytes;  // the decoded body (DER for certificates and keys)
};

// The first well-formed block of `rest`, advancing `rest` past its END line;
// nullopt (and `rest` emptied) when no well-formed block remains.
std::optional<PEMBlock> NextPEMBlock(std::string_view& rest);

// Every well-formed block of `text`, in order.
std::vector<PEMBlock> PEMBlocks(std::string_view text);

}  // namespace tlsutil
