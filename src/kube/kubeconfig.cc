/*
 * Reads kubeconfig YAML into named cluster, user and context entries, merges several files so that
 * the first file naming an entry keeps it, and resolves one context into a RestConfig with server,
 * CA, client credentials and an optional exec stanza. Relative paths inside a file are made
 * absolute against that file's directory, and inline "-data" fields are base64-decoded, while
 * parsing. The files those paths name are read only in ResolveContext. KubeconfigPaths feeds
 * LoadKubeconfig, which calls ParseKubeconfig per file, and LoadRestConfig chains them with
 * ResolveContext. InClusterConfig instead builds a RestConfig from service environment variables
 * and a service-account directory.
 */
#include "kube/kubeconfig.h"

#include <sys/stat.h>
#include <yaml-cpp/yaml.h>

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <set>

#include "base/hostport.h"
#include "codec/base64.h"
#include "gofmt/format.h"
#include "parse/yaml.h"
#include "pathutil/file.h"
#include "pathutil/path.h"

namespace kube {
namespace {

// Missing, null and non-scalar (map or sequence) values all read as empty, so callers cannot tell
// an absent key from an empty string.
std::string Str(const YAML::Node& node, const char* key) {
  const YAML::Node v = node[key];
  if (!v || v.IsNull() || !v.IsScalar()) return {};
  return v.as<std::string>();
}

bool Bool(const YAML::Node& node, const char* key) {
  const YAML::Node v = node[key];
  // A scalar that is not a boolean makes as<bool> throw a YAML exception, which ParseKubeconfig's
  // try block turns into a load error.
  if (!v || !v.IsScalar()) return false;
  return v.as<bool>();
}

std::string Dir(const std::string& file) {
  std::string abs = file;
  // A relative file is joined to the working directory; if getcwd fails the path stays relative.
  // For example "a/config" in "/home/u" gives "/home/u/a", and a bare "config" gives "/home/u", or
  // "." if getcwd failed.
  if (abs.empty() || abs[0] != '/') {
    char buf[4096];
    if (::getcwd(buf, sizeof buf)) abs = pathutil::Join({buf, file});
  }
  auto slash = abs.rfind('/');
  return slash == std::string::npos ? "." : (slash == 0 ? "/" : abs.substr(0, slash));
}

void Resolve(std::string& path, const std::string& dir) {
  // Empty and absolute paths are left as they are; only relative ones gain the config file's
  // directory.
  if (!path.empty() && path[0] != '/') path = pathutil::Join({dir, path});
}

base::Result<std::string> Data(const YAML::Node& node, const char* key) {
  std::string text = Str(node, key);
  // An absent or empty field stays empty without being decoded, so it is never an error.
  if (text.empty()) return text;
  // A plain scalar folded over several lines reads with spaces between them.
  std::erase_if(text, [](char c) { return c == ' ' || c == '\t'; });
  auto decoded = codec::Base64Decode(text);
  if (!decoded) return gofmt::Errorf("%s: illegal base64 data", key);
  return decoded;
}

// Every named entry of the list `key`; a name used twice is an error.
base::Result<std::vector<std::pair<std::string, YAML::Node>>> Entries(const YAML::Node& doc,
                                                                      const char* key,
                                                                      const char* inner) {
  std::vector<std::pair<std::string, YAML::Node>> out;
  const YAML::Node list = doc[key];
  // An absent or null list yields no entries rather than an error.
  if (!list || list.IsNull()) return out;
  if (!list.IsSequence()) return gofmt::Errorf("%s must be a list", key);
  std::set<std::string> seen;
  for (const YAML::Node& item : list) {
    // An item without a name gets the empty name, so two unnamed items count as a duplicate.
    std::string name = Str(item, "name");
    if (!seen.insert(name).second) return gofmt::Errorf("duplicate name %q in list %s", name, key);
    YAML::Node body = item[inner];
    // An item lacking its inner mapping gets an empty map, so every later lookup on it reads as
    // empty or false.
    out.emplace_back(name, body ? body : YAML::Node(YAML::NodeType::Map));
  }
  return out;
}

base::Result<ExecConfig> ParseExec(const YAML::Node& node, const std::string& dir) {
  ExecConfig exec;
  exec.command = Str(node, "command");
  // Only a command containing a "/" is resolved against the config's directory; a bare name is
  // left for the PATH search when the plugin runs.
  if (exec.command.find('/') != std::string::npos) Resolve(exec.command, dir);
  if (const YAML::Node args = node["args"]; args && args.IsSequence())
    for (const YAML::Node& a : args) exec.args.push_back(a.as<std::string>());
  if (const YAML::Node env = node["env"]; env && env.IsSequence()) {
    for (const YAML::Node& e : env) {
      ExecEnvVar var{Str(e, "name"), Str(e, "value")};
      if (var.name.empty()) return base::Error("exec plugin: env variable without a name");
      exec.env.push_back(std::move(var));
    }
  }
  // These fields are not validated here; ResolveContext checks apiVersion and interactiveMode, and
  // only for a user that has no static credentials.
  exec.api_version = Str(node, "apiVersion");
  exec.install_hint = Str(node, "installHint");
  exec.provide_cluster_info = Bool(node, "provideClusterInfo");
  exec.interactive_mode = Str(node, "interactiveMode");
  return exec;
}

}  // namespace

base::Result<Kubeconfig> ParseKubeconfig(const std::string& path, const std::string& text) {
  Kubeconfig config;
  YAML::Node doc;
  try {
    doc = YAML::Load(text);
  } catch (const YAML::Exception& e) {
    return gofmt::Errorf("error loading config file %q: %s", path, e.what());
  }
  // The node graph shares what aliases name; walking it is bounded only once the
  // text has passed the readers' limits.
  if (auto checked = parse::CheckYaml(text, path); !checked) {
    return gofmt::Errorf("error loading config file %q: %s", path, checked.error().message());
  }
  // An empty document, or one holding only null, is a valid config with no entries.
  if (!doc || doc.IsNull()) return config;
  if (!doc.IsMap()) return gofmt::Errorf("error loading config file %q: not a mapping", path);
  const std::string dir = Dir(path);
  // Str, Bool and the as<> conversions in ParseExec can throw on malformed scalars, so the whole
  // walk is inside one handler.
  try {
    config.current_context = Str(doc, "current-context");
    CVX_ASSIGN(clusters, Entries(doc, "clusters", "cluster"));
    for (auto& [name, node] : clusters) {
      ClusterEntry c;
      c.server = Str(node, "server");
      c.certificate_authority = Str(node, "certificate-authority");
      Resolve(c.certificate_authority, dir);
      CVX_ASSIGN(ca, Data(node, "certificate-authority-data"));
      c.certificate_authority_data = std::move(ca);
      c.insecure_skip_tls_verify = Bool(node, "insecure-skip-tls-verify");
      c.tls_server_name = Str(node, "tls-server-name");
      // Entries has already refused duplicate names, so emplace never drops an entry here.
      config.clusters.emplace(name, std::move(c));
    }
    CVX_ASSIGN(users, Entries(doc, "users", "user"));
    for (auto& [name, node] : users) {
      UserEntry u;
      u.client_certificate = Str(node, "client-certificate");
      Resolve(u.client_certificate, dir);
      u.client_key = Str(node, "client-key");
      Resolve(u.client_key, dir);
      CVX_ASSIGN(cert, Data(node, "client-certificate-data"));
      u.client_certificate_data = std::move(cert);
      CVX_ASSIGN(key, Data(node, "client-key-data"));
      u.client_key_data = std::move(key);
      u.token = Str(node, "token");
      u.token_file = Str(node, "tokenFile");
      Resolve(u.token_file, dir);
      u.username = Str(node, "username");
      u.password = Str(node, "password");
      if (const YAML::Node exec = node["exec"]; exec && exec.IsMap()) {
        CVX_ASSIGN(e, ParseExec(exec, dir));
        u.exec = std::move(e);
      }
      if (const YAML::Node ap = node["auth-provider"]; ap && ap.IsMap())
        u.auth_provider = Str(ap, "name");
      config.users.emplace(name, std::move(u));
    }
    CVX_ASSIGN(contexts, Entries(doc, "contexts", "context"));
    for (auto& [name, node] : contexts) {
      config.contexts.emplace(
          name, ContextEntry{Str(node, "cluster"), Str(node, "user"), Str(node, "namespace")});
    }
  } catch (const YAML::Exception& e) {
    return gofmt::Errorf("error loading config file %q: %s", path, e.what());
  }
  return config;
}

namespace {

base::Result<std::string> ReadFileOrData(const std::string& data, const std::string& path) {
  // Inline data wins over the file path; with neither set the result is empty rather than an
  // error.
  if (!data.empty()) return data;
  if (path.empty()) return std::string();
  return pathutil::ReadRegularFile(path, pathutil::kMaxCredentialSize);
}

}  // namespace

std::string TrimSpace(std::string_view text) {
  // Whitespace is tested through unsigned char so bytes above 127 do not reach isspace as negative
  // values.
  auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  return std::string(text);
}

std::vector<std::string> KubeconfigPaths(const std::string& explicit_path,
                                         const base::Getenv& getenv) {
  // An explicit path is used alone, bypassing KUBECONFIG and HOME.
  if (!explicit_path.empty()) return {explicit_path};
  std::vector<std::string> paths;
  const auto env = getenv("KUBECONFIG");
  if (env && !env->empty()) {
    std::set<std::string> seen;
    const std::string& list = *env;
    std::size_t start = 0;
    // Splitting on ":" drops empty entries and repeats, so "a::b:a" gives {"a", "b"}. The "<="
    // lets a final entry with no trailing colon be read.
    while (start <= list.size()) {
      std::size_t end = list.find(':', start);
      if (end == std::string::npos) end = list.size();
      std::string entry = list.substr(start, end - start);
      if (!entry.empty() && seen.insert(entry).second) paths.push_back(entry);
      start = end + 1;
    }
    return paths;
  }
  const auto home = getenv("HOME");
  // With neither KUBECONFIG nor HOME set the list is empty, and LoadKubeconfig then returns an
  // empty config.
  if (home && !home->empty()) paths.push_back(pathutil::Join({*home, ".kube", "config"}));
  return paths;
}

base::Result<Kubeconfig> LoadKubeconfig(const std::vector<std::string>& paths, bool skip_missing) {
  Kubeconfig merged;
  for (const std::string& path : paths) {
    auto text = pathutil::ReadRegularFile(path, pathutil::kMaxConfigSize);
    if (!text) {
      // Only a not-exist error is skipped; unreadable or oversized files still fail the load.
      if (skip_missing && text.error().IsNotExist()) continue;
      return text.error();
    }
    CVX_ASSIGN(file, ParseKubeconfig(path, *text));
    // The first file that names an entry keeps it whole.
    merged.clusters.merge(file.clusters);
    merged.users.merge(file.users);
    merged.contexts.merge(file.contexts);
    // The first non-empty current-context among the files wins.
    if (merged.current_context.empty()) merged.current_context = file.current_context;
  }
  return merged;
}

base::Result<RestConfig> ResolveContext(const Kubeconfig& config, const std::string& context) {
  // An empty context argument falls back to the config's current-context.
  const std::string name = context.empty() ? config.current_context : context;
  if (name.empty()) return base::Error("no current context");
  auto ctx = config.contexts.find(name);
  if (ctx == config.contexts.end())
    return gofmt::Errorf("context was not found for specified context: %s", name);
  auto cluster = config.clusters.find(ctx->second.cluster);
  if (cluster == config.clusters.end())
    return gofmt::Errorf("cluster %q of context %q was not found", ctx->second.cluster, name);
  const ClusterEntry& c = cluster->second;
  if (c.server.empty()) return gofmt::Errorf("cluster %q has no server", ctx->second.cluster);

  RestConfig rc;
  rc.server = c.server;
  rc.insecure = c.insecure_skip_tls_verify;
  rc.tls_server_name = c.tls_server_name;
  // A context without a namespace uses "default".
  rc.namespace_ = ctx->second.namespace_.empty() ? "default" : ctx->second.namespace_;
  CVX_ASSIGN(ca, ReadFileOrData(c.certificate_authority_data, c.certificate_authority));
  rc.ca_pem = std::move(ca);
  // An inline or file CA combined with insecure-skip-tls-verify is refused, not silently ignored.
  if (rc.insecure && !rc.ca_pem.empty()) {
    return gofmt::Errorf(
        "cluster %q: specifying a root certificates file with the insecure flag is not allowed",
        ctx->second.cluster);
  }

  // A context without a user yields a config with no credentials at all.
  if (ctx->second.user.empty()) return rc;
  auto user = config.users.find(ctx->second.user);
  if (user == config.users.end())
    return gofmt::Errorf("user %q of context %q was not found", ctx->second.user, name);
  const UserEntry& u = user->second;
  CVX_ASSIGN(cert, ReadFileOrData(u.client_certificate_data, u.client_certificate));
  CVX_ASSIGN(key, ReadFileOrData(u.client_key_data, u.client_key));
  // A certificate without a key, or a key without a certificate, is an error. Both empty is
  // allowed.
  if (cert.empty() != key.empty())
    return gofmt::Errorf("user %q: a client certificate needs its key", ctx->second.user);
  rc.cert_pem = std::move(cert);
  rc.key_pem = std::move(key);
  rc.token = u.token;
  rc.token_file = u.token_file;
  rc.username = u.username;
  rc.password = u.password;
  const bool has_token = !rc.token.empty() || !rc.token_file.empty();
  const bool has_basic = !rc.username.empty() || !rc.password.empty();
  // A token or token file cannot be combined with a username or password.
  if (has_token && has_basic)
    return gofmt::Errorf("user %q: more than one authentication method found", ctx->second.user);
  if (u.exec && !u.auth_provider.empty())
    return gofmt::Errorf("user %q: exec and auth-provider cannot be used together",
                         ctx->second.user);
  // Any static credential (token, basic auth or client certificate) takes precedence. An exec
  // stanza or auth-provider beside it is then neither checked nor copied.
  const bool static_auth = has_token || has_basic || !rc.cert_pem.empty();
  if (!u.auth_provider.empty() && !static_auth) {
    return gofmt::Errorf(
        "user %q: the auth-provider %q is not supported; use an exec credential plugin instead",
        ctx->second.user, u.auth_provider);
  }
  if (u.exec && !static_auth) {
    const ExecConfig& e = *u.exec;
    if (e.command.empty()) return base::Error("exec plugin: command must be specified");
    if (e.api_version != "client.authentication.k8s.io/v1" &&
        e.api_version != "client.authentication.k8s.io/v1beta1") {
      return gofmt::Errorf("exec plugin: invalid apiVersion %q", e.api_version);
    }
    // v1 requires an explicit interactiveMode, while v1beta1 may omit it and then gets
    // "IfAvailable" below.
    if (e.api_version == "client.authentication.k8s.io/v1" && e.interactive_mode.empty())
      return base::Error("exec plugin: interactiveMode must be specified for apiVersion v1");
    if (!e.interactive_mode.empty() && e.interactive_mode != "Never" &&
        e.interactive_mode != "IfAvailable" && e.interactive_mode != "Always") {
      return gofmt::Errorf("exec plugin: invalid interactiveMode %q", e.interactive_mode);
    }
    rc.exec = e;
    if (rc.exec->interactive_mode.empty()) rc.exec->interactive_mode = "IfAvailable";
  }
  return rc;
}

base::Result<RestConfig> LoadRestConfig(const std::string& path, const base::Getenv& getenv) {
  // Missing files are skipped only for paths from KUBECONFIG or HOME; a missing explicit path is
  // an error.
  CVX_ASSIGN(config, LoadKubeconfig(KubeconfigPaths(path, getenv), /*skip_missing=*/path.empty()));
  return ResolveContext(config);
}

bool InClusterEnvironment(const base::Getenv& getenv) {
  const auto host = getenv("KUBERNETES_SERVICE_HOST");
  const auto port = getenv("KUBERNETES_SERVICE_PORT");
  return host && !host->empty() && port && !port->empty();
}

base::Result<RestConfig> InClusterConfig(const std::string& account_dir,
                                         const base::Getenv& getenv) {
  if (!InClusterEnvironment(getenv)) {
    return base::Error(
        "unable to load in-cluster configuration, KUBERNETES_SERVICE_HOST and "
        "KUBERNETES_SERVICE_PORT must be defined");
  }
  // Both variables are known to be non-empty here, so the fallbacks are never used.
  const std::string host = getenv("KUBERNETES_SERVICE_HOST").value_or("");
  const std::string port = getenv("KUBERNETES_SERVICE_PORT").value_or("");
  RestConfig rc;
  rc.server = "https://" + base::JoinHostPort(host, port);
  rc.token_file = pathutil::Join({account_dir, "token"});
  // The token is read only to fail early when it is missing or unreadable. Its contents are
  // discarded and only the file path is kept.
  CVX_ASSIGN(token, pathutil::ReadRegularFile(rc.token_file, pathutil::kMaxCredentialSize));
  (void)token;
  // The CA is optional: a failed read leaves ca_pem empty and is not an error.
  if (auto ca = pathutil::ReadRegularFile(pathutil::Join({account_dir, "ca.crt"}),
                                          pathutil::kMaxCredentialSize)) {
    rc.ca_pem = *ca;
  }
  // POD_NAMESPACE takes precedence over the namespace file. Trailing whitespace is trimmed only
  // from the file's contents.
  const auto ns = getenv("POD_NAMESPACE");
  if (ns && !ns->empty()) {
    rc.namespace_ = *ns;
  } else if (auto text = pathutil::ReadRegularFile(pathutil::Join({account_dir, "namespace"}),
                                                   pathutil::kMaxCredentialSize)) {
    rc.namespace_ = *text;
    while (!rc.namespace_.empty() && std::isspace(static_cast<unsigned char>(rc.namespace_.back())))
      rc.namespace_.pop_back();
  }
  // Neither source giving a namespace, or a file holding only whitespace, results in "default".
  if (rc.namespace_.empty()) rc.namespace_ = "default";
  return rc;
}

}  // namespace kube
