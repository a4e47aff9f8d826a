/*
 * Tests DecodeToNode through a Dump of the tree it builds. The cases cover the order children
 * take, how case twins merge, how list indexes split off, how filters select keys and which
 * malformed keys are refused.
 */
#include "config/parser/labels.h"

#include <gtest/gtest.h>

#include "config/parser/test_records.h"

namespace config::parser {
namespace {

using test::Dump;

TEST(DecodeToNodeTest, BuildsTreesInSortedKeyOrder) {
  struct Case {
    const char* name;
    Labels labels;
    std::vector<std::string> filters;
    const char* want;  // Dump of the root, "" for no tree
  };
  // Children follow the byte order of the keys, in which upper case sorts first:
  // "Kubernetes.KubeConfig" comes before "cluster", which comes before "kubernetes.namespace", so
  // the section keeps the spelling "Kubernetes". Likewise "[10]" comes before "[1]", because '0'
  // sorts before ']'.
  const Case cases[] = {
      {"no labels", {}, {}, ""},
      {"one flag", {{"corvane.cluster", "prod"}}, {}, "corvane{cluster=prod}"},
      {"sections share one node; children follow the byte order of their keys",
       {{"corvane.kubernetes.namespace", "ns"},
        {"corvane.Kubernetes.KubeConfig", "/k"},
        {"corvane.cluster", "c"}},
       {},
       "corvane{Kubernetes{KubeConfig=/k,namespace=ns},cluster=c}"},
      {"case twins: first spelling, value of the lower-case key (sorts last)",
       {{"corvane.cluster", "lower"}, {"corvane.Cluster", "upper"}},
       {},
       "corvane{Cluster=lower}"},
      {"a section node may carry a value and children",
       {{"corvane.kubernetes", "false"}, {"corvane.kubernetes.namespace", "ns"}},
       {},
       "corvane{kubernetes=false{namespace=ns}}"},
      {"list elements are split off and ordered byte-wise",
       {{"corvane.mirrors[0].url", "a"},
        {"corvane.mirrors[10].url", "k"},
        {"corvane.mirrors[1].url", "b"},
        {"corvane.mirrors[2].url", "c"}},
       {},
       "corvane{mirrors{[0]{url=a},[10]{url=k},[1]{url=b},[2]{url=c}}}"},
      {"filters keep keys by prefix without case",
       {{"corvane.cluster", "c"}, {"corvane.force", "true"}, {"corvane.Output", "o"}},
       {"CORVANE.OUT", "corvane.f"},
       "corvane{Output=o,force=true}"},
      {"no key passes the filters", {{"corvane.cluster", "c"}}, {"corvane.x"}, ""},
      {"a key matched by two filters is harmless",
       {{"corvane.cluster", "c"}},
       {"corvane.c", "corvane.cl"},
       "corvane{cluster=c}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto root = DecodeToNode(c.labels, "corvane", c.filters);
    ASSERT_TRUE(root) << root.error().message();
    // An empty Dump stands for nullopt, so a tree that the filters removed can be compared like
    // any other.
    EXPECT_EQ(root->has_value() ? Dump(**root) : "", c.want);
  }
}

TEST(DecodeToNodeTest, RefusesMalformedKeys) {
  struct Case {
    const char* key;
    const char* want;
  };
  // ".." and a trailing dot leave empty parts, while "mirrors0]" ends with a bracket but has no
  // opening one.
  const Case cases[] = {
      {"corvanix.cluster", "invalid label root corvanix"},
      {"Corvane.cluster", "invalid label root Corvane"},
      {"corvane..cluster", "invalid element: corvane..cluster"},
      {"corvane.cluster.", "invalid element: corvane.cluster."},
      {"corvane.[0].url",
       "invalid leading character '[' in field name (bracket is a slice delimiter): [0]"},
      {"corvane.mirrors0].url", "invalid element: corvane.mirrors0].url"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    // The valid key "corvane.a" shows that one bad key fails the whole call rather than being
    // skipped.
    auto root = DecodeToNode({{"corvane.a", "1"}, {c.key, "v"}}, "corvane");
    ASSERT_FALSE(root);
    EXPECT_EQ(root.error().message(), c.want);
  }
}

}  // namespace
}  // namespace config::parser
