// Kubernetes client configuration: kubeconfig files and the in-cluster
// service account.
//
// LoadKubeconfig reads one file or merges several: for clusters, users and
// contexts the first file that names an entry wins it whole; the first
// non-empty current-context wins. Relative paths inside an entry
// (certificate-authority, client-certificate, client-key, tokenFile, and an
// exec command holding a "/") are resolved against the directory of the file
// that defined the entry. "*-data" fields are decoded from standard base64
// when the file is read, blanks and line breaks inside them skipped (a YAML
// scalar folded over several lines reads with spaces).
//
// ResolveContext turns a merged kubeconfig into a RestConfig: where the API
// server is, how its certificate is checked and how this client
// authenticates. Pure values; nothing here opens a connection.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/getenv.h"

namespace kube {

struct ExecEnvVar {
  std::string name;
  std::string value;
};

// An exec credential plugin stanza.
struct ExecConfig {
  std::string command;
  std::vector<std::string> args;
  std::vector<ExecEnvVar> env;
  std::string api_version;  // client.authentication.k8s.io/v1 or /v1beta1
  std::string install_hint;
  bool provide_cluster_info = false;
  std::string interactive_mode;  // Never, IfAvailable or Always
};

struct ClusterEntry {
  std::string server;
  std::string certificate_authority;       // path
  std::string certificate_authority_data;  // PEM, decoded
  bool insecure_skip_tls_verify = false;
  std::string tls_server_name;
};

struct UserEntry {
  std::string client_certificate;       // path
  std::string client_certificate_data;  // PEM, decoded
  std::string client_key;               // path
  std::string client_key_data;          // PEM, decoded
  std::string token;
  std::string token_file;
  std::string username;
  std::string password;
  std::optional<ExecConfig> exec;
  std::string auth_provider;  // the name of a legacy auth-provider stanza
};

struct ContextEntry {
  std::string cluster;
  std::string user;
  std::string namespace_;
};

struct Kubeconfig {
  std::map<std::string, ClusterEntry> clusters;
  std::map<std::string, UserEntry> users;
  std::map<std::string, ContextEntry> contexts;
  std::string current_context;
};

// Everything a client needs to reach one API server.
struct RestConfig {
  std::string server;  // https://host:port[/prefix]
  std::string ca_pem;  // empty: the system's roots
  bool insecure = false;
  std::string tls_server_name;
  std::string cert_pem;  // client certificate
  std::string key_pem;
  std::string token;
  std::string token_file;
  std::string username;
  std::string password;
  std::optional<ExecConfig> exec;
  std::string namespace_;  // the context's namespace, "default" when empty
  // The NAME=VALUE entries an exec plugin starts with (before the stanza's
  // own variables): a command sets its Env's environment here. Its PATH
  // also finds a plugin named without a "/".
  std::vector<std::string> environment;
  // Whether the standard input of the command is a terminal: an exec
  // plugin's interactive mode follows it.
  bool stdin_terminal = false;
};

// The files a client reads: `explicit_path` alone when not empty, else the
// entries of $KUBECONFIG (":"-separated, empty entries and repeats dropped),
// else $HOME/.kube/config; the variables as `getenv` reads them.
std::vector<std::string> KubeconfigPaths(const std::string& explicit_path,
                                         const base::Getenv& getenv);

// Reads and merges `paths` (each a regular file of at most
// pathutil::kMaxConfigSize bytes). With `skip_missing`, files that do not exist are
// skipped (an empty result when none exists); otherwise a missing file is an
// error. A file that cannot be parsed, or names an entry twice, is an error.
[[nodiscard]] base::Result<Kubeconfig> LoadKubeconfig(const std::vector<std::string>& paths,
                                                      bool skip_missing);

// Parses the kubeconfig document `text`; `path` names it in messages and is
// the directory relative file names are resolved against. An empty document
// gives an empty configuration. Fails with "error loading config file
// %q: ..." for malformed YAML, a document that is not a mapping, or entries
// of the wrong shape.
[[nodiscard]] base::Result<Kubeconfig> ParseKubeconfig(const std::string& path,
                                                       const std::string& text);

// The configuration of `context` (the current context when empty). Reads
// the files that the entries name (CA, client certificate and key). Fails
// with "no current context" when there is none, and when the context, its
// cluster or its user does not exist, the cluster has no server, or the user
// holds conflicting or unsupported methods.
[[nodiscard]] base::Result<RestConfig> ResolveContext(const Kubeconfig& config,
                                                      const std::string& context = "");

// The configuration a command uses for `path`: the file alone when
// `path` is not empty, else the KUBECONFIG files or ~/.kube/config; then its
// current context. `getenv` reads KUBECONFIG and HOME.
[[nodiscard]] base::Result<RestConfig> LoadRestConfig(const std::string& path,
                                                      const base::Getenv& getenv);

// The in-cluster configuration from the service account under
// `account_dir` (normally /var/run/secrets/kubernetes.io/serviceaccount)
// and $KUBERNETES_SERVICE_HOST / $KUBERNETES_SERVICE_PORT ($POD_NAMESPACE,
// when set, is the namespace), as `getenv` reads them.
inline constexpr const char* kServiceAccountDir = "/var/run/secrets/kubernetes.io/serviceaccount";
[[nodiscard]] base::Result<RestConfig> InClusterConfig(const std::string& account_dir,
                                                       const base::Getenv& getenv);

// Whether both in-cluster variables are set and not empty.
bool InClusterEnvironment(const base::Getenv& getenv);

// `text` without the white space at either end (as isspace reads it): how a
// token file and an exec plugin's error output are read.
std::string TrimSpace(std::string_view text);

}  // namespace kube
