#include "cmd/frame.h"

#include "cli/signal_context.h"
#include "gofmt/format.h"

namespace cmd {

Frame::Frame(Dialer dial)
    : dial_(std::move(dial)),
      ctx_(cli::ContextWithSignal(base::Context::Background()).WithTimeout(kCommandTimeout)) {}

Frame::Frame(Dialer dial, Transfer transfer)
    : dial_(std::move(dial)),
      idle_timeout_(transfer.timeout),
      ctx_(cli::ContextWithSignal(base::Context::Background())) {}

Frame::~Frame() {
  // What closing reports cannot change the command's outcome any more: the
  // command's own result is what the operator needs to see.
  if (client_) (void)client_->Close();
  client_.reset();
  ctx_.Cancel();
}

base::Result<client::Client*> Frame::Connect(const std::string& cluster,
                                             const std::string& socket) {
  if (client_) return gofmt::Errorf("already connected");
  // A transfer's connecting has the deadline its calls do not have. What the
  // connector keeps running (a port-forward) ends with the frame instead.
  const base::Context connect_ctx =
      idle_timeout_.count() > 0 ? ctx_.WithTimeout(idle_timeout_) : ctx_;
  CVX_ASSIGN(client, dial_(connect_ctx, cluster, socket));
  client_.emplace(std::move(client));
  return &*client_;
}

}  // namespace cmd
