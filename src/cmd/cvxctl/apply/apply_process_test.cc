// `apply --dry-run`, `apply --diff`, `apply --file -` and the round trip of
// what `get` prints through `apply`, run as the built program against a
// sandbox controller on a Unix socket: the exact output, the exit status,
// and what reached the controller (its call log and stored JSON).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sandbox/test_sandbox.h"
#include "testing/process.h"
#include "testing/temp_dir.h"

namespace {

using cvxtest::ProcessResult;

// The line the program writes to standard error for a failed apply; the tests compare it in full.
std::string ErrorLine(const std::string& text) {
  return "cvxctl encountered an error: command apply error: " + text + "\n";
}

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  // Each search restarts one character after the previous match, so overlapping matches count too.
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

std::string ShellQuote(const std::string& text) {
  std::string quoted = "'";
  // Each single quote closes the quoting, adds an escaped quote and reopens it, so any text
  // reaches the shell as one literal word.
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// A provider file written as a template: a router named through an action.
const std::string kTemplatedRoutes =
    "{{- $backend := printf \"http://127.0.0.1:%d\" 8080 }}\n"
    "http:\n"
    "  routers:\n"
    "    {{ printf \"%s-%s\" \"web\" \"v1\" }}:\n"
    "      rule: Host(`example.org`)\n"
    "      service: app\n"
    "  services:\n"
    "    app:\n"
    "      loadBalancer:\n"
    "        servers:\n"
    "          - url: {{ $backend }}\n";

// What `get cpc` prints once kTemplatedRoutes is applied.
const std::string kTemplatedRoutesYAML =
    "http:\n"
    "  routers:\n"
    "    web-v1:\n"
    "      service: app\n"
    "      rule: Host(`example.org`)\n"
    "  services:\n"
    "    app:\n"
    "      loadBalancer:\n"
    "        servers:\n"
    "          - url: http://127.0.0.1:8080\n"
    "        passHostHeader: true\n"
    "tcp: {}\n"
    "udp: {}\n"
    "tls: {}\n";

class ApplyTest : public ::testing::Test {
 protected:
  // Writing home/.keep creates an empty home directory for CORVANIX_HOME, so no profile exists and
  // a cluster name such as "missing" cannot be resolved.
  void SetUp() override {
    sandbox_.Start();
    ASSERT_TRUE(files_.Write("home/.keep", ""));
  }
  // Each test starts its own sandbox in SetUp, so every test begins with an empty call log and no
  // stored data.
  void TearDown() override { sandbox_.server->Shutdown(); }

  std::string home() const { return files_ / "home"; }
  std::string socket() const { return sandbox_.dir / "cvx.sock"; }

  // Runs the built cvxctl with an empty configuration directory.
  ProcessResult Run(const std::vector<std::string>& args) {
    // A missing program or a failed run is recorded as a test failure and an empty result is
    // returned, so the checks that follow fail instead of the test crashing.
    auto program = cvxtest::Cvxctl();
    if (!program) {
      ADD_FAILURE() << program.error().message();
      return {};
    }
    auto result = cvxtest::Run(*program, args, {.env = {"CORVANIX_HOME=" + home()}});
    if (!result) {
      ADD_FAILURE() << result.error().message();
      return {};
    }
    return *result;
  }
  // The same on the sandbox's socket.
  ProcessResult OnSandbox(std::vector<std::string> args) {
    // The socket flag goes last, after the command's own arguments.
    args.push_back("--socket");
    args.push_back(socket());
    return Run(args);
  }
  // `cvxctl ARGS --socket S` reading `input` from a pipe; standard error is
  // joined to standard output.
  ProcessResult Piped(const std::string& input, const std::string& args) {
    auto program = cvxtest::Cvxctl();
    if (!program) {
      ADD_FAILURE() << program.error().message();
      return {};
    }
    // printf '%s' writes the input unchanged; used as the format itself, the "%d" in
    // kTemplatedRoutes would be replaced. `args` is pasted unquoted so the shell splits it into
    // words.
    return cvxtest::Shell("printf '%s' " + ShellQuote(input) +
                          " | CORVANIX_HOME=" + ShellQuote(home()) + " " + ShellQuote(*program) +
                          " " + args + " --socket " + ShellQuote(socket()));
  }
  std::string File(const std::string& name, const std::string& content) {
    // A failed write is recorded as a failure, yet the path is still returned so the case tables
    // can be built.
    EXPECT_TRUE(files_.Write(name, content));
    return files_ / name;
  }

  // The controller's stored JSON, read to show whether a command changed it.
  std::string Stored(const std::string& name) { return sandbox_.dir.Read("data/" + name); }
  std::string CallLog() const { return sandbox_.log.str(); }

  sandbox::testing::RunningSandbox sandbox_;
  cvxtest::TempDir files_;
};

// Without a profile and without a socket: nothing to connect to, and
// nothing is needed.
TEST_F(ApplyTest, DryRunPrintsWhatWouldBeSentWithoutConnecting) {
  struct Case {
    const char* name;
    std::string file;
    std::string out;
  };
  // The provider case shows the template expanded and the rule moved after the service, as `get`
  // prints it. The TOML static case shows apply's preset values alongside the file's entry point
  // and its mesh section.
  const Case cases[] = {
      {"templated provider file", File("routes.yaml", kTemplatedRoutes), kTemplatedRoutesYAML},
      {"static file with defaults",
       File("static.toml", "[entryPoints.web]\naddress = \":80\"\n[mesh]\n"),
       "configuration:\n"
       "  global:\n"
       "    checkNewVersion: true\n"
       "  serversTransport:\n"
       "    maxIdleConnsPerHost: 200\n"
       "  entryPoints:\n"
       "    web:\n"
       "      address: :80\n"
       "      transport:\n"
       "        lifeCycle:\n"
       "          graceTimeOut: 10s\n"
       "        respondingTimeouts:\n"
       "          idleTimeout: 3m0s\n"
       "      forwardedHeaders: {}\n"
       "  providers:\n"
       "    providersThrottleDuration: 2s\n"
       "cluster:\n"
       "  cleanup:\n"
       "    gracePeriod: 1h0m0s\n"
       "mesh:\n"
       "  defaultMode: http\n"
       "  httpPortLimit: 10\n"
       "  tcpPortLimit: 25\n"
       "  udpPortLimit: 25\n"},
  };
  for (const Case& c : cases) {
    // No --socket is given: the dry run must succeed with nothing to connect to.
    const ProcessResult got = Run({"apply", "--dry-run", "--file", c.file});
    EXPECT_EQ(got.out, c.out) << c.name;
    EXPECT_EQ(got.err, "") << c.name;
    EXPECT_EQ(got.status, 0) << c.name;
  }
  // The root CAs are loaded as for sending: a named file gives its content.
  const std::string ca =
      File("ca.pem", "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n");
  // The rootCAs entry names a file path; the printed output holds that file's content as a YAML
  // block.
  const ProcessResult roots =
      Run({"apply", "--dry-run", "--file",
           File("roots.yaml", "serversTransport:\n  rootCAs:\n    - " + ca + "\n")});
  EXPECT_NE(roots.out.find("  serversTransport:\n    rootCAs:\n      - |\n"
                           "        -----BEGIN CERTIFICATE-----\n        MIIB\n"),
            std::string::npos)
      << roots.out << roots.err;
  // Nothing reached the controller: no call was logged and no provider data was stored.
  EXPECT_EQ(CallLog(), "");
  EXPECT_FALSE(sandbox_.dir.Exists("data/dynamic.json"));
}

// The refusals of apply, word for word and with its status, still without
// a connection.
TEST_F(ApplyTest, DryRunFailsAsApplyDoes) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string error;
  };
  // mixed.yaml holds a static key and a provider key but no "configuration" key, so neither
  // detection nor the printed shape settles its kind. The empty file is decoded as static and
  // fails there.
  const Case cases[] = {
      {"no file", {"apply", "--dry-run"}, "missing file"},
      {"undetermined",
       {"apply", "--dry-run", "--file", File("mixed.yaml", "entryPoints: {}\nhttp: {}\n")},
       "unable to detect configuration type"},
      {"certificates",
       {"apply", "--dry-run", "--file",
        File("certs.yaml",
             "tls:\n  certificates:\n    - certFile: /a.crt\n      keyFile: /a.key\n")},
       "unable to manage TLS certificates using provider configuration.\n"
       "Please insert your certificates using the command `cvxctl create tls-cert` and remove "
       "them from the configuration file."},
      {"empty static file",
       {"apply", "--dry-run", "--file", File("empty.yml", "")},
       "unable to read static configuration: no configuration found in file: " +
           (files_ / "empty.yml")},
      {"with --diff",
       {"apply", "--dry-run", "--diff", "--file", File("x.yaml", "log: {}\n")},
       "--dry-run and --diff cannot be used together"},
  };
  for (const Case& c : cases) {
    const ProcessResult got = Run(c.args);
    EXPECT_EQ(got.out, "") << c.name;
    // Each refusal goes to standard error in full, with nothing on standard output.
    EXPECT_EQ(got.err, ErrorLine(c.error)) << c.name;
    // The refusal is diff's trouble when --diff is given too.
    EXPECT_EQ(got.status, c.name == std::string("with --diff") ? 2 : 1) << c.name;
  }
  EXPECT_EQ(CallLog(), "");
}

TEST_F(ApplyTest, DiffShowsWhatWouldChangeAndAppliesNothing) {
  const std::string routes = File("routes.yaml", kTemplatedRoutes);
  // This first apply stores the file so that the diffs below compare against it.
  ASSERT_EQ(OnSandbox({"apply", "--file", routes}).status, 0);
  const std::string stored = Stored("dynamic.json");

  // The file, printed as `get` prints, equals the cluster's copy: no output and status 0.
  const ProcessResult same = OnSandbox({"apply", "--diff", "--file", routes});
  EXPECT_EQ(same.out, "");
  EXPECT_EQ(same.err, "");
  EXPECT_EQ(same.status, 0);

  // web-v1 goes, shop comes.
  std::string changed = kTemplatedRoutes;
  // Replaces the template action that names the router with the literal name shop.
  changed.replace(changed.find("{{ printf \"%s-%s\" \"web\" \"v1\" }}"),
                  std::string("{{ printf \"%s-%s\" \"web\" \"v1\" }}").size(), "shop");
  const std::string other = File("other.yml", changed);
  const ProcessResult diff = OnSandbox({"apply", "--diff", "--file", other});
  // Only the router's name line changes. The context lines follow get's order (service before
  // rule), not the file's, because both sides are printed the same way.
  EXPECT_EQ(diff.out, "--- " + socket() +
                          ": corvanix-provider-config\n"
                          "+++ " +
                          other +
                          "\n"
                          "@@ -1,6 +1,6 @@\n"
                          " http:\n"
                          "   routers:\n"
                          "-    web-v1:\n"
                          "+    shop:\n"
                          "       service: app\n"
                          "       rule: Host(`example.org`)\n"
                          "   services:\n");
  EXPECT_EQ(diff.err, "");
  EXPECT_EQ(diff.status, 1);
  // The diff applied nothing: the stored JSON is the same as after the first apply.
  EXPECT_EQ(Stored("dynamic.json"), stored);

  // A static file against a cluster that never had one: all of it is new.
  const ProcessResult fresh = OnSandbox(
      {"apply", "--diff", "--file", File("static.yaml", "global:\n  sendAnonymousUsage: true\n")});
  EXPECT_EQ(fresh.status, 1) << fresh.err;
  EXPECT_EQ(fresh.out.substr(0, fresh.out.find("@@")),
            "--- " + socket() + ": static-config\n+++ " + (files_ / "static.yaml") + "\n");
  // Only the test's first apply sent anything; the diffs sent no ApplyDynamic or ApplyStatic call.
  EXPECT_EQ(Count(CallLog(), " ApplyDynamic from "), 1u) << CallLog();
  EXPECT_EQ(Count(CallLog(), " ApplyStatic from "), 0u) << CallLog();
  EXPECT_FALSE(sandbox_.dir.Exists("data/static.json"));
}

TEST_F(ApplyTest, DiffTroubleEndsWithStatusTwo) {
  const std::string routes = File("routes.yaml", kTemplatedRoutes);
  // With no socket and no profile named missing, the connection fails; under --diff that failure
  // gives status 2 rather than 1.
  const ProcessResult missing = Run({"apply", "--diff", "--cluster", "missing", "--file", routes});
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.err, ErrorLine("unable to find config \"" + home() +
                                   "/missing.yaml\" and failed to connect to socket: unable to "
                                   "find a valid socket"));
  EXPECT_EQ(missing.status, 2);

  // The unknown router field fails decoding in Prepare, before Current sends any request, so the
  // call log stays empty.
  const ProcessResult bad =
      OnSandbox({"apply", "--diff", "--file",
                 File("bad.yaml", "http:\n  routers:\n    r:\n      rules: x\n")});
  EXPECT_EQ(bad.err,
            ErrorLine("unable to read dynamic configuration: field not found, node: rules"));
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(CallLog(), "");
}

TEST_F(ApplyTest, StandardInput) {
  // Through a pipe, "-" reads standard input; the stored result then prints as
  // kTemplatedRoutesYAML.
  const ProcessResult applied = Piped(kTemplatedRoutes, "apply --file -");
  EXPECT_EQ(applied.out, "");
  EXPECT_EQ(applied.status, 0);
  EXPECT_EQ(OnSandbox({"get", "cpc"}).out, kTemplatedRoutesYAML);

  // What get prints, edited on the way back.
  std::string edited = kTemplatedRoutesYAML;
  // The output of `get cpc`, with the port changed, is sent back on standard input.
  edited.replace(edited.find("8080"), 4, "9090");
  const ProcessResult diff = Piped(edited, "apply --diff --file -");
  // The right side is labelled "-", the name given to standard input.
  EXPECT_EQ(diff.out, "--- " + socket() +
                          ": corvanix-provider-config\n"
                          "+++ -\n"
                          "@@ -7,7 +7,7 @@\n"
                          "     app:\n"
                          "       loadBalancer:\n"
                          "         servers:\n"
                          "-          - url: http://127.0.0.1:8080\n"
                          "+          - url: http://127.0.0.1:9090\n"
                          "         passHostHeader: true\n"
                          " tcp: {}\n"
                          " udp: {}\n");
  EXPECT_EQ(diff.status, 1);
  // Applying the edited text and then getting it returns the text unchanged.
  EXPECT_EQ(Piped(edited, "apply --file -").status, 0);
  EXPECT_EQ(OnSandbox({"get", "cpc"}).out, edited);

  // Empty standard input is decoded as static and fails with a message naming "-". Piped joins
  // standard error to output, so the error is read from out.
  const ProcessResult empty = Piped("", "apply --file -");
  EXPECT_EQ(empty.out,
            ErrorLine("unable to read static configuration: no configuration found in file: -"));
  EXPECT_EQ(empty.status, 1);
}

// get → apply → get prints the same text, in each form a file can take;
// the fixtures hold sections that print empty.
TEST_F(ApplyTest, WhatGetPrintsAppliesBack) {
  const std::string provider =
      "http:\n"
      "  routers:\n"
      "    web:\n"
      "      rule: Host(`example.org`)\n"
      "      service: app\n"
      "      tls: {}\n"
      "  services:\n"
      "    app:\n"
      "      loadBalancer:\n"
      "        sticky: {}\n"
      "        servers:\n"
      "          - url: http://127.0.0.1:8080\n"
      "tls:\n"
      "  options:\n"
      "    default:\n"
      "      minVersion: VersionTLS12\n";
  const std::string statics =
      "entryPoints:\n  web:\n    address: \":80\"\n"
      "providers:\n  file:\n    filename: /etc/corvanix/dynamic.yml\n"
      "log: {}\naccessLog: {}\nping: {}\nmesh: {}\n";
  struct Case {
    const char* name;
    std::string file;
    const char* get;
    const char* format;
    const char* stored;
  };
  // Each case applies a YAML file, prints the result with get in one format, and applies that
  // printout back. The TOML cases start from the same YAML content; only get's output format
  // differs.
  const Case cases[] = {
      {"provider, YAML", File("provider.yaml", provider), "cpc", "yaml", "dynamic.json"},
      {"provider, TOML", File("provider2.yaml", provider), "cpc", "toml", "dynamic.json"},
      {"static, YAML", File("static.yaml", statics), "sc", "yaml", "static.json"},
      {"static, TOML", File("static2.yaml", statics), "sc", "toml", "static.json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(OnSandbox({"apply", "--file", c.file}).status, 0);
    const std::string json = Stored(c.stored);
    const ProcessResult got = OnSandbox({"get", c.get, "--format", c.format});
    ASSERT_EQ(got.status, 0) << got.err;
    // The printout is saved with its format as the extension, overwriting any earlier case's file
    // of the same format.
    const std::string printed = File(std::string("printed.") + c.format, got.out);
    const ProcessResult applied = OnSandbox({"apply", "--file", printed});
    EXPECT_EQ(applied.err, "");
    EXPECT_EQ(applied.status, 0);
    // Applying the printout stores exactly the JSON that the original file stored.
    EXPECT_EQ(Stored(c.stored), json);
    EXPECT_EQ(OnSandbox({"get", c.get, "--format", c.format}).out, got.out);
    // The printout also diffs as no change, giving status 0.
    EXPECT_EQ(OnSandbox({"apply", "--diff", "--file", printed}).status, 0);
  }
}

}  // namespace
