#include "cmd/cvxctl/apply.h"

#include "cmd/command_parts.h"
#include "cmd/cvxctl/commands.h"
#include "cmd/frame.h"
#include "config/detect.h"
#include "config/file/file.h"
#include "gofmt/format.h"
#include "pathutil/pathutil.h"
#include "proxy/file_provider.h"

namespace cvxctl {
namespace {

base::Result<> ApplyStatic(const base::Context& ctx, Client& client,
                           const config::ConfigFile& file) {
  CVX_ASSIGN(record, ReadStaticConfiguration(file));
  if (auto sent = client.ApplyStatic(ctx, reflect::ValueOf(record)); !sent) {
    return gofmt::Errorf("unable to apply static configuration: %w", sent.error());
  }
  return {};
}

base::Result<> ApplyDynamic(const base::Context& ctx, Client& client,
                            const config::ConfigFile& file) {
  CVX_ASSIGN(record, ReadDynamicConfiguration(file));
  if (auto sent = client.ApplyDynamic(ctx, reflect::ValueOf(record)); !sent) {
    return gofmt::Errorf("unable to apply dynamic configuration: %w", sent.error());
  }
  return {};
}

config::static_config::Config StaticDefaults() {
  config::static_config::Config record;
  proxy::StaticConfiguration& sections = record.Configuration;
  sections.Global.emplace().CheckNewVersion = true;
  sections.ServersTransport.emplace().MaxIdleConnsPerHost = 200;
  sections.Providers.emplace().ProvidersThrottleDuration = proxy::Seconds(2);
  record.Cluster.emplace().Cleanup.emplace().GracePeriod = proxy::Seconds(3600);
  return record;
}

base::Result<proxy::DynamicConfiguration> CheckDynamic(
    base::Result<proxy::DynamicConfiguration> record) {
  if (!record) return gofmt::Errorf("unable to read dynamic configuration: %w", record.error());
  if (record->TLS && !record->TLS->Certificates.empty()) {
    return base::Error(
        "unable to manage TLS certificates using provider configuration.\n"
        "Please insert your certificates using the command `cvxctl create tls cert` and remove "
        "them from the configuration file.");
  }
  return std::move(*record);
}

}  // namespace

base::Result<config::static_config::Config> ReadStaticConfiguration(const std::string& path) {
  config::static_config::Config record = StaticDefaults();
  if (auto decoded = config::file::Decode(path, reflect::ValueOf(record)); !decoded) {
    return gofmt::Errorf("unable to read static configuration: %w", decoded.error());
  }
  return record;
}

base::Result<config::static_config::Config> ReadStaticConfiguration(
    const config::ConfigFile& file) {
  config::static_config::Config record = StaticDefaults();
  if (auto decoded = config::DecodeStatic(file, reflect::ValueOf(record)); !decoded) {
    return gofmt::Errorf("unable to read static configuration: %w", decoded.error());
  }
  return record;
}

base::Result<proxy::DynamicConfiguration> ReadDynamicConfiguration(const std::string& path) {
  const bool data = false;
  return CheckDynamic(proxy::CreateConfiguration(path, {}, reflect::ValueOf(data)));
}

base::Result<proxy::DynamicConfiguration> ReadDynamicConfiguration(const config::ConfigFile& file) {
  return CheckDynamic(config::DecodeDynamic(file));
}

base::Result<> Apply(const ApplyConfig& config, const cmd::Env& env) {
  if (config.File.empty()) return base::Error("missing file");
  const std::string path = pathutil::Expand(config.File, env.lookup());
  // The frame first: reading a large file is already under the command's
  // context, which Ctrl-C cancels.
  cmd::Frame frame(env.dial());
  CVX_ASSIGN(file, config::ReadConfigFile(path));
  if (file.kind == config::kUndetermined) return base::Error("unable to detect configuration type");

  CVX_ASSIGN(client, frame.Connect(config.Target));
  if (file.kind == config::kStatic) return ApplyStatic(frame.context(), *client, file);
  return ApplyDynamic(frame.context(), *client, file);
}

std::unique_ptr<cli::Command> NewApplyCmd(const cmd::Env& env) {
  return cmd::NewCommand("apply", "Apply static and Corvanix Provider configuration to a cluster",
                         std::make_shared<ApplyConfig>(), env.loaders(),
                         [&env](const ApplyConfig& config) { return Apply(config, env); });
}

}  // namespace cvxctl
