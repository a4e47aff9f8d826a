// Settings of `setup gen`, which renders a cluster's installation files.
#pragma once

#include <string>

#include "reflect/reflect.h"

namespace cvxctl::setup {

// Present when the service mesh is enabled (a bare --mesh is enough).
struct MeshConfig {
  bool KubeDNS = false;
};
CVX_REFLECT(MeshConfig, "setup.meshConfig") {
  r.Field(
      "KubeDNS", &MeshConfig::KubeDNS,
      R"~(description:"Set to true if the cluster uses KubeDNS. (This will add CoreDNS installation files to the installation manifests.)")~");
}

// The log settings handed unchanged to the installed nodes.
struct LogConfig {
  std::string Level;
  std::string FilePath;
  std::string Format;
};
CVX_REFLECT(LogConfig, "setup.logConfig") {
  r.Field("Level", &LogConfig::Level, R"(description:"Log level set to restrict logs to logs.")");
  r.Field("FilePath", &LogConfig::FilePath,
          R"(description:"Log file path. Stdout is used when omitted or empty.")");
  r.Field("Format", &LogConfig::Format, R"(description:"Log format: json | common")");
}

// Docker Swarm installation settings.
struct SwarmConfig {
  std::string UCPBundle;
  bool AllowManagers = false;
  std::string AssetsPath;
  std::string Nodes;
};
CVX_REFLECT(SwarmConfig, "setup.swarmConfig") {
  r.Field("UCPBundle", &SwarmConfig::UCPBundle,
          R"(description:"Set the path to the ucp-bundle" complete:"file")");
  r.Field("AllowManagers", &SwarmConfig::AllowManagers,
          R"~(description:"(UCP Only) allows installation on both managers and workers")~");
  r.Field("AssetsPath", &SwarmConfig::AssetsPath,
          R"(description:"Path where the UCP assets will be extracted" complete:"file")");
  r.Field(
      "Nodes", &SwarmConfig::Nodes,
      R"(description:"A comma separated list of swarm node ids to install controllers onto. Auto detection attempted if empty")");
}

// The settings record of `setup gen` (distinct from the one of `setup`). The
// log and swarm sections have no flag of their own: they exist once one of
// their fields is given.
struct SetupConfig {
  reflect::Int Controllers = 0;
  reflect::Int Proxies = 0;
  reflect::Ref<MeshConfig> Mesh;
  std::string Bundle;
  reflect::Ref<LogConfig> Log;
  reflect::Ref<SwarmConfig> Swarm;
  std::string Cluster;
};
CVX_REFLECT(SetupConfig, "setup.setupConfig") {
  r.Field("Controllers", &SetupConfig::Controllers,
          R"(description:"The number of controllers to install")");
  r.Field("Proxies", &SetupConfig::Proxies, R"(description:"The number of proxies to install")");
  r.Field("Mesh", &SetupConfig::Mesh, R"(description:"Enable service mesh" label:"allowEmpty")");
  r.Field("Bundle", &SetupConfig::Bundle,
          R"(description:"The path to the cluster bundle" complete:"file")");
  r.Field("Log", &SetupConfig::Log);
  r.Field("Swarm", &SetupConfig::Swarm);
  r.Field("Cluster", &SetupConfig::Cluster, R"(description:"The cluster name to install under")");
}

}  // namespace cvxctl::setup
