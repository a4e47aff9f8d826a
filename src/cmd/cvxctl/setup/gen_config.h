// Settings of `setup gen`, which renders a cluster's installation files.
#pragma once

#include <string>

#include "reflect/reflect.h"

namespace cvxctl::setup {

// Present when the service mesh is enabled (a bare --mesh is enough).
struct GenMeshFlags {
  bool KubeDNS = false;
};
CVX_REFLECT(GenMeshFlags, "setup.meshConfig") {
  r.Field(
      "KubeDNS", &GenMeshFlags::KubeDNS,
      R"~(description:"Set to true if the cluster uses KubeDNS. (This will add CoreDNS installation files to the installation manifests.)")~");
}

// The log settings handed unchanged to the installed nodes.
struct GenLogFlags {
  std::string Level;
  std::string FilePath;
  std::string Format;
};
CVX_REFLECT(GenLogFlags, "setup.logConfig") {
  r.Field("Level", &GenLogFlags::Level, R"(description:"Log level set to restrict logs to logs.")");
  r.Field("FilePath", &GenLogFlags::FilePath,
          R"(description:"Log file path. Stdout is used when omitted or empty.")");
  r.Field("Format", &GenLogFlags::Format, R"(description:"Log format: json | common")");
}

// Docker Swarm installation settings.
struct GenSwarmFlags {
  std::string UCPBundle;
  bool AllowManagers = false;
  std::string AssetsPath;
  std::string Nodes;
};
CVX_REFLECT(GenSwarmFlags, "setup.swarmConfig") {
  r.Field("UCPBundle", &GenSwarmFlags::UCPBundle,
          R"(description:"Set the path to the ucp-bundle" complete:"file")");
  r.Field("AllowManagers", &GenSwarmFlags::AllowManagers,
          R"~(description:"(UCP Only) allows installation on both managers and workers")~");
  r.Field("AssetsPath", &GenSwarmFlags::AssetsPath,
          R"(description:"Path where the UCP assets will be extracted" complete:"file")");
  r.Field(
      "Nodes", &GenSwarmFlags::Nodes,
      R"(description:"A comma separated list of swarm node ids to install controllers onto. Auto detection attempted if empty")");
}

// The settings record of `setup gen` (distinct from the one of `setup`). The
// log and swarm sections have no flag of their own: they exist once one of
// their fields is given.
struct GenConfig {
  reflect::Int Controllers = 0;
  reflect::Int Proxies = 0;
  reflect::Ref<GenMeshFlags> Mesh;
  std::string Bundle;
  reflect::Ref<GenLogFlags> Log;
  reflect::Ref<GenSwarmFlags> Swarm;
  std::string Cluster;
};
CVX_REFLECT(GenConfig, "setup.setupConfig") {
  r.Field("Controllers", &GenConfig::Controllers,
          R"(description:"The number of controllers to install")");
  r.Field("Proxies", &GenConfig::Proxies, R"(description:"The number of proxies to install")");
  r.Field("Mesh", &GenConfig::Mesh, R"(description:"Enable service mesh" label:"allowEmpty")");
  r.Field("Bundle", &GenConfig::Bundle,
          R"(description:"The path to the cluster bundle" complete:"file")");
  r.Field("Log", &GenConfig::Log);
  r.Field("Swarm", &GenConfig::Swarm);
  r.Field("Cluster", &GenConfig::Cluster, R"(description:"The cluster name to install under")");
}

}  // namespace cvxctl::setup
