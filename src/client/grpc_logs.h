// Keeping the RPC library quiet.
//
// The tool prints its own errors; gRPC's log lines (connection attempts,
// handshake failures) would only repeat them on standard error. Call
// disableGRPCLogs once at start-up, before any channel is opened.
#pragma once

namespace client {

// Installs silentLogger as gRPC's process-wide log function and lowers its
// verbosity so that no message is even formatted. Idempotent; thread-safe.
void disableGRPCLogs();

}  // namespace client
