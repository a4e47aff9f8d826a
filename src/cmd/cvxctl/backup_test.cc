// The actions of backup, restore, support-dump and the support lists run
// in-process against a sandbox controller (or a scripted one), for what a
// process test cannot see: the colours of the progress lines, and rows the
// sandbox never gives.
#include "cmd/cvxctl/backup.h"

#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "cmd/cvxctl/support/support.h"
#include "cmd/cvxctl/support_dump.h"
#include "cmd/cvxctl/write_file.h"
#include "cvxctl/api/api.grpc.pb.h"
#include "sandbox/test_sandbox.h"
#include "testing/temp_dir.h"

namespace cvxctl {
namespace {

using cvxtest::TempDir;

// Expected step results and success mark, wrapped in the escape sequences the colour Terminal
// below writes.
const std::string kOk = "\x1b[32;1mok\x1b[0m";
const std::string kKo = "\x1b[31;1mko\x1b[0m";
const std::string kCheck = "\x1b[32;1m✔\x1b[0m";

// A sandbox on a Unix socket that holds a static configuration.
struct Sandbox {
  sandbox::testing::RunningSandbox running;
  // ASSERT_TRUE returns only from Start, hence the ASSERT_NO_FATAL_FAILURE around each call.
  void Start() {
    ASSERT_TRUE(running.dir.Write("data/static.json", "{}"));
    running.Start();
  }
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
  // Order matters: backup writes b.tar, the restore without Force is refused because the sandbox
  // holds data, and the forced restore replays that archive.
  const Case cases[] = {
      {"backup",
       [&](const cmd::Env& e) {
         // Given b, Backup saves work/b.tar, as the expected message shows.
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
         // Given d, the support dump is saved as d.tar.gz.
         return SupportDump({.Target = {.Socket = sb.socket()}, .Output = work / "d"}, e);
       },
       "Collecting support information..." + kOk + "\nSaving archive file..." + kOk +
           "\n  > \x1b[97;2m" + kCheck + " Successfully generated support file " +
           work / "d.tar.gz" + "\x1b[0m\n"},
  };
  for (const Case& c : cases) {
    std::ostringstream out, err;
    // true selects the output with escape sequences that the expected strings hold.
    cli::Terminal term(out, err, true);
    const cmd::Env env(out, err, term, {});
    auto result = c.run(env);
    EXPECT_EQ(base::ErrorText(result), c.error) << c.label;
    EXPECT_EQ(out.str(), c.out) << c.label;
    // Nothing may remain on err, though Restore draws its progress there.
    EXPECT_EQ(err.str(), "") << c.label;
  }
}

// A controller whose service list the test chooses.
class ScriptedServices final : public API::Service {
 public:
  // Each SupportServices call copies the stored response whole into the reply.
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
  // An empty instances value keeps a blank column in the text table, while JSON and YAML omit the
  // key.
  add("s1", "global-svc", "");
  add("s2", "web", "3/3");
  TempDir dir;
  ScriptedServices controller(services);
  grpc::ServerBuilder builder;
  builder.AddListeningPort("unix:" + (dir / "c.sock"), grpc::InsecureServerCredentials());
  builder.RegisterService(&controller);
  auto server = builder.BuildAndStart();
  ASSERT_TRUE(server);

  struct Case {
    std::string format;
    std::string want;
  };
  // NAME is padded to global-svc, ten characters, plus two spaces.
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
    // Colour off, so the output is plain text.
    cli::Terminal term(out, err, false);
    const cmd::Env env(out, err, term, {});
    auto listed =
        support::Services({.Target = {.Socket = dir / "c.sock"}, .Format = c.format}, env);
    EXPECT_TRUE(listed) << base::ErrorText(listed);
    EXPECT_EQ(out.str(), c.want) << c.format;
  }
  // Stopped before the server and its controller leave scope.
  server->Shutdown();
}

TEST(WriteFileTest, AnInterruptReplacesNothing) {
  TempDir dir;
  ASSERT_TRUE(dir.Write("a/backup.tar", "earlier"));
  // Cancelled up front, so writeFile starts with a finished context.
  base::Context ctx = base::Context::Background().WithCancel();
  ctx.Cancel();
  std::istringstream src("new content");
  auto written = writeFile(dir / "a/backup.tar", src, ctx);
  EXPECT_EQ(base::ErrorText(written), "unable to write file: context canceled");
  EXPECT_EQ(dir.Read("a/backup.tar"), "earlier");
  // No partial or temporary file is left beside the original.
  EXPECT_EQ(dir.List("a"), std::vector<std::string>{"backup.tar"});

  // A deadline bounds the download, not the saving of what was downloaded.
  std::istringstream again("new");
  // A negative timeout makes a deadline already past, yet the write must still succeed.
  auto late = base::Context::Background().WithTimeout(std::chrono::seconds(-1));
  ASSERT_TRUE(writeFile(dir / "a/backup.tar", again, late));
  EXPECT_EQ(dir.Read("a/backup.tar"), "new");
}

}  // namespace
}  // namespace cvxctl
