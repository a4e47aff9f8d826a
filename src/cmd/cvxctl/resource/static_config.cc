/*
 * Runs `get static-config`: the command made by Get connects through a Frame to config.Target and
 * asks the cluster for its static configuration. The JSON it answers with goes to
 * PrintStaticConfiguration, which decodes it into the static record and renders that record in the
 * requested format. Each step wraps its failure with its own prefix.
 */
#include "cmd/cvxctl/resource/static_config.h"

#include <ostream>

#include "cli/render/render.h"
#include "cmd/command_parts.h"
#include "config/static/static.h"
#include "gofmt/format.h"
#include "jsonenc/json_decode.h"

namespace cvxctl::resource {

base::Result<> GetStaticConfiguration(const GetStaticConfigConfig& config, const cmd::Env& env) {
  cmd::Frame frame(env.dial());
  // A failure to connect is returned as it is, with no prefix added.
  CVX_ASSIGN(client, frame.Connect(config.Target));
  std::ostream& out = env.out();
  // The call uses the frame's context, so it runs inside the frame's lifetime.
  auto answer = client->GetStaticConfiguration(frame.context(), client::Empty());
  if (!answer) return gofmt::Errorf("unable to get static configuration: %w", answer.error());
  return PrintStaticConfiguration(out, answer->config(), config.Format);
}

base::Result<> PrintStaticConfiguration(std::ostream& out, std::string_view json,
                                        std::string_view format) {
  config::static_config::Config record;
  // The text is decoded into a typed record before rendering, so the output follows the record's
  // fields and not the JSON as the cluster sent it.
  if (auto decoded = jsonenc::Unmarshal(json, reflect::ValueOf(record)); !decoded) {
    return gofmt::Errorf("unable to deserialize static configuration: %w", decoded.error());
  }
  if (auto printed = cli::render::Struct(out, format, record); !printed) {
    return gofmt::Errorf("unable to write static config: %w", printed.error());
  }
  return {};
}

std::unique_ptr<cli::Command> StaticConfig::Get(std::string name, const cmd::Env& env) const {
  return cmd::NewCommand(
      std::move(name), "Get cluster static configuration",
      std::make_shared<GetStaticConfigConfig>(), env.loaders(),
      [&env](const GetStaticConfigConfig& c) { return GetStaticConfiguration(c, env); });
}

}  // namespace cvxctl::resource
