// Port-forwarding to a pod through the API server.
//
// A PortForwarder listens on 127.0.0.1 (port 0: a port the system chooses)
// and serves every accepted connection in its own background thread: each
// connection gets a WebSocket to the pod's "portforward" subresource with
// the v4.channel.k8s.io protocol (channel 0 carries the data, channel 1 the
// pod side's errors; each starts with the port, which is stripped). When the
// server refuses the WebSocket upgrade, the connection and every later one
// go over one SPDY/3.1 session instead (portforward.k8s.io: a pair of
// streams per connection).
//
// Start listens, then makes the first upgrade (the WebSocket kept for the
// first connection, or the SPDY session) and returns once it stands: the
// forward is ready. A refused or failed first upgrade fails Start with the
// server's own Status text, a silent one with the context's end. Later
// connections open their own streams. A failure of a single connection is
// kept as LastError before that connection is closed, so that whoever sees
// it close finds why (the server's Status, the pod
// side's error text, or the fault of the stream: bytes that are no
// WebSocket, a message past the limit, a stream closed before the pod
// answered); they never end the forward. A stream's credentials (which may
// run the exec plugin) and its dial run on a thread of their own, so that
// the other connections carry on meanwhile. Stop (also run by the
// destructor) ends the dials and plugin runs under way, closes the listener
// and every connection and joins the threads.
// Thread-safe.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"
#include "kube/client.h"

namespace kube {

struct PortForwardOptions {
  std::string namespace_;
  std::string pod;
  std::uint16_t local_port = 0;  // 0: chosen by the system
  std::uint16_t remote_port = 0;
};

// The receiving half of the v4.channel.k8s.io protocol over WebSocket: each
// message starts with its channel's number, and the first message of
// channels 0 and 1 then with the port (two bytes, little-endian). Channel 0
// carries the pod's bytes, channel 1 the pod side's error text (kept up to
// kMaxErrorText bytes); other channels are ignored. Not thread-safe.
class ChannelReader {
 public:
  static constexpr std::size_t kMaxErrorText = 64 * 1024;

  // The bytes of `message` for the local side (empty when there are none).
  // Fails with "invalid port prefix on the port-forward stream" for a first
  // message too short to hold the port.
  [[nodiscard]] base::Result<std::string_view> Take(std::string_view message);

  const std::string& error_text() const { return error_text_; }

 private:
  bool prefixed_[2] = {false, false};
  std::string error_text_;
};

class PortForwarder {
 public:
  // Listens, starts the background thread and waits for the first upgrade,
  // until `ctx` ends. Fails with "unable to listen on port %d: %s" when the
  // port cannot be bound, with the first upgrade's error ("unable to
  // upgrade the connection: %w" around the server's Status, or the dial's
  // error), or with the context's error.
  [[nodiscard]] static base::Result<std::unique_ptr<PortForwarder>> Start(
      const base::Context& ctx, std::shared_ptr<Client> client, PortForwardOptions options);
  ~PortForwarder();
  PortForwarder(const PortForwarder&) = delete;
  PortForwarder& operator=(const PortForwarder&) = delete;

  // The local port listened on.
  std::uint16_t LocalPort() const;
  // Closes the listener and the connections; later calls do nothing.
  void Stop();
  // The error of the last connection that failed, if any.
  std::optional<base::Error> LastError() const;
  // The same, forgotten once taken.
  std::optional<base::Error> TakeLastError();
  // Whether connections now go over SPDY (the WebSocket upgrade was refused).
  bool UsingSpdy() const;

  struct State;

 private:
  explicit PortForwarder(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace kube
