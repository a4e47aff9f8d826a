#include "client/profile_yaml.h"

#include <gtest/gtest.h>

#include "client/profile.h"

namespace client {
namespace {

struct Note {
  std::string Text;
  std::string Untagged;
  std::string Skipped = "never written";
};
CVX_REFLECT(Note, "cvxctl.Note") {
  r.Field("Text", &Note::Text, R"(yaml:"text")");
  r.Field("Untagged", &Note::Untagged);
  r.Field("Skipped", &Note::Skipped, R"(yaml:"-")");
}

const char kPem[] =
    "-----BEGIN CERTIFICATE-----\n"
    "MIIBszCCAVmgAwIBAgIRAO\n"
    "-----END CERTIFICATE-----\n";

// Every text must read back byte for byte; the form shows how it was written.
TEST(ProfileYAMLTest, TextsReadBackExactlyInTheirForm) {
  struct Case {
    const char* label;
    std::string text;
    std::string written;  // the encoded "text" entry
  } cases[] = {
      {"PEM in a literal block", kPem,
       "text: |\n  -----BEGIN CERTIFICATE-----\n  MIIBszCCAVmgAwIBAgIRAO\n"
       "  -----END CERTIFICATE-----\n"},
      {"one line with its line feed", "abc\n", "text: |\n  abc\n"},
      {"no final line feed", "a\nb", "text: \"a\\nb\"\n"},
      {"two final line feeds", "a\nb\n\n", "text: \"a\\nb\\n\\n\"\n"},
      {"first line indented", "  a\nb\n", "text: \"  a\\nb\\n\"\n"},
      {"carriage returns", "a\r\nb\r\n", "text: \"a\\r\\nb\\r\\n\"\n"},
      {"not UTF-8", std::string("\xff\xfe\x00\x01", 4), "text: !!binary \"//4AAQ==\"\n"},
      {"overlong UTF-8", "\xc0\xaf", "text: !!binary \"wK8=\"\n"},
      {"UTF-8 kept as text", "h\xc3\xa9llo", "text: h\xc3\xa9llo\n"},
      {"empty", "", "text: \"\"\n"},
      {"boolean word", "true", "text: \"true\"\n"},
      {"yes", "yes", "text: \"yes\"\n"},
      {"number", "123", "text: \"123\"\n"},
      {"float", "1e3", "text: \"1e3\"\n"},
      {"null word", "null", "text: \"null\"\n"},
      {"IPv4 address stays plain", "10.0.0.1", "text: 10.0.0.1\n"},
      {"IPv6 address stays plain", "fd00::1", "text: fd00::1\n"},
      {"colon and space", "a: b", "text: \"a: b\"\n"},
  };
  for (const auto& c : cases) {
    Note in{.Text = c.text};
    auto yaml = EncodeYAML(in);
    ASSERT_TRUE(yaml) << c.label << ": " << yaml.error().message();
    EXPECT_TRUE(yaml->starts_with(c.written)) << c.label << ":\n" << *yaml;
    Note out;
    auto decoded = DecodeYAML(*yaml, out);
    ASSERT_TRUE(decoded) << c.label << ": " << decoded.error().message();
    EXPECT_EQ(out.Text, c.text) << c.label << ":\n" << *yaml;
  }
}

TEST(ProfileYAMLTest, KeysComeFromTheAnnotations) {
  Note note{.Text = "a", .Untagged = "b"};
  EXPECT_EQ(EncodeYAML(note).value(), "text: a\nuntagged: b\n");

  Note out;
  ASSERT_TRUE(DecodeYAML("untagged: x\nSkipped: y\nunknown: [1, 2]\n", out));
  EXPECT_EQ(out.Untagged, "x");
  EXPECT_EQ(out.Skipped, "never written");
}

TEST(ProfileYAMLTest, DecodesSectionsNullsAndBinary) {
  ClusterProfile c;
  c.Swarm.emplace().Hosts = {"stale"};
  ASSERT_TRUE(
      DecodeYAML("cluster_name: 42\n"
                 "tls:\n  cert: !!binary /w==\n  key: ~\n"
                 "swarm: null\n"
                 "onPremise:\n  hosts: [127.0.0.1, 127.0.0.2]\n  port: 0x1bb\n",
                 c));
  EXPECT_EQ(c.ClusterName, "42") << "any scalar is a text";
  ASSERT_TRUE(c.TLS);
  EXPECT_EQ(c.TLS->Cert, "\xff");
  EXPECT_EQ(c.TLS->Key, "");
  EXPECT_FALSE(c.Swarm) << "a null section is absent";
  ASSERT_TRUE(c.OnPremise);
  EXPECT_EQ(c.OnPremise->Hosts, (std::vector<std::string>{"127.0.0.1", "127.0.0.2"}));
  EXPECT_EQ(c.OnPremise->Port, 443);

  ToolConfig empty{.Cluster = "kept"};
  ASSERT_TRUE(DecodeYAML("# nothing but a comment\n", empty));
  EXPECT_EQ(empty.Cluster, "kept");
}

TEST(ProfileYAMLTest, ShapeErrorsNameTheLineAndTheType) {
  struct Case {
    const char* label;
    const char* yaml;
    const char* want;
  } cases[] = {
      {"list for a text", "cluster_name: [a]\n",
       "yaml: line 1: cannot unmarshal !!seq into string"},
      {"text for a section", "cluster_name: x\ntls: hello\n",
       "yaml: line 2: cannot unmarshal !!str \"hello\" into cvxctl.TLSConfig"},
      {"port out of range", "swarm:\n  port: 70000\n",
       "yaml: line 2: cannot unmarshal !!int \"70000\" into uint16"},
      {"negative port", "swarm:\n  port: -1\n",
       "yaml: line 2: cannot unmarshal !!int \"-1\" into uint16"},
      {"text for a list", "swarm:\n  hosts: 127.0.0.1\n",
       "yaml: line 2: cannot unmarshal !!str \"127.0.0.1\" into []string"},
      {"bad base64", "tls:\n  ca: !!binary '@@@@'\n",
       "yaml: line 2: !!binary value contains invalid base64 data"},
      {"document is a list", "- a\n",
       "yaml: line 1: cannot unmarshal !!seq into cvxctl.ClusterConfig"},
      // Values quoted from input are short, escaped, and never key material.
      {"key pasted as the tls section",
       "cluster_name: x\ntls: |\n  -----BEGIN EC PRIVATE KEY-----\n  MHcCAQEEIB3x\n"
       "  -----END EC PRIVATE KEY-----\n",
       "yaml: line 2: cannot unmarshal !!str (private key not shown) into cvxctl.TLSConfig"},
      // The reader's limits hold before the document is walked.
      {"anchor inside itself", "swarm: &s\n  hosts: [*s]\n",
       "yaml: line 2, column 11: anchor \"s\" is used inside the node it names"},
      {"key twice", "cluster_name: a\ncluster_name: b\n",
       "yaml: line 2, column 1: mapping key \"cluster_name\" already defined at line 1"},
      {"long value with control bytes",
       "swarm:\n  hosts: \"\\e[2J0123456789012345678901234567890\"\n",
       "yaml: line 2: cannot unmarshal !!str \"\\x1b[2J0123456789012345678901234567\"... into "
       "[]string"},
  };
  for (const auto& c : cases) {
    ClusterProfile config;
    auto r = DecodeYAML(c.yaml, config);
    ASSERT_FALSE(r) << c.label;
    EXPECT_EQ(r.error().message(), c.want) << c.label;
  }

  ClusterProfile config;
  auto r = DecodeYAML("cluster_name: [a\n", config);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().message().starts_with("yaml: line ")) << r.error().message();
}

}  // namespace
}  // namespace client
