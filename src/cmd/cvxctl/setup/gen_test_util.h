// Shared by the whole-process tests of `setup` and `setup gen`: a temporary
// home, configuration directory and working directory, cluster profiles
// made by the built `cvxctl setup`, and runs of `cvxctl` in them.
#pragma once

#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "testing/process.h"
#include "testing/temp_dir.h"

namespace cvxctl::gentest {

namespace fs = std::filesystem;

inline constexpr std::string_view kErrorLine = "cvxctl encountered an error: command gen error: ";
inline constexpr std::string_view kInfoLine =
    "Additional information can be found at: https://docs.corvanix.example/operations/\n";

// Layout of the temporary directory: "home" (HOME), "corvanix" (the
// configuration directory), "work" (the working directory of the runs, where
// "./bundle.zip" lands).
class GenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto bin = cvxtest::Cvxctl();
    ASSERT_TRUE(bin) << bin.error().message();
    bin_ = *bin;
    ASSERT_FALSE(dir_.path().empty());
    fs::create_directories(dir_ / "home");
    fs::create_directories(dir_ / "work");
    previous_cwd_ = fs::current_path();
    fs::current_path(dir_ / "work");
  }
  void TearDown() override {
    if (!previous_cwd_.empty()) fs::current_path(previous_cwd_);
  }

  // Runs `cvxctl ARGS...` with the Docker variables removed unless `env`
  // sets them.
  cvxtest::ProcessResult Cvx(const std::vector<std::string>& args,
                             const std::vector<std::string>& env = {}) {
    cvxtest::RunOptions options;
    options.env = {"CORVANIX_HOME=" + (dir_ / "corvanix"),
                   "HOME=" + (dir_ / "home"),
                   "TERM=dumb",
                   "KUBECONFIG",
                   "DOCKER_HOST",
                   "DOCKER_TLS_VERIFY",
                   "DOCKER_TLS",
                   "DOCKER_CERT_PATH",
                   "DOCKER_API_VERSION",
                   "DOCKER_CONFIG"};
    options.env.insert(options.env.end(), env.begin(), env.end());
    auto r = cvxtest::Run(bin_, args, options);
    EXPECT_TRUE(r) << r.error().message();
    return r ? *r : cvxtest::ProcessResult{};
  }

  // `cvxctl setup gen ARGS...`.
  cvxtest::ProcessResult Gen(std::vector<std::string> args,
                             const std::vector<std::string>& env = {}) {
    args.insert(args.begin(), {"setup", "gen"});
    return Cvx(args, env);
  }

  // Stores the profile `cluster` with `platform_flags` through `cvxctl
  // setup`, its bundle at work/bundle.zip.
  void SetUpCluster(const std::string& cluster, std::vector<std::string> platform_flags) {
    platform_flags.insert(platform_flags.begin(), {"setup", "--cluster=" + cluster, "--force"});
    const auto r = Cvx(platform_flags);
    ASSERT_EQ(r.status, 0) << r.err;
  }
  void SetUpKubernetes(const std::string& cluster) {
    ASSERT_TRUE(dir_.Write("home/.kube/config", "apiVersion: v1\n"));
    SetUpCluster(cluster, {"--kubernetes"});
  }

  std::string bin_;
  cvxtest::TempDir dir_;
  fs::path previous_cwd_;
};

// The non-empty documents of a YAML stream.
inline std::vector<YAML::Node> Documents(const std::string& text) {
  std::vector<YAML::Node> docs;
  try {
    for (auto& doc : YAML::LoadAll(text)) {
      if (!doc.IsNull()) docs.push_back(doc);
    }
  } catch (const YAML::Exception& e) {
    ADD_FAILURE() << "not YAML: " << e.what() << "\n" << text;
  }
  return docs;
}

inline std::vector<std::string> Strings(const YAML::Node& list) {
  std::vector<std::string> out;
  for (const auto& item : list) out.push_back(item.as<std::string>());
  return out;
}

}  // namespace cvxctl::gentest
