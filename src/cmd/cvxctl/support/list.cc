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

using Run = base::Result<> (*)(const ListConfig&, const cmd::Env&);

std::unique_ptr<cli::Command> NewListCmd(std::string name, const cmd::Env& env, Run run) {
  auto cmd = cmd::NewCommand(std::move(name), "", std::make_shared<ListConfig>(), env.loaders(),
                             [&env, run](const ListConfig& config) { return run(config, env); });
  cmd->CustomHelpFunc = nullptr;
  cmd->Hidden = true;
  return cmd;
}

}  // namespace

base::Result<> Configs(const ListConfig& config, const cmd::Env& env) {
  cmd::Frame frame(env.dial());
  CVX_ASSIGN(client, frame.Connect(config.Target));
  auto response = client->SupportConfigs(frame.context(), client::Empty());
  if (!response) return gofmt::Errorf("unable to get configs: %v", response.error());
  return Print(env.out(), config.Format, "configs", response->configs());
}

base::Result<> Services(const ListConfig& config, const cmd::Env& env) {
  cmd::Frame frame(env.dial());
  CVX_ASSIGN(client, frame.Connect(config.Target));
  auto response = client->SupportServices(frame.context(), client::Empty());
  if (!response) return gofmt::Errorf("unable to get services: %v", response.error());
  return Print(env.out(), config.Format, "services", response->services());
}

base::Result<> Tasks(const ListConfig& config, const cmd::Env& env) {
  cmd::Frame frame(env.dial());
  CVX_ASSIGN(client, frame.Connect(config.Target));
  auto response = client->SupportTasks(frame.context(), client::Empty());
  if (!response) return gofmt::Errorf("unable to get tasks: %v", response.error());
  return Print(env.out(), config.Format, "tasks", response->tasks());
}

std::unique_ptr<cli::Command> NewConfigsCmd(const cmd::Env& env) {
  return NewListCmd("configs", env, Configs);
}

std::unique_ptr<cli::Command> NewServicesCmd(const cmd::Env& env) {
  return NewListCmd("services", env, Services);
}

std::unique_ptr<cli::Command> NewTasksCmd(const cmd::Env& env) {
  return NewListCmd("tasks", env, Tasks);
}

}  // namespace cvxctl::support
