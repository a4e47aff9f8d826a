/*
 * Runs the labels, typing and filling passes in order and stops at the first error; a null tree
 * lets both later passes succeed without work.
 */
#include "config/parser/parser.h"

#include "config/parser/filler.h"
#include "config/parser/labels.h"
#include "config/parser/metadata.h"

namespace config::parser {

base::Result<> Decode(const Labels& labels, reflect::Value element, std::string_view root_name,
                      const std::vector<std::string>& filters) {
  CVX_ASSIGN(root, DecodeToNode(labels, root_name, filters));
  Node* node = root ? &*root : nullptr;
  // The typing and filling passes must agree on allow_slice_as_struct.
  CVX_TRY(AddMetadata(element, node, {.tag_name = kTagLabel, .allow_slice_as_struct = true}));
  return Fill(element, node, {.allow_slice_as_struct = true});
}

}  // namespace config::parser
