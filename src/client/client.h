// The control API client every cluster command calls.
//
// A Client owns a channel to one cluster (opened by Connect, NewClient or
// NewUNIXClient, see connect.h; the transport is rpc::Channel) and the connector that must be
// released with it (a port-forward, or nothing). It offers every control API method directly, plus
// the composite operations ApplyStatic, ApplyDynamic, Backup and Restore that build their request
// from local data.
//
// Calls take a base::Context: its deadline becomes the call's deadline, and
// cancelling it cancels the call at once. A failed call's error reads as
// "rpc error: code = <Code> desc = <description>" and carries the status
// code (base::ErrorKind::kRpcStatus); a call ended by its context carries
// the context's error instead (IsCanceled, or kDeadline). Nothing is retried.
//
// A Client is used from one thread at a time; the command that connected
// closes it.
#pragma once

#include <google/protobuf/message_lite.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "base/context.h"
#include "base/error.h"
#include "client/api.pb.h"
#include "client/archive_stream.h"
#include "reflect/reflect.h"
#include "rpc/channel.h"
#include "rpc/status.h"

namespace client {

// The API's empty message (google.protobuf.Empty on the wire): a request
// of this type sends no bytes, and a response of this type is any
// well-formed message, whose fields are skipped.
struct Empty {};

// The largest message a channel of the tool sends or receives, in place of
// the protocol's customary 4 MiB.
inline constexpr int kMaxMessageSize = 2147483647;

// Settings of one call.
struct CallOptions {
  // The largest response this call accepts, in bytes; 0 keeps the channel's
  // limit. The channel's limit bounds it.
  std::size_t max_receive_message_size = 0;
  // Non-zero makes the call a transfer (rpc::Channel): the context's
  // deadline is not sent and the call ends once nothing has moved for this
  // long, with the error of an expired deadline.
  std::chrono::nanoseconds idle_timeout{0};
  // Follows the archive's bytes in Backup, Restore and the streamed
  // SupportDump.
  ProgressFn progress;
};

// What a Client releases when it is closed.
class Connector {
 public:
  virtual ~Connector() = default;
  [[nodiscard]] virtual base::Result<> Close() = 0;
  // Why the transport under the channel last dropped a connection, if it
  // knows (a port-forward whose stream failed), taken once; a call that
  // could not reach the server reports it instead of what the channel saw.
  virtual std::optional<base::Error> TakeFault() { return std::nullopt; }
};

// The connector of clients that hold nothing besides their channel.
class NopConnector final : public Connector {
 public:
  base::Result<> Close() override { return {}; }
};

// The argument of Backup.
struct BackupOptions {
  std::string ArchiveType;  // "tar" or "zip"
};

// The error of a failed call: the status as text with its code, or the
// context's error when the context has ended (a DeadlineExceeded status
// while the context runs is the server's and reported as it came).
base::Error CallError(const base::Context& ctx, const rpc::Status& status);

// The JSON text that Client::ApplyStatic sends for the static configuration
// record `config`, whose root CA entries that name an existing file are
// replaced by the file's content first. Failures: "unable to load files
// content into configuration: %v", "unable to marshal the configuration: %v".
[[nodiscard]] base::Result<std::string> StaticConfigurationJSON(reflect::Value config);

// The JSON text that Client::ApplyDynamic sends for the provider record
// `config`. Failure: "unable to marshal the configuration: %v".
[[nodiscard]] base::Result<std::string> DynamicConfigurationJSON(reflect::Value config);

class Client {
 public:
  Client(std::shared_ptr<rpc::Channel> channel, std::unique_ptr<Connector> connector);
  Client(Client&&) noexcept = default;
  Client& operator=(Client&&) noexcept = default;
  ~Client() = default;

  // The channel all calls go through.
  rpc::Channel& APIClient() { return *channel_; }

  // Direct operations: one per method, the response or the call's error.
  using Opts = const CallOptions&;
  base::Result<Empty> Apply(const base::Context& ctx, const ApplyRequest& req, Opts o = {});
  base::Result<Empty> ApplyStatic(const base::Context& ctx, const ApplyStaticRequest& req,
                                  Opts o = {});
  base::Result<Empty> ApplyDynamic(const base::Context& ctx, const ApplyDynamicRequest& req,
                                   Opts o = {});
  base::Result<GetStaticConfigurationResponse> GetStaticConfiguration(const base::Context& ctx,
                                                                      const Empty& req,
                                                                      Opts o = {});
  base::Result<GetDynamicConfigurationResponse> GetDynamicConfiguration(const base::Context& ctx,
                                                                        const Empty& req,
                                                                        Opts o = {});
  base::Result<Empty> DeleteDynamicConfiguration(const base::Context& ctx, const Empty& req,
                                                 Opts o = {});
  base::Result<BackupResponse> Backup(const base::Context& ctx, const BackupRequest& req,
                                      Opts o = {});
  base::Result<Empty> Restore(const base::Context& ctx, const RestoreRequest& req, Opts o = {});
  base::Result<Empty> Recover(const base::Context& ctx, const Empty& req, Opts o = {});
  base::Result<GetNodesResponse> GetNodes(const base::Context& ctx, const GetNodesRequest& req,
                                          Opts o = {});
  base::Result<Empty> RemoveNode(const base::Context& ctx, const RemoveNodeRequest& req,
                                 Opts o = {});
  base::Result<GetACMECertificatesResponse> GetACMECertificates(const base::Context& ctx,
                                                                const Empty& req, Opts o = {});
  base::Result<Empty> RemoveACMECertificate(const base::Context& ctx,
                                            const RemoveACMECertificateRequest& req, Opts o = {});
  base::Result<GetTLSCertificatesResponse> GetTLSCertificates(const base::Context& ctx,
                                                              const Empty& req, Opts o = {});
  base::Result<Empty> AddTLSCertificate(const base::Context& ctx,
                                        const AddTLSCertificateRequest& req, Opts o = {});
  base::Result<Empty> RemoveTLSCertificate(const base::Context& ctx,
                                           const RemoveTLSCertificateRequest& req, Opts o = {});
  base::Result<CreateCredentialsResponse> CreateCredentials(const base::Context& ctx,
                                                            const CreateCredentialsRequest& req,
                                                            Opts o = {});
  base::Result<SupportDumpResponse> SupportDump(const base::Context& ctx, const Empty& req,
                                                Opts o = {});
  base::Result<SupportConfigsResponse> SupportConfigs(const base::Context& ctx, const Empty& req,
                                                      Opts o = {});
  base::Result<Empty> SupportRemoveConfig(const base::Context& ctx,
                                          const SupportRemoveConfigRequest& req, Opts o = {});
  base::Result<SupportServicesResponse> SupportServices(const base::Context& ctx, const Empty& req,
                                                        Opts o = {});
  base::Result<SupportTasksResponse> SupportTasks(const base::Context& ctx, const Empty& req,
                                                  Opts o = {});

  // Sends the cluster's static configuration record as JSON. Entries of the
  // servers transport's root CA list that name an existing file are first
  // replaced, in the record, by that file's content. Failures:
  // "unable to load files content into configuration: %v",
  // "unable to marshal the configuration: %v",
  // "unable to apply new configuration: %v".
  [[nodiscard]] base::Result<> ApplyStatic(const base::Context& ctx, reflect::Value config);

  // Sends a provider configuration record as JSON; failures as ApplyStatic's
  // last two.
  [[nodiscard]] base::Result<> ApplyDynamic(const base::Context& ctx, reflect::Value config);

  // Asks for a backup archive of the given kind and hands its bytes to
  // `out` as they arrive (archive_stream.h). Failure: "unable to backup: %v"
  // around the call's error, the writer's, or "unable to decode the backup
  // response".
  [[nodiscard]] base::Result<> Backup(const base::Context& ctx, const BackupOptions& config,
                                      ArchiveWriter& out, const CallOptions& opts = {});

  // SupportDump with the response's archive handed to `out` as it arrives.
  // Failures: the call's error, the writer's, or the error of a response
  // that is not a SupportDumpResponse, as the direct operation reports it.
  [[nodiscard]] base::Result<> SupportDump(const base::Context& ctx, ArchiveWriter& out,
                                           const CallOptions& opts = {});

  // Sends the archive file at `path`, its kind taken from its extension; the
  // file is read as the request is sent, never whole. Failures: "unknown
  // archive type", "expected tar or zip got %q", "unable to read backup
  // file: %w" (also when the file changes size while it is sent), "unable to
  // restore: %w", and, when the cluster holds data and `force` is false,
  // "data has been found in the cluster, use the --force option to remove
  // it and proceed with the restore".
  [[nodiscard]] base::Result<> Restore(const base::Context& ctx, const std::string& path,
                                       bool force, const CallOptions& opts = {});

  // Releases the connector; the result is the connector's.
  [[nodiscard]] base::Result<> Close();

 private:
  // Sends `req` to `method` ("/API/<Method>") and returns the response
  // message as received, or the call's error.
  // body is the request as it travels, framing prefix included.
  base::Result<rpc::Message> Invoke(const base::Context& ctx, std::string_view method,
                                    std::string body, const CallOptions& opts);
  // The same with the body read from `body` and the response, when `sink`
  // is set, handed to it.
  base::Result<rpc::Message> Invoke(const base::Context& ctx, std::string_view method,
                                    rpc::BodySource& body, const CallOptions& opts,
                                    rpc::MessageSink* sink);
  template <class Resp, class Req>
  base::Result<Resp> Call(const base::Context& ctx, std::string_view method, const Req& req,
                          const CallOptions& opts);

  std::shared_ptr<rpc::Channel> channel_;
  std::unique_ptr<Connector> connector_;
};

// The archive kind of a backup path, from the extension of its last element:
// "tar" or "zip" exactly. Failures: "unknown archive type" (no extension),
// "expected tar or zip got %q" (the extension without its dot).
[[nodiscard]] base::Result<std::string> ArchiveTypeOf(const std::string& path);

}  // namespace client
