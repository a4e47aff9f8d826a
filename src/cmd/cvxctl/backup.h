// The commands that care for a cluster's stored state: `backup` saves the
// cluster's archive of its configuration, `restore` sends one back, and
// `recover` asks a cluster that lost its quorum of controllers to recover.
//
// Each action runs in the command frame (cmd::Frame: 30 seconds, cancelled
// by SIGINT or SIGTERM, the client closed on every way out) and reports its
// progress through the terminal printer it is given. The archive's bytes
// pass through unchanged: the tool only chooses or derives their kind.
#pragma once

#include <string>

#include "base/error.h"
#include "cli/terminal.h"
#include "reflect/reflect.h"

namespace cvxctl::backup {

struct BackupConfig {
  std::string Cluster;
  std::string Socket;
  std::string Output = "corvanix-backup";
  std::string ArchiveType = "tar";
};
CVX_REFLECT(BackupConfig, "cvxctl.backupConfig") {
  r.Field("Cluster", &BackupConfig::Cluster, R"(description:"Name of the cluster")");
  r.Field("Socket", &BackupConfig::Socket, R"(description:"Path to the socket")");
  r.Field("Output", &BackupConfig::Output, R"(description:"Path of the archive to create")");
  r.Field("ArchiveType", &BackupConfig::ArchiveType,
          R"(description:"Type of the archive to create")");
}

struct RestoreConfig {
  std::string Cluster;
  std::string Socket;
  std::string Backup = "corvanix-backup.tar";
  bool Force = false;
};
CVX_REFLECT(RestoreConfig, "cvxctl.restoreConfig") {
  r.Field("Cluster", &RestoreConfig::Cluster, R"(description:"Name of the cluster")");
  r.Field("Socket", &RestoreConfig::Socket, R"(description:"Path to the socket")");
  r.Field("Backup", &RestoreConfig::Backup, R"(description:"Path of the archive")");
  r.Field("Force", &RestoreConfig::Force, R"(description:"Force cluster restoration")");
}

struct RecoverConfig {
  std::string Cluster;
  std::string Socket;
};
CVX_REFLECT(RecoverConfig, "cvxctl.recoverConfig") {
  r.Field("Cluster", &RecoverConfig::Cluster, R"(description:"Name of the cluster")");
  r.Field("Socket", &RecoverConfig::Socket, R"(description:"Path to the socket")");
}

// Downloads the cluster's archive of kind ArchiveType (passed unchecked: the
// cluster judges it) and saves it, mode 0600, at UniquePath(Output,
// ArchiveType). The file appears only once complete: a failed or interrupted
// run leaves an earlier file of that name as it was. Prints the step
// "Running cluster backup" and, on success, the line
// "✔ Successfully generated backup archive PATH". Failures: the connection's
// error (before any output), "unable to download backup: %v", "unable to
// save the generated archive: %v".
[[nodiscard]] base::Result<> Backup(const BackupConfig& config, cli::Terminal& term);

// Sends the archive at Backup (environment references and a leading "~"
// expanded), its kind taken from its extension. Prints the step "Running
// cluster restore" and, on success, "✔ Successfully restored from previous
// backup" with Backup as typed. Failures: the connection's error, "unable to
// restore backup: %v" around the client's message (a wrong extension is
// refused before anything is sent).
[[nodiscard]] base::Result<> Restore(const RestoreConfig& config, cli::Terminal& term);

// Asks the cluster to recover; prints nothing. Failure: the connection's
// error, "unable to recover node: %w".
[[nodiscard]] base::Result<> Recover(const RecoverConfig& config);

}  // namespace cvxctl::backup
