// The sandbox controller's state, kept in a data directory.
//
// The directory holds one file per kind of data, so that a backup is simply
// the set of configuration files and survives restarts:
//
//   static.json             the static configuration as last applied
//   dynamic.json            the provider configuration (absent when deleted)
//   tls-certificates.json   user-provided certificates with their keys
//   acme-certificates.json  certificates obtained through ACME
//   cluster.json            nodes removed from the cluster
//   support.json            configuration objects, services and tasks
//   sandbox.log             one line per call served
//
// The configuration files and cluster.json (the first five) make up
// backups; the cluster "holds data" when any of them holds something. Files are replaced
// atomically. Every operation is thread-safe (one lock); errors that a
// caller answers with a gRPC status carry the status code, an rpc::Code
// (base::ErrorKind::kRpcStatus).
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "client/api.pb.h"
#include "rpc/status.h"

namespace sandbox {

class State {
 public:
  // Opens (creating when needed) the data directory. The cluster is this
  // controller, leading, plus `proxies` proxy nodes, less those removed.
  [[nodiscard]] static base::Result<std::unique_ptr<State>> Open(const std::string& dir,
                                                                 int proxies);

  const std::string& dir() const { return dir_; }

  // Configurations, as JSON texts. The static one is "{}" until applied;
  // the provider one is nullopt when none is set.
  std::string StaticConfiguration();
  std::optional<std::string> DynamicConfiguration();
  // Fails with kInvalidArgument when `json` is not a JSON object.
  [[nodiscard]] base::Result<> SetStaticConfiguration(const std::string& json);
  [[nodiscard]] base::Result<> SetDynamicConfiguration(const std::string& json);
  [[nodiscard]] base::Result<> DeleteDynamicConfiguration();

  std::vector<Node> Nodes();
  // kNotFound for an unknown node, kFailedPrecondition for the leader.
  [[nodiscard]] base::Result<> RemoveNode(const std::string& id);

  std::vector<TLSCertificateMetadata> TLSCertificates();
  // Adds a certificate chain and its key (checked as a key pair, else
  // kInvalidArgument) to `store` ("default" when empty); `make_default`
  // makes it the store's only default. Returns the new identifier.
  [[nodiscard]] base::Result<std::string> AddTLSCertificate(const std::string& cert,
                                                            const std::string& key,
                                                            const std::string& store,
                                                            bool make_default);
  [[nodiscard]] base::Result<> RemoveTLSCertificate(const std::string& id);

  std::vector<CertificateMeta> ACMECertificates();
  [[nodiscard]] base::Result<> RemoveACMECertificate(const std::string& id);

  std::vector<SupportConfig> SupportConfigs();
  std::vector<Service> SupportServices();
  std::vector<Task> SupportTasks();
  [[nodiscard]] base::Result<> SupportRemoveConfig(const std::string& id);

  // An archive ("tar" or "zip", else kInvalidArgument) of the configuration
  // files that exist. The last archive built is kept and handed out again
  // until the state changes: any write through this State, or a
  // configuration file replaced, added or removed in the directory, makes the
  // next call build a new one. The bytes stay valid for as long as the
  // caller holds them.
  [[nodiscard]] base::Result<std::shared_ptr<const std::string>> Backup(
      const std::string& archive_type);
  // Replaces the configuration files by the archive's. When the cluster
  // holds data and `force` is false: kFailedPrecondition, nothing changed.
  // An archive that cannot be read, or holds other files: kInvalidArgument.
  [[nodiscard]] base::Result<> Restore(const std::string& archive_type, const std::string& archive,
                                       bool force);

  // Makes every later backup carry `bytes` as one more entry (filler.h).
  void SetBackupFiller(std::string bytes);

  // A gzip-compressed tar archive of every file of the directory.
  [[nodiscard]] base::Result<std::string> SupportDump();

  // Appends a line to sandbox.log.
  void Log(const std::string& line);

 private:
  // The archive last built, and what it was built from.
  struct BuiltBackup {
    std::string archive_type;
    std::string files;  // FileStamps() of the configuration files
    std::shared_ptr<const std::string> bytes;
  };

  State(std::string dir, int proxies) : dir_(std::move(dir)), proxies_(proxies) {}
  std::string Path(const char* name) const;
  bool HoldsDataLocked();
  // Identifies the configuration files as they are on disk now: which exist,
  // and each one's inode, size and change times.
  std::string FileStamps() const;
  // Called under the lock by every write: the next backup is built anew.
  void ChangedLocked() { backup_.reset(); }

  std::mutex mu_;
  std::string dir_;
  int proxies_;
  std::string filler_;
  std::optional<BuiltBackup> backup_;
};

}  // namespace sandbox
