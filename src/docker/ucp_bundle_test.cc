/*
 * Checks bundle extraction against zips built in memory, including an entry whose name holds
 * "../", which the archive writer refuses. The tests cover the success path (the three files,
 * their modes and nothing else on disk), the line rules of FindDockerHost, one failure per step
 * with its message prefix, and entries that inflate past their limits.
 */
#include "docker/ucp_bundle.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "archive/archive.h"
#include "testing/temp_dir.h"

namespace docker {
namespace {

// A zip of `entries`. Names may hold "../": the archive writer refuses
// those, so they are written under a stand-in name of the same length and
// patched in the bytes afterwards.
std::string Zip(const std::vector<std::pair<std::string, std::string>>& entries) {
  std::string bytes;
  archives::StringSink sink(bytes);
  auto writer = archives::NewWriter(sink, archives::kZip);
  // ASSERT_* only compiles in functions returning void, so this helper, which returns the bytes,
  // reports through EXPECT_*.
  EXPECT_TRUE(writer);
  std::vector<std::pair<std::string, std::string>> patches;
  for (const auto& [name, data] : entries) {
    std::string stored = name;
    if (!archives::IsLocalName(name)) {
      stored = std::string(name.size() - 1, 'Q') + "z";
      patches.emplace_back(stored, name);
    }
    EXPECT_TRUE((*writer)->AddFile(stored, data));
  }
  EXPECT_TRUE((*writer)->Close());
  // Runs after Close so the central directory, which repeats each name, is rewritten as well; both
  // names have the same length, so no size or offset recorded in the archive moves.
  for (const auto& [from, to] : patches) {
    for (std::size_t at = bytes.find(from); at != std::string::npos; at = bytes.find(from, at)) {
      bytes.replace(at, from.size(), to);
    }
  }
  return bytes;
}

// Keeps permission bits only, since 07777 drops the file-type bits, and gives 0 when stat fails,
// so a missing path never equals an expected mode.
unsigned ModeOf(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Only the fourth line matches: the first is indented, the second lacks export and the fifth comes
// after the match; the fourth also ends in \r\n.
constexpr const char* kEnv =
    "# This script sets the Docker client up\n"
    "  export DOCKER_HOST=tcp://127.0.0.1:1\n"
    "DOCKER_HOST=tcp://127.0.0.1:2\n"
    "export DOCKER_HOST=\"tcp://127.0.0.1:443\"\r\n"
    "export DOCKER_HOST=tcp://127.0.0.1:3\n";

TEST(ExtractUCPBundleTest, WritesTheThreeFilesAndReadsTheEndpoint) {
  cvxtest::TempDir dir;
  ASSERT_TRUE(dir.Write("bundle.zip", Zip({{"env.sh", kEnv},
                                           {"ca.pem", "CA"},
                                           {"cert.pem", "CERT"},
                                           {"key.pem", "KEY"},
                                           {"../x", "escape"},
                                           {"kube.yml", "ignored"}})));
  const std::string assets = dir / "out/assets";
  auto info = ExtractUCPBundle(dir / "bundle.zip", assets);
  ASSERT_TRUE(info) << info.error().message();
  // The quotes survive because FindDockerHost does no unquoting, while the \r is dropped.
  EXPECT_EQ(info->Host, "\"tcp://127.0.0.1:443\"");
  EXPECT_EQ(info->CAPath, assets + "/ca.pem");
  EXPECT_EQ(info->CertPath, assets + "/cert.pem");
  EXPECT_EQ(info->KeyPath, assets + "/key.pem");
  EXPECT_EQ(dir.Read("out/assets/ca.pem"), "CA");
  EXPECT_EQ(dir.Read("out/assets/cert.pem"), "CERT");
  EXPECT_EQ(dir.Read("out/assets/key.pem"), "KEY");
  EXPECT_EQ(ModeOf(assets), 0700u);
  EXPECT_EQ(ModeOf(info->KeyPath), 0600u);
  // Only the three fixed names are written: nothing beside the assets.
  EXPECT_EQ(dir.List("out/assets"), (std::vector<std::string>{"ca.pem", "cert.pem", "key.pem"}));
  // Listing the parents shows the "../x" entry landed neither in out nor beside the bundle.
  EXPECT_EQ(dir.List("out"), std::vector<std::string>{"assets"});
  EXPECT_EQ(dir.List(""), (std::vector<std::string>{"bundle.zip", "out"}));
}

// "indented" and "without export" show the prefix must open the line exactly; "line too long" puts
// a 70000-byte line, past the 65536 bound, ahead of a valid one.
TEST(FindDockerHostTest, Lines) {
  struct Case {
    const char* label;
    std::string script;
    const char* want;  // endpoint, or "error: TEXT"
  } cases[] = {
      {"first export wins, verbatim", kEnv, "\"tcp://127.0.0.1:443\""},
      {"last line without line feed", "export DOCKER_HOST=unix:///s", "unix:///s"},
      {"indented", "  export DOCKER_HOST=tcp://127.0.0.1:2376\n",
       "error: DOCKER_HOST variable not found"},
      {"without export", "DOCKER_HOST=tcp://127.0.0.1:2376\n",
       "error: DOCKER_HOST variable not found"},
      {"empty", "", "error: DOCKER_HOST variable not found"},
      {"spaces kept", "export DOCKER_HOST= tcp://127.0.0.1:2376 \n", " tcp://127.0.0.1:2376 "},
      {"line too long", std::string(70000, '#') + "\nexport DOCKER_HOST=x\n",
       "error: unable to scan env.sh file: bufio.Scanner: token too long"},
  };
  for (const auto& c : cases) {
    auto got = FindDockerHost(c.script);
    EXPECT_EQ(got ? *got : "error: " + got.error().message(), c.want) << c.label;
  }
}

TEST(ExtractUCPBundleTest, Failures) {
  cvxtest::TempDir dir;
  const std::string env = "export DOCKER_HOST=tcp://127.0.0.1:443\n";
  // Holds env.sh, ca.pem and cert.pem, so it passes the ca read and stops at key.pem, which is
  // read before cert.pem.
  ASSERT_TRUE(dir.Write("no-key.zip", Zip({{"env.sh", env}, {"ca.pem", "CA"}, {"cert.pem", "C"}})));
  ASSERT_TRUE(dir.Write("no-env.zip", Zip({{"ca.pem", "CA"}})));
  ASSERT_TRUE(dir.Write("bad-env.zip", Zip({{"env.sh", "DOCKER_HOST=x\n"}})));
  ASSERT_TRUE(dir.Write(
      "full.zip", Zip({{"env.sh", env}, {"ca.pem", "CA"}, {"cert.pem", "C"}, {"key.pem", "K"}})));
  ASSERT_TRUE(dir.Write("not-a-zip", "hello"));
  // A regular file named file makes dir/file/a impossible to create, so full.zip, which reads
  // cleanly, fails only at MkdirAll.
  ASSERT_TRUE(dir.Write("file", "x"));
  struct Case {
    const char* bundle;
    std::string assets;
    const char* prefix;
  } cases[] = {
      {"missing.zip", dir / "a", "unable to read bundle content: open "},
      {"not-a-zip", dir / "a", "unable to extract bundle: "},
      {"no-env.zip", dir / "a", "unable to read env.sh file in UCP bundle: "},
      {"bad-env.zip", dir / "a", "unable to extract UCP host: DOCKER_HOST variable not found"},
      {"no-key.zip", dir / "a", "unable to read private key: "},
      {"full.zip", dir / "file/a", "unable to create assets path: "},
  };
  for (const auto& c : cases) {
    auto got = ExtractUCPBundle(dir / c.bundle, c.assets);
    ASSERT_FALSE(got) << c.bundle;
    EXPECT_TRUE(got.error().message().starts_with(c.prefix)) << got.error().message();
  }
  // Every other case fails before MkdirAll, and the one that reaches it cannot create a, so no
  // case leaves the folder behind.
  EXPECT_FALSE(dir.Exists("a"));
}

// A bundle of a few kilobytes whose entries inflate past what they may hold:
// each is refused while it is read, before anything is written.
TEST(ExtractUCPBundleTest, EntriesThatInflatePastTheirLimitAreRefused) {
  cvxtest::TempDir dir;
  const std::string env = "export DOCKER_HOST=tcp://127.0.0.1:443\n";
  // 16 << 20 is 16777216 zero bytes after the env line, so env.sh runs past the 16777216-byte
  // limit by the length of that line, yet compresses to a few kilobytes.
  const std::string script_bomb = env + std::string(std::size_t{16} << 20, '\0');
  // Since | binds looser than <<, this is 1048577 bytes, one past the 1048576-byte credential
  // limit.
  const std::string pem_bomb(std::size_t{1} << 20 | 1, '\0');
  ASSERT_TRUE(dir.Write("env.zip", Zip({{"env.sh", script_bomb}})));
  ASSERT_TRUE(dir.Write(
      "cert.zip",
      Zip({{"env.sh", env}, {"ca.pem", "CA"}, {"key.pem", "KEY"}, {"cert.pem", pem_bomb}})));
  // At its limit an entry is still read.
  ASSERT_TRUE(dir.Write("at-limit.zip", Zip({{"env.sh", env},
                                             {"ca.pem", std::string(std::size_t{1} << 20, 'c')},
                                             {"key.pem", "KEY"},
                                             {"cert.pem", "CERT"}})));
  // The bomb is small on disk, so the refusal comes from the inflated size and not from the
  // bundle's read cap.
  EXPECT_LT(dir.Read("env.zip").size(), 64u * 1024);
  struct Case {
    const char* bundle;
    const char* error;
  } cases[] = {
      {"env.zip",
       "unable to read env.sh file in UCP bundle: unable to read compressed file \"env.sh\": the "
       "entry is larger than its limit of 16777216 bytes"},
      {"cert.zip",
       "unable to read certificate: unable to read compressed file \"cert.pem\": the entry is "
       "larger than its limit of 1048576 bytes"},
  };
  for (const auto& c : cases) {
    auto got = ExtractUCPBundle(dir / c.bundle, dir / "a");
    ASSERT_FALSE(got) << c.bundle;
    EXPECT_EQ(got.error().message(), c.error);
  }
  EXPECT_FALSE(dir.Exists("a"));
  auto at_limit = ExtractUCPBundle(dir / "at-limit.zip", dir / "a");
  ASSERT_TRUE(at_limit) << at_limit.error().message();
  EXPECT_EQ(dir.Read("a/ca.pem").size(), std::size_t{1} << 20);
}

}  // namespace
}  // namespace docker
