#include "cvxctl/api/client.h"

#include <grpcpp/impl/client_unary_call.h>
#include <grpcpp/impl/rpc_method.h>
#include <grpcpp/support/byte_buffer.h>

#include <chrono>
#include <sstream>

#include "cvxctl/api/archive_stream.h"
#include "cvxctl/api/json_encode.h"
#include "gofmt/format.h"
#include "pathutil/file.h"
#include "pathutil/path.h"
#include "pathutil/pathutil.h"

namespace cvxctl {
namespace {

// gRPC's names of the status codes, as its errors print them.
std::string_view CodeName(grpc::StatusCode code) {
  switch (code) {
    case grpc::StatusCode::OK:
      return "OK";
    case grpc::StatusCode::CANCELLED:
      return "Canceled";
    case grpc::StatusCode::UNKNOWN:
      return "Unknown";
    case grpc::StatusCode::INVALID_ARGUMENT:
      return "InvalidArgument";
    case grpc::StatusCode::DEADLINE_EXCEEDED:
      return "DeadlineExceeded";
    case grpc::StatusCode::NOT_FOUND:
      return "NotFound";
    case grpc::StatusCode::ALREADY_EXISTS:
      return "AlreadyExists";
    case grpc::StatusCode::PERMISSION_DENIED:
      return "PermissionDenied";
    case grpc::StatusCode::RESOURCE_EXHAUSTED:
      return "ResourceExhausted";
    case grpc::StatusCode::FAILED_PRECONDITION:
      return "FailedPrecondition";
    case grpc::StatusCode::ABORTED:
      return "Aborted";
    case grpc::StatusCode::OUT_OF_RANGE:
      return "OutOfRange";
    case grpc::StatusCode::UNIMPLEMENTED:
      return "Unimplemented";
    case grpc::StatusCode::INTERNAL:
      return "Internal";
    case grpc::StatusCode::UNAVAILABLE:
      return "Unavailable";
    case grpc::StatusCode::DATA_LOSS:
      return "DataLoss";
    case grpc::StatusCode::UNAUTHENTICATED:
      return "Unauthenticated";
    default:
      return "Unknown";
  }
}

base::Error StatusText(grpc::StatusCode code, std::string_view desc) {
  return base::Error::Coded(gofmt::Sprintf("rpc error: code = %s desc = %s", CodeName(code), desc),
                            base::ErrorKind::kRpcStatus, static_cast<int>(code));
}

base::Error ContextDeadlineError() {
  return base::Error::Wrap("rpc error: code = DeadlineExceeded desc = context deadline exceeded",
                           base::Context::DeadlineExceededError());
}

std::chrono::system_clock::time_point ToSystemClock(base::Context::Clock::time_point t) {
  auto left = t - base::Context::Clock::now();
  return std::chrono::system_clock::now() +
         std::chrono::duration_cast<std::chrono::system_clock::duration>(left);
}

// Replaces each root CA entry of the servers transport section that names an
// existing file by the file's content.
base::Result<> LoadFileContents(reflect::Value config) {
  reflect::Value transport = config.FieldByName("ServersTransport");
  if (!transport.IsValid()) return {};
  if (transport.kind() == reflect::Kind::kPtr) {
    if (transport.IsNil()) return {};
    transport = transport.Elem();
  }
  reflect::Value roots = transport.FieldByName("RootCAs");
  if (!roots.IsValid() || roots.kind() != reflect::Kind::kSlice) return {};
  for (std::size_t i = 0; i < roots.Len(); ++i) {
    reflect::Value entry = roots.Index(i);
    std::string path = entry.String();
    if (!pathutil::Find({path})) continue;  // not a file: the certificate itself
    auto content = pathutil::ReadRegularFile(path, pathutil::kMaxCredentialSize);
    if (!content) {
      return gofmt::Errorf("unable to load RootCAs: %v",
                           gofmt::Errorf("unable to read content: %v", content.error()));
    }
    entry.SetString(std::move(*content));
  }
  return {};
}

}  // namespace

base::Error CallError(const base::Context& ctx, const grpc::Status& status) {
  auto ended = ctx.Err();
  if (ended && status.error_code() == grpc::StatusCode::CANCELLED && ended->IsCanceled()) {
    return base::Error::Wrap("rpc error: code = Canceled desc = context canceled", *ended);
  }
  // A server may report a deadline of its own: only an expired context makes
  // it the command's.
  if (status.error_code() == grpc::StatusCode::DEADLINE_EXCEEDED && ended &&
      ended->HasKind(base::ErrorKind::kDeadline)) {
    return ContextDeadlineError();
  }
  return StatusText(status.error_code(), status.error_message());
}

Client::Client(std::shared_ptr<grpc::Channel> channel, std::unique_ptr<Connector> connector)
    : channel_(std::move(channel)),
      stub_(API::NewStub(channel_)),
      connector_(connector ? std::move(connector) : std::make_unique<NopConnector>()) {}

namespace {

// Makes one call under `ctx`: its deadline becomes the call's, and
// cancelling it cancels the call at once. An ended context fails the call
// before anything is sent, as gRPC itself would once the call started.
template <class F>
base::Result<> CallUnder(const base::Context& ctx, F make_call) {
  if (auto ended = ctx.Err()) {
    return CallError(ctx, grpc::Status(ended->IsCanceled() ? grpc::StatusCode::CANCELLED
                                                           : grpc::StatusCode::DEADLINE_EXCEEDED,
                                       ended->message()));
  }
  grpc::ClientContext call;
  if (auto deadline = ctx.Deadline()) call.set_deadline(ToSystemClock(*deadline));
  grpc::Status status;
  {
    auto cancel = ctx.AfterCancel([&call] { call.TryCancel(); });
    status = make_call(&call);
  }
  if (status.ok()) return {};
  // gRPC ends the call at the deadline it was given, on its own clock: the
  // context's deadline when that moment has passed, even by a hair before
  // the context's clock says so.
  if (status.error_code() == grpc::StatusCode::DEADLINE_EXCEEDED && ctx.Deadline() &&
      std::chrono::system_clock::now() >= call.deadline()) {
    return ContextDeadlineError();
  }
  return CallError(ctx, status);
}

}  // namespace

template <class Req, class Resp>
base::Result<Resp> Client::Call(const base::Context& ctx, Method<Req, Resp> method, const Req& req,
                                const CallOptions& opts) {
  Resp resp;
  if (auto made = CallUnder(
          ctx, [&](grpc::ClientContext* call) { return (stub_.get()->*method)(call, req, &resp); });
      !made) {
    return made.error();
  }
  if (opts.max_receive_message_size != 0 && resp.ByteSizeLong() > opts.max_receive_message_size) {
    return StatusText(grpc::StatusCode::RESOURCE_EXHAUSTED,
                      gofmt::Sprintf("grpc: received message larger than max (%d vs. %d)",
                                     static_cast<std::uint64_t>(resp.ByteSizeLong()),
                                     static_cast<std::uint64_t>(opts.max_receive_message_size)));
  }
  return resp;
}

#define CVX_DIRECT(Name, Req, Resp)                                                   \
  base::Result<Resp> Client::Name(const base::Context& ctx, const Req& req, Opts o) { \
    return Call<Req, Resp>(ctx, &API::Stub::Name, req, o);                            \
  }

CVX_DIRECT(Apply, ApplyRequest, Empty)
CVX_DIRECT(ApplyStatic, ApplyStaticRequest, Empty)
CVX_DIRECT(ApplyDynamic, ApplyDynamicRequest, Empty)
CVX_DIRECT(GetStaticConfiguration, Empty, GetStaticConfigurationResponse)
CVX_DIRECT(GetDynamicConfiguration, Empty, GetDynamicConfigurationResponse)
CVX_DIRECT(DeleteDynamicConfiguration, Empty, Empty)
CVX_DIRECT(Backup, BackupRequest, BackupResponse)
CVX_DIRECT(Restore, RestoreRequest, Empty)
CVX_DIRECT(Recover, Empty, Empty)
CVX_DIRECT(GetNodes, GetNodesRequest, GetNodesResponse)
CVX_DIRECT(RemoveNode, RemoveNodeRequest, Empty)
CVX_DIRECT(GetACMECertificates, Empty, GetACMECertificatesResponse)
CVX_DIRECT(RemoveACMECertificate, RemoveACMECertificateRequest, Empty)
CVX_DIRECT(GetTLSCertificates, Empty, GetTLSCertificatesResponse)
CVX_DIRECT(AddTLSCertificate, AddTLSCertificateRequest, Empty)
CVX_DIRECT(RemoveTLSCertificate, RemoveTLSCertificateRequest, Empty)
CVX_DIRECT(CreateCredentials, CreateCredentialsRequest, CreateCredentialsResponse)
CVX_DIRECT(SupportDump, Empty, SupportDumpResponse)
CVX_DIRECT(SupportConfigs, Empty, SupportConfigsResponse)
CVX_DIRECT(SupportRemoveConfig, SupportRemoveConfigRequest, Empty)
CVX_DIRECT(SupportServices, Empty, SupportServicesResponse)
CVX_DIRECT(SupportTasks, Empty, SupportTasksResponse)

#undef CVX_DIRECT

base::Result<> Client::ApplyStatic(const base::Context& ctx, reflect::Value config) {
  if (auto loaded = LoadFileContents(config); !loaded) {
    return gofmt::Errorf("unable to load files content into configuration: %v", loaded.error());
  }
  auto json = jsonenc::Marshal(config);
  if (!json) return gofmt::Errorf("unable to marshal the configuration: %v", json.error());
  ApplyStaticRequest req;
  req.set_config(std::move(*json));
  if (auto sent = ApplyStatic(ctx, req); !sent) {
    return gofmt::Errorf("unable to apply new configuration: %v", sent.error());
  }
  return {};
}

base::Result<> Client::ApplyDynamic(const base::Context& ctx, reflect::Value config) {
  auto json = jsonenc::Marshal(config);
  if (!json) return gofmt::Errorf("unable to marshal the configuration: %v", json.error());
  ApplyDynamicRequest req;
  req.set_config(std::move(*json));
  if (auto sent = ApplyDynamic(ctx, req); !sent) {
    return gofmt::Errorf("unable to apply new configuration: %v", sent.error());
  }
  return {};
}

base::Result<std::unique_ptr<std::istream>> Client::Backup(const base::Context& ctx,
                                                           const BackupConfig& config) {
  BackupRequest req;
  req.set_archive_type(config.ArchiveType);
  // The response is taken as received and read in place (archive_stream.h):
  // parsing it into a BackupResponse would hold the archive twice.
  grpc::ByteBuffer received;
  auto made = CallUnder(ctx, [&](grpc::ClientContext* call) {
    return grpc::internal::BlockingUnaryCall<BackupRequest, grpc::ByteBuffer>(
        channel_.get(),
        grpc::internal::RpcMethod("/API/Backup", grpc::internal::RpcMethod::NORMAL_RPC), call, req,
        &received);
  });
  if (!made) return gofmt::Errorf("unable to backup: %v", made.error());
  if (received.Length() > static_cast<std::size_t>(kMaxMessageSize)) {
    return gofmt::Errorf(
        "unable to backup: %v",
        StatusText(grpc::StatusCode::RESOURCE_EXHAUSTED,
                   gofmt::Sprintf("grpc: received message larger than max (%d vs. %d)",
                                  static_cast<std::uint64_t>(received.Length()),
                                  static_cast<std::uint64_t>(kMaxMessageSize))));
  }
  auto stream = BackupArchiveStream(received);
  if (!stream) return gofmt::Errorf("unable to backup: %v", stream.error());
  return stream;
}

base::Result<> Client::Restore(const base::Context& ctx, const std::string& path, bool force) {
  CVX_ASSIGN(kind, ArchiveTypeOf(path));
  auto content = pathutil::ReadRegularFile(path, pathutil::kMaxArchiveSize);
  if (!content) return gofmt::Errorf("unable to read backup file: %w", content.error());
  RestoreRequest req;
  req.set_archive_type(kind);
  req.set_archive(std::move(*content));
  req.set_force(force);
  auto sent = Restore(ctx, req);
  if (!sent) {
    if (sent.error().Is(base::ErrorKind::kRpcStatus,
                        static_cast<int>(grpc::StatusCode::FAILED_PRECONDITION))) {
      return base::Error(
          "data has been found in the cluster, use the --force option to remove it and proceed "
          "with the restore");
    }
    return gofmt::Errorf("unable to restore: %w", sent.error());
  }
  return {};
}

base::Result<> Client::Close() {
  return connector_->Close();
}

base::Result<std::string> ArchiveTypeOf(const std::string& path) {
  std::string ext = pathutil::Ext(path);
  if (ext.empty()) return base::Error("unknown archive type");
  ext.erase(0, 1);
  if (ext != "tar" && ext != "zip") return gofmt::Errorf("expected tar or zip got %q", ext);
  return ext;
}

}  // namespace cvxctl
