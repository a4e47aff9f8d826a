/*
 * Tests Frame through a recording dialer: each test runs a command-shaped function or a scoped
 * frame, then reads what the fake client recorded, which is how often it was closed, whether the
 * context was still running at that moment, and which cluster and socket were dialed. The Record
 * outlives the frame, so every check runs only after the destructor has closed the client and
 * released the context.
 */
#include "cmd/frame.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "client/connect.h"

namespace cmd {
namespace {

using namespace std::chrono_literals;

// What happened to the frame's client: how often it was closed, and whether
// the context was still running then.
struct Record {
  int closes = 0;
  bool context_running_at_close = false;
  // Holds the context the dialer was given; the tests call Done() on it after the frame is gone to
  // see that the frame's context was released.
  base::Context dialed_with;
  std::string cluster, socket;
};

class RecordingConnector final : public client::Connector {
 public:
  explicit RecordingConnector(Record& r) : r_(r) {}
  // Fails on purpose: the tests expect the command's result to stay the work's outcome, so this
  // error must be dropped by the frame.
  base::Result<> Close() override {
    ++r_.closes;
    // Read at close time: true means the client was closed while the context was still running,
    // before it was released.
    r_.context_running_at_close = !r_.dialed_with.Done();
    return base::Error("closing fails, which the command's result does not show");
  }

 private:
  Record& r_;
};

// A dialer whose client goes nowhere (no call is made) and records its fate.
Dialer Recording(Record& r) {
  return [&r](const base::Context& ctx, const std::string& cluster,
              const std::string& socket) -> base::Result<client::Client> {
    r.dialed_with = ctx;
    r.cluster = cluster;
    r.socket = socket;
    // A channel to a socket path that does not exist; no call is made on it, so it only gives the
    // Client something to hold.
    auto channel = client::OpenChannel("unix:/nonexistent/cvxctl.sock", nullptr);
    if (!channel) return channel.error();
    return client::Client(*channel, std::make_unique<RecordingConnector>(r));
  };
}

// A command as they all go: connect, work, return the work's outcome.
base::Result<> Command(const Dialer& dial, const base::Result<>& outcome) {
  Frame frame(dial);
  CVX_ASSIGN(client, frame.Connect("prod", "/s.sock"));
  (void)client;
  // The work runs under the context the connection was made with.
  EXPECT_FALSE(frame.context().Done());
  // Read just after the frame was built, so a little under 30 seconds remain; the 29s floor leaves
  // room for a slow machine.
  const auto left = *frame.context().Deadline() - base::Context::Clock::now();
  EXPECT_GT(left, 29s);
  EXPECT_LE(left, 30s);
  return outcome;
}

TEST(FrameTest, ClosesTheClientOnEveryWayOut) {
  struct Case {
    const char* name;
    base::Result<> outcome;
  };
  const Case cases[] = {
      {"success", {}},
      {"failure", base::Error("unable to get nodes: boom")},
  };
  for (const Case& c : cases) {
    Record r;
    // The dialer captures `r` by reference, so `r` must outlive the command; the checks read it
    // after the frame has been destroyed.
    auto result = Command(Recording(r), c.outcome);
    EXPECT_EQ(base::ErrorText(result), base::ErrorText(c.outcome)) << c.name;
    EXPECT_EQ(r.cluster, "prod") << c.name;
    EXPECT_EQ(r.socket, "/s.sock") << c.name;
    EXPECT_EQ(r.closes, 1) << c.name;
    EXPECT_TRUE(r.context_running_at_close) << c.name << ": closed after the context ended";
    EXPECT_TRUE(r.dialed_with.Done()) << c.name << ": context not released";
  }
}

TEST(FrameTest, ConnectionFailureIsReturnedUnchanged) {
  base::Context dialed_with;
  // This dialer fails, so CVX_ASSIGN in Command returns early; the context must still be released
  // on that path.
  auto result = Command(
      [&](const base::Context& ctx, const std::string&,
          const std::string&) -> base::Result<client::Client> {
        dialed_with = ctx;
        return base::Error("unable to connect to Corvanix Control API: refused");
      },
      {});
  EXPECT_EQ(base::ErrorText(result), "unable to connect to Corvanix Control API: refused");
  EXPECT_TRUE(dialed_with.Done());
}

TEST(FrameTest, ConnectsOnce) {
  Record r;
  {
    Frame frame(Recording(r));
    ASSERT_TRUE(frame.Connect("a", ""));
    auto again = frame.Connect("b", "");
    // The second Connect fails without dialing, which is why the record still names "a".
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().message(), "already connected");
    EXPECT_EQ(r.cluster, "a");
  }
  // Only the one client was ever closed, and that happened when the frame left the scope.
  EXPECT_EQ(r.closes, 1);
}

}  // namespace
}  // namespace cmd
