// The tool's registry of resource kinds: acme-certs, credentials, nodes,
// tls-certs, static-config, corvanix-provider-config, in that order, which
// is the order of the help pages and of the verbs' subcommands.
//
// The kinds are created on first use and live for the whole process.
#pragma once

#include "cmd/resources.h"

namespace cvxctl::resource {

const cmd::ResourceList& Registry();

}  // namespace cvxctl::resource
