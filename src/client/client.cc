/*
 * Implements the control API client: every direct method encodes its request, sends it through
 * Invoke and parses the reply as its response type. Invoke is the single path to the channel, and
 * it turns each failure into the error a command reports, preferring the context's own error, the
 * idle-timeout deadline or the connector's fault over the raw status. Backup and SupportDump pass
 * a streaming ArchiveDecoder as the call's sink, so the archive reaches the writer chunk by chunk.
 * Restore sends a RestoreBody, which writes the request's framing and fields around the archive
 * file and reads that file block by block while the request goes out.
 */
#include "client/client.h"

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/wire_format_lite.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "client/archive_stream.h"
#include "gofmt/format.h"
#include "jsonenc/json_encode.h"
#include "pathutil/file.h"
#include "pathutil/path.h"
#include "pathutil/pathutil.h"

namespace client {
namespace {

// The code is stored as the error's int code under kind kRpcStatus, so callers can test it with
// Error::Is instead of matching the text.
base::Error StatusText(rpc::Code code, std::string_view desc) {
  return base::Error::Coded(
      gofmt::Sprintf("rpc error: code = %s desc = %s", rpc::CodeName(code), desc),
      base::ErrorKind::kRpcStatus, static_cast<int>(code));
}

// The context's deadline error is wrapped under the status text, so the result carries
// base::ErrorKind::kDeadline as CallError's header promises.
base::Error ContextDeadlineError() {
  return base::Error::Wrap("rpc error: code = DeadlineExceeded desc = context deadline exceeded",
                           base::Context::DeadlineExceededError());
}

// Replaces each root CA entry of the servers transport section that names an
// existing file by the file's content.
base::Result<> LoadFileContents(reflect::Value config) {
  // A record without this field, or with a nil pointer there, is left unchanged and counts as
  // success.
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
    // An entry that names no existing file is kept as it is; only a failed read of an existing
    // file fails the whole load.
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

base::Error CallError(const base::Context& ctx, const rpc::Status& status) {
  auto ended = ctx.Err();
  // A Canceled status counts as the context's own only when the context itself was cancelled; a
  // server-side cancellation is reported by its status text.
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

// A null connector is replaced by NopConnector, so Close and TakeFault can be called without a
// null check.
Client::Client(std::shared_ptr<rpc::Channel> channel, std::unique_ptr<Connector> connector)
    : channel_(std::move(channel)),
      connector_(connector ? std::move(connector) : std::make_unique<NopConnector>()) {}

namespace {

// The request as it travels: the framing prefix, then the message.
std::string Encode(const google::protobuf::MessageLite& req) {
  // ByteSizeLong must run before SerializeWithCachedSizesToArray, because it caches the sizes the
  // serializer writes; the message goes right after the prefix that NewRequestBody reserves.
  std::string body = rpc::NewRequestBody(req.ByteSizeLong());
  req.SerializeWithCachedSizesToArray(reinterpret_cast<std::uint8_t*>(body.data()) +
                                      rpc::kPrefixSize);
  return body;
}
std::string Encode(const Empty&) {
  // Empty's wire form has no bytes, so the body is only the framing prefix.
  return rpc::NewRequestBody(0);
}

// Parses a response received in one or more chunks; false when the bytes
// are not a well-formed message of the type.
template <class Resp>
bool Decode(const rpc::Message& received, Resp& resp) {
  // One chunk is parsed in place; with more chunks, each is wrapped in an ArrayInputStream and the
  // parser reads them back to back through a ConcatenatingInputStream. `pieces` owns those
  // wrappers and must outlive `all`.
  if (received.chunks.size() == 1) return resp.ParseFromString(received.chunks[0]);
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
    google::protobuf::io::CodedInputStream in(reinterpret_cast<const std::uint8_t*>(c.data()),
                                              static_cast<int>(c.size()));
    // SkipMessage stops at the input's end or at an end-group tag; in the second case
    // ConsumedEntireMessage is false, so a stray end-group tag rejects the response.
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
  // Empty is not a protobuf class, so its full name is spelled out to match what GetTypeName gives
  // for real responses.
  return "google.protobuf.Empty";
}

}  // namespace

base::Result<rpc::Message> Client::Invoke(const base::Context& ctx, std::string_view method,
                                          std::string body, const CallOptions& opts) {
  rpc::StringBody source(std::move(body));
  return Invoke(ctx, method, source, opts, nullptr);
}

base::Result<rpc::Message> Client::Invoke(const base::Context& ctx, std::string_view method,
                                          rpc::BodySource& body, const CallOptions& opts,
                                          rpc::MessageSink* sink) {
  // An ended context fails the call before anything is sent.
  if (auto ended = ctx.Err()) {
    // The code is chosen from the context's state, so CallError maps it back to the context's
    // error: a cancellation to the wrapped Canceled error, and an expired deadline to
    // ContextDeadlineError.
    return CallError(ctx,
                     {ended->IsCanceled() ? rpc::Code::kCanceled : rpc::Code::kDeadlineExceeded,
                      ended->message()});
  }
  auto received = channel_->Call(ctx, method, body,
                                 rpc::CallSettings{.max_receive = opts.max_receive_message_size,
                                                   .sink = sink,
                                                   .idle_timeout = opts.idle_timeout});
  // The checks run in order. The idle stop is recognised by its exact status, DeadlineExceeded
  // with the context's deadline message, while the context itself is still alive. It is then
  // reported as an expired deadline instead of a server status.
  if (!received) {
    // A transfer that stood still for its idle timeout ended as an expired
    // deadline ends a call.
    if (opts.idle_timeout.count() > 0 && !ctx.Err() &&
        received.error() == rpc::Status{rpc::Code::kDeadlineExceeded,
                                        base::Context::DeadlineExceededError().message()}) {
      return ContextDeadlineError();
    }
    // A connection the port-forward could not carry: its own error says
    // why, not the TLS handshake that saw the connection close.
    if (received.error().code == rpc::Code::kUnavailable && !ctx.Err()) {
      // TakeFault empties the connector's record, so a later failed call does not report the same
      // fault again.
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
  // A reply that fails to parse becomes an Internal status naming the expected type, e.g. "grpc:
  // failed to unmarshal the received message: google.protobuf.Empty".
  if (!Decode(received, resp)) {
    return StatusText(rpc::Code::kInternal,
                      "grpc: failed to unmarshal the received message: " + TypeName(resp));
  }
  return resp;
}

// Each expansion defines the direct method Name, which calls "/API/Name" with Name's request type
// and parses Name's response type.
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

base::Result<std::string> StaticConfigurationJSON(reflect::Value config) {
  // LoadFileContents writes the file contents into the record through `config`, so the caller's
  // record keeps them after this returns.
  if (auto loaded = LoadFileContents(config); !loaded) {
    return gofmt::Errorf("unable to load files content into configuration: %v", loaded.error());
  }
  return DynamicConfigurationJSON(config);
}

base::Result<std::string> DynamicConfigurationJSON(reflect::Value config) {
  auto json = jsonenc::Marshal(config);
  if (!json) return gofmt::Errorf("unable to marshal the configuration: %v", json.error());
  return std::move(*json);
}

base::Result<> Client::ApplyStatic(const base::Context& ctx, reflect::Value config) {
  CVX_ASSIGN(json, StaticConfigurationJSON(config));
  ApplyStaticRequest req;
  req.set_config(std::move(json));
  // This calls the direct overload, whose error already reads "rpc error: ..."; the wrapping adds
  // the step that failed.
  if (auto sent = ApplyStatic(ctx, req); !sent) {
    return gofmt::Errorf("unable to apply new configuration: %v", sent.error());
  }
  return {};
}

base::Result<> Client::ApplyDynamic(const base::Context& ctx, reflect::Value config) {
  CVX_ASSIGN(json, DynamicConfigurationJSON(config));
  ApplyDynamicRequest req;
  req.set_config(std::move(json));
  if (auto sent = ApplyDynamic(ctx, req); !sent) {
    return gofmt::Errorf("unable to apply new configuration: %v", sent.error());
  }
  return {};
}

namespace {

// A RestoreRequest as it travels, its archive read from the file as the
// request is sent: the fields in the order a serializer writes them, each
// left out when empty as it would be.
class RestoreBody final : public rpc::BodySource {
 public:
  // The head holds the framing prefix, field 1 (kind) and field 2's tag and length, and the tail
  // holds field 3, so only the file bytes sit in between. For example, kind "tar", a 300-byte file
  // and force give fields 0a 03 "tar" 12 ac 02 (8 bytes), and a message length of 8 + 300 + 2 =
  // 310.
  RestoreBody(const std::string& kind, pathutil::RegularFile file, bool force, std::string path,
              ProgressFn progress)
      : file_(std::move(file)), path_(std::move(path)), progress_(std::move(progress)) {
    std::string fields;
    AppendTag(fields, 1, kind.size());
    fields += kind;
    // An empty file gives no field 2 at all, as a serializer leaves out empty bytes.
    if (file_.size() > 0) AppendTag(fields, 2, file_.size());
    head_ = rpc::MessagePrefix(fields.size() + file_.size() + (force ? 2 : 0)) + fields;
    // Field 3 with wire type 0 (tag 0x18) and value 1, which is 2 bytes, as counted in the prefix
    // above.
    if (force) tail_ = std::string{0x18, 0x01};
    size_ = head_.size() + file_.size() + tail_.size();
  }

  std::size_t size() const override { return size_; }

  rpc::StatusOr<std::size_t> Read(char* buf, std::size_t n) override {
    const std::uint64_t archive_end = head_.size() + file_.size();
    std::size_t copied = 0;
    // at_ walks one offset across three regions: head bytes are copied straight, file bytes come
    // from block_, which is refilled only once it is used up, and tail bytes follow.
    while (copied < n && at_ < size_) {
      std::size_t step = 0;
      if (at_ < head_.size()) {
        step = std::min<std::size_t>(n - copied, head_.size() - at_);
        std::copy_n(head_.data() + at_, step, buf + copied);
      } else if (at_ < archive_end) {
        if (block_at_ == block_.size() && !Fill(archive_end - at_)) {
          // failure_ keeps the real read error, so Restore can report it instead of this Internal
          // status.
          return std::unexpected(rpc::Status{rpc::Code::kInternal, failure_->message()});
        }
        step = std::min(n - copied, block_.size() - block_at_);
        std::copy_n(block_.data() + block_at_, step, buf + copied);
        block_at_ += step;
      } else {
        step = std::min<std::size_t>(n - copied, size_ - at_);
        std::copy_n(tail_.data() + (at_ - archive_end), step, buf + copied);
      }
      at_ += step;
      copied += step;
    }
    if (progress_ && file_.size() > 0) {
      // at_ is clamped to the file's region, so progress counts only file bytes: 0 while the head
      // is sent, and the file size once the tail is reached.
      const std::uint64_t sent = std::clamp<std::uint64_t>(at_, head_.size(), archive_end);
      progress_(sent - head_.size(), file_.size());
    }
    return copied;
  }

  // Why reading the file failed; nullopt while it did not.
  const std::optional<base::Error>& failure() const { return failure_; }

 private:
  static constexpr std::size_t kBlock = 1 << 20;

  // Seven bits at a time, low bits first, with the high bit set on every byte but the last; 300
  // gives 0xac 0x02.
  static void AppendVarint(std::string& out, std::uint64_t v) {
    while (v >= 0x80) {
      out += static_cast<char>(v | 0x80);
      v >>= 7;
    }
    out += static_cast<char>(v);
  }
  static void AppendTag(std::string& out, int field, std::uint64_t length) {
    // With field 1 and length 0 nothing is written, and appending an empty kind adds nothing, so
    // the field is dropped entirely.
    if (field == 1 && length == 0) return;  // an empty text is not sent
    AppendVarint(out, static_cast<std::uint64_t>(field) << 3 | 2);
    AppendVarint(out, length);
  }

  // Reads the next block of the file, of which `left` bytes are still to be
  // sent. The file must hold exactly the size it had when it was opened.
  bool Fill(std::uint64_t left) {
    // A block holds at most 1 MiB, and never more than the file bytes still due, so the last block
    // ends exactly at the file's opened size.
    block_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, left)));
    block_at_ = 0;
    std::size_t got = 0;
    while (got < block_.size()) {
      auto n = file_.Read(block_.data() + got, block_.size() - got);
      if (!n) {
        failure_ = n.error();
        return false;
      }
      if (*n == 0) break;
      got += *n;
    }
    // A file that ends before its opened size has shrunk; the frame's length is already sent, so
    // the request cannot go on.
    if (got < block_.size()) return Changed();
    // On the last block, one more read checks for growth: any extra byte means the file is longer
    // than the length sent in the head.
    if (left == block_.size()) {
      char extra;
      auto n = file_.Read(&extra, 1);
      if (!n) {
        failure_ = n.error();
        return false;
      }
      if (*n != 0) return Changed();
    }
    return true;
  }
  bool Changed() {
    failure_ = gofmt::Errorf("read %s: the file changed while it was sent", path_);
    return false;
  }

  pathutil::RegularFile file_;
  std::string path_;
  ProgressFn progress_;
  std::string head_, tail_;
  std::size_t size_ = 0;
  std::uint64_t at_ = 0;
  std::string block_;
  std::size_t block_at_ = 0;
  std::optional<base::Error> failure_;
};

}  // namespace

base::Result<> Client::Backup(const base::Context& ctx, const BackupOptions& config,
                              ArchiveWriter& out, const CallOptions& opts) {
  BackupRequest req;
  req.set_archive_type(config.ArchiveType);
  // The decoder is the call's sink: the response reaches the writer as it arrives, and only the
  // archive's bytes drive progress.
  ArchiveDecoder decoder(out, base::Error("unable to decode the backup response"), opts.progress);
  CallOptions call = opts;
  // The limit is raised to the channel maximum for this call, since the whole archive comes as one
  // response message.
  call.max_receive_message_size = kMaxMessageSize;
  rpc::StringBody body(Encode(req));
  auto received = Invoke(ctx, "/API/Backup", body, call, &decoder);
  if (!received) {
    // When the decoder stopped the call, its error (the writer's, or malformed bytes) explains the
    // failure better than the status the channel ends with.
    return gofmt::Errorf("unable to backup: %v",
                         decoder.failure() ? *decoder.failure() : received.error());
  }
  // A successful call can still end inside a field, and only Finish detects that.
  if (auto done = decoder.Finish(); !done)
    return gofmt::Errorf("unable to backup: %v", done.error());
  return {};
}

base::Result<> Client::SupportDump(const base::Context& ctx, ArchiveWriter& out,
                                   const CallOptions& opts) {
  // The malformed error matches what the direct SupportDump reports on a bad reply, so both paths
  // fail alike; unlike Backup, the receive limit from opts is kept.
  ArchiveDecoder decoder(
      out,
      StatusText(rpc::Code::kInternal, "grpc: failed to unmarshal the received message: " +
                                           TypeName(SupportDumpResponse())),
      opts.progress);
  rpc::StringBody body(Encode(Empty()));
  auto received = Invoke(ctx, "/API/SupportDump", body, opts, &decoder);
  if (!received) return decoder.failure() ? *decoder.failure() : received.error();
  return decoder.Finish();
}

base::Result<> Client::Restore(const base::Context& ctx, const std::string& path, bool force,
                               const CallOptions& opts) {
  // The extension is checked first, so a bad name fails before the file is opened.
  CVX_ASSIGN(kind, ArchiveTypeOf(path));
  auto file = pathutil::RegularFile::Open(path, pathutil::kMaxArchiveSize);
  if (!file) return gofmt::Errorf("unable to read backup file: %w", file.error());
  RestoreBody body(kind, std::move(*file), force, path, opts.progress);
  auto sent = Invoke(ctx, "/API/Restore", body, opts, nullptr);
  if (!sent) {
    if (body.failure()) return gofmt::Errorf("unable to read backup file: %w", *body.failure());
    // FailedPrecondition from the server means the cluster already holds data, and it becomes the
    // hint to use --force.
    if (sent.error().Is(base::ErrorKind::kRpcStatus,
                        static_cast<int>(rpc::Code::kFailedPrecondition))) {
      return base::Error(
          "data has been found in the cluster, use the --force option to remove it and proceed "
          "with the restore");
    }
    return gofmt::Errorf("unable to restore: %w", sent.error());
  }
  Empty resp;
  // The Restore reply must still be a well-formed message even though its fields are ignored.
  if (!Decode(*sent, resp)) {
    return gofmt::Errorf(
        "unable to restore: %w",
        StatusText(rpc::Code::kInternal,
                   "grpc: failed to unmarshal the received message: " + TypeName(resp)));
  }
  return {};
}

base::Result<> Client::Close() {
  return connector_->Close();
}

base::Result<std::string> ArchiveTypeOf(const std::string& path) {
  // The extension is taken with its dot, which erase removes: "backup.tar" gives "tar", while
  // "backup.TAR" fails with "expected tar or zip got \"TAR\"".
  std::string ext = pathutil::Ext(path);
  if (ext.empty()) return base::Error("unknown archive type");
  ext.erase(0, 1);
  if (ext != "tar" && ext != "zip") return gofmt::Errorf("expected tar or zip got %q", ext);
  return ext;
}

}  // namespace client
