#include <iostream>
#include <utility>
#include <vector>

#include "cli/render/render.h"
#include "cmd/command_parts.h"
#include "cmd/cvxctl/support/support.h"
#include "cmd/frame.h"
#include "gofmt/format.h"

namespace cvxctl::support {
namespace {

ConfigRow RowOf(const SupportConfig& c) {
  return {c.id(), c.name(), c.created()};
}

ServiceRow RowOf(const Service& s) {
  return {s.id(), s.name(), s.instances()};
}

TaskRow RowOf(const Task& t) {
  return {t.id(), t.service(), t.desired_state(), t.last_state(), t.node()};
}

// Prints one row per item, in the answer's order; `what` names the list in
// the message of a failure.
template <class Items>
base::Result<> Print(std::ostream& out, const std::string& format, const char* what,
                     const Items& items) {
  std::vector<decltype(RowOf(std::declval<typename Items::value_type>()))> rows;
  rows.reserve(static_cast<std::size_t>(items.size()));
  for (const auto& item : items) rows.push_back(RowOf(item));
  if (auto printed = cli::render::Slice(out, format, rows); !printed) {
    return gofmt::Errorf("unable to write %s: %v", what, printed.error());
  }
  return {};
}

using Run = base::Result<> (*)(const ListConfig&, std::ostream&);

std::unique_ptr<cli::Command> NewListCmd(std::string name, const cli::Loaders& loaders, Run run) {
  auto config = std::make_shared<ListConfig>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Name = std::move(name);
  cmd->SetConfiguration(config);
  cmd->Resources = loaders;
  cmd->Run = [config, run](const cli::Args&) { return run(*config, std::cout); };
  cmd->Hidden = true;
  return cmd;
}

}  // namespace

base::Result<> Configs(const ListConfig& config, std::ostream& out) {
  cmd::Frame frame;
  CVX_ASSIGN(client, frame.Connect(config.Cluster, config.Socket));
  auto response = client->SupportConfigs(frame.context(), Empty());
  if (!response) return gofmt::Errorf("unable to get configs: %v", response.error());
  return Print(out, config.Format, "configs", response->configs());
}

base::Result<> Services(const ListConfig& config, std::ostream& out) {
  cmd::Frame frame;
  CVX_ASSIGN(client, frame.Connect(config.Cluster, config.Socket));
  auto response = client->SupportServices(frame.context(), Empty());
  if (!response) return gofmt::Errorf("unable to get services: %v", response.error());
  return Print(out, config.Format, "services", response->services());
}

base::Result<> Tasks(const ListConfig& config, std::ostream& out) {
  cmd::Frame frame;
  CVX_ASSIGN(client, frame.Connect(config.Cluster, config.Socket));
  auto response = client->SupportTasks(frame.context(), Empty());
  if (!response) return gofmt::Errorf("unable to get tasks: %v", response.error());
  return Print(out, config.Format, "tasks", response->tasks());
}

std::unique_ptr<cli::Command> NewConfigsCmd(const cli::Loaders& loaders) {
  return NewListCmd("configs", loaders, Configs);
}

std::unique_ptr<cli::Command> NewServicesCmd(const cli::Loaders& loaders) {
  return NewListCmd("services", loaders, Services);
}

std::unique_ptr<cli::Command> NewTasksCmd(const cli::Loaders& loaders) {
  return NewListCmd("tasks", loaders, Tasks);
}

}  // namespace cvxctl::support
