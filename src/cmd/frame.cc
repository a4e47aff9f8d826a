#include "cmd/frame.h"

#include "cli/signal_context.h"
#include "cvxctl/api/connect.h"
#include "gofmt/format.h"

namespace cmd {

Frame::Frame(Dialer dial)
    : dial_(dial ? std::move(dial)
                 : Dialer([](const base::Context& ctx, const std::string& cluster,
                             const std::string& socket) {
                     return cvxctl::Connect(ctx, cluster, socket);
                   })),
      ctx_(cli::ContextWithSignal(base::Context::Background()).WithTimeout(kCommandTimeout)) {}

Frame::~Frame() {
  // What closing reports cannot change the command's outcome any more: the
  // command's own result is what the operator needs to see.
  if (client_) (void)client_->Close();
  client_.reset();
  ctx_.Cancel();
}

base::Result<cvxctl::Client*> Frame::Connect(const std::string& cluster,
                                             const std::string& socket) {
  if (client_) return gofmt::Errorf("already connected");
  CVX_ASSIGN(client, dial_(ctx_, cluster, socket));
  client_.emplace(std::move(client));
  return &*client_;
}

}  // namespace cmd
