#include "cmd/cvxctl/resource/provider_config.h"

#include <iostream>

#include "cli/render/render.h"
#include "cmd/command_parts.h"
#include "cvxctl/api/json_decode.h"
#include "gofmt/format.h"
#include "proxy/dynamic_config.h"

namespace cvxctl::resource {

base::Result<> GetDynamicConfiguration(const GetProviderConfigConfig& config, std::ostream& out,
                                       cmd::Dialer dial) {
  cmd::Frame frame(std::move(dial));
  CVX_ASSIGN(client, frame.Connect(config.Cluster, config.Socket));
  auto answer = client->GetDynamicConfiguration(frame.context(), Empty());
  if (!answer) return gofmt::Errorf("unable to get dynamic configuration: %w", answer.error());
  proxy::DynamicConfiguration record;
  if (auto decoded = jsonenc::Unmarshal(answer->config(), reflect::ValueOf(record)); !decoded) {
    return gofmt::Errorf("unable to deserialize dynamic configuration: %w", decoded.error());
  }
  if (auto printed = cli::render::Struct(out, config.Format, record); !printed) {
    return gofmt::Errorf("unable to write dynamic config: %w", printed.error());
  }
  return {};
}

base::Result<> DeleteDynamicConfiguration(const DeleteProviderConfigConfig& config,
                                          cmd::Dialer dial) {
  cmd::Frame frame(std::move(dial));
  CVX_ASSIGN(client, frame.Connect(config.Cluster, config.Socket));
  if (auto deleted = client->DeleteDynamicConfiguration(frame.context(), Empty()); !deleted) {
    return gofmt::Errorf("unable to delete dynamic configuration: %w", deleted.error());
  }
  return {};
}

std::unique_ptr<cli::Command> ProviderConfig::Get(std::string name,
                                                  const cli::Loaders& loaders) const {
  auto config = std::make_shared<GetProviderConfigConfig>();

  auto cmd = std::make_unique<cli::Command>();
  cmd->Name = std::move(name);
  cmd->Description = "Get the Corvanix provider dynamic configuration";
  cmd->SetConfiguration(config);
  cmd->Resources = loaders;
  cmd->Run = [config](const cli::Args&) { return GetDynamicConfiguration(*config, std::cout); };
  cmd->CustomHelpFunc = cmd::PlainHelp();
  return cmd;
}

std::unique_ptr<cli::Command> ProviderConfig::Delete(std::string name,
                                                     const cli::Loaders& loaders) const {
  auto config = std::make_shared<DeleteProviderConfigConfig>();

  auto cmd = std::make_unique<cli::Command>();
  cmd->Name = std::move(name);
  cmd->Description = "Delete the Corvanix provider dynamic configuration";
  cmd->SetConfiguration(config);
  cmd->Resources = loaders;
  cmd->Run = [config](const cli::Args&) { return DeleteDynamicConfiguration(*config); };
  cmd->CustomHelpFunc = cmd::PlainHelp();
  return cmd;
}

}  // namespace cvxctl::resource
