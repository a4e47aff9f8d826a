/*
 * Keeps the sandbox's cluster state as files in the data directory: JSON files for the
 * configurations, certificates, removed nodes and support configs, plus an append-only log.
 * Methods that touch the files hold mu_ for the whole read, change and write, and mutating ones
 * call ChangedLocked under it. Every JSON file read, restored or set is checked by FitsStateFile,
 * so later accessors never meet a value of the wrong type. Writes go through WriteFileAtomic with
 * mode 0600. Backup builds an archive of the configuration files and keeps it until their stat
 * stamps change; Restore checks every entry before it removes any file.
 */
#include "sandbox/state.h"

#include <archive.h>
#include <archive_entry.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <nlohmann/json.hpp>

#include "archive/archive.h"
#include "gofmt/excerpt.h"
#include "gofmt/format.h"
#include "parse/json.h"
#include "pathutil/file.h"
#include "sandbox/certinfo.h"
#include "sandbox/filler.h"
#include "tlsutil/configurator.h"

namespace sandbox {
namespace {

using nlohmann::json;

// Names inside the data directory; the first five are also the entry names in a backup, while
// support.json and the log never go into one.
constexpr const char* kStatic = "static.json";
constexpr const char* kDynamic = "dynamic.json";
constexpr const char* kTLS = "tls-certificates.json";
constexpr const char* kACME = "acme-certificates.json";
constexpr const char* kCluster = "cluster.json";
constexpr const char* kSupport = "support.json";
constexpr const char* kLog = "sandbox.log";

// The files a backup carries.
constexpr const char* kConfigurationFiles[] = {kStatic, kDynamic, kTLS, kACME, kCluster};

using enum rpc::Code;

// Errors made here carry an RPC status code in the kRpcStatus kind.
base::Error Status(rpc::Code code, std::string message) {
  return base::Error::Coded(std::move(message), base::ErrorKind::kRpcStatus,
                            static_cast<int>(code));
}

// UTC time in the form year-month-dayThour:minute:secondZ; the 32-byte buffer holds its 20
// characters.
std::string Now() {
  std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

// The file's bytes, or nullopt when it does not exist.
base::Result<std::optional<std::string>> ReadOptional(const std::string& path) {
  // Only regular files up to kMaxArchiveSize are read; a missing file gives nullopt, and any other
  // failure is an internal error.
  auto bytes = pathutil::ReadRegularFile(path, pathutil::kMaxArchiveSize);
  if (!bytes) {
    if (bytes.error().IsNotExist()) return std::optional<std::string>();
    return Status(kInternal, bytes.error().message());
  }
  return std::optional<std::string>(std::move(*bytes));
}

// Whether `doc` holds what the code reading the file `name` expects, type by
// type: a file that parses but holds other types (a restore of "[5]") would
// otherwise make the library's accessors throw in the middle of a call.
bool FitsStateFile(std::string_view name, const json& doc) {
  // A list of texts; an empty array passes.
  const auto texts = [](const json& value) {
    if (!value.is_array()) return false;
    for (const json& item : value) {
      if (!item.is_string()) return false;
    }
    return true;
  };
  // Every key present has the type given (s text, b boolean, l list of texts).
  const auto record = [&](const json& value,
                          std::initializer_list<std::pair<const char*, char>> keys) {
    // Keys that are absent, and keys not listed, pass, so {} fits cluster.json while {"removed":5}
    // does not.
    if (!value.is_object()) return false;
    for (const auto& [key, type] : keys) {
      const auto it = value.find(key);
      if (it == value.end()) continue;
      if ((type == 's' && !it->is_string()) || (type == 'b' && !it->is_boolean()) ||
          (type == 'l' && !texts(*it))) {
        return false;
      }
    }
    return true;
  };
  const auto records = [&](const json& value,
                           std::initializer_list<std::pair<const char*, char>> keys) {
    if (!value.is_array()) return false;
    for (const json& item : value) {
      if (!record(item, keys)) return false;
    }
    return true;
  };
  // Each state file has its own shape; a name not matched below only needs to be an object.
  if (name == kTLS) {
    return records(
        doc, {{"id", 's'}, {"store", 's'}, {"default", 'b'}, {"certificate", 's'}, {"key", 's'}});
  }
  if (name == kACME) {
    return records(
        doc, {{"id", 's'}, {"cn", 's'}, {"sans", 'l'}, {"not_after", 's'}, {"resolver_name", 's'}});
  }
  if (name == kCluster) return record(doc, {{"removed", 'l'}});
  if (name == kSupport) {
    // support.json must be an object; its configs list is optional, but when present each entry
    // must be a record.
    if (!doc.is_object()) return false;
    const auto configs = doc.find("configs");
    return configs == doc.end() ||
           records(*configs, {{"id", 's'}, {"name", 's'}, {"created", 's'}});
  }
  return doc.is_object();  // the static and provider configurations
}

// The state file `name` as the code reading it expects it. Faults are told by
// position only: the library's own description quotes what it read last,
// which may be anything the text holds, key material included.
base::Result<json> ParseStateFile(std::string_view text, std::string_view name,
                                  std::string_view what, rpc::Code code) {
  auto doc = parse::Json(text);
  // Only the position of the fault is reported, never the parser's message.
  if (!doc) return Status(code, gofmt::Sprintf("%s: %s", what, doc.error().Position()));
  if (!FitsStateFile(name, *doc)) {
    return Status(code, gofmt::Sprintf("%s: unexpected JSON type", what));
  }
  return std::move(*doc);
}

base::Result<json> ReadJson(const std::string& dir, const char* name, json fallback) {
  const std::string path = dir + "/" + name;
  CVX_ASSIGN(bytes, ReadOptional(path));
  // An absent file yields the fallback, so a new data directory needs no files.
  if (!bytes) return fallback;
  return ParseStateFile(*bytes, name, gofmt::Sprintf("corrupt state file %s", path), kInternal);
}

base::Result<> WriteJson(const std::string& path, const json& value) {
  // Pretty-printed with two spaces and a trailing newline; the atomic write means a reader sees
  // either the old file or the new one.
  auto written = pathutil::WriteFileAtomic(path, value.dump(2) + "\n", 0600);
  if (!written) return Status(kInternal, written.error().message());
  return {};
}

// Every node is reported as accepted, ready and active; only role, address, reachability and
// leadership vary.
Node MakeNode(std::string id, std::string name, std::string role, std::string ip,
              std::string reachability, bool leader) {
  Node n;
  n.set_id(std::move(id));
  n.set_name(std::move(name));
  n.set_membership("accepted");
  n.set_status("ready");
  n.set_availability("active");
  n.set_role(std::move(role));
  n.set_ip(std::move(ip));
  n.set_raft_reachability(std::move(reachability));
  n.set_is_leader(leader);
  return n;
}

struct ArchiveBuffer {
  std::string out;
  // The libarchive write callback appends everything it is given and reports all n bytes as
  // written.
  static la_ssize_t Write(struct archive*, void* self, const void* data, size_t n) {
    static_cast<ArchiveBuffer*>(self)->out.append(static_cast<const char*>(data), n);
    return static_cast<la_ssize_t>(n);
  }
};

}  // namespace

// The directory is created with mode 0700. support.json is seeded with two configs only when
// absent, so configs removed earlier stay removed across restarts.
base::Result<std::unique_ptr<State>> State::Open(const std::string& dir, int proxies) {
  if (auto made = pathutil::MkdirAll(dir, 0700); !made) return made.error();
  std::unique_ptr<State> state(new State(dir, proxies));
  CVX_ASSIGN(support, ReadOptional(state->Path(kSupport)));
  if (!support) {
    std::string now = Now();
    json seeded = {{"configs",
                    {{{"id", "cfg-static"}, {"name", "corvanix-static-config"}, {"created", now}},
                     {{"id", "cfg-bundle"}, {"name", "corvanix-bundle"}, {"created", now}}}}};
    CVX_TRY(WriteJson(state->Path(kSupport), seeded));
  }
  return state;
}

// Plain concatenation, with no lock and no checks on the name.
std::string State::Path(const char* name) const {
  return dir_ + "/" + name;
}

std::string State::StaticConfiguration() {
  std::lock_guard lock(mu_);
  auto bytes = ReadOptional(Path(kStatic));
  // A missing or unreadable static configuration reads as "{}".
  return bytes && *bytes ? **bytes : "{}";
}

std::optional<std::string> State::DynamicConfiguration() {
  std::lock_guard lock(mu_);
  auto bytes = ReadOptional(Path(kDynamic));
  // An unreadable file is reported like an absent one, as nullopt.
  return bytes ? *bytes : std::nullopt;
}

base::Result<> State::SetStaticConfiguration(const std::string& text) {
  // The text is checked before the lock is taken, so an invalid configuration never reaches
  // ChangedLocked or the disk.
  CVX_TRY(ParseStateFile(text, kStatic, "invalid static configuration", kInvalidArgument));
  std::lock_guard lock(mu_);
  ChangedLocked();
  auto written = pathutil::WriteFileAtomic(Path(kStatic), text, 0600);
  if (!written) return Status(kInternal, written.error().message());
  return {};
}

base::Result<> State::SetDynamicConfiguration(const std::string& text) {
  CVX_TRY(ParseStateFile(text, kDynamic, "invalid dynamic configuration", kInvalidArgument));
  std::lock_guard lock(mu_);
  ChangedLocked();
  auto written = pathutil::WriteFileAtomic(Path(kDynamic), text, 0600);
  if (!written) return Status(kInternal, written.error().message());
  return {};
}

base::Result<> State::DeleteDynamicConfiguration() {
  std::lock_guard lock(mu_);
  ChangedLocked();
  // A file that is already gone is not an error, so deleting twice succeeds.
  if (::unlink(Path(kDynamic).c_str()) != 0 && errno != ENOENT) {
    return Status(kInternal, base::Error::FromErrno("remove", Path(kDynamic), errno).message());
  }
  return {};
}

std::vector<Node> State::Nodes() {
  std::lock_guard lock(mu_);
  // A corrupt cluster.json is treated as having no removed nodes.
  auto cluster = ReadJson(dir_, kCluster, json::object());
  std::vector<std::string> removed;
  if (cluster && cluster->contains("removed")) {
    // The conversion cannot throw: FitsStateFile has already checked that "removed" is a list of
    // texts.
    removed = (*cluster)["removed"].get<std::vector<std::string>>();
  }
  std::vector<Node> nodes;
  // The controller always comes first, always leads and is never filtered out.
  nodes.push_back(MakeNode("controller-1", "sandbox-controller-1", "controller", "127.0.0.1",
                           "reachable", true));
  // Proxies are numbered from 1, and removed ones are skipped: with two proxies and ["proxy-1"]
  // removed, the result is controller-1, proxy-2.
  for (int i = 1; i <= proxies_; ++i) {
    std::string id = "proxy-" + std::to_string(i);
    if (std::find(removed.begin(), removed.end(), id) != removed.end()) continue;
    nodes.push_back(MakeNode(id, "sandbox-" + id, "proxy", "127.0.0.1", "", false));
  }
  return nodes;
}

base::Result<> State::RemoveNode(const std::string& id) {
  // Nodes locks mu_ itself, so this method takes the lock only after the lookup.
  std::vector<Node> nodes = Nodes();
  auto it = std::find_if(nodes.begin(), nodes.end(), [&](const Node& n) { return n.id() == id; });
  // An id that is unknown or already removed is not found, so removing a node twice fails the
  // second time.
  if (it == nodes.end()) return Status(kNotFound, gofmt::Sprintf("node %q not found", id));
  if (it->is_leader()) {
    return Status(kFailedPrecondition,
                  gofmt::Sprintf("node %q is the leading controller and cannot be removed", id));
  }
  std::lock_guard lock(mu_);
  ChangedLocked();
  CVX_ASSIGN(cluster, ReadJson(dir_, kCluster, json::object()));
  // operator[] creates "removed" if absent, and push_back turns its null value into a one-element
  // array.
  cluster["removed"].push_back(id);
  return WriteJson(Path(kCluster), cluster);
}

std::vector<TLSCertificateMetadata> State::TLSCertificates() {
  std::lock_guard lock(mu_);
  std::vector<TLSCertificateMetadata> out;
  auto certs = ReadJson(dir_, kTLS, json::array());
  // A corrupt file lists as no certificates.
  if (!certs) return out;
  for (const json& c : *certs) {
    TLSCertificateMetadata meta;
    meta.set_id(c.value("id", ""));
    meta.set_store(c.value("store", ""));
    meta.set_default_(c.value("default", false));
    // A stored certificate that cannot be inspected is still listed, without domains or expiry.
    if (auto info = InspectCertificate(c.value("certificate", ""))) {
      for (auto& d : info->domains) meta.add_domains(d);
      meta.set_not_after(info->not_after);
    }
    out.push_back(std::move(meta));
  }
  return out;
}

base::Result<std::string> State::AddTLSCertificate(const std::string& cert, const std::string& key,
                                                   const std::string& store, bool make_default) {
  // The certificate and key must form a matching pair before anything is stored.
  if (auto pair = tlsutil::X509KeyPair(cert, key); !pair) {
    return Status(kInvalidArgument,
                  gofmt::Sprintf("invalid certificate and key: %v", pair.error()));
  }
  auto info = InspectCertificate(cert);
  if (!info) return Status(kInvalidArgument, info.error().message());
  // An empty store name is stored as "default".
  const std::string name = store.empty() ? "default" : store;

  std::lock_guard lock(mu_);
  ChangedLocked();
  CVX_ASSIGN(certs, ReadJson(dir_, kTLS, json::array()));
  json kept = json::array();
  for (json& c : certs) {
    // An entry with the same id is dropped and added again at the end. Making a certificate
    // default clears the flag on the others in its store.
    if (c.value("id", "") == info->id) continue;  // adding again replaces it
    if (make_default && c.value("store", "") == name) c["default"] = false;
    kept.push_back(std::move(c));
  }
  kept.push_back({{"id", info->id},
                  {"store", name},
                  {"default", make_default},
                  {"certificate", cert},
                  {"key", key}});
  CVX_TRY(WriteJson(Path(kTLS), kept));
  // The id comes from InspectCertificate, so adding the same certificate again returns the same
  // id.
  return info->id;
}

base::Result<> State::RemoveTLSCertificate(const std::string& id) {
  std::lock_guard lock(mu_);
  ChangedLocked();
  CVX_ASSIGN(certs, ReadJson(dir_, kTLS, json::array()));
  auto it = std::find_if(certs.begin(), certs.end(),
                         [&](const json& c) { return c.value("id", "") == id; });
  // Only the first entry with that id is removed.
  if (it == certs.end()) return Status(kNotFound, gofmt::Sprintf("certificate %q not found", id));
  certs.erase(it);
  return WriteJson(Path(kTLS), certs);
}

std::vector<CertificateMeta> State::ACMECertificates() {
  std::lock_guard lock(mu_);
  std::vector<CertificateMeta> out;
  auto certs = ReadJson(dir_, kACME, json::array());
  if (!certs) return out;
  for (const json& c : *certs) {
    CertificateMeta meta;
    meta.set_id(c.value("id", ""));
    meta.set_cn(c.value("cn", ""));
    // A missing sans list gives no SANs.
    for (const auto& s : c.value("sans", std::vector<std::string>{})) meta.add_sans(s);
    meta.set_not_after(c.value("not_after", ""));
    meta.set_resolver_name(c.value("resolver_name", ""));
    out.push_back(std::move(meta));
  }
  return out;
}

base::Result<> State::RemoveACMECertificate(const std::string& id) {
  std::lock_guard lock(mu_);
  ChangedLocked();
  CVX_ASSIGN(certs, ReadJson(dir_, kACME, json::array()));
  auto it = std::find_if(certs.begin(), certs.end(),
                         [&](const json& c) { return c.value("id", "") == id; });
  if (it == certs.end()) {
    return Status(kNotFound, gofmt::Sprintf("ACME certificate %q not found", id));
  }
  certs.erase(it);
  return WriteJson(Path(kACME), certs);
}

std::vector<SupportConfig> State::SupportConfigs() {
  std::lock_guard lock(mu_);
  std::vector<SupportConfig> out;
  auto support = ReadJson(dir_, kSupport, json::object());
  // A corrupt file or one without configs lists nothing.
  if (!support || !support->contains("configs")) return out;
  for (const json& c : (*support)["configs"]) {
    SupportConfig config;
    config.set_id(c.value("id", ""));
    config.set_name(c.value("name", ""));
    config.set_created(c.value("created", ""));
    out.push_back(std::move(config));
  }
  return out;
}

std::vector<Service> State::SupportServices() {
  // Nodes always includes the controller, so subtracting it cannot underflow; with two proxies and
  // one removed, the proxy service reports "1" instance.
  std::size_t proxies = Nodes().size() - 1;
  Service controller, proxy;
  controller.set_id("svc-controller");
  controller.set_name("corvanix-controller");
  controller.set_instances("1");
  proxy.set_id("svc-proxy");
  proxy.set_name("corvanix-proxy");
  proxy.set_instances(std::to_string(proxies));
  return {controller, proxy};
}

std::vector<Task> State::SupportTasks() {
  std::vector<Task> out;
  // Each node that is still listed gets one running task, named after its id.
  for (const Node& n : Nodes()) {
    Task t;
    t.set_id("task-" + n.id());
    t.set_service(n.role() == "controller" ? "corvanix-controller" : "corvanix-proxy");
    t.set_desired_state("running");
    t.set_last_state("running");
    t.set_node(n.id());
    out.push_back(std::move(t));
  }
  return out;
}

base::Result<> State::SupportRemoveConfig(const std::string& id) {
  std::lock_guard lock(mu_);
  ChangedLocked();
  CVX_ASSIGN(support, ReadJson(dir_, kSupport, json::object()));
  // A missing list is created as null, which iterates as empty, so the id is reported as not
  // found.
  json& configs = support["configs"];
  auto it = std::find_if(configs.begin(), configs.end(),
                         [&](const json& c) { return c.value("id", "") == id; });
  if (it == configs.end()) return Status(kNotFound, gofmt::Sprintf("config %q not found", id));
  configs.erase(it);
  return WriteJson(Path(kSupport), support);
}

// Any configuration file that exists counts as data, except a TLS or ACME list that parses as
// empty. A file that cannot be read is skipped, while a corrupt TLS or ACME list still counts.
bool State::HoldsDataLocked() {
  for (const char* name : kConfigurationFiles) {
    auto bytes = ReadOptional(Path(name));
    if (!bytes || !*bytes) continue;
    if (name == kTLS || name == kACME) {
      auto list = ReadJson(dir_, name, json::array());
      if (list && list->empty()) continue;
    }
    return true;
  }
  return false;
}

// Device, inode, size, modification time and change time per file, or "-" for a missing one. Any
// write changes the change time, so a changed file changes the string.
std::string State::FileStamps() const {
  std::string stamps;
  for (const char* name : kConfigurationFiles) {
    struct stat st;
    if (::stat(Path(name).c_str(), &st) != 0) {
      stamps += "-;";
      continue;
    }
    stamps += gofmt::Sprintf(
        "%d:%d:%d:%d.%d:%d.%d;", static_cast<std::uint64_t>(st.st_dev),
        static_cast<std::uint64_t>(st.st_ino), static_cast<std::int64_t>(st.st_size),
        static_cast<std::int64_t>(st.st_mtim.tv_sec), static_cast<std::int64_t>(st.st_mtim.tv_nsec),
        static_cast<std::int64_t>(st.st_ctim.tv_sec),
        static_cast<std::int64_t>(st.st_ctim.tv_nsec));
  }
  return stamps;
}

base::Result<std::shared_ptr<const std::string>> State::Backup(const std::string& archive_type) {
  // The writer is created before the lock is taken, so an unknown archive type fails without
  // waiting for other calls.
  auto out = std::make_shared<std::string>();
  archives::StringSink sink(*out);
  auto writer = archives::NewWriter(sink, archive_type);
  if (!writer) return Status(kInvalidArgument, writer.error().message());
  std::lock_guard lock(mu_);
  std::string files = FileStamps();
  // When the type and stamps match, the same shared buffer is returned without being rebuilt.
  if (backup_ && backup_->archive_type == archive_type && backup_->files == files) {
    return backup_->bytes;
  }
  // Only one archive at a time: the one it replaces may still be on its way
  // to a client, and is freed once sent.
  backup_.reset();
  // Room for the filler plus 64KiB for the configuration files and the archive's own headers.
  out->reserve(filler_.size() + 64 * 1024);
  for (const char* name : kConfigurationFiles) {
    CVX_ASSIGN(bytes, ReadOptional(Path(name)));
    // Missing files are left out, so the archive holds only the files that exist.
    if (!bytes) continue;
    if (auto added = (*writer)->AddFile(name, *bytes); !added) {
      return Status(kInternal, added.error().message());
    }
  }
  if (!filler_.empty()) {
    // The filler goes in last, under its own name, which Restore skips.
    if (auto added = (*writer)->AddFile(kFillerName, filler_); !added) {
      return Status(kInternal, added.error().message());
    }
  }
  if (auto closed = (*writer)->Close(); !closed) return Status(kInternal, closed.error().message());
  // The cache is set only after a successful close; after any failure it stays empty.
  backup_ = BuiltBackup{archive_type, std::move(files), std::move(out)};
  return backup_->bytes;
}

base::Result<> State::Restore(const std::string& archive_type, const std::string& bytes,
                              bool force) {
  std::lock_guard lock(mu_);
  // With force the check is skipped and existing files are replaced.
  if (!force && HoldsDataLocked()) {
    return Status(kFailedPrecondition,
                  "the cluster already holds data; restore with force to replace it");
  }
  // Configuration files are read as such; only the generated filler may be
  // as large as an archive.
  const archives::EntryLimit limit([](std::string_view name) {
    return name == kFillerName ? archives::kMaxEntrySize : pathutil::kMaxConfigSize;
  });
  // The reader enforces the per-entry size limit while reading.
  auto reader = archives::NewReader(bytes, archive_type, limit);
  if (!reader) return Status(kInvalidArgument, reader.error().message());
  std::vector<archives::Entry> entries;
  for (;;) {
    auto next = (*reader)->ReadNext();
    // The whole archive is read and checked before any file is touched, so a bad entry leaves the
    // directory as it was.
    if (!next) return Status(kInvalidArgument, next.error().message());
    if (!*next) break;
    const std::string& name = (*next)->name;
    if (name == kFillerName) continue;
    bool known = std::any_of(std::begin(kConfigurationFiles), std::end(kConfigurationFiles),
                             [&](const char* f) { return name == f; });
    if (!known)
      return Status(kInvalidArgument,
                    gofmt::Sprintf("unexpected file %s in the archive", gofmt::Excerpt(name)));
    // Each entry must fit the same shape the file has when read back.
    CVX_TRY(
        ParseStateFile((*next)->data, name, gofmt::Sprintf("invalid %s", name), kInvalidArgument));
    // Duplicate names are kept, and because they are written in order, the last copy wins.
    entries.push_back(std::move(**next));
  }
  ChangedLocked();
  // All five files are removed first, so files the archive lacks do not survive: restoring an
  // archive with only static.json leaves only that file.
  for (const char* name : kConfigurationFiles) {
    if (::unlink(Path(name).c_str()) != 0 && errno != ENOENT) {
      return Status(kInternal, base::Error::FromErrno("remove", Path(name), errno).message());
    }
  }
  for (const archives::Entry& e : entries) {
    auto written = pathutil::WriteFileAtomic(dir_ + "/" + e.name, e.data, 0600);
    if (!written) return Status(kInternal, written.error().message());
  }
  return {};
}

base::Result<std::string> State::SupportDump() {
  std::lock_guard lock(mu_);
  std::vector<std::string> names;
  // A directory that cannot be opened yields an empty archive, not an error. Names starting with a
  // dot are skipped, and stat follows links, so only targets that are regular files are taken.
  if (DIR* d = ::opendir(dir_.c_str())) {
    while (dirent* e = ::readdir(d)) {
      struct stat st;
      if (e->d_name[0] == '.' || ::stat(Path(e->d_name).c_str(), &st) != 0) continue;
      if (S_ISREG(st.st_mode)) names.emplace_back(e->d_name);
    }
    ::closedir(d);
  }
  // Sorting gives the entries a fixed order.
  std::sort(names.begin(), names.end());

  ArchiveBuffer buffer;
  std::unique_ptr<struct archive, decltype(&archive_write_free)> a(archive_write_new(),
                                                                   &archive_write_free);
  // A restricted pax tar, gzip-compressed.
  archive_write_set_format_pax_restricted(a.get());
  archive_write_add_filter_gzip(a.get());
  // A last-block size of 1 stops libarchive from padding the output to a full block.
  archive_write_set_bytes_in_last_block(a.get(), 1);
  // The buffer is passed as client data, and ArchiveBuffer::Write appends every block to it.
  if (archive_write_open(a.get(), &buffer, nullptr, &ArchiveBuffer::Write, nullptr) != ARCHIVE_OK) {
    return Status(kInternal, archive_error_string(a.get()));
  }
  for (const std::string& name : names) {
    CVX_ASSIGN(bytes, ReadOptional(Path(name.c_str())));
    // A file that vanished between listing and reading is skipped.
    if (!bytes) continue;
    std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(),
                                                                        &archive_entry_free);
    // Every entry sits under one top-level directory in the archive.
    archive_entry_set_pathname(entry.get(), ("corvanix-support-dump/" + name).c_str());
    archive_entry_set_filetype(entry.get(), AE_IFREG);
    archive_entry_set_perm(entry.get(), 0600);
    archive_entry_set_size(entry.get(), static_cast<la_int64_t>(bytes->size()));
    // Entries are stamped with the current time, not the file's own.
    archive_entry_set_mtime(entry.get(), std::time(nullptr), 0);
    if (archive_write_header(a.get(), entry.get()) != ARCHIVE_OK ||
        archive_write_data(a.get(), bytes->data(), bytes->size()) < 0) {
      return Status(kInternal, archive_error_string(a.get()));
    }
  }
  if (archive_write_close(a.get()) != ARCHIVE_OK) {
    return Status(kInternal, archive_error_string(a.get()));
  }
  return std::move(buffer.out);
}

// The filler is replaced under the lock, after ChangedLocked, so it cannot change while a backup
// is being built.
void State::SetBackupFiller(std::string bytes) {
  std::lock_guard lock(mu_);
  ChangedLocked();
  filler_ = std::move(bytes);
}

void State::Log(const std::string& line) {
  std::lock_guard lock(mu_);
  // The file is opened for each line with O_APPEND, so every line goes to its end. Failures to
  // open or write are ignored, and the log is included in SupportDump as a regular file.
  int fd = ::open(Path(kLog).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  std::string text = line + "\n";
  ssize_t ignored = ::write(fd, text.data(), text.size());
  (void)ignored;
  ::close(fd);
}

}  // namespace sandbox
