// The client against a real controller: the sandbox, in-process, reached over
// its Unix socket through real gRPC.
#include "client/client.h"

#include <grpcpp/security/server_credentials.h>
#include <grpcpp/server_builder.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <thread>

#include "client/api.grpc.pb.h"
#include "client/connect.h"
#include "pathutil/path.h"
#include "sandbox/test_sandbox.h"
#include "testing/silent_server.h"

namespace demo {

// A reflected record for file loading: in RootCAs, an entry naming a readable file is replaced by
// that file's content, while other entries, such as "inline PEM", stay as they are.
struct Transport {
  std::vector<std::string> RootCAs;
};
CVX_REFLECT(Transport, "demo.Transport") {
  // With omitempty, an empty list drops out of the marshalled JSON, as do Blob and a zero Ratio in
  // the first test's expected document.
  r.Field("RootCAs", &Transport::RootCAs, R"(json:"rootCAs,omitempty")");
}

struct Proxy {
  // The Ref is set with emplace(); left unset, the whole serversTransport key is omitted, as the
  // dynamic document {"blob":"x"} shows.
  reflect::Ref<Transport> ServersTransport;
  std::string Blob;
};
CVX_REFLECT(Proxy, "demo.Proxy") {
  r.Field("ServersTransport", &Proxy::ServersTransport, R"(json:"serversTransport,omitempty")");
  r.Field("Blob", &Proxy::Blob, R"(json:"blob,omitempty")");
}

struct Static {
  Proxy Configuration;
  double Ratio = 0;
};
CVX_REFLECT(Static, "demo.Static") {
  // Embed puts Configuration's fields at the top level of Static's JSON, so the stored static
  // document starts with "serversTransport" and has no "Configuration" key.
  r.Embed("Configuration", &Static::Configuration);
  r.Field("Ratio", &Static::Ratio, R"(json:"ratio,omitempty")");
}

}  // namespace demo

namespace client {
namespace {

using namespace std::chrono_literals;
using sandbox::testing::RunningSandbox;
using sandbox::testing::TempDir;

// Each test gets a fresh sandbox controller and a client on its Unix socket. The sandbox must be
// started first because the socket path comes from its running server.
class ClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sb_.Start();
    auto client = NewUNIXClient(ctx_, sb_.server->socket_path());
    // A failed assertion here leaves client_ null, so TearDown skips Close.
    ASSERT_TRUE(client) << client.error().message();
    client_ = std::make_unique<Client>(std::move(*client));
  }
  void TearDown() override {
    if (client_) {
      EXPECT_TRUE(client_->Close());
    }
  }

  // One 30-second deadline covers every call in a test, so a hung call fails instead of blocking.
  // client_ is declared after sb_ and is therefore destroyed before the sandbox it is connected
  // to.
  base::Context ctx_ = base::Context::Background().WithTimeout(30s);
  RunningSandbox sb_;
  std::unique_ptr<Client> client_;
};

TEST_F(ClientTest, ConfigurationsTravelAsJson) {
  TempDir files;
  files.Write("ca.pem", "-----BEGIN CERTIFICATE-----\nfrom file\n");
  demo::Static config;
  config.Configuration.ServersTransport.emplace().RootCAs = {files / "ca.pem", "inline PEM"};
  // The record is reached through reflection, so ApplyStatic can rewrite RootCAs[0] inside
  // `config` itself before marshalling it.
  ASSERT_TRUE(client_->ApplyStatic(ctx_, reflect::ValueOf(config)));
  // The file entry was replaced in the record itself, and sent so.
  EXPECT_EQ(config.Configuration.ServersTransport->RootCAs[0],
            "-----BEGIN CERTIFICATE-----\nfrom file\n");
  auto stored = client_->GetStaticConfiguration(ctx_, {});
  ASSERT_TRUE(stored);
  EXPECT_EQ(
      stored->config(),
      R"({"serversTransport":{"rootCAs":["-----BEGIN CERTIFICATE-----\nfrom file\n","inline PEM"]}})");

  demo::Proxy dynamic;
  dynamic.Blob = "x";
  ASSERT_TRUE(client_->ApplyDynamic(ctx_, reflect::ValueOf(dynamic)));
  EXPECT_EQ(client_->GetDynamicConfiguration(ctx_, {})->config(), R"({"blob":"x"})");
  ASSERT_TRUE(client_->DeleteDynamicConfiguration(ctx_, {}));
  // After deletion, the stored dynamic document reads back as the empty object "{}", not as an
  // empty string.
  EXPECT_EQ(client_->GetDynamicConfiguration(ctx_, {})->config(), "{}");
}

// Each failure message begins with the step that failed: loading files, marshalling, or the
// server's refusal of the apply.
TEST_F(ClientTest, ApplyFailuresNameTheirStep) {
  TempDir files;
  // A directory named like a PEM file, so the failure comes from reading it, and the error ends in
  // "is a directory".
  ASSERT_EQ(mkdir((files / "dir.pem").c_str(), 0700), 0);
  demo::Static unreadable;
  unreadable.Configuration.ServersTransport.emplace().RootCAs = {files / "dir.pem"};
  demo::Static nan;
  // NaN has no JSON form, so marshalling fails before anything reaches the controller.
  nan.Ratio = std::numeric_limits<double>::quiet_NaN();

  struct Case {
    const char* label;
    demo::Static* config;
    std::string want;
  };
  const Case cases[] = {
      {"root CA that cannot be read", &unreadable,
       "unable to load files content into configuration: unable to load RootCAs: unable to read "
       "content: read " +
           (files / "dir.pem") + ": is a directory"},
      {"value JSON cannot carry", &nan,
       "unable to marshal the configuration: json: unsupported value: NaN"},
  };
  for (const Case& c : cases) {
    auto applied = client_->ApplyStatic(ctx_, reflect::ValueOf(*c.config));
    ASSERT_FALSE(applied) << c.label;
    EXPECT_EQ(applied.error().message(), c.want) << c.label;
  }

  // A document the cluster refuses comes back as the call's error.
  std::string not_an_object = "[]";
  // The string "[]" is applied as the dynamic document; the controller refuses it with
  // InvalidArgument, and that status is wrapped as an apply failure.
  auto refused = client_->ApplyDynamic(ctx_, reflect::ValueOf(not_an_object));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(),
            "unable to apply new configuration: rpc error: code = InvalidArgument desc = invalid "
            "dynamic configuration: unexpected JSON type");
}

// The sandbox starts with three nodes (the first the leader, the second "proxy-1"), two support
// configs and two tasks. Removing a node or a config leaves one fewer.
TEST_F(ClientTest, NodesAndSupportData) {
  auto nodes = client_->GetNodes(ctx_, {});
  ASSERT_TRUE(nodes);
  ASSERT_EQ(nodes->nodes_size(), 3);
  EXPECT_TRUE(nodes->nodes(0).is_leader());
  EXPECT_EQ(nodes->nodes(1).id(), "proxy-1");

  RemoveNodeRequest remove;
  remove.set_id("proxy-1");
  ASSERT_TRUE(client_->RemoveNode(ctx_, remove));
  EXPECT_EQ(client_->GetNodes(ctx_, {})->nodes_size(), 2);
  // A second removal of the same node fails with NotFound, gRPC status code 5, which the error
  // keeps as a kRpcStatus with that code.
  auto again = client_->RemoveNode(ctx_, remove);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message(),
            R"(rpc error: code = NotFound desc = node "proxy-1" not found)");
  EXPECT_TRUE(again.error().Is(base::ErrorKind::kRpcStatus, 5));

  auto configs = client_->SupportConfigs(ctx_, {});
  ASSERT_TRUE(configs);
  ASSERT_EQ(configs->configs_size(), 2);
  SupportRemoveConfigRequest remove_config;
  remove_config.set_id(configs->configs(0).id());
  ASSERT_TRUE(client_->SupportRemoveConfig(ctx_, remove_config));
  EXPECT_EQ(client_->SupportConfigs(ctx_, {})->configs_size(), 1);
  // Instance counts come back as strings, such as "1".
  EXPECT_EQ(client_->SupportServices(ctx_, {})->services(1).instances(), "1");
  EXPECT_EQ(client_->SupportTasks(ctx_, {})->tasks_size(), 2);

  auto dump = client_->SupportDump(ctx_, {});
  ASSERT_TRUE(dump);
  EXPECT_EQ(dump->archive().substr(0, 2), "\x1f\x8b");  // gzip
  EXPECT_TRUE(client_->Recover(ctx_, {}));
  // The sandbox logs each Recover together with the caller's Unix address.
  EXPECT_NE(sb_.log.str().find("Recover from unix:"), std::string::npos);
}

// An archive gathered in memory.
struct StringArchive final : ArchiveWriter {
  // Start clears the bytes, so a second Backup into the same archive begins empty; the announced
  // size is ignored. Write only appends.
  std::string bytes;
  base::Result<> Start(std::uint64_t) override {
    bytes.clear();
    return {};
  }
  base::Result<> Write(std::string_view b) override {
    bytes += b;
    return {};
  }
};

TEST_F(ClientTest, BackupAndRestore) {
  // A configuration larger than gRPC's default 4 MiB limit, both ways.
  demo::Proxy big;
  // 5 << 20 is 5,242,880 bytes, above the 4,194,304-byte default limit, so the apply, the backup
  // and the restore all depend on the raised kMaxMessageSize.
  big.Blob = std::string(5 << 20, 'x');
  ASSERT_TRUE(client_->ApplyStatic(ctx_, reflect::ValueOf(big)));
  StringArchive archive;
  auto backup = client_->Backup(ctx_, BackupOptions{.ArchiveType = "tar"}, archive);
  ASSERT_TRUE(backup) << backup.error().message();
  EXPECT_GT(archive.bytes.size(), 5u << 20);

  TempDir files;
  files.Write("backup.tar", archive.bytes);
  // Without force, a restore is refused while the cluster holds data, before anything is replaced.
  auto refused = client_->Restore(ctx_, files / "backup.tar", false);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(),
            "data has been found in the cluster, use the --force option to remove it and proceed "
            "with the restore");
  ASSERT_TRUE(client_->DeleteDynamicConfiguration(ctx_, {}));
  demo::Proxy small;
  ASSERT_TRUE(client_->ApplyStatic(ctx_, reflect::ValueOf(small)));
  ASSERT_TRUE(client_->Restore(ctx_, files / "backup.tar", true));
  // The restore brings back the big document: {"blob":"..."} adds 11 characters around the blob,
  // so 5,242,880 + 11 = 5,242,891, replacing the small one applied just before.
  EXPECT_EQ(client_->GetStaticConfiguration(ctx_, {})->config().size(), big.Blob.size() + 11);

  auto bad_kind = client_->Backup(ctx_, BackupOptions{.ArchiveType = "rar"}, archive);
  ASSERT_FALSE(bad_kind);
  EXPECT_EQ(
      bad_kind.error().message(),
      R"(unable to backup: rpc error: code = InvalidArgument desc = unknown archive type "rar")");

  struct Case {
    std::string path;
    std::string want;
  };
  // The archive type comes from the last extension and is matched by case ("TAR" and "gz" are
  // refused). No extension, or a dot only in a directory name, gives "unknown archive type". None
  // of those files exist, yet the error concerns the type, so the type is checked before the file
  // is opened.
  const Case cases[] = {
      {files / "backup.TAR", R"(expected tar or zip got "TAR")"},
      {files / "backup.tar.gz", R"(expected tar or zip got "gz")"},
      {files / "backup", "unknown archive type"},
      {files / "v1.d/backup", "unknown archive type"},
      {files / "absent.zip", "unable to read backup file: open " + (files / "absent.zip") +
                                 ": no such file or directory"},
      {files / "garbage.zip",
       "unable to restore: rpc error: code = InvalidArgument desc = unable to create reader: "
       "not a valid zip file"},
  };
  // Only the garbage case needs a file; it gets past the client's checks, and the controller
  // refuses it.
  files.Write("garbage.zip", "not a zip");
  for (const Case& c : cases) {
    auto restored = client_->Restore(ctx_, c.path, true);
    ASSERT_FALSE(restored) << c.path;
    EXPECT_EQ(restored.error().message(), c.want) << c.path;
  }
}

// Takes the Restore request as it came, bytes unparsed.
class RawRestore final : public API::WithRawCallbackMethod_Restore<API::Service> {
 public:
  std::string bytes;
  // A raw callback method hands over the request's ByteBuffer unparsed, so `bytes` holds exactly
  // what the client put on the wire.
  grpc::ServerUnaryReactor* Restore(grpc::CallbackServerContext* ctx, const grpc::ByteBuffer* req,
                                    grpc::ByteBuffer* resp) override {
    std::vector<grpc::Slice> slices;
    bytes.clear();
    // If Dump fails, `bytes` stays empty and the comparison below fails.
    if (req->Dump(&slices).ok()) {
      for (const grpc::Slice& sl : slices) {
        bytes.append(reinterpret_cast<const char*>(sl.begin()), sl.size());
      }
    }
    // An Empty message serializes to zero bytes, so one empty slice makes a valid reply.
    grpc::Slice empty("");  // an Empty response
    *resp = grpc::ByteBuffer(&empty, 1);
    // The default reactor is finished at once, so the call completes inside the handler.
    grpc::ServerUnaryReactor* reactor = ctx->DefaultReactor();
    reactor->Finish(grpc::Status::OK);
    return reactor;
  }
};

// The restore request is read from its file as it is sent, and travels as
// the message would serialize, byte for byte.
TEST(RestoreRequestTest, TravelsAsItsMessageSerializes) {
  TempDir dir;
  RawRestore service;
  grpc::ServerBuilder builder;
  builder.AddListeningPort("unix:" + (dir / "c.sock"), grpc::InsecureServerCredentials());
  builder.RegisterService(&service);
  builder.SetMaxReceiveMessageSize(kMaxMessageSize);
  auto server = builder.BuildAndStart();
  ASSERT_TRUE(server);
  const base::Context ctx = base::Context::Background().WithTimeout(30s);
  // Gone before the server shuts down, which waits for its connection.
  auto client = std::make_optional(NewUNIXClient(ctx, dir / "c.sock"));
  ASSERT_TRUE(*client) << client->error().message();

  // Two blocks of the file, and a three-byte length.
  std::string large((1 << 20) + 300000, '\0');
  // Position-dependent content (i = 1 gives 16, i = 8 gives 1048 >> 3 = 131), so a block out of
  // place changes the bytes. The file is 1,348,576 bytes: at least 2^14 and below 2^21, hence its
  // three-byte varint length.
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 131 >> 3);
  struct Case {
    const char* file;
    std::string content;
    bool force;
  };
  const Case cases[] = {
      {"empty.tar", "", false},
      {"small.zip", "PK\x03\x04 an archive", true},
      {"large.tar", large, false},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(dir.Write(c.file, c.content));
    ASSERT_TRUE((*client)->Restore(ctx, dir / c.file, c.force)) << c.file;
    RestoreRequest want;
    // Ext("large.tar") is ".tar"; dropping the dot gives the archive_type "tar".
    want.set_archive_type(std::string(pathutil::Ext(c.file)).substr(1));
    want.set_archive(c.content);
    want.set_force(c.force);
    // Comparing serialized bytes, not parsed messages, requires the client's encoding to match
    // SerializeAsString exactly, field order included.
    EXPECT_TRUE(service.bytes == want.SerializeAsString()) << c.file;
  }
  // The client is dropped before Shutdown, which would otherwise wait on its connection.
  client.reset();
  server->Shutdown();
}

// A Unix socket server that accepts connections and never answers.
TEST(ClientContextTest, AnEndedContextEndsTheCallAtOnce) {
  TempDir dir;
  cvxtest::SilentServer silent(dir / "silent.sock");
  ASSERT_TRUE(silent.ok());
  auto client = NewUNIXClient(base::Context(), dir / "silent.sock");
  ASSERT_TRUE(client);

  struct Case {
    const char* label;
    std::function<base::Context()> make;
    std::string want;
    base::ErrorKind kind;
  };
  const Case cases[] = {
      {"cancelled while waiting",
       [&silent] {
         // Cancelled once the request has reached the server, so the call
         // is waiting for the answer.
         auto ctx = base::Context::Background().WithTimeout(30s);
         // The thread records the bytes received so far and waits until more arrive, which means
         // the request reached the server, before cancelling. Detaching it lets make() return the
         // context at once.
         std::thread([ctx, &silent, seen = silent.received()] {
           silent.WaitForBytesBeyond(seen, 10s);
           ctx.Cancel();
         }).detach();
         return ctx;
       },
       "rpc error: code = Canceled desc = context canceled", base::ErrorKind::kCanceled},
      {"cancelled before the call",
       [] {
         auto ctx = base::Context::Background().WithCancel();
         ctx.Cancel();
         return ctx;
       },
       "rpc error: code = Canceled desc = context canceled", base::ErrorKind::kCanceled},
      {"deadline", [] { return base::Context::Background().WithTimeout(100ms); },
       "rpc error: code = DeadlineExceeded desc = context deadline exceeded",
       base::ErrorKind::kDeadline},
  };
  for (const Case& c : cases) {
    auto start = std::chrono::steady_clock::now();
    auto nodes = client->GetNodes(c.make(), {});
    auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(nodes) << c.label;
    EXPECT_EQ(nodes.error().message(), c.want) << c.label;
    EXPECT_TRUE(nodes.error().HasKind(c.kind)) << c.label;
    // Each call must end well before the 30-second timeout, so ending the context stops the wait
    // at once.
    EXPECT_LT(took, 2s) << c.label;
  }
}

// A controller whose every GetNodes ends with a deadline of its own, as a
// controller waiting on a slow backend may answer.
class ExpiringController final : public API::Service {
  // Answers every GetNodes with the status DEADLINE_EXCEEDED, code 4, which the client must keep
  // apart from its own deadline.
  grpc::Status GetNodes(grpc::ServerContext*, const GetNodesRequest*, GetNodesResponse*) override {
    return grpc::Status(grpc::StatusCode::DEADLINE_EXCEEDED, "raft read timed out");
  }
};

TEST(ClientContextTest, AServerDeadlineIsReportedAsTheServers) {
  TempDir dir;
  ExpiringController controller;
  grpc::ServerBuilder builder;
  builder.AddListeningPort("unix://" + (dir / "c.sock"), grpc::InsecureServerCredentials());
  builder.RegisterService(&controller);
  std::unique_ptr<grpc::Server> server = builder.BuildAndStart();
  ASSERT_TRUE(server);
  {
    // Gone before the server stops: a server's graceful stop waits for the
    // connections it still has.
    auto client = NewUNIXClient(base::Context(), dir / "c.sock");
    ASSERT_TRUE(client);

    for (const base::Context& ctx :
         {base::Context::Background(), base::Context::Background().WithTimeout(30s)}) {
      auto nodes = client->GetNodes(ctx, {});
      ASSERT_FALSE(nodes);
      EXPECT_EQ(nodes.error().message(),
                "rpc error: code = DeadlineExceeded desc = raft read timed out");
      // Whether or not the client set a deadline, the error is the server's status 4, not the
      // kDeadline kind used when the client's own context expires.
      EXPECT_TRUE(nodes.error().Is(base::ErrorKind::kRpcStatus, 4));
      EXPECT_FALSE(nodes.error().HasKind(base::ErrorKind::kDeadline));
    }
  }
  server->Shutdown();
}

}  // namespace
}  // namespace client
