/*
 * Tests the path helpers against the real process environment, which ScopedEnv changes for a test
 * and restores afterwards. The expected home directory comes from AccountHome, the account
 * database entry, never from $HOME. Expand's table mixes environment references with the "~"
 * forms, and a separate test passes its own lookup function in place of the process environment.
 */
#include "pathutil/pathutil.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>

namespace pathutil {
namespace {

namespace fs = std::filesystem;

// Sets an environment variable for the lifetime of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied before setenv, which may replace the string that getenv returned.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  // Only the pointer is kept, so `name` must outlive the object; the tests pass string literals.
  const char* name_;
  std::optional<std::string> old_;
};

std::string AccountHome() {
  return getpwuid(getuid())->pw_dir;
}

TEST(HomeDirTest, ComesFromTheAccountDatabaseNotTheEnvironment) {
  // A bogus $HOME shows that HomeDir does not read it.
  ScopedEnv home("HOME", "/nowhere/else");
  auto dir = HomeDir();
  ASSERT_TRUE(dir) << dir.error().message();
  EXPECT_EQ(*dir, AccountHome());
}

TEST(FindTest, ReturnsTheFirstExistingEntry) {
  // The process id in the name keeps runs of the test from sharing a directory.
  const fs::path dir = fs::temp_directory_path() / ("cvx-find-" + std::to_string(getpid()));
  fs::create_directories(dir / "sub");
  std::ofstream(dir / "file") << "x";
  const std::string missing = (dir / "missing").string();
  const std::string sub = (dir / "sub").string();
  const std::string file = (dir / "file").string();

  // The empty and missing candidates are passed over, and the directory is returned before the
  // file behind it.
  EXPECT_EQ(Find({"", missing, sub, file}), sub);  // a directory counts
  EXPECT_EQ(Find({missing, file}), file);
  EXPECT_EQ(Find({missing, ""}), std::nullopt);
  EXPECT_EQ(Find({}), std::nullopt);
  fs::remove_all(dir);
}

TEST(ExpandTest, EnvironmentFirstThenHome) {
  ScopedEnv home("HOME", "/env/home");
  ScopedEnv name("CVX_TEST_NAME", "prod");
  // A null value unsets the variable for the test.
  ScopedEnv unset("CVX_TEST_UNSET", nullptr);
  const std::string account = AccountHome();
  struct Case {
    const char* label;
    const char* in;
    std::string want;
  } cases[] = {
      {"empty", "", ""},
      {"plain", "a/b", "a/b"},
      {"tilde slash", "~/x", account + "/x"},
      {"tilde name", "~x", account + "/x"},
      {"tilde alone", "~", account},
      {"tilde inside", "a/~/x", "a/~/x"},
      {"HOME from the environment", "$HOME/x", "/env/home/x"},
      {"braces", "${CVX_TEST_NAME}.yaml", "prod.yaml"},
      {"bare name stops at dot", "$CVX_TEST_NAME.yaml", "prod.yaml"},
      {"unset", "a$CVX_TEST_UNSET/b", "a/b"},
      {"expanded to a tilde", "${CVX_TEST_TILDE}", account + "/t"},
      {"lone dollar", "a$/b$", "a$/b$"},
      {"empty braces dropped", "a${}b", "ab"},
      {"unclosed brace dropped", "a${b", "ab"},
  };
  // The variable is set after the table is built, but before the loop that expands it, which is
  // all that matters.
  ScopedEnv tilde("CVX_TEST_TILDE", "~/t");
  // "$HOME/x" uses the environment's HOME, while a leading "~" uses the account database, so the
  // two differ here.
  for (const auto& c : cases) EXPECT_EQ(Expand(c.in, base::ProcessGetenv), c.want) << c.label;
}

TEST(ExpandTest, ReadsTheGivenEnvironment) {
  ScopedEnv name("CVX_TEST_NAME", "process");
  // This lookup knows only CVX_TEST_NAME, so it overrides the process value and leaves $HOME
  // empty.
  const base::Getenv given = [](std::string_view n) -> std::optional<std::string> {
    if (n == "CVX_TEST_NAME") return "given";
    return std::nullopt;
  };
  EXPECT_EQ(Expand("${CVX_TEST_NAME}/x", given), "given/x");
  EXPECT_EQ(ExpandEnv("$HOME", given), "");
}

TEST(UniquePathTest, AddsTheExtensionOnceAndStampsEmptyNames) {
  struct Case {
    const char* path;
    const char* ext;
    const char* want;
  } cases[] = {
      {"corvanix-support-dump", ".tar.gz", "corvanix-support-dump.tar.gz"},
      {"dump.tar.gz", ".tar.gz", "dump.tar.gz"},
      {"dump.tar.gz", "tar.gz", "dump.tar.gz"},
      {"x.zip", ".tar.gz", "x.zip.tar.gz"},
      {"out/", ".tar.gz", "out/2024-03-05T230809.tar.gz"},
      {"", ".tar.gz", "2024-03-05T230809.tar.gz"},
      {".tar.gz", ".tar.gz", "2024-03-05T230809.tar.gz"},
      {"./out//b.zip", "zip", "out/b.zip"},
      {"dump.tar.gz.tar.gz", ".tar.gz", "dump.tar.gz.tar.gz"},
  };
  for (const auto& c : cases) {
    // A fixed stamp keeps the expected paths literal.
    EXPECT_EQ(UniquePath(c.path, c.ext, "2024-03-05T230809"), c.want) << c.path << " + " << c.ext;
  }
}

}  // namespace
}  // namespace pathutil
