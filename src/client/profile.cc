/*
 * Validates, locates, reads and writes the tool's YAML files: a tool configuration, config.yaml,
 * and one profile per cluster, <name>.yaml, both in the directory from CORVANIX_HOME or else
 * ~/.config/corvanix. Writes go through PrepareYAML, which creates the directory and writes into
 * an atomic file that replaces the target only on Commit; StoreYAML commits at once, while Prepare
 * hands the uncommitted file to the caller. Reads stat the file first, read it with a size cap and
 * decode it, and profiles are then run through Validate. Cluster names pass ValidateClusterName
 * before they become file names, and GetClusters lists only the entries that pass the same check.
 */
#include "client/profile.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <optional>

#include "base/hostport.h"
#include "client/profile_yaml.h"
#include "gofmt/excerpt.h"
#include "gofmt/format.h"
#include "pathutil/file.h"
#include "pathutil/path.h"
#include "pathutil/pathutil.h"
#include "tlsutil/pem.h"

namespace client {
namespace {

// Directories stay readable by others; files, which can hold a private key, are owner-only.
constexpr mode_t kDirMode = 0755;
constexpr mode_t kFileMode = 0600;
constexpr std::string_view kConfigFile = "config.yaml";
constexpr std::string_view kProfileExt = ".yaml";

// The part of the cluster name rule that the profile's content must meet as
// well: the name becomes a file name and a server name.
base::Result<> CheckNameText(std::string_view name) {
  if (name.size() > kMaxClusterNameLength) {
    return gofmt::Errorf("invalid cluster name %s: it must be at most %d bytes long",
                         gofmt::Excerpt(name), static_cast<int>(kMaxClusterNameLength));
  }
  for (char c : name) {
    // Bytes below 0x20 and DEL count as control characters; bytes from 0x80 up pass, so UTF-8
    // names are allowed.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      return gofmt::Errorf("invalid cluster name %s: it must not contain control characters",
                           gofmt::Excerpt(name));
    }
  }
  return {};
}

// Only the first PEM block is examined, and only its type; empty data has no block and fails, and
// anything after the first block is not checked.
base::Result<> CheckPEM(const Data& data, std::string_view message,
                        bool (*accept)(std::string_view)) {
  std::string_view rest = data;
  const auto block = tlsutil::NextPEMBlock(rest);
  if (!block || !accept(block->type)) return base::Error(std::string(message));
  return {};
}

bool IsCertificate(std::string_view type) {
  return type == "CERTIFICATE";
}
bool IsPrivateKey(std::string_view type) {
  // A suffix match, so "RSA PRIVATE KEY" and "EC PRIVATE KEY" pass as well as plain "PRIVATE KEY".
  return type.ends_with("PRIVATE KEY");
}

// The texts of a failed store. The tool configuration keeps the cause
// attached to its errors ("%w"); a profile only quotes it ("%v").
struct StoreMessages {
  const char* create;
  const char* open;
  const char* encode;
  const char* save;
};

// Both sets take their arguments in the same order, so PrepareYAML can format with either one.
constexpr StoreMessages kConfigStore = {
    "unable to create configuration path %q: %w",
    "unable to open configuration file for writing %q: %w",
    "unable to encode configuration file: %w",
    "unable to save configuration file %q: %w",
};

constexpr StoreMessages kProfileStore = {
    "unable to create configuration path %q: %v",
    "unable to open configuration file for writing %q: %v",
    "unable to encode configuration file: %v",
    "unable to save configuration file %q: %v",
};

// Writes `record` as YAML to a temporary file that replaces `path` (in the
// directory `dir`) once committed.
template <class T>
base::Result<pathutil::AtomicFile> PrepareYAML(const T& record, const std::string& dir,
                                               const std::string& path, const StoreMessages& msg) {
  // MkdirAll also creates missing parents.
  if (auto made = pathutil::MkdirAll(dir, kDirMode); !made) {
    return gofmt::Errorf(msg.create, dir, made.error());
  }
  auto file = pathutil::AtomicFile::Create(path, kFileMode);
  if (!file) return gofmt::Errorf(msg.open, path, file.error());
  auto text = EncodeYAML(record);
  if (!text) return gofmt::Errorf(msg.encode, text.error());
  // A write error is what an encoder writing straight into the file reports.
  if (auto written = file->Write(*text); !written)
    return gofmt::Errorf(msg.encode, written.error());
  // Returned uncommitted: until Commit, the file at `path` is untouched.
  return std::move(*file);
}

// Writes `record` as YAML to `path`, replacing the file only once the whole
// content is on disk.
template <class T>
base::Result<> StoreYAML(const T& record, const std::string& dir, const std::string& path,
                         const StoreMessages& msg) {
  CVX_ASSIGN(file, PrepareYAML(record, dir, path, msg));
  if (auto saved = file.Commit(); !saved) return gofmt::Errorf(msg.save, path, saved.error());
  return {};
}

}  // namespace

// Stops at the first bad field, in the order certificate, key, CA.
base::Result<> TLSProfile::Validate() const {
  CVX_TRY(CheckPEM(Cert, "invalid tls client certificate", IsCertificate));
  CVX_TRY(CheckPEM(Key, "invalid tls client private key", IsPrivateKey));
  CVX_TRY(CheckPEM(CA, "invalid tls ca certificate", IsCertificate));
  return {};
}

base::Result<> KubernetesProfile::Validate() const {
  if (Namespace.empty()) return base::Error("missing kubernetes namespace");
  return {};
}

base::Result<> SwarmProfile::Validate() const {
  if (Hosts.empty()) return base::Error("missing swarm hosts");
  return {};
}

base::Result<> OnPremiseProfile::Validate() const {
  if (Hosts.empty()) return base::Error("missing on-premise hosts");
  return {};
}

// The first failure is returned, so a profile with neither a name nor TLS reports only the missing
// name. More than one platform may be set, and each one present is validated.
base::Result<> ClusterProfile::Validate() const {
  if (ClusterName.empty()) return base::Error("missing cluster name");
  CVX_TRY(CheckNameText(ClusterName));
  if (!TLS) return base::Error("missing tls configuration");
  CVX_TRY(TLS->Validate());
  if (!Kubernetes && !Swarm && !OnPremise) return base::Error("missing valid platform");
  if (Kubernetes) CVX_TRY(Kubernetes->Validate());
  if (Swarm) CVX_TRY(Swarm->Validate());
  if (OnPremise) CVX_TRY(OnPremise->Validate());
  return {};
}

base::Result<> ClusterProfile::Store(const std::string& path) const {
  return StoreYAML(*this, pathutil::Dir(path), path, kProfileStore);
}

base::Result<pathutil::AtomicFile> ClusterProfile::Prepare(const std::string& path) const {
  return PrepareYAML(*this, pathutil::Dir(path), path, kProfileStore);
}

// Swarm wins when both Swarm and OnPremise are set, and a profile with neither yields an empty
// list. Each host is joined with the one shared port, in order: hosts [a, b] with port 55055 give
// two entries, a's first.
std::vector<std::string> ClusterProfile::APIAddrs() const {
  const std::vector<std::string>* hosts = nullptr;
  std::uint16_t port = 0;
  if (Swarm) {
    hosts = &Swarm->Hosts;
    port = Swarm->Port;
  } else if (OnPremise) {
    hosts = &OnPremise->Hosts;
    port = OnPremise->Port;
  }
  std::vector<std::string> addrs;
  if (!hosts) return addrs;
  for (const std::string& host : *hosts)
    addrs.push_back(base::JoinHostPort(host, std::to_string(port)));
  return addrs;
}

base::Result<> ToolConfig::Store(const base::Getenv& getenv) const {
  CVX_ASSIGN(dir, ConfigPath(getenv));
  return StoreYAML(*this, dir, pathutil::Join({dir, kConfigFile}), kConfigStore);
}

base::Result<std::string> ConfigPath(const base::Getenv& getenv) {
  // An empty CORVANIX_HOME counts as unset.
  if (auto home = getenv("CORVANIX_HOME"); home && !home->empty()) return *home;
  auto user_home = pathutil::HomeDir();
  if (!user_home) {
    return gofmt::Errorf("unable to get current user home directory: %w", user_home.error());
  }
  return pathutil::Join({*user_home, ".config/corvanix"});
}

base::Result<ToolConfig> ReadConfig(const base::Getenv& getenv) {
  CVX_ASSIGN(dir, ConfigPath(getenv));
  const std::string path = pathutil::Join({dir, kConfigFile});
  ToolConfig config;
  struct stat st;
  // Any stat failure, not only a missing file, yields a default ToolConfig rather than an error.
  if (::stat(path.c_str(), &st) != 0) return config;
  // The tool configuration is read under kMaxConfigSize; profiles use kMaxCredentialSize instead.
  auto text = pathutil::ReadRegularFile(path, pathutil::kMaxConfigSize);
  if (!text) return gofmt::Errorf("unable to read configuration file %q: %w", path, text.error());
  if (auto decoded = DecodeYAML(*text, config); !decoded) {
    return gofmt::Errorf("invalid configuration format: %w", decoded.error());
  }
  return config;
}

base::Result<> ValidateClusterName(std::string_view name) {
  if (name.empty()) return base::Error("invalid cluster name \"\": it must not be empty");
  CVX_TRY(CheckNameText(name));
  if (name.find(pathutil::kSeparator) != std::string_view::npos) {
    return gofmt::Errorf("invalid cluster name %s: it must not contain a path separator",
                         gofmt::Excerpt(name));
  }
  // config.yaml minus .yaml is "config", so a cluster with that name would collide with the tool
  // configuration file.
  if (name == kConfigFile.substr(0, kConfigFile.size() - kProfileExt.size())) {
    return gofmt::Errorf("invalid cluster name %q: it is reserved for the tool configuration",
                         name);
  }
  return {};
}

base::Result<std::string> ClusterConfigPath(std::string_view name, const base::Getenv& getenv) {
  CVX_TRY(ValidateClusterName(name));
  CVX_ASSIGN(dir, ConfigPath(getenv));
  return pathutil::Join({dir, std::string(name) + std::string(kProfileExt)});
}

base::Result<ClusterProfile> ReadClusterConfig(const std::string& path) {
  struct stat st;
  // The stat error is kept as the cause (%w), so callers can still test for a missing file.
  if (::stat(path.c_str(), &st) != 0) {
    const auto cause = base::Error::FromErrno("stat", path, errno);
    return gofmt::Errorf("configuration file does not exist at %q: %w", path, cause);
  }
  auto text = pathutil::ReadRegularFile(path, pathutil::kMaxCredentialSize);
  if (!text) return gofmt::Errorf("unable to read configuration file %q: %w", path, text.error());
  ClusterProfile config;
  if (auto decoded = DecodeYAML(*text, config); !decoded) {
    return gofmt::Errorf("invalid configuration format: %w", decoded.error());
  }
  if (auto valid = config.Validate(); !valid) {
    return gofmt::Errorf("invalid configuration: %w", valid.error());
  }
  return config;
}

base::Result<std::vector<std::string>> GetClusters(const base::Getenv& getenv) {
  CVX_ASSIGN(dir, ConfigPath(getenv));
  struct stat st;
  auto walk_error = [](std::string_view op, const std::string& path, int err) {
    return gofmt::Errorf("unable to find clusters: %w", base::Error::FromErrno(op, path, err));
  };
  if (::lstat(dir.c_str(), &st) != 0) return walk_error("lstat", dir, errno);
  std::unique_ptr<DIR, int (*)(DIR*)> stream(::opendir(dir.c_str()), ::closedir);
  if (!stream) return walk_error("open", dir, errno);
  std::vector<std::string> entries;
  // errno is cleared before each readdir because a null return means either end of stream or
  // error, and only a nonzero errno tells them apart.
  errno = 0;
  while (const dirent* e = ::readdir(stream.get())) {
    const std::string_view name = e->d_name;
    if (name != "." && name != "..") entries.emplace_back(name);
    errno = 0;
  }
  if (errno != 0) return walk_error("readdirent", dir, errno);
  // Sorted so that names come out in byte order whatever order the directory yields.
  std::sort(entries.begin(), entries.end());

  std::vector<std::string> names;
  for (const std::string& entry : entries) {
    if (!entry.ends_with(kProfileExt)) continue;
    const std::string name = entry.substr(0, entry.size() - kProfileExt.size());
    // Entries whose stem is not a valid cluster name, such as config.yaml, are skipped without an
    // error.
    if (!ValidateClusterName(name)) continue;
    const std::string path = pathutil::Join({dir, entry});
    // lstat does not follow links, so a symlink to a directory passes the S_ISDIR test below and
    // is listed.
    if (::lstat(path.c_str(), &st) != 0) {
      // Gone since it was listed; what is not there is no profile.
      if (errno == ENOENT) continue;
      return walk_error("lstat", path, errno);
    }
    if (S_ISDIR(st.st_mode)) continue;
    names.push_back(name);
  }
  return names;
}

// An explicit name wins, then the cluster set in config.yaml; a configuration that fails to read
// is ignored, and "default" is used.
std::string ResolveCluster(std::string_view name, const base::Getenv& getenv) {
  if (!name.empty()) return std::string(name);
  if (auto config = ReadConfig(getenv); config && !config->Cluster.empty()) return config->Cluster;
  return "default";
}

}  // namespace client
