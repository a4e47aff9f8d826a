// Every document of the Kubernetes installation stream validates against
// the Kubernetes API schema, as the kubernetes-models package (installed by
// the kube_schema_install set-up test) checks it, not as our own code reads
// it. Skipped, with the reason, where node or the package is missing.
#include <unistd.h>

#include <fstream>

#include "cmd/cvxctl/setup/gen_test_util.h"

namespace cvxctl::gentest {
namespace {

constexpr const char* kSchemaDir = CVX_KUBE_SCHEMA_DIR;

class GenSchemaTest : public GenTest {
 protected:
  void SetUp() override {
    GenTest::SetUp();
    if (HasFatalFailure()) return;
    for (const char* node : {"/usr/bin/node", "/usr/local/bin/node"}) {
      if (::access(node, X_OK) == 0) {
        node_ = node;
        break;
      }
    }
    if (node_.empty()) GTEST_SKIP() << "node is not installed";
    const std::string schema = kSchemaDir;
    if (std::ifstream reason(schema + "/unavailable.txt"); reason) {
      GTEST_SKIP() << std::string((std::istreambuf_iterator<char>(reason)),
                                  std::istreambuf_iterator<char>());
    }
    if (::access((schema + "/validate_kube.mjs").c_str(), R_OK) != 0) {
      GTEST_SKIP() << "the validator is not installed (run the kube_schema_install test first)";
    }
  }

  // Runs the validator on `stream`; returns its status and output.
  cvxtest::ProcessResult Validate(const std::string& stream) {
    EXPECT_TRUE(dir_.Write("stream.yaml", stream));
    cvxtest::RunOptions options;
    options.timeout = std::chrono::seconds(120);
    auto r = cvxtest::Run(
        node_, {std::string(kSchemaDir) + "/validate_kube.mjs", dir_ / "stream.yaml"}, options);
    EXPECT_TRUE(r) << r.error().message();
    return r ? *r : cvxtest::ProcessResult{};
  }

  std::string node_;
};

TEST_F(GenSchemaTest, EveryDocumentIsValid) {
  SetUpKubernetes("2020");
  struct Case {
    const char* label;
    std::vector<std::string> args;
    std::size_t documents;
  } cases[] = {
      {"controllers and proxies", {"--controllers=3", "--proxies=2"}, 18},
      {"mesh with KubeDNS and logs",
       {"--controllers=1", "--mesh.kubedns", "--log.level=DEBUG", "--log.format=json"},
       16 + 7 + 5},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"--cluster=2020"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto gen = Gen(args);
    ASSERT_EQ(gen.status, 0) << gen.err;
    const auto checked = Validate(gen.out);
    EXPECT_EQ(checked.status, 0) << c.label << "\n" << checked.out << checked.err;
    std::size_t ok = 0;
    for (std::size_t at = 0; (at = checked.out.find("ok ", at)) != std::string::npos; at += 3) ok++;
    EXPECT_EQ(ok, c.documents) << c.label << "\n" << checked.out;
  }
}

// The validator is live: it names a field of the wrong type.
TEST_F(GenSchemaTest, ValidatorCatchesAWrongType) {
  const auto checked = Validate(
      "apiVersion: apps/v1\nkind: StatefulSet\nmetadata:\n  name: x\nspec:\n  replicas: \"3\"\n"
      "  serviceName: x\n  selector: {}\n  template: {}\n");
  EXPECT_EQ(checked.status, 1);
  EXPECT_NE(checked.out.find("replicas must be integer"), std::string::npos) << checked.out;
}

}  // namespace
}  // namespace cvxctl::gentest
