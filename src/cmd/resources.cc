/*
 * Fills a kind's help entry from its three names.
 */
#include "cmd/resources.h"

namespace cmd {

cli::help::ResourceEntry HelpEntry(const Resource& kind) {
  return {.Plural = kind.Plural(), .Singular = kind.Singular(), .ShortNames = kind.ShortNames()};
}

}  // namespace cmd
