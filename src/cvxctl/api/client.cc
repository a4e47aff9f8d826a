/*
 * Implements the API client on top of an rpc channel. Each typed method made by CVX_DIRECT goes
 * through Call. Encode frames the request, Invoke checks the context, sends the request and turns
 * failures into rpc-style errors with CallError, and Decode parses the chunks received.
 * ApplyStatic, ApplyDynamic, Backup and Restore build their requests from configuration values or
 * files and prefix each error with what they were doing. The connector given at construction stays
 * with the client, and it is what Close closes.
 */
#include "cvxctl/api/client.h"

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/wire_format_lite.h>

#include <sstream>
#include <vector>

#include "cvxctl/api/archive_stream.h"
#include "gofmt/format.h"
#include "jsonenc/json_encode.h"
#include "pathutil/file.h"
#include "pathutil/path.h"
#include "pathutil/pathutil.h"

namespace cvxctl {
namespace {

base::Error StatusText(rpc::Code code, std::string_view desc) {
  // The error carries kind kRpcStatus and the numeric code, which Restore matches to spot
  // FailedPrecondition.
  return base::Error::Coded(
      gofmt::Sprintf("rpc error: code = %s desc = %s", rpc::CodeName(code), desc),
      base::ErrorKind::kRpcStatus, static_cast<int>(code));
}

base::Error ContextDeadlineError() {
  // Wraps the context's deadline error, so the result still matches it as a deadline.
  return base::Error::Wrap("rpc error: code = DeadlineExceeded desc = context deadline exceeded",
                           base::Context::DeadlineExceededError());
}

// Replaces each root CA entry of the servers transport section that names an
// existing file by the file's content.
base::Result<> LoadFileContents(reflect::Value config) {
  // A configuration without this field, or with it nil, is sent unchanged.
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
    // An entry is treated as a path only when Find locates it. The file's content, up to
    // kMaxCredentialSize, then replaces the path in place, so the JSON sent carries the
    // certificate itself.
    if (!pathutil::Find({path})) continue;  // not a file: the certificate itself
    auto content = pathutil::ReadRegularFile(path, pathutil::kMaxCredentialSize);
    if (!content) {
      // A read failure yields "unable to load RootCAs: unable to read content: " followed by the
      // read error.
      return gofmt::Errorf("unable to load RootCAs: %v",
                           gofmt::Errorf("unable to read content: %v", content.error()));
    }
    entry.SetString(std::move(*content));
  }
  return {};
}

}  // namespace

base::Error CallError(const base::Context& ctx, const rpc::Status& status) {
  auto ended = ctx.Err();
  // A canceled status counts as the command's own cancellation only when the context was canceled
  // too.
  if (ended && status.code == rpc::Code::kCanceled && ended->IsCanceled()) {
    return base::Error::Wrap("rpc error: code = Canceled desc = context canceled", *ended);
  }
  // A server may report a deadline of its own: only an expired context makes
  // it the command's.
  if (status.code == rpc::Code::kDeadlineExceeded && ended &&
      ended->HasKind(base::ErrorKind::kDeadline)) {
    return ContextDeadlineError();
  }
  return StatusText(status.code, status.message);
}

// A null connector is replaced by NopConnector, so Invoke and Close can call the connector without
// a check.
Client::Client(std::shared_ptr<rpc::Channel> channel, std::unique_ptr<Connector> connector)
    : channel_(std::move(channel)),
      connector_(connector ? std::move(connector) : std::make_unique<NopConnector>()) {}

namespace {

// The request as it travels: the framing prefix, then the message.
std::string Encode(const google::protobuf::MessageLite& req) {
  // ByteSizeLong both sizes the body and caches the sizes that SerializeWithCachedSizesToArray
  // needs, so it must run first. The message is written after the kPrefixSize framing bytes.
  std::string body = rpc::NewRequestBody(req.ByteSizeLong());
  req.SerializeWithCachedSizesToArray(reinterpret_cast<std::uint8_t*>(body.data()) +
                                      rpc::kPrefixSize);
  return body;
}
std::string Encode(const Empty&) {
  // Empty has no fields, so its body is only the prefix for zero bytes.
  return rpc::NewRequestBody(0);
}

// Parses a response received in one or more chunks; false when the bytes
// are not a well-formed message of the type.
template <class Resp>
bool Decode(const rpc::Message& received, Resp& resp) {
  if (received.chunks.size() == 1) return resp.ParseFromString(received.chunks[0]);
  // Several chunks are parsed as one stream of ArrayInputStreams without being copied together.
  // pieces owns those streams and outlives all.
  std::vector<std::unique_ptr<google::protobuf::io::ArrayInputStream>> pieces;
  std::vector<google::protobuf::io::ZeroCopyInputStream*> streams;
  for (const std::string& c : received.chunks) {
    pieces.push_back(std::make_unique<google::protobuf::io::ArrayInputStream>(
        c.data(), static_cast<int>(c.size())));
    streams.push_back(pieces.back().get());
  }
  google::protobuf::io::ConcatenatingInputStream all(streams.data(),
                                                     static_cast<int>(streams.size()));
  return resp.ParseFromZeroCopyStream(&all);
}
bool Decode(const rpc::Message& received, Empty&) {
  // No field is known: each one is skipped, as a parser skips unknown fields.
  for (const std::string& c : received.chunks) {
    // Each chunk gets its own CodedInputStream. Decoding fails when a field cannot be skipped or
    // bytes remain after the last field.
    google::protobuf::io::CodedInputStream in(reinterpret_cast<const std::uint8_t*>(c.data()),
                                              static_cast<int>(c.size()));
    if (!google::protobuf::internal::WireFormatLite::SkipMessage(&in) ||
        !in.ConsumedEntireMessage())
      return false;
  }
  return true;
}

std::string TypeName(const google::protobuf::MessageLite& resp) {
  return resp.GetTypeName();
}
std::string TypeName(const Empty&) {
  // Empty is not a MessageLite here, so the error names the well-known type by hand.
  return "google.protobuf.Empty";
}

}  // namespace

base::Result<rpc::Message> Client::Invoke(const base::Context& ctx, std::string_view method,
                                          std::string body, const CallOptions& opts) {
  // An ended context fails the call before anything is sent.
  if (auto ended = ctx.Err()) {
    // The code is chosen from the context's error, so CallError returns the context's own canceled
    // or deadline error.
    return CallError(ctx,
                     {ended->IsCanceled() ? rpc::Code::kCanceled : rpc::Code::kDeadlineExceeded,
                      ended->message()});
  }
  auto received = channel_->Call(ctx, method, std::move(body), opts.max_receive_message_size);
  if (!received) {
    // A connection the port-forward could not carry: its own error says
    // why, not the TLS handshake that saw the connection close.
    if (received.error().code == rpc::Code::kUnavailable && !ctx.Err()) {
      if (auto fault = connector_->TakeFault()) {
        return CallError(ctx, {rpc::Code::kUnavailable, "connection error: " + fault->message()});
      }
    }
    return CallError(ctx, received.error());
  }
  return std::move(*received);
}

template <class Resp, class Req>
base::Result<Resp> Client::Call(const base::Context& ctx, std::string_view method, const Req& req,
                                const CallOptions& opts) {
  CVX_ASSIGN(received, Invoke(ctx, method, Encode(req), opts));
  Resp resp;
  // A response that does not parse fails as an Internal status that names the expected type.
  if (!Decode(received, resp)) {
    return StatusText(rpc::Code::kInternal,
                      "grpc: failed to unmarshal the received message: " + TypeName(resp));
  }
  return resp;
}

// Each expansion defines Client::Name, which sends to "/API/Name" with the given request and
// response types.
#define CVX_DIRECT(Name, Req, Resp)                                                   \
  base::Result<Resp> Client::Name(const base::Context& ctx, const Req& req, Opts o) { \
    return Call<Resp>(ctx, "/API/" #Name, req, o);                                    \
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
  // Files are loaded before marshalling, so the JSON holds certificate contents. This rewrites
  // config in place.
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

// Works like ApplyStatic, but no file contents are loaded.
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
  auto received = Invoke(ctx, "/API/Backup", Encode(req),
                         CallOptions{.max_receive_message_size = kMaxMessageSize});
  // The call used kMaxMessageSize as its receive limit, the same limit OpenChannel sets on the
  // channel. A failure of the call or of reading the response is prefixed "unable to backup".
  if (!received) return gofmt::Errorf("unable to backup: %v", received.error());
  auto stream = BackupArchiveStream(std::move(*received));
  if (!stream) return gofmt::Errorf("unable to backup: %v", stream.error());
  return stream;
}

base::Result<> Client::Restore(const base::Context& ctx, const std::string& path, bool force) {
  // The archive type comes from the extension, so an unknown extension fails before the file is
  // read.
  CVX_ASSIGN(kind, ArchiveTypeOf(path));
  auto content = pathutil::ReadRegularFile(path, pathutil::kMaxArchiveSize);
  if (!content) return gofmt::Errorf("unable to read backup file: %w", content.error());
  RestoreRequest req;
  req.set_archive_type(kind);
  req.set_archive(std::move(*content));
  req.set_force(force);
  auto sent = Restore(ctx, req);
  if (!sent) {
    // FailedPrecondition from the cluster means it already holds data, and the message points to
    // --force.
    if (sent.error().Is(base::ErrorKind::kRpcStatus,
                        static_cast<int>(rpc::Code::kFailedPrecondition))) {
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
  // The extension's first character, its dot, is dropped: ".zip" gives "zip", while ".gz" fails
  // with expected tar or zip got "gz".
  ext.erase(0, 1);
  if (ext != "tar" && ext != "zip") return gofmt::Errorf("expected tar or zip got %q", ext);
  return ext;
}

}  // namespace cvxctl
