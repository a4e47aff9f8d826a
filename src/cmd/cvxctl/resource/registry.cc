/*
 * Holds the tool's resource kinds, one object for each, in a single list built on the first call.
 */
#include "cmd/cvxctl/resource/registry.h"

#include "cmd/cvxctl/resource/acme_certificate.h"
#include "cmd/cvxctl/resource/credentials.h"
#include "cmd/cvxctl/resource/node.h"
#include "cmd/cvxctl/resource/provider_config.h"
#include "cmd/cvxctl/resource/static_config.h"
#include "cmd/cvxctl/resource/tls_cert.h"

namespace cvxctl::resource {

// The function-local statics are initialised once, even when called from several threads. The list
// holds pointers to them, so both the returned reference and the pointers stay valid until the
// process ends.
const cmd::ResourceList& Registry() {
  static const ACMECertificate acme_certificate;
  static const Credentials credentials;
  static const Node node;
  static const TLSCert tls_cert;
  static const StaticConfig static_config;
  static const ProviderConfig provider_config;
  static const cmd::ResourceList registry = {&acme_certificate, &credentials,   &node,
                                             &tls_cert,         &static_config, &provider_config};
  return registry;
}

}  // namespace cvxctl::resource
