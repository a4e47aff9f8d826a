// The installation templates, embedded in the program at build time from
// the files under templates/kubernetes and templates/swarm.
#pragma once

#include <span>
#include <string_view>

namespace cvxctl::setup {

struct EmbeddedFile {
  std::string_view name;  // path below the platform's folder, "vessa/sa.yaml.tmpl"
  std::string_view bytes;
};

// The files of each platform, sorted by name. Static data; never fails.
std::span<const EmbeddedFile> KubernetesFiles();
std::span<const EmbeddedFile> SwarmFiles();

}  // namespace cvxctl::setup
