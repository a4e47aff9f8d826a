#include "cmd/cvxctl/resource/static_config.h"

#include <iostream>

#include "cli/render/render.h"
#include "cmd/command_parts.h"
#include "config/static/static.h"
#include "cvxctl/api/json_decode.h"
#include "gofmt/format.h"

namespace cvxctl::resource {

base::Result<> GetStaticConfiguration(const GetStaticConfigConfig& config, std::ostream& out,
                                      cmd::Dialer dial) {
  cmd::Frame frame(std::move(dial));
  CVX_ASSIGN(client, frame.Connect(config.Cluster, config.Socket));
  auto answer = client->GetStaticConfiguration(frame.context(), Empty());
  if (!answer) return gofmt::Errorf("unable to get static configuration: %w", answer.error());
  config::static_config::Config record;
  if (auto decoded = jsonenc::Unmarshal(answer->config(), reflect::ValueOf(record)); !decoded) {
    return gofmt::Errorf("unable to deserialize static configuration: %w", decoded.error());
  }
  if (auto printed = cli::render::Struct(out, config.Format, record); !printed) {
    return gofmt::Errorf("unable to write static config: %w", printed.error());
  }
  return {};
}

std::unique_ptr<cli::Command> StaticConfig::Get(std::string name,
                                                const cli::Loaders& loaders) const {
  auto config = std::make_shared<GetStaticConfigConfig>();

  auto cmd = std::make_unique<cli::Command>();
  cmd->Name = std::move(name);
  cmd->Description = "Get cluster static configuration";
  cmd->SetConfiguration(config);
  cmd->Resources = loaders;
  cmd->Run = [config](const cli::Args&) { return GetStaticConfiguration(*config, std::cout); };
  cmd->CustomHelpFunc = cmd::PlainHelp();
  return cmd;
}

}  // namespace cvxctl::resource
