// The commands that care for a cluster's stored state: `backup` saves the
// cluster's archive of its configuration, `restore` sends one back, and
// `recover` asks a cluster that lost its quorum of controllers to recover.
//
// Each action runs in the command frame (cmd::Frame: cancelled by SIGINT or
// SIGTERM, the client closed on every way out; backup and restore in a
// transfer's frame, where the 30 seconds bound connecting and each pause of
// the transfer, not its length) and reports its progress through the Env's
// terminal printer, with a progress line on the error stream when the Env
// asks for one. The archive's bytes pass through unchanged, streamed: the
// tool only chooses or derives their kind.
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
  r.Field("Output", &BackupConfig::Output,
          R"(description:"Path of the archive to create" complete:"file")");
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
  r.Field("Backup", &RestoreConfig::Backup, R"(description:"Path of the archive" complete:"file")");
  r.Field("Force", &RestoreConfig::Force, R"(description:"Force cluster restoration")");
}

struct RecoverConfig {
  cmd::Target Target;
};
CVX_REFLECT(RecoverConfig, "cvxctl.recoverConfig") {
  r.Embed("Target", &RecoverConfig::Target);
}

// Downloads the cluster's archive of kind ArchiveType (passed unchecked: the
// cluster judges it) and saves it as it arrives, mode 0600, at
// UniquePath(Output, ArchiveType) at the Env's clock and zone, with environment
// references and a leading "~" expanded. The file appears only once
// complete: a failed or interrupted run leaves an earlier file of that name
// as it was. Prints the step "Running cluster backup" and, on success, the
// line "✔ Successfully generated backup archive PATH" with the path written.
// Failures: the connection's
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
