// `support-dump`: saves the cluster's archive of support data.
#pragma once

#include <string>

#include "base/error.h"
#include "cmd/command_parts.h"
#include "cmd/env.h"
#include "reflect/reflect.h"

namespace cvxctl::support_dump {

struct SupportDumpConfig {
  cmd::Target Target;
  std::string Output = "corvanix-support-dump";
};
CVX_REFLECT(SupportDumpConfig, "cvxctl.supportDumpConfig") {
  r.Embed("Target", &SupportDumpConfig::Target);
  r.Field("Output", &SupportDumpConfig::Output,
          R"(description:"Path of the archive to create" complete:"file")");
}

// Runs in a transfer's frame (cmd::Frame): asks for the support archive
// (step "Collecting support information"), writing its bytes unchanged as
// they arrive, mode 0600, at UniquePath(Output, ".tar.gz") at the Env's
// clock and zone, with environment references and a leading "~" expanded, and commits
// the file (step "Saving archive file", whose information line is
// "✔ Successfully generated support file PATH", the path written). The
// file appears only once complete: a failed or interrupted run leaves an
// earlier file of that name as it was. Failures: the connection's error
// (before any output), "unable to retrieve support data: %v", "unable to
// save the generated archive: %v".
[[nodiscard]] base::Result<> SupportDump(const SupportDumpConfig& config, const cmd::Env& env);

}  // namespace cvxctl::support_dump
