// Test helpers: a temporary directory, and whether an outside tool is installed.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "testing/process.h"
#include "testing/temp_dir.h"

namespace archives::testing_util {

// A fresh directory, removed with everything in it at the end of the test.
class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(tmp_.path().empty());
    dir_ = tmp_.path();
  }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  void WriteFile(const std::string& name, const std::string& data) const {
    std::filesystem::create_directories((dir_ / name).parent_path());
    std::ofstream(dir_ / name, std::ios::binary) << data;
  }
  std::string ReadFile(const std::string& name) const {
    std::ifstream in(dir_ / name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  cvxtest::TempDir tmp_;
  std::filesystem::path dir_;
};

// Whether the program `name` is found on PATH.
inline bool HaveTool(const std::string& name) {
  return cvxtest::Shell("command -v " + name).status == 0;
}

}  // namespace archives::testing_util
