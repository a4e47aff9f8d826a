/*
 * Implements `apply`. It reads the file, or standard input, once into a config::ConfigFile and
 * settles its kind, falling back to the printed static shape when detection found none. It then
 * takes one of three paths. A plain apply connects and sends the decoded record with ApplyStatic
 * or ApplyDynamic. `--dry-run` decodes, encodes and prints without connecting. `--diff` connects,
 * fetches the cluster's configuration of the same kind, prints both sides as `get` would and
 * writes their unified diff. Decoding uses up the file's document, so each path decodes it exactly
 * once, and Apply wraps Run so that every `--diff` failure becomes exit status 2.
 */
#include "cmd/cvxctl/apply/apply.h"

#include <cstdint>
#include <sstream>
#include <string_view>

#include "cli/render/unified_diff.h"
#include "client/profile.h"
#include "cmd/command_parts.h"
#include "cmd/cvxctl/commands.h"
#include "cmd/cvxctl/resource/provider_config.h"
#include "cmd/cvxctl/resource/static_config.h"
#include "cmd/frame.h"
#include "config/detect.h"
#include "config/proxy/file_provider.h"
#include "gofmt/format.h"
#include "pathutil/file.h"
#include "pathutil/path.h"
#include "pathutil/pathutil.h"

namespace cvxctl::apply {
namespace {

namespace sc = config::static_config;

// Whether the YAML document of `file` has the printed shape: a
// "configuration" section, and no other key than a printout has. Asked
// once detection found neither kind.
bool IsPrintedStatic(const config::ConfigFile& file) {
  // Only YAML files are checked; a file in any other format is never taken for the printed shape
  // here, whatever its keys.
  if (file.extension != ".yml" && file.extension != ".yaml") return false;
  if (!file.document.contains("configuration")) return false;
  // The keys come from PrintedConfig's own yaml field names, so a field added to PrintedConfig
  // changes which documents pass this check.
  return config::containsAll(file.document,
                             config::getFieldNames(reflect::TypeOf<sc::PrintedConfig>(), "yaml"));
}

// Standard input, whole, up to the size of any configuration file.
base::Result<std::string> ReadInput(std::istream& in) {
  constexpr std::size_t kLimit = config::kMaxConfigFileSize;
  std::string content;
  char buf[16384];
  // The last read usually returns fewer bytes than the buffer and sets eof; gcount still reports
  // the bytes it did read, so they are kept.
  while (in) {
    in.read(buf, sizeof buf);
    const auto n = static_cast<std::size_t>(in.gcount());
    // Compares the chunk against the room left instead of adding the two sizes, so nothing can
    // wrap: content never exceeds kLimit, so the subtraction cannot underflow. A chunk that would
    // pass the limit fails the whole read before any of it is appended.
    if (n > kLimit - content.size()) {
      return gofmt::Errorf("read -: file larger than %d bytes", static_cast<std::uint64_t>(kLimit));
    }
    content.append(buf, n);
  }
  // Reaching the end of input sets eof and failbit and ends the loop normally; only badbit, a
  // failure of the stream itself, is reported.
  if (in.bad()) return base::Error("read -: input error");
  return content;
}

// What one kind of configuration needs: the text sent, and the cluster's
// current one, both printed as `get` prints them.
struct Prepared {
  std::string json;  // what apply sends
  std::string kind;  // the resource, as `get` names it
};

// Decodes the file into the record of `kind` and encodes it as the JSON the cluster holds;
// `printed` selects the printed static shape and does not matter for provider files. The kind
// string labels the diff's left header, as in "--- <socket>: static-config".
base::Result<Prepared> Prepare(config::ConfigFile& file, config::Kind kind, bool printed) {
  if (kind == config::kStatic) {
    CVX_ASSIGN(record, ReadStaticConfiguration(file, printed));
    auto json = client::StaticConfigurationJSON(reflect::ValueOf(record));
    if (!json) return gofmt::Errorf("unable to apply static configuration: %w", json.error());
    return Prepared{std::move(*json), "static-config"};
  }
  CVX_ASSIGN(record, ReadDynamicConfiguration(file));
  auto json = client::DynamicConfigurationJSON(reflect::ValueOf(record));
  if (!json) return gofmt::Errorf("unable to apply dynamic configuration: %w", json.error());
  return Prepared{std::move(*json), "corvanix-provider-config"};
}

// `json` (a configuration of `kind` as the cluster holds it) printed as YAML
// the way `get` prints it.
base::Result<> Print(std::ostream& out, config::Kind kind, std::string_view json) {
  if (kind == config::kStatic) return resource::PrintStaticConfiguration(out, json, "yaml");
  return resource::PrintDynamicConfiguration(out, json, "yaml");
}

// Printing both sides through `get`'s printers gives them the same key order and form, so the diff
// shows real changes, not how the file was written (a template action, TOML instead of YAML).
base::Result<std::string> Printed(config::Kind kind, std::string_view json) {
  std::ostringstream out;
  CVX_TRY(Print(out, kind, json));
  return out.str();
}

// The cluster's configuration of `kind`, as `get` fetches it.
base::Result<std::string> Current(const base::Context& ctx, client::Client& client,
                                  config::Kind kind) {
  // Each kind is fetched with its own request; the answer's config string is moved out rather than
  // copied.
  if (kind == config::kStatic) {
    auto answer = client.GetStaticConfiguration(ctx, client::Empty());
    if (!answer) return gofmt::Errorf("unable to get static configuration: %w", answer.error());
    return std::move(*answer->mutable_config());
  }
  auto answer = client.GetDynamicConfiguration(ctx, client::Empty());
  if (!answer) return gofmt::Errorf("unable to get dynamic configuration: %w", answer.error());
  return std::move(*answer->mutable_config());
}

// The diff in colours when the terminal takes them: the two file lines and
// hunk headers faint, removed lines as failures, added ones as successes.
void WriteDiff(std::ostream& out, const cli::Terminal& term, std::string_view diff) {
  // Counts the lines seen so far. The first two are the "---" and "+++" headers, which would
  // otherwise be coloured as a removal and an addition.
  std::size_t line = 0;
  while (!diff.empty()) {
    const std::size_t end = diff.find('\n');
    const std::string_view text = diff.substr(0, end);
    diff.remove_prefix(end + 1);
    if (line++ < 2 || text.starts_with("@@") || text.starts_with("\\")) {
      out << term.Faint(text);
    } else if (text.starts_with("-")) {
      out << term.Failure(text);
    } else if (text.starts_with("+")) {
      out << term.Success(text);
    } else {
      out << text;
    }
    out << '\n';
  }
}

// The name the diff gives the cluster's side.
std::string ClusterName(const cmd::Target& target, const cmd::Env& env) {
  // A socket given on the command line names the cluster's side by its path, e.g. "---
  // /tmp/x/cvx.sock: corvanix-provider-config"; otherwise the cluster name is resolved through the
  // environment lookup.
  if (!target.Socket.empty()) return target.Socket;
  return client::ResolveCluster(target.Cluster, env.lookup());
}

base::Result<> Run(const ApplyConfig& config, const cmd::Env& env) {
  // Both refusals come before the file is read.
  if (config.File.empty()) return base::Error("missing file");
  if (config.DryRun && config.Diff) {
    return base::Error("--dry-run and --diff cannot be used together");
  }
  // The frame first: reading a large file is already under the command's
  // context, which Ctrl-C cancels.
  cmd::Frame frame(env.dial());
  CVX_ASSIGN(file, ReadConfigurationFile(config.File, env.in(), env.lookup()));
  config::Kind kind = file.kind;
  // Only a file that detection left undetermined is checked for the printed static shape; such a
  // file is then treated as static and decoded in that shape. A file with both a static key and a
  // provider key, and no "configuration" key, stays undetermined.
  const bool printed = kind == config::kUndetermined && IsPrintedStatic(file);
  if (printed) kind = config::kStatic;
  if (kind == config::kUndetermined) return base::Error("unable to detect configuration type");

  // The dry run returns before Connect, so it needs no profile or socket; it prints the encoded
  // record the way `get` would print it.
  if (config.DryRun) {
    CVX_ASSIGN(prepared, Prepare(file, kind, printed));
    return Print(env.out(), kind, prepared.json);
  }

  CVX_ASSIGN(client, frame.Connect(config.Target));
  // A plain apply decodes straight into the record and sends it; Prepare's JSON is needed only for
  // printing.
  if (!config.Diff) {
    if (kind == config::kStatic) {
      CVX_ASSIGN(record, ReadStaticConfiguration(file, printed));
      if (auto sent = client->ApplyStatic(frame.context(), reflect::ValueOf(record)); !sent) {
        return gofmt::Errorf("unable to apply static configuration: %w", sent.error());
      }
      return {};
    }
    CVX_ASSIGN(record, ReadDynamicConfiguration(file));
    if (auto sent = client->ApplyDynamic(frame.context(), reflect::ValueOf(record)); !sent) {
      return gofmt::Errorf("unable to apply dynamic configuration: %w", sent.error());
    }
    return {};
  }

  // Prepare runs before Current, so a file that fails to decode ends the command before any
  // request reaches the cluster.
  CVX_ASSIGN(prepared, Prepare(file, kind, printed));
  CVX_ASSIGN(current_json, Current(frame.context(), *client, kind));
  CVX_ASSIGN(current, Printed(kind, current_json));
  CVX_ASSIGN(wanted, Printed(kind, prepared.json));
  // The cluster's side is the old text and the file's side the new one. The left label is the
  // socket or cluster plus the resource kind; the right label is the file path, or "-".
  const std::string diff = cli::render::UnifiedDiff(
      current, wanted, ClusterName(config.Target, env) + ": " + prepared.kind, file.path);
  // No difference is success, exit status 0.
  if (diff.empty()) return {};
  WriteDiff(env.out(), env.terminal(), diff);
  // A difference is returned as an error with no text that carries exit status 1, which Apply
  // passes through unchanged.
  return base::Error::Coded("", base::ErrorKind::kExitStatus, 1);
}

}  // namespace

base::Result<config::ConfigFile> ReadConfigurationFile(const std::string& file, std::istream& in,
                                                       const base::Getenv& lookup) {
  // "-" reads all of `in`, capped at the configuration size limit, and parses it as YAML under the
  // name "-". Error messages and the diff header then show that name.
  if (file == "-") {
    auto content = ReadInput(in);
    if (!content) return gofmt::Errorf("unable to read file: %w", content.error());
    return config::ReadConfigContent(std::move(*content), ".yaml", "-", lookup);
  }
  return config::ReadConfigFile(pathutil::Expand(file, lookup), lookup);
}

base::Result<sc::Config> ReadStaticConfiguration(config::ConfigFile& file, bool printed) {
  // Defaults are written into the record before decoding, so values in the file replace them and
  // absent ones keep them. The lambda takes the sections and the cluster separately so the same
  // values can go into either the plain record or the printed shape.
  auto preset = [](config::proxy::StaticConfiguration& sections,
                   reflect::Ref<sc::ClusterConfig>& cluster) {
    sections.Global.emplace().CheckNewVersion = true;
    sections.ServersTransport.emplace().MaxIdleConnsPerHost = 200;
    sections.Providers.emplace().ProvidersThrottleDuration = config::proxy::Seconds(2);
    cluster.emplace().Cleanup.emplace().GracePeriod = config::proxy::Seconds(3600);
  };
  auto decode = [&](reflect::Value element) -> base::Result<> {
    if (auto decoded = config::DecodeStatic(file, element); !decoded) {
      return gofmt::Errorf("unable to read static configuration: %w", decoded.error());
    }
    return {};
  };
  sc::Config record;
  if (!printed) {
    preset(record.Configuration, record.Cluster);
    CVX_TRY(decode(reflect::ValueOf(record)));
    return record;
  }
  // The printed shape holds the proxy's sections under "configuration"; after decoding, its four
  // parts are moved into the plain record one field at a time.
  sc::PrintedConfig shape;
  preset(shape.Configuration, shape.Cluster);
  CVX_TRY(decode(reflect::ValueOf(shape)));
  record.Configuration = std::move(shape.Configuration);
  record.AuthSources = std::move(shape.AuthSources);
  record.Cluster = std::move(shape.Cluster);
  record.Mesh = std::move(shape.Mesh);
  return record;
}

base::Result<config::proxy::DynamicConfiguration> ReadDynamicConfiguration(
    config::ConfigFile& file) {
  auto record = config::DecodeDynamic(file);
  if (!record) return gofmt::Errorf("unable to read dynamic configuration: %w", record.error());
  // Certificates are checked only after decoding, so a file that fails to decode reports that
  // error instead. A provider file without a TLS section, or with an empty certificate list,
  // passes.
  if (record->TLS && !record->TLS->Certificates.empty()) {
    return base::Error(
        "unable to manage TLS certificates using provider configuration.\n"
        "Please insert your certificates using the command `cvxctl create tls-cert` and remove "
        "them from the configuration file.");
  }
  return std::move(*record);
}

base::Result<> Apply(const ApplyConfig& config, const cmd::Env& env) {
  auto done = Run(config, env);
  // Passes through success, every error without `--diff`, and any error that already carries an
  // exit status, which is Run's status-1 difference.
  if (done || !config.Diff || done.error().Find(base::ErrorKind::kExitStatus)) return done;
  // diff's status for trouble.
  return base::Error::Coded(done.error().message(), base::ErrorKind::kExitStatus, 2);
}

std::unique_ptr<cli::Command> NewApplyCmd(const cmd::Env& env) {
  // The action captures env by reference, so env must outlive the command.
  return cmd::NewCommand("apply", "Apply static and Corvanix Provider configuration to a cluster",
                         std::make_shared<ApplyConfig>(), env.loaders(),
                         [&env](const ApplyConfig& config) { return Apply(config, env); });
}

}  // namespace cvxctl::apply
