/*
 * Prints and deletes the provider's dynamic configuration. The `get` action connects, asks for the
 * configuration and passes its JSON text to PrintDynamicConfiguration, which decodes it into the
 * proxy configuration record and renders that record in the chosen format. `delete` connects and
 * sends one request with an empty body.
 */
#include "cmd/cvxctl/resource/provider_config.h"

#include <ostream>

#include "cli/render/render.h"
#include "cmd/command_parts.h"
#include "config/proxy/dynamic_config.h"
#include "gofmt/format.h"
#include "jsonenc/json_decode.h"

namespace cvxctl::resource {

base::Result<> GetDynamicConfiguration(const GetProviderConfigConfig& config, const cmd::Env& env) {
  cmd::Frame frame(env.dial());
  CVX_ASSIGN(client, frame.Connect(config.Target));
  std::ostream& out = env.out();
  auto answer = client->GetDynamicConfiguration(frame.context(), client::Empty());
  if (!answer) return gofmt::Errorf("unable to get dynamic configuration: %w", answer.error());
  // Decode and render errors come from PrintDynamicConfiguration unchanged; this action adds no
  // wrapping of its own to them.
  return PrintDynamicConfiguration(out, answer->config(), config.Format);
}

base::Result<> PrintDynamicConfiguration(std::ostream& out, std::string_view json,
                                         std::string_view format) {
  config::proxy::DynamicConfiguration record;
  // A text that does not decode into the record stops here, so nothing is written to `out`.
  if (auto decoded = jsonenc::Unmarshal(json, reflect::ValueOf(record)); !decoded) {
    return gofmt::Errorf("unable to deserialize dynamic configuration: %w", decoded.error());
  }
  // Struct renders one record, where the listings use Slice.
  if (auto printed = cli::render::Struct(out, format, record); !printed) {
    return gofmt::Errorf("unable to write dynamic config: %w", printed.error());
  }
  return {};
}

base::Result<> DeleteDynamicConfiguration(const DeleteProviderConfigConfig& config,
                                          const cmd::Env& env) {
  cmd::Frame frame(env.dial());
  CVX_ASSIGN(client, frame.Connect(config.Target));
  if (auto deleted = client->DeleteDynamicConfiguration(frame.context(), client::Empty());
      !deleted) {
    return gofmt::Errorf("unable to delete dynamic configuration: %w", deleted.error());
  }
  return {};
}

std::unique_ptr<cli::Command> ProviderConfig::Get(std::string name, const cmd::Env& env) const {
  // The lambda captures `env` by reference, so the Env must outlive the returned command.
  return cmd::NewCommand(
      std::move(name), "Get the Corvanix provider dynamic configuration",
      std::make_shared<GetProviderConfigConfig>(), env.loaders(),
      [&env](const GetProviderConfigConfig& c) { return GetDynamicConfiguration(c, env); });
}

std::unique_ptr<cli::Command> ProviderConfig::Delete(std::string name, const cmd::Env& env) const {
  // The lambda captures `env` by reference, so the Env must outlive the returned command.
  return cmd::NewCommand(
      std::move(name), "Delete the Corvanix provider dynamic configuration",
      std::make_shared<DeleteProviderConfigConfig>(), env.loaders(),
      [&env](const DeleteProviderConfigConfig& c) { return DeleteDynamicConfiguration(c, env); });
}

}  // namespace cvxctl::resource
