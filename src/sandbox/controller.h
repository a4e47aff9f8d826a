// The control API as the sandbox serves it.
//
// Controller answers every method of the API service from a State; each call
// is logged as one line on the log stream and in the data directory. The
// handlers run on gRPC's threads; the State does the locking, and the log
// stream is written under a lock of its own.
//
// Backup is served raw: its response is the encoded BackupResponse laid
// around the archive as the State keeps it, so that an archive of hundreds
// of megabytes goes out without being copied into a message and serialised
// again. It runs on gRPC's callback threads, the other methods on its
// synchronous ones; a backup that has to be built holds its thread for as
// long as that takes.
#pragma once

#include <functional>
#include <mutex>
#include <ostream>
#include <string>

#include "base/error.h"
#include "client/api.grpc.pb.h"
#include "sandbox/state.h"

namespace sandbox {

// New client credentials for a cluster, PEM, signed by the cluster's CA.
struct Credentials {
  std::string ca;
  std::string cert;
  std::string key;
};
using CredentialIssuer = std::function<base::Result<Credentials>(const std::string& cluster)>;

class Controller final : public API::WithRawCallbackMethod_Backup<API::Service> {
 public:
  Controller(State& state, CredentialIssuer issuer, std::ostream& log)
      : state_(state), issuer_(std::move(issuer)), log_(log) {}

  using Ctx = grpc::ServerContext*;
  using Empty = google::protobuf::Empty;
  grpc::Status Apply(Ctx, const ApplyRequest*, Empty*) override;
  grpc::Status ApplyStatic(Ctx, const ApplyStaticRequest*, Empty*) override;
  grpc::Status ApplyDynamic(Ctx, const ApplyDynamicRequest*, Empty*) override;
  grpc::Status GetStaticConfiguration(Ctx, const Empty*, GetStaticConfigurationResponse*) override;
  grpc::Status GetDynamicConfiguration(Ctx, const Empty*,
                                       GetDynamicConfigurationResponse*) override;
  grpc::Status DeleteDynamicConfiguration(Ctx, const Empty*, Empty*) override;
  grpc::ServerUnaryReactor* Backup(grpc::CallbackServerContext* ctx, const grpc::ByteBuffer* req,
                                   grpc::ByteBuffer* resp) override;
  grpc::Status Restore(Ctx, const RestoreRequest*, Empty*) override;
  grpc::Status Recover(Ctx, const Empty*, Empty*) override;
  grpc::Status GetNodes(Ctx, const GetNodesRequest*, GetNodesResponse*) override;
  grpc::Status RemoveNode(Ctx, const RemoveNodeRequest*, Empty*) override;
  grpc::Status GetACMECertificates(Ctx, const Empty*, GetACMECertificatesResponse*) override;
  grpc::Status RemoveACMECertificate(Ctx, const RemoveACMECertificateRequest*, Empty*) override;
  grpc::Status GetTLSCertificates(Ctx, const Empty*, GetTLSCertificatesResponse*) override;
  grpc::Status AddTLSCertificate(Ctx, const AddTLSCertificateRequest*, Empty*) override;
  grpc::Status RemoveTLSCertificate(Ctx, const RemoveTLSCertificateRequest*, Empty*) override;
  grpc::Status CreateCredentials(Ctx, const CreateCredentialsRequest*,
                                 CreateCredentialsResponse*) override;
  grpc::Status SupportDump(Ctx, const Empty*, SupportDumpResponse*) override;
  grpc::Status SupportConfigs(Ctx, const Empty*, SupportConfigsResponse*) override;
  grpc::Status SupportRemoveConfig(Ctx, const SupportRemoveConfigRequest*, Empty*) override;
  grpc::Status SupportServices(Ctx, const Empty*, SupportServicesResponse*) override;
  grpc::Status SupportTasks(Ctx, const Empty*, SupportTasksResponse*) override;

 private:
  // Logs the call and turns an error into its status.
  grpc::Status Done(grpc::ServerContextBase* ctx, const char* method, const base::Result<>& result,
                    const std::string& detail = {});

  State& state_;
  CredentialIssuer issuer_;
  std::mutex log_mu_;
  std::ostream& log_;
};

}  // namespace sandbox
