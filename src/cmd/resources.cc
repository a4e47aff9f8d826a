#include "cmd/resources.h"

#include "cmd/cvxctl/resource/acme_certificate.h"
#include "cmd/cvxctl/resource/credentials.h"
#include "cmd/cvxctl/resource/node.h"
#include "cmd/cvxctl/resource/provider_config.h"
#include "cmd/cvxctl/resource/static_config.h"
#include "cmd/cvxctl/resource/tls_cert.h"

namespace cmd {
namespace {

template <class Kind>
std::vector<const Kind*> Filter(const ResourceList& resources) {
  std::vector<const Kind*> out;
  for (const Resource* r : resources) {
    if (const auto* kind = dynamic_cast<const Kind*>(r)) out.push_back(kind);
  }
  return out;
}

}  // namespace

std::vector<const GettableResource*> ResourceList::Gettable() const {
  return Filter<GettableResource>(*this);
}

std::vector<const CreatableResource*> ResourceList::Creatable() const {
  return Filter<CreatableResource>(*this);
}

std::vector<const DeletableResource*> ResourceList::Deletable() const {
  return Filter<DeletableResource>(*this);
}

const ResourceList& Resources() {
  static const ::cvxctl::resource::ACMECertificate acme_certificate;
  static const ::cvxctl::resource::Credentials credentials;
  static const ::cvxctl::resource::Node node;
  static const ::cvxctl::resource::TLSCert tls_cert;
  static const ::cvxctl::resource::StaticConfig static_config;
  static const ::cvxctl::resource::ProviderConfig provider_config;
  static const ResourceList registry(
      {&acme_certificate, &credentials, &node, &tls_cert, &static_config, &provider_config});
  return registry;
}

cli::help::ResourceEntry HelpEntry(const Resource& kind) {
  return {.Plural = kind.Plural(), .Singular = kind.Singular(), .ShortNames = kind.ShortNames()};
}

}  // namespace cmd
