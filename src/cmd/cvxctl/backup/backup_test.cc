// The actions of backup, restore, support-dump and the support lists run
// in-process against a sandbox controller (or a scripted one), for what a
// process test cannot see: the colours of the progress lines, rows the
// sandbox never gives, and transfers through a slow or stalled link with
// the command's timeout shortened.
#include "cmd/cvxctl/backup/backup.h"

#include <fcntl.h>
#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <thread>

#include "client/api.grpc.pb.h"
#include "cmd/cvxctl/support/support.h"
#include "cmd/cvxctl/support_dump/support_dump.h"
#include "cmd/cvxctl/write_file.h"
#include "sandbox/test_sandbox.h"
#include "testing/temp_dir.h"

namespace cvxctl {
namespace {

using cvxtest::TempDir;

// Expected renderings of the two step results and the success mark, each wrapped in the escape
// sequences the Terminal writes in ProgressInColour.
const std::string kOk = "\x1b[32;1mok\x1b[0m";
const std::string kKo = "\x1b[31;1mko\x1b[0m";
const std::string kCheck = "\x1b[32;1m✔\x1b[0m";

// A sandbox on a Unix socket that holds a static configuration.
struct Sandbox {
  sandbox::testing::RunningSandbox running;
  // ASSERT_TRUE only returns from this void function, so callers wrap Start in
  // ASSERT_NO_FATAL_FAILURE to stop the test when the write fails.
  void Start() {
    ASSERT_TRUE(running.dir.Write("data/static.json", "{}"));
    running.Start();
  }
  // The sandbox listens on cvx.sock inside its own directory, and each client here dials that path
  // directly.
  std::string socket() const { return running.dir / "cvx.sock"; }
};

TEST(BackupActionTest, ProgressInColour) {
  Sandbox sb;
  ASSERT_NO_FATAL_FAILURE(sb.Start());
  TempDir work;

  struct Case {
    const char* label;
    std::function<base::Result<>(const cmd::Env&)> run;
    std::string out;
    std::string error;  // empty: success
  };
  // The cases share the sandbox and the work directory and must run in this order: the first
  // writes b.tar, the second is refused because the sandbox already holds its static
  // configuration, and the third replays that same archive with Force.
  const Case cases[] = {
      {"backup",
       [&](const cmd::Env& e) {
         // Output names no extension; the expected message shows Backup saves it as work/b.tar.
         return backup::Backup({.Target = {.Socket = sb.socket()}, .Output = work / "b"}, e);
       },
       "Running cluster backup..." + kOk + "\n" + kCheck +
           " Successfully generated backup archive " + work / "b.tar" + "\n"},
      {"restore without force",
       [&](const cmd::Env& e) {
         return backup::Restore({.Target = {.Socket = sb.socket()}, .Backup = work / "b.tar"}, e);
       },
       "Running cluster restore..." + kKo + "\n",
       "unable to restore backup: data has been found in the cluster, use the --force option to "
       "remove it and proceed with the restore"},
      {"restore with force",
       [&](const cmd::Env& e) {
         return backup::Restore(
             {.Target = {.Socket = sb.socket()}, .Backup = work / "b.tar", .Force = true}, e);
       },
       "Running cluster restore..." + kOk + "\n" + kCheck +
           " Successfully restored from previous backup " + work / "b.tar" + "\n"},
      {"support dump",
       [&](const cmd::Env& e) {
         // Output is d, and the expected message names d.tar.gz.
         return support_dump::SupportDump({.Target = {.Socket = sb.socket()}, .Output = work / "d"},
                                          e);
       },
       "Collecting support information..." + kOk + "\nSaving archive file..." + kOk +
           "\n  > \x1b[97;2m" + kCheck + " Successfully generated support file " +
           work / "d.tar.gz" + "\x1b[0m\n"},
  };
  for (const Case& c : cases) {
    std::ostringstream out, err;
    // true is the setting under which the expected output carries the escape sequences above; the
    // other tests pass false and expect plain text.
    cli::Terminal term(out, err, true);
    const cmd::Env env(out, err, term, {});
    auto result = c.run(env);
    // ErrorText of a success is the empty string, which is why an empty error field stands for
    // success.
    EXPECT_EQ(base::ErrorText(result), c.error) << c.label;
    EXPECT_EQ(out.str(), c.out) << c.label;
    // Restore draws its progress on err, so this also checks that nothing of it is left there.
    EXPECT_EQ(err.str(), "") << c.label;
  }
}

// A controller whose service list the test chooses.
class ScriptedServices final : public API::Service {
 public:
  // Keeps the response it is given; each SupportServices call copies it whole into the reply, and
  // methods not overridden keep the generated service's default behaviour.
  explicit ScriptedServices(SupportServicesResponse services) : services_(std::move(services)) {}
  grpc::Status SupportServices(grpc::ServerContext*, const google::protobuf::Empty*,
                               SupportServicesResponse* response) override {
    *response = services_;
    return grpc::Status::OK;
  }

 private:
  SupportServicesResponse services_;
};

TEST(SupportListTest, EmptyInstancesKeepTheirColumnOnlyInTheTable) {
  SupportServicesResponse services;
  auto add = [&](const char* id, const char* name, const char* instances) {
    Service* s = services.add_services();
    s->set_id(id);
    s->set_name(name);
    s->set_instances(instances);
  };
  // s1 has an empty instances value: the text table still prints its column, padded and then
  // blank, while JSON and YAML drop the key.
  add("s1", "global-svc", "");
  add("s2", "web", "3/3");
  TempDir dir;
  ScriptedServices controller(services);
  grpc::ServerBuilder builder;
  // A fresh socket in a temp dir, so this controller is the only server the client can reach.
  builder.AddListeningPort("unix:" + (dir / "c.sock"), grpc::InsecureServerCredentials());
  builder.RegisterService(&controller);
  auto server = builder.BuildAndStart();
  ASSERT_TRUE(server);

  struct Case {
    std::string format;
    std::string want;
  };
  // NAME is padded to its longest value, global-svc at ten characters, then two spaces before
  // INSTANCES.
  const Case cases[] = {
      {"text",
       "ID  NAME        INSTANCES\n"
       "s1  global-svc  \n"
       "s2  web         3/3\n"},
      {"json", R"([{"id":"s1","name":"global-svc"},{"id":"s2","name":"web","instances":"3/3"}])"
               "\n"},
      {"yaml", "- id: s1\n  name: global-svc\n- id: s2\n  name: web\n  instances: 3/3\n"},
  };
  for (const Case& c : cases) {
    std::ostringstream out, err;
    // Colour off, so the output compares as plain text.
    cli::Terminal term(out, err, false);
    const cmd::Env env(out, err, term, {});
    auto listed =
        support::Services({.Target = {.Socket = dir / "c.sock"}, .Format = c.format}, env);
    EXPECT_TRUE(listed) << base::ErrorText(listed);
    EXPECT_EQ(out.str(), c.want) << c.format;
  }
  // Stops the server before it and the controller it serves go out of scope.
  server->Shutdown();
}

TEST(WriteFileTest, AnInterruptReplacesNothing) {
  TempDir dir;
  ASSERT_TRUE(dir.Write("a/backup.tar", "earlier"));
  // Cancelled before the call, so writeFile sees a finished context from its start.
  base::Context ctx = base::Context::Background().WithCancel();
  ctx.Cancel();
  std::istringstream src("new content");
  auto written = writeFile(dir / "a/backup.tar", src, ctx);
  EXPECT_EQ(base::ErrorText(written), "unable to write file: context canceled");
  EXPECT_EQ(dir.Read("a/backup.tar"), "earlier");
  // Only the original file remains: a cancelled write leaves no partial or temporary file beside
  // it.
  EXPECT_EQ(dir.List("a"), std::vector<std::string>{"backup.tar"});

  // A deadline bounds the download, not the saving of what was downloaded.
  std::istringstream again("new");
  // A negative timeout gives a deadline already past, yet the write below must still succeed.
  auto late = base::Context::Background().WithTimeout(std::chrono::seconds(-1));
  ASSERT_TRUE(writeFile(dir / "a/backup.tar", again, late));
  EXPECT_EQ(dir.Read("a/backup.tar"), "new");
}

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

// Opens a Unix stream socket at path, either bound and listening with a backlog of 4 or connected,
// and makes it non-blocking only afterwards, so connect itself blocks. A failure is recorded
// against the test, but the descriptor is returned all the same.
int UnixSocket(const std::string& path, bool listen) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // Copies at most one byte less than sun_path holds; addr was zeroed, so the last byte stays a
  // terminator.
  path.copy(addr.sun_path, sizeof addr.sun_path - 1);
  const auto* a = reinterpret_cast<const sockaddr*>(&addr);
  const bool ok = listen ? ::bind(fd, a, sizeof addr) == 0 && ::listen(fd, 4) == 0
                         : ::connect(fd, a, sizeof addr) == 0;
  EXPECT_TRUE(ok) << path;
  ::fcntl(fd, F_SETFL, O_NONBLOCK);
  return fd;
}

// A link between the client and the sandbox's socket that forwards each way
// at `rate` bytes a second; with `stall_after`, it forwards that many bytes
// in all and then nothing more, holding the connection open.
class Relay {
 public:
  // The listening socket is bound in the initializer, so a client can connect as soon as the
  // constructor returns; Run then starts on thread_.
  Relay(const std::string& listen, const std::string& target, std::size_t rate,
        std::optional<std::size_t> stall_after = std::nullopt)
      : listen_fd_(UnixSocket(listen, true)),
        target_(target),
        rate_(rate),
        stall_after_(stall_after),
        thread_([this] { Run(); }) {}
  // stop_ ends Run and any Forward in progress within one 10 ms tick or poll; join comes before
  // closing the listener so Run never polls a closed descriptor.
  ~Relay() {
    stop_ = true;
    thread_.join();
    ::close(listen_fd_);
  }

 private:
  // One direction of the link: bytes read from `from` but not yet written to `to` wait in buf.
  struct Way {
    int from, to;
    std::string buf;
  };

  // Serves one connection at a time: while Forward runs nothing is accepted, so a second
  // connection waits in the backlog. Each accepted client gets its own new connection to the
  // target.
  void Run() {
    while (!stop_) {
      pollfd p{listen_fd_, POLLIN, 0};
      // Waits at most 10 ms, so stop_ is checked that often even with no client.
      if (::poll(&p, 1, 10) <= 0) continue;
      const int client = ::accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (client < 0) continue;
      const int server = UnixSocket(target_, false);
      Forward(client, server);
      ::close(client);
      ::close(server);
    }
  }

  // Moves bytes both ways in ticks of 10 ms until either side ends.
  void Forward(int client, int server) {
    // Index 0 carries client to server, index 1 the replies.
    Way ways[2] = {{client, server, {}}, {server, client, {}}};
    // Ticks are 10 ms, a hundred a second, so each way reads at most rate/100 bytes a tick; with
    // kRate, 393216 / 100 = 3932 bytes. A rate under 100 makes this zero, and a zero-length read
    // returns 0, which ends the connection.
    const std::size_t per_tick = rate_ / 100;
    while (!stop_) {
      std::this_thread::sleep_for(10ms);
      for (Way& w : ways) {
        // Once the total moved reaches stall_after, neither way reads or writes again, but both
        // sockets stay open until stop_, so each peer sees silence rather than an end.
        if (stall_after_ && moved_ >= *stall_after_) continue;
        // A new chunk is read only after the last one is fully written, so each way holds at most
        // one tick's bytes.
        if (w.buf.empty()) {
          char chunk[16384];
          // Both sockets are non-blocking: with nothing pending, read returns -1 and the way is
          // skipped this tick; 0 means the peer closed, which ends the whole connection.
          const ssize_t n = ::read(w.from, chunk, std::min(sizeof chunk, per_tick));
          if (n == 0) return;
          if (n > 0) w.buf.assign(chunk, static_cast<std::size_t>(n));
        }
        if (w.buf.empty()) continue;
        // A partial write leaves the rest in buf for the next tick.
        const ssize_t n = ::write(w.to, w.buf.data(), w.buf.size());
        if (n > 0) {
          w.buf.erase(0, static_cast<std::size_t>(n));
          // Sums both directions, so stall_after counts requests and replies together.
          moved_ += static_cast<std::size_t>(n);
        }
      }
    }
  }

  int listen_fd_;
  std::string target_;
  std::size_t rate_;
  std::optional<std::size_t> stall_after_;
  // Touched only on thread_ and never reset, so it carries over across connections one Relay
  // serves.
  std::size_t moved_ = 0;
  // Atomic because the destructor sets it from the test's thread while thread_ reads it.
  std::atomic<bool> stop_{false};
  // Declared last so the thread starts only after every other member is initialised, since members
  // are built in declaration order.
  std::thread thread_;
};

// A transfer's timeout bounds its pauses, not its length: through a link that
// makes it last several times the timeout it completes; through one that
// stops moving it ends once the timeout has passed in silence.
TEST(TransferTimeoutTest, BoundsEachPauseNotTheWhole) {
  // The link's buffers (the sockets' own, some hundreds of kilobytes) drain
  // without the client seeing a byte move, and the server applies a restore
  // before it answers: the timeout leaves room for both on a loaded machine.
  constexpr auto kTimeout = 2s;
  // A 3 MiB archive at kRate takes 3145728 / 393216 = 8 s, well past the 6 s each success case
  // must last.
  constexpr std::size_t kArchive = 3 << 20;
  constexpr std::size_t kRate = 384 << 10;
  sandbox::testing::RunningSandbox sb;
  ASSERT_TRUE(sb.dir.Write("data/static.json", "{}"));
  ASSERT_NO_FATAL_FAILURE(sb.Start({}, 2, kArchive));
  TempDir work;
  const std::string relay = work / "relay.sock";

  struct Case {
    const char* label;
    std::size_t rate;
    std::optional<std::size_t> stall_after;
    std::function<base::Result<>(const cmd::Env&)> run;
    std::string error;  // empty: success
  };
  // Output already ends in .tar, and the final listing shows no second extension is added.
  const auto backup = [&](const cmd::Env& e) {
    return backup::Backup({.Target = {.Socket = relay}, .Output = work / "b.tar"}, e);
  };
  const auto restore = [&](const cmd::Env& e) {
    return backup::Restore({.Target = {.Socket = relay}, .Backup = work / "b.tar", .Force = true},
                           e);
  };
  const Case cases[] = {
      {"slow backup", kRate, std::nullopt, backup, ""},
      {"slow restore", kRate, std::nullopt, restore, ""},
      {"stalled backup", kRate, 512 << 10, backup,
       "unable to download backup: unable to backup: rpc error: code = DeadlineExceeded desc = "
       "context deadline exceeded"},
      {"stalled restore", kRate, 512 << 10, restore,
       "unable to restore backup: unable to restore: rpc error: code = DeadlineExceeded desc = "
       "context deadline exceeded"},
  };
  for (const Case& c : cases) {
    // A new relay per case on the same path; bind fails while a socket file is there, which is why
    // each iteration unlinks it at the end.
    Relay link(relay, sb.dir / "cvx.sock", c.rate, c.stall_after);
    std::ostringstream out, err;
    cli::Terminal term(out, err, false);
    cmd::Env env(out, err, term, {});
    // Shortens the transfer timeout this Env hands to the actions to 2 s.
    env.SetTransferTimeout(kTimeout);
    const auto start = SteadyClock::now();
    auto result = c.run(env);
    const auto took = SteadyClock::now() - start;
    EXPECT_EQ(base::ErrorText(result), c.error) << c.label;
    // A success must last at least three timeouts, 6 s, so the timeout cannot be bounding the
    // whole transfer; a failure must have waited at least one.
    EXPECT_GE(took, c.error.empty() ? 3 * kTimeout : kTimeout) << c.label;
    ::unlink(relay.c_str());
  }
  // b.tar comes from the slow backup and was read back by both restores; the stalled backup after
  // them must have left it whole.
  EXPECT_GT(work.Read("b.tar").size(), kArchive);
  // What was stalled left nothing beside the completed backup.
  EXPECT_EQ(work.List(), std::vector<std::string>{"b.tar"});
}

// Records whether the calls came with a deadline.
class DeadlineProbe final : public API::Service {
 public:
  // Keyed by method name; each call overwrites its own entry.
  std::map<std::string, bool> has_deadline;

  grpc::Status Backup(grpc::ServerContext* ctx, const BackupRequest*,
                      BackupResponse* resp) override {
    // A non-empty archive, so Backup has something to save as b.tar.
    resp->set_archive("archive");
    return Note("Backup", ctx);
  }
  grpc::Status Restore(grpc::ServerContext* ctx, const RestoreRequest*,
                       google::protobuf::Empty*) override {
    return Note("Restore", ctx);
  }
  grpc::Status SupportDump(grpc::ServerContext* ctx, const google::protobuf::Empty*,
                           SupportDumpResponse* resp) override {
    resp->set_archive("dump");
    return Note("SupportDump", ctx);
  }
  grpc::Status SupportServices(grpc::ServerContext* ctx, const google::protobuf::Empty*,
                               SupportServicesResponse*) override {
    return Note("SupportServices", ctx);
  }

 private:
  grpc::Status Note(const std::string& method, grpc::ServerContext* ctx) {
    // A call without a deadline reaches the server with one in the far future, so anything within
    // the next hour counts as a deadline the client set.
    has_deadline[method] = ctx->deadline() < std::chrono::system_clock::now() + 1h;
    return grpc::Status::OK;
  }
};

// Transfers carry no deadline the server would cut them at; other calls do.
TEST(TransferTimeoutTest, NoDeadlineSentForTransfers) {
  TempDir dir;
  DeadlineProbe probe;
  grpc::ServerBuilder builder;
  builder.AddListeningPort("unix:" + (dir / "c.sock"), grpc::InsecureServerCredentials());
  builder.RegisterService(&probe);
  auto server = builder.BuildAndStart();
  ASSERT_TRUE(server);
  // Restore reads a local archive, so one must exist before the call.
  ASSERT_TRUE(dir.Write("x.tar", "archive"));

  std::ostringstream out, err;
  cli::Terminal term(out, err, false);
  const cmd::Env env(out, err, term, {});
  const cmd::Target target{.Socket = dir / "c.sock"};
  ASSERT_TRUE(backup::Backup({.Target = target, .Output = dir / "b"}, env));
  ASSERT_TRUE(backup::Restore({.Target = target, .Backup = dir / "x.tar"}, env));
  ASSERT_TRUE(support_dump::SupportDump({.Target = target, .Output = dir / "d"}, env));
  // Format is left unset; the call only has to succeed for its deadline to be recorded.
  ASSERT_TRUE(support::Services({.Target = target}, env));
  // Only the list call carries a deadline; the three transfers arrive without one.
  const std::map<std::string, bool> want = {
      {"Backup", false}, {"Restore", false}, {"SupportDump", false}, {"SupportServices", true}};
  EXPECT_EQ(probe.has_deadline, want);
  EXPECT_EQ(dir.Read("b.tar"), "archive");
  EXPECT_EQ(dir.Read("d.tar.gz"), "dump");
  server->Shutdown();
}

}  // namespace
}  // namespace cvxctl
