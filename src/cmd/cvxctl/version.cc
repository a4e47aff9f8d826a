/*
 * Prints build information as aligned label and value lines: version, codename, compiler version,
 * build date, and the OS/architecture pair chosen at compile time from predefined macros. The
 * `version` command prints these lines and a final line feed.
 */
#include "cmd/cvxctl/version.h"

#include <ostream>

#include "cmd/cvxctl/build_info.h"
#include "gofmt/format.h"

namespace cvxctl {
namespace {

#if defined(__linux__)
constexpr const char* kOS = "linux";
#elif defined(__APPLE__)
constexpr const char* kOS = "darwin";
#else
constexpr const char* kOS = "unknown";
#endif

#if defined(__x86_64__)
constexpr const char* kArch = "amd64";
#elif defined(__aarch64__)
constexpr const char* kArch = "arm64";
#else
constexpr const char* kArch = "unknown";
#endif

}  // namespace

base::Result<> GetPrint(std::ostream& out) {
  // Each label is left-justified in 14 columns. For example, "Version:" gets six spaces after it,
  // and the last line reads "OS/Arch:      linux/amd64" with no line feed.
  out << gofmt::Sprintf("%-14s%s\n%-14s%s\n%-14s%s\n%-14s%s\n%-14s%s/%s", "Version:", kBuildVersion,
                        "Codename:", kBuildCodename, "GCC version:", __VERSION__,
                        "Built:", kBuildDate, "OS/Arch:", kOS, kArch);
  // The stream state is checked once after the whole write, so a stream that had already failed
  // also yields this error.
  if (!out) return base::Error("unable to write the version");
  return {};
}

std::unique_ptr<cli::Command> NewVersionCmd(const cmd::Env& env) {
  auto cmd = std::make_unique<cli::Command>();
  cmd->Name = "version";
  cmd->Description = "Print version";
  cmd->Resources = env.loaders();
  cmd->Run = [&env](const cli::Args&) -> base::Result<> {
    std::ostream& out = env.out();
    CVX_TRY(GetPrint(out));
    out << '\n';
    return {};
  };
  return cmd;
}

}  // namespace cvxctl
