// A sandbox controller for tests: runs in-process on a Unix socket (and, with
// a bundle, on 127.0.0.1 with mutual TLS) with its state in a fresh
// temporary directory, removed afterwards.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "sandbox/sandbox.h"

namespace sandbox::testing {

// A fresh temporary directory, removed with everything in it.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "cvx-XXXXXX").string();
    if (mkdtemp(tmpl.data()) != nullptr) path_ = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  void Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(*this / name, std::ios::binary) << bytes;
  }
  std::string Read(const std::string& name) const {
    std::ifstream in(*this / name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

 private:
  std::string path_;
};

// A running sandbox; `log` collects its call log.
struct RunningSandbox {
  TempDir dir;
  std::ostringstream log;
  std::unique_ptr<Server> server;

  // Starts on dir/"cvx.sock"; with `bundle` (a bundle's path) also on
  // 127.0.0.1 with a free port. Fails the test when it cannot start.
  void Start(const std::string& bundle = {}, int proxies = 2) {
    Options o;
    o.data = dir / "data";
    o.socket = dir / "cvx.sock";
    o.proxies = proxies;
    if (!bundle.empty()) {
      o.bundle = bundle;
      o.listen = "127.0.0.1:0";
    }
    auto started = Server::Start(o, log);
    ASSERT_TRUE(started) << started.error().message();
    server = std::move(*started);
  }
};

}  // namespace sandbox::testing
