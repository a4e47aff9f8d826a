#include "client/grpc_logs.h"

#include <grpc/support/log.h>

namespace client {
namespace {

// Drops every message. gRPC ends the process itself after a failed internal
// check, so nothing else is needed here.
void silentLogger(gpr_log_func_args*) {}

}  // namespace

void disableGRPCLogs() {
  gpr_set_log_function(silentLogger);
  // One above the highest severity: no message is wanted at any level. Set
  // before gRPC starts, it also takes precedence over GRPC_VERBOSITY.
  gpr_set_log_verbosity(static_cast<gpr_log_severity>(GPR_LOG_SEVERITY_ERROR + 1));
}

}  // namespace client
