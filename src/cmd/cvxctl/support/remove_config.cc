#include "cmd/command_parts.h"
#include "cmd/cvxctl/support/support.h"
#include "cmd/frame.h"
#include "gofmt/format.h"

namespace cvxctl::support {

base::Result<> RemoveConfig(const RemoveConfigConfig& config) {
  cmd::Frame frame;
  CVX_ASSIGN(client, frame.Connect(config.Cluster, config.Socket));
  SupportRemoveConfigRequest request;
  request.set_id(config.ID);
  if (auto removed = client->SupportRemoveConfig(frame.context(), request); !removed) {
    return gofmt::Errorf("unable to remove config %q: %v", config.ID, removed.error());
  }
  return {};
}

std::unique_ptr<cli::Command> NewRemoveConfigCmd(const cli::Loaders& loaders) {
  auto config = std::make_shared<RemoveConfigConfig>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Name = "remove-config";
  cmd->SetConfiguration(config);
  cmd->Resources = loaders;
  cmd->Run = [config](const cli::Args&) { return RemoveConfig(*config); };
  cmd->Hidden = true;
  return cmd;
}

}  // namespace cvxctl::support
