/*
 * Turns a client bundle into files in two phases: everything is first read and checked in memory
 * (the bundle under a size cap, the zip under per-entry limits, env.sh for the endpoint, then the
 * three PEM entries), and only then is the assets folder made and written. A failed read therefore
 * leaves nothing on disk. A scope guard closes the zip reader on every return.
 */
#include "docker/ucp_bundle.h"

#include "archive/archive.h"
#include "gofmt/format.h"
#include "pathutil/file.h"
#include "pathutil/path.h"

namespace docker {
namespace {

// Bounds a line including any carriage return: a line of 65536 bytes or more is an error, and one
// of 65535 bytes passes.
constexpr std::size_t kMaxLine = 64 * 1024;
constexpr std::string_view kHostPrefix = "export DOCKER_HOST=";
constexpr mode_t kAssetsDirMode = 0700;
// The key is a secret: readable by its owner only, and nothing here is a
// program.
constexpr mode_t kAssetFileMode = 0600;

}  // namespace

base::Result<std::string> FindDockerHost(std::string_view script) {
  // Each pass takes one line; when no line feed is left, substr with npos takes the rest, so a
  // final unterminated line is still checked before the break below.
  while (!script.empty()) {
    const std::size_t end = script.find('\n');
    std::string_view line = script.substr(0, end);
    // The length is checked before matching, so an overlong line ahead of the match fails the
    // whole scan, while lines after the match are never looked at.
    if (line.size() >= kMaxLine) {
      return gofmt::Errorf("unable to scan env.sh file: %v", "bufio.Scanner: token too long");
    }
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.starts_with(kHostPrefix)) return std::string(line.substr(kHostPrefix.size()));
    if (end == std::string_view::npos) break;
    script.remove_prefix(end + 1);
  }
  return gofmt::Errorf("DOCKER_HOST variable not found");
}

base::Result<UCPInfo> ExtractUCPBundle(const std::string& bundle_path,
                                       const std::string& assets_path) {
  auto content = pathutil::ReadRegularFile(bundle_path, pathutil::kMaxConfigSize);
  if (!content) return gofmt::Errorf("unable to read bundle content: %w", content.error());
  // The script is read like a configuration file, the PEM files like any
  // credential: an entry that inflates past that is refused, not held.
  const archives::EntryLimit limit([](std::string_view name) {
    return name == "env.sh" ? pathutil::kMaxConfigSize : pathutil::kMaxCredentialSize;
  });
  auto reader = archives::NewReader(std::move(*content), archives::kZip, limit);
  if (!reader) return gofmt::Errorf("unable to extract bundle: %w", reader.error());
  // The reader holds the archive in memory only; closing it cannot fail.
  struct Closer {
    archives::Reader& r;
    ~Closer() { (void)r.Close(); }
  } closer{**reader};

  UCPInfo info;
  info.CAPath = pathutil::Join({assets_path, "ca.pem"});
  info.KeyPath = pathutil::Join({assets_path, "key.pem"});
  info.CertPath = pathutil::Join({assets_path, "cert.pem"});

  auto env = (*reader)->ReadFile("env.sh");
  if (!env) return gofmt::Errorf("unable to read env.sh file in UCP bundle: %w", env.error());
  auto host = FindDockerHost(*env);
  if (!host) return gofmt::Errorf("unable to extract UCP host: %w", host.error());
  info.Host = std::move(*host);

  auto ca = (*reader)->ReadFile("ca.pem");
  if (!ca) return gofmt::Errorf("unable to read ca: %w", ca.error());
  auto key = (*reader)->ReadFile("key.pem");
  if (!key) return gofmt::Errorf("unable to read private key: %w", key.error());
  auto cert = (*reader)->ReadFile("cert.pem");
  if (!cert) return gofmt::Errorf("unable to read certificate: %w", cert.error());

  if (auto made = pathutil::MkdirAll(assets_path, kAssetsDirMode); !made) {
    return gofmt::Errorf("unable to create assets path: %w", made.error());
  }
  if (auto w = pathutil::WriteFileAtomic(info.CAPath, *ca, kAssetFileMode); !w) {
    return gofmt::Errorf("unable to write ca file: %w", w.error());
  }
  if (auto w = pathutil::WriteFileAtomic(info.KeyPath, *key, kAssetFileMode); !w) {
    return gofmt::Errorf("unable to write private key file: %w", w.error());
  }
  if (auto w = pathutil::WriteFileAtomic(info.CertPath, *cert, kAssetFileMode); !w) {
    return gofmt::Errorf("unable to write cert file: %w", w.error());
  }
  return info;
}

}  // namespace docker
