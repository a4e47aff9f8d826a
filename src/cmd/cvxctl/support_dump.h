// `support-dump`: saves the cluster's archive of support data.
#pragma once

#include <string>

#include "base/error.h"
#include "cli/terminal.h"
#include "reflect/reflect.h"

namespace cvxctl {

struct SupportDumpConfig {
  std::string Cluster;
  std::string Socket;
  std::string Output = "corvanix-support-dump";
};
CVX_REFLECT(SupportDumpConfig, "cvxctl.supportDumpConfig") {
  r.Field("Cluster", &SupportDumpConfig::Cluster, R"(description:"Name of the cluster")");
  r.Field("Socket", &SupportDumpConfig::Socket, R"(description:"Path to the socket")");
  r.Field("Output", &SupportDumpConfig::Output, R"(description:"Path of the archive to create")");
}

// Runs in the command frame: asks for the support archive (step
// "Collecting support information") and saves its bytes unchanged, mode
// 0600, at UniquePath(Output, ".tar.gz") (step "Saving archive file", whose
// information line is "✔ Successfully generated support file PATH"). The
// file appears only once complete: a failed or interrupted run leaves an
// earlier file of that name as it was. Failures: the connection's error
// (before any output), "unable to retrieve support data: %v", "unable to
// save the generated archive: %v".
[[nodiscard]] base::Result<> SupportDump(const SupportDumpConfig& config, cli::Terminal& term);

}  // namespace cvxctl
