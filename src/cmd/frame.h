// The frame every command that talks to a cluster runs in.
//
// A Frame makes the command's call context as it is built: cancelled by the
// first SIGINT or SIGTERM (cli::ContextWithSignal; a second one ends the
// process with status 130) and ending 30 seconds later. Every
// call of the command, the connection included, uses this one context, so
// the whole command has 30 seconds. The context is also the thread's work
// context while the frame lives (base::ScopedWorkContext), so that long local
// work such as decoding a large file ends with it. Connect opens the command's client with
// it. When the Frame goes, on every way out of the command, it closes the
// client (when one was opened) and then releases the context; what closing
// reports is dropped, since the command's own result is what counts then.
//
//   cmd::Frame frame(env.dial());
//   CVX_ASSIGN(client, frame.Connect(config.Target));
//   CVX_ASSIGN(nodes, client->GetNodes(frame.context(), {}));
//
// A transfer's frame (backup, restore, support-dump) bounds time otherwise:
// its context is cancelled by the signals but has no deadline; connecting
// gets the timeout, and the transfer's calls (with transfer_options()) end
// only once no byte has moved for that long. A large archive on a slow
// link thus completes, while a stalled one still ends.
//
// A Frame belongs to the command's thread; it is neither copied nor moved.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "base/context.h"
#include "base/error.h"
#include "base/work_context.h"
#include "client/client.h"
#include "cmd/command_parts.h"
#include "cmd/env.h"

namespace cmd {

class Frame {
 public:
  // `dial` reaches the cluster: the Env's dialer, never null.
  explicit Frame(Dialer dial);
  // A transfer's frame, with `timeout` bounding connecting and each pause.
  struct Transfer {
    std::chrono::nanoseconds timeout = kCommandTimeout;
  };
  Frame(Dialer dial, Transfer transfer);
  ~Frame();
  Frame(const Frame&) = delete;
  Frame& operator=(const Frame&) = delete;

  // The command's call context.
  const base::Context& context() const { return ctx_; }

  // The settings of a transfer's calls: its idle timeout; none for an
  // ordinary frame.
  client::CallOptions transfer_options() const {
    return client::CallOptions{.idle_timeout = idle_timeout_};
  }

  // Connects to `cluster` (empty: the default cluster) or through `socket`
  // with the frame's context. Failures are the dialer's, unchanged. The
  // client stays the frame's; a second Connect fails.
  [[nodiscard]] base::Result<client::Client*> Connect(const std::string& cluster,
                                                      const std::string& socket);
  [[nodiscard]] base::Result<client::Client*> Connect(const Target& target) {
    return Connect(target.Cluster, target.Socket);
  }

 private:
  Dialer dial_;
  std::chrono::nanoseconds idle_timeout_{0};  // zero: not a transfer
  base::Context ctx_;
  // Local work of the command (decoding files, rendering, reading archives)
  // ends with the context too.
  base::ScopedWorkContext work_{ctx_};
  std::optional<client::Client> client_;
};

}  // namespace cmd
