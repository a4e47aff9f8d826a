// Test helper: reads a document back with the JSON, YAML or TOML reader of
// Debian's /usr/bin/python3 (its python3-yaml and python3-toml packages, which
// scripts/setup.sh installs), as an independent check that what the writers
// produce is valid and means what it should.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

namespace cli::render::testing {

// The document `text` read back as `format` ("json", "yaml" or "toml") and
// printed as compact JSON with sorted keys, or "parse error: ..." when the
// reader refuses it. When python3 or its reader is missing the text says so,
// so that the comparison fails instead of passing without a check; nullopt
// only when no temporary file can be made.
inline std::optional<std::string> ReadBack(std::string_view format, const std::string& text) {
  std::string path =
      (std::filesystem::temp_directory_path() / "cvx-render-readback-XXXXXX").string();
  const int fd = mkstemp(path.data());
  if (fd < 0) return std::nullopt;
  close(fd);
  std::ofstream(path, std::ios::binary) << text;

  std::string load;
  if (format == "json") load = "import json as m; data = m.loads(src)";
  if (format == "yaml") load = "import yaml as m; data = m.safe_load(src)";
  if (format == "toml") {
    load =
        "try:\n  import tomllib as m\nexcept ImportError:\n  import toml as m\n"
        "data = m.loads(src)";
  }
  const std::string script =
      "import json, sys\n"
      "src = open(sys.argv[1], encoding='utf-8').read()\n"
      "try:\n"
      "  exec(" +
      std::string("'''") + load +
      "''')\n"
      "except ImportError:\n"
      "  sys.exit(3)\n"
      "except Exception as e:\n"
      "  print('parse error:', e); sys.exit(0)\n"
      "print(json.dumps(data, sort_keys=True, ensure_ascii=False, separators=(',', ':')))\n";
  std::string command = "/usr/bin/python3 -c \"$CVX_READBACK\" '" + path + "' 2>/dev/null";
  setenv("CVX_READBACK", script.c_str(), 1);

  std::optional<std::string> out;
  if (FILE* p = popen(command.c_str(), "r")) {
    std::string result;
    std::array<char, 4096> buf;
    std::size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) result.append(buf.data(), n);
    const int status = pclose(p);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
      if (!result.empty() && result.back() == '\n') result.pop_back();
      out = result;
    }
  }
  std::filesystem::remove(path);
  if (!out) {
    out = "read-back impossible: /usr/bin/python3 cannot read " + std::string(format) +
          " (scripts/setup.sh installs its reader)";
  }
  return out;
}

}  // namespace cli::render::testing
