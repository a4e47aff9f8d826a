// The commands that care for a cluster's stored state: `backup` saves the
// cluster's archive of its configuration, `restore` sends one back, and
// `recover` asks a cluster that lost its quorum of controllers to recover.
//
// Each action runs in the command frame (cmd::Frame: 30 seconds, cancelled
// by SIGINT or SIGTERM, the client closed on every way out) and reports its
// progress through the Env's terminal printer. The archive's bytes
// pass through unchanged: the tool only chooses or derives their kind.
#pragma once

#include <string>

#include "base/error.h"
#include "cmd/command_parts.h"
#include "cmd/env.h"
#include "reflect/reflect.h"

namespace cvxctl::backup {

struct BackupConfig {
  cmd::Target Target;
  std::string Output = "corvanix-backup";
  std::string ArchiveType = "tar";
};
CVX_REFLECT(BackupConfig, "cvxctl.backupConfig") {
  r.Embed("Target", &BackupConfig::Target);
  r.Field("Output", &BackupConfig::Output, R"(description:"Path of the archive to create")");
  r.Field("ArchiveType", &BackupConfig::ArchiveType,
          R"(description:"Type of the archive to create")");
}

struct RestoreConfig {
  cmd::Target Target;
  std::string Backup = "corvanix-backup.tar";
  bool Force = false;
};
CVX_REFLECT(RestoreConfig, "cvxctl.restoreConfig") {
  r.Embed("Target", &RestoreConfig::Target);
  r.Field("Backup", &RestoreConfig::Backup, R"(description:"Path of the archive")");
  r.Field("Force", &RestoreConfig::Force, R"(description:"Force cluster restoration")");
}

struct RecoverConfig {
  cmd::Target Target;
};
CVX_REFLECT(RecoverConfig, "cvxctl.recoverConfig") {
  r.Embed("Target", &RecoverConfig::Target);
}

// Downloads the cluster's archive of kind ArchiveType (passed unchecked: the
// cluster judges it) and saves it, mode 0600, at UniquePath(Output,
// ArchiveType) at the Env's clock. The file appears only once complete: a failed or interrupted
// run leaves an earlier file of that name as it was. Prints the step
// "Running cluster backup" and, on success, the line
// "✔ Successfully generated backup archive PATH". Failures: the connection's
// error (before any output), "unable to download backup: %v", "unable to
// save the generated archive: %v".
[[nodiscard]] base::Result<> Backup(const BackupConfig& config, const cmd::Env& env);

// Sends the archive at Backup (environment references and a leading "~"
// expanded), its kind taken from its extension. Prints the step "Running
// cluster restore" and, on success, "✔ Successfully restored from previous
// backup" with Backup as typed. Failures: the connection's error, "unable to
// restore backup: %v" around the client's message (a wrong extension is
// refused before anything is sent).
[[nodiscard]] base::Result<> Restore(const RestoreConfig& config, const cmd::Env& env);

// Asks the cluster to recover; prints nothing. Failure: the connection's
// error, "unable to recover node: %w".
[[nodiscard]] base::Result<> Recover(const RecoverConfig& config, const cmd::Env& env);

}  // namespace cvxctl::backup
