/*
 * Serves the sandbox's gRPC control service by handing each call to state_, or to issuer_ for
 * credentials, and passing every outcome through Done. Done turns a base::Result into a
 * grpc::Status and writes a timestamped line naming the method and peer to state_'s log and to
 * log_. It then returns the status for the handler to send. Handlers fill their response only on
 * success and pass a detail string that is logged only then. Backup alone is a callback handler on
 * raw bytes, so it can return a large archive without copying it.
 */
#include "sandbox/controller.h"

#include <chrono>
#include <cstdint>
#include <ctime>
#include <memory>

#include "gofmt/format.h"

namespace sandbox {
namespace {

// Gives the current UTC time to the second, in the same layout certinfo uses for not_after.
std::string Timestamp() {
  auto now = std::chrono::system_clock::now();
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

// A BackupResponse holding `archive`, encoded as the message would encode
// itself (field 1, length-delimited), with the archive's bytes shared rather
// than copied: gRPC holds a reference until they are sent.
grpc::ByteBuffer EncodedBackupResponse(std::shared_ptr<const std::string> archive) {
  // The buffer holds one tag byte plus up to ten varint bytes, enough for any 64-bit length.
  char head[1 + 10];
  std::size_t n = 0;
  // Tag 0x0A is field 1 with wire type 2, length-delimited.
  head[n++] = 0x0A;
  // Writes the archive size as a varint: seven bits per byte, low bits first, with the high bit
  // set on every byte but the last. For example, 300 bytes gives AC 02.
  for (std::uint64_t size = archive->size();; size >>= 7) {
    head[n++] = static_cast<char>((size & 0x7F) | (size >= 0x80 ? 0x80 : 0));
    if (size < 0x80) break;
  }
  void* data = const_cast<char*>(archive->data());
  const std::size_t size = archive->size();
  // A heap copy of the shared pointer keeps the archive alive. The second slice's destroy callback
  // deletes it once gRPC is done with the bytes.
  auto* owner = new std::shared_ptr<const std::string>(std::move(archive));
  const grpc::Slice slices[] = {
      grpc::Slice(head, n),
      grpc::Slice(
          data, size,
          [](void* held) { delete static_cast<std::shared_ptr<const std::string>*>(held); }, owner),
  };
  return grpc::ByteBuffer(slices, std::size(slices));
}

// Drops a result's value and keeps only its success or error, which is the shape Done takes.
template <class T>
base::Result<> Ok(const base::Result<T>& r) {
  if (!r) return r.error();
  return {};
}

}  // namespace

grpc::Status Controller::Done(grpc::ServerContextBase* ctx, const char* method,
                              const base::Result<>& result, const std::string& detail) {
  grpc::Status status;
  std::string outcome = "ok";
  if (!result) {
    const base::Error& err = result.error();
    // Only errors marked kRpcStatus carry their own gRPC code, and every other error is sent as
    // INTERNAL.
    auto code = err.kind() == base::ErrorKind::kRpcStatus
                    ? static_cast<grpc::StatusCode>(err.code())
                    : grpc::StatusCode::INTERNAL;
    status = grpc::Status(code, err.message());
    outcome = gofmt::Sprintf("failed (code %d): %s", static_cast<int>(code), err.message());
  }
  // A null context is logged as coming from "local".
  std::string line = gofmt::Sprintf("%s %s from %s: %s", Timestamp(), method,
                                    ctx ? ctx->peer() : std::string("local"), outcome);
  // The detail is logged only on success, so a failed call's line carries just the error.
  if (!detail.empty() && result) line += " (" + detail + ")";
  state_.Log(line);
  // log_mu_ serializes writes to log_.
  std::lock_guard lock(log_mu_);
  log_ << line << std::endl;
  return status;
}

grpc::Status Controller::Apply(Ctx ctx, const ApplyRequest*, Empty*) {
  // Always fails with UNIMPLEMENTED, sent as a kRpcStatus error so that Done passes that code
  // through.
  return Done(ctx, "Apply",
              base::Error::Coded("Apply is not supported: use ApplyStatic or ApplyDynamic",
                                 base::ErrorKind::kRpcStatus,
                                 static_cast<int>(grpc::StatusCode::UNIMPLEMENTED)));
}

grpc::Status Controller::ApplyStatic(Ctx ctx, const ApplyStaticRequest* req, Empty*) {
  // The detail is the size of the configuration text in bytes.
  return Done(ctx, "ApplyStatic", state_.SetStaticConfiguration(req->config()),
              gofmt::Sprintf("%d bytes", req->config().size()));
}

grpc::Status Controller::ApplyDynamic(Ctx ctx, const ApplyDynamicRequest* req, Empty*) {
  return Done(ctx, "ApplyDynamic", state_.SetDynamicConfiguration(req->config()),
              gofmt::Sprintf("%d bytes", req->config().size()));
}

grpc::Status Controller::GetStaticConfiguration(Ctx ctx, const Empty*,
                                                GetStaticConfigurationResponse* resp) {
  resp->set_config(state_.StaticConfiguration());
  return Done(ctx, "GetStaticConfiguration", {});
}

grpc::Status Controller::GetDynamicConfiguration(Ctx ctx, const Empty*,
                                                 GetDynamicConfigurationResponse* resp) {
  // With no dynamic configuration set, the response holds "{}".
  resp->set_config(state_.DynamicConfiguration().value_or("{}"));
  return Done(ctx, "GetDynamicConfiguration", {});
}

grpc::Status Controller::DeleteDynamicConfiguration(Ctx ctx, const Empty*, Empty*) {
  return Done(ctx, "DeleteDynamicConfiguration", state_.DeleteDynamicConfiguration());
}

grpc::ServerUnaryReactor* Controller::Backup(grpc::CallbackServerContext* ctx,
                                             const grpc::ByteBuffer* req, grpc::ByteBuffer* resp) {
  // Each path below calls Finish on the reactor exactly once before returning.
  grpc::ServerUnaryReactor* reactor = ctx->DefaultReactor();
  BackupRequest request;
  grpc::ByteBuffer received(*req);  // shares the slices; parsing consumes it
  if (grpc::Status parsed =
          grpc::SerializationTraits<BackupRequest>::Deserialize(&received, &request);
      !parsed.ok()) {
    // A request that does not parse is refused with the parser's status and is not logged by Done.
    reactor->Finish(parsed);
    return reactor;
  }
  auto archive = state_.Backup(request.archive_type());
  // The response is set only on success. On failure it stays empty and Finish carries the error.
  if (archive) *resp = EncodedBackupResponse(*archive);
  reactor->Finish(
      Done(ctx, "Backup", Ok(archive),
           archive ? gofmt::Sprintf("%s, %d bytes", request.archive_type(), (*archive)->size())
                   : std::string()));
  return reactor;
}

grpc::Status Controller::Restore(Ctx ctx, const RestoreRequest* req, Empty*) {
  return Done(ctx, "Restore", state_.Restore(req->archive_type(), req->archive(), req->force()),
              gofmt::Sprintf("%s, %d bytes, force %t", req->archive_type(), req->archive().size(),
                             req->force()));
}

grpc::Status Controller::Recover(Ctx ctx, const Empty*, Empty*) {
  // A single controller always has its quorum: nothing to rebuild.
  return Done(ctx, "Recover", {});
}

grpc::Status Controller::GetNodes(Ctx ctx, const GetNodesRequest* req, GetNodesResponse* resp) {
  for (Node& n : state_.Nodes()) {
    // An empty role list selects every node. Otherwise a node is kept when its role matches any
    // listed role.
    bool wanted = req->roles().empty();
    for (const auto& role : req->roles()) wanted = wanted || role == n.role();
    // Each selected node is moved into the response.
    if (wanted) *resp->add_nodes() = std::move(n);
  }
  return Done(ctx, "GetNodes", {});
}

grpc::Status Controller::RemoveNode(Ctx ctx, const RemoveNodeRequest* req, Empty*) {
  return Done(ctx, "RemoveNode", state_.RemoveNode(req->id()), req->id());
}

grpc::Status Controller::GetACMECertificates(Ctx ctx, const Empty*,
                                             GetACMECertificatesResponse* resp) {
  for (auto& c : state_.ACMECertificates()) *resp->add_certificates() = std::move(c);
  return Done(ctx, "GetACMECertificates", {});
}

grpc::Status Controller::RemoveACMECertificate(Ctx ctx, const RemoveACMECertificateRequest* req,
                                               Empty*) {
  return Done(ctx, "RemoveACMECertificate", state_.RemoveACMECertificate(req->id()), req->id());
}

grpc::Status Controller::GetTLSCertificates(Ctx ctx, const Empty*,
                                            GetTLSCertificatesResponse* resp) {
  for (auto& c : state_.TLSCertificates()) *resp->add_certificates() = std::move(c);
  return Done(ctx, "GetTLSCertificates", {});
}

grpc::Status Controller::AddTLSCertificate(Ctx ctx, const AddTLSCertificateRequest* req, Empty*) {
  auto id = state_.AddTLSCertificate(req->certificate(), req->key(), req->store(), req->default_());
  // The detail logged on success is the new certificate's id.
  return Done(ctx, "AddTLSCertificate", Ok(id), id ? *id : std::string());
}

grpc::Status Controller::RemoveTLSCertificate(Ctx ctx, const RemoveTLSCertificateRequest* req,
                                              Empty*) {
  return Done(ctx, "RemoveTLSCertificate", state_.RemoveTLSCertificate(req->id()), req->id());
}

grpc::Status Controller::CreateCredentials(Ctx ctx, const CreateCredentialsRequest* req,
                                           CreateCredentialsResponse* resp) {
  // On failure the response is left empty and the issuer's error becomes the call's status.
  auto creds = issuer_(req->cluster());
  if (creds) {
    resp->set_ca(creds->ca);
    resp->set_cert(creds->cert);
    resp->set_key(creds->key);
  }
  // The cluster name is logged only when issuing succeeded.
  return Done(ctx, "CreateCredentials", Ok(creds), req->cluster());
}

grpc::Status Controller::SupportDump(Ctx ctx, const Empty*, SupportDumpResponse* resp) {
  auto dump = state_.SupportDump();
  // The dump is moved into the response only when it was produced.
  if (dump) resp->set_archive(std::move(*dump));
  return Done(ctx, "SupportDump", Ok(dump));
}

grpc::Status Controller::SupportConfigs(Ctx ctx, const Empty*, SupportConfigsResponse* resp) {
  for (auto& c : state_.SupportConfigs()) *resp->add_configs() = std::move(c);
  return Done(ctx, "SupportConfigs", {});
}

grpc::Status Controller::SupportRemoveConfig(Ctx ctx, const SupportRemoveConfigRequest* req,
                                             Empty*) {
  return Done(ctx, "SupportRemoveConfig", state_.SupportRemoveConfig(req->id()), req->id());
}

grpc::Status Controller::SupportServices(Ctx ctx, const Empty*, SupportServicesResponse* resp) {
  for (auto& s : state_.SupportServices()) *resp->add_services() = std::move(s);
  return Done(ctx, "SupportServices", {});
}

grpc::Status Controller::SupportTasks(Ctx ctx, const Empty*, SupportTasksResponse* resp) {
  for (auto& t : state_.SupportTasks()) *resp->add_tasks() = std::move(t);
  return Done(ctx, "SupportTasks", {});
}

}  // namespace sandbox
