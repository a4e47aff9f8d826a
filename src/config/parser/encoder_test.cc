/*
 * Tests the two encoders. EncodeToNode turns a record into a node tree, checked through its Dump
 * form. EncodeToFlat turns a typed tree into sorted entries of name, description and value.
 * AddMetadata runs between the two, since EncodeToFlat needs types on the nodes. The options set
 * the root name, whether empty values are dropped, which tag set is read, and whether a list
 * holding one record may be written as a single record.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "config/parser/flat_encoder.h"
#include "config/parser/metadata.h"
#include "config/parser/node_encoder.h"
#include "config/parser/test_records.h"

namespace config::parser {
namespace {

using namespace std::chrono_literals;
using test::Dump;
using test::Proxy;

// Builds one record with a value in most shapes: an embedded field, a map of records, lists of
// records and of record references, a string list, both kinds of duration, a float and a hidden
// field.
Proxy SampleProxy() {
  Proxy p;
  p.Global.CheckNewVersion = true;
  p.Services["web"] = {.Servers = {{"a", 2}}, .Sticky = true};
  p.Mirrors = {{"b", 1}, {"c", 1}};
  p.Backups = {reflect::Ref<test::Server>::Make({"d", 1})};
  p.Tags = {"x", "y"};
  // Grace holds 90e9 nanoseconds. Dump shows the raw count; the flat encoder shows 90.
  p.Grace = {90'000'000'000};
  // Timeout is a std::chrono duration. The tree holds 1500000000; the flat form shows "1.5s".
  p.Timeout = 1500ms;
  p.Ratio = 0.5;
  // Secret is hidden and must not appear in any output below.
  p.Secret = "hidden";
  return p;
}

TEST(EncodeToNodeTest, EncodesEveryShape) {
  struct Case {
    const char* name;
    EncoderToNodeOptions opts;
    const char* want;
  };
  // With omit_empty off, the empty lists Ports and Delays still appear, without values. With
  // allow_slice_as_struct, the single Server of "web" is written as "server" without an index,
  // while Mirrors and Backups keep their indices.
  const Case cases[] = {
      {"help options: empty values kept, one-record lists under their alternative name",
       {.root_name = "corvane",
        .omit_empty = false,
        .tag_name = kTagLabel,
        .allow_slice_as_struct = true},
       "corvane{CheckNewVersion=true,Services{web{server{URL=a,Weight=2},Sticky=true}},"
       "Mirrors{[0]{URL=b,Weight=1},[1]{URL=c,Weight=1}},Backups{[0]{URL=d,Weight=1}},"
       "Tags=x, y,Ports,Delays,Grace=90000000000,Timeout=1500000000,Ratio=0.500000,"
       "Scale=0.000000,Level=0,Port=0}"},
      {"omit-empty leaves out empty lists; lists of records keep their elements",
       {.root_name = "root",
        .omit_empty = true,
        .tag_name = kTagLabel,
        .allow_slice_as_struct = false},
       "root{CheckNewVersion=true,Services{web{Servers{[0]{URL=a,Weight=2}},Sticky=true}},"
       "Mirrors{[0]{URL=b,Weight=1},[1]{URL=c,Weight=1}},Backups{[0]{URL=d,Weight=1}},"
       "Tags=x, y,Grace=90000000000,Timeout=1500000000,Ratio=0.500000,"
       "Scale=0.000000,Level=0,Port=0}"},
  };
  const Proxy p = SampleProxy();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto node = EncodeToNode(reflect::ValueOf(p), c.opts);
    ASSERT_TRUE(node) << node.error().message();
    EXPECT_EQ(Dump(*node), c.want);
  }

  // With default options the children follow field order, so Services is the second child, after
  // CheckNewVersion. Its description falls back to the field name.
  auto web = EncodeToNode(reflect::ValueOf(p), {.root_name = "corvane"});
  ASSERT_TRUE(web);
  const Node& services = web->Children[1];
  EXPECT_EQ(services.FieldName, "Services");
  EXPECT_EQ(services.Description, "Services");
  EXPECT_EQ(services.Children[0].FieldName, "web");
}

TEST(EncodeToNodeTest, PresentSectionWithoutValues) {
  Proxy p;
  p.Log.emplace();  // its only field is an empty text, left out below
  const auto encode = [&](const char* tag) {
    auto node =
        EncodeToNode(reflect::ValueOf(p), {.root_name = "c", .omit_empty = true, .tag_name = tag});
    return node ? Dump(*node) : node.error().message();
  };
  // The output differs only by tag set. The file set writes the present section as Log=true; the
  // label set leaves it out.
  EXPECT_EQ(encode(kTagFile),
            "c{CheckNewVersion=false,Log=true,Grace=0,Timeout=0,Ratio=0.000000,"
            "Scale=0.000000,Level=0,Port=0}");
  EXPECT_EQ(encode(kTagLabel),
            "c{CheckNewVersion=false,Grace=0,Timeout=0,Ratio=0.000000,"
            "Scale=0.000000,Level=0,Port=0}");
}

TEST(EncodeToNodeTest, OneRecordListWithTwoElements) {
  Proxy p;
  p.Services["web"] = {.Servers = {{"a", 1}, {"b", 1}}};
  auto node =
      EncodeToNode(reflect::ValueOf(p), {.root_name = "corvane", .allow_slice_as_struct = true});
  // A list written as one record cannot hold two elements, so encoding fails rather than dropping
  // one.
  ASSERT_FALSE(node);
  EXPECT_EQ(node.error().message(), "node server has too many slice entries: 2");
}

TEST(EncodeToFlatTest, FlattensATypedTree) {
  Proxy p = SampleProxy();
  p.Log = reflect::Ref<test::LogConfig>::Make({"debug"});
  const auto value = reflect::ValueOf(p);
  auto node = EncodeToNode(value, {.root_name = "corvane", .allow_slice_as_struct = true});
  ASSERT_TRUE(node);
  // AddMetadata gives each node its type and description. Without it EncodeToFlat fails, as the
  // Guards test shows.
  ASSERT_TRUE(AddMetadata(value, &*node, {.tag_name = kTagLabel, .allow_slice_as_struct = true}));

  // Flat names upper-case each part, join the parts with "_" and keep the root. An indexed element
  // adds "[i]" to its part.
  auto flats =
      EncodeToFlat(value, &*node, {.letter_case = "Upper", .separator = "_", .skip_root = false});
  ASSERT_TRUE(flats) << flats.error().message();
  std::map<std::string, Flat> byName;
  std::vector<std::string> names;
  for (const auto& f : *flats) {
    names.push_back(f.Name);
    byName[f.Name] = f;
  }
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));

  struct Want {
    const char* name;
    const char* description;
    const char* value;
  };
  // The map entry reads "false" like a section, and the list itself has an empty value.
  const Want wants[] = {
      {"CORVANE_CHECKNEWVERSION", "Check new version", "true"},
      {"CORVANE_SERVICES_WEB", "Services", "false"},
      {"CORVANE_SERVICES_WEB_SERVER_URL", "Server address", "a"},
      {"CORVANE_SERVICES_WEB_STICKY", "Sticky sessions", "true"},
      {"CORVANE_MIRRORS", "Mirrors", ""},
      {"CORVANE_MIRRORS[1]_URL", "Server address", "c"},
      {"CORVANE_LOG_LEVEL", "Log level", "debug"},
      {"CORVANE_TAGS", "Tags", "x, y"},
      {"CORVANE_GRACE", "Grace period", "90"},
      {"CORVANE_TIMEOUT", "Timeout", "1.5s"},
      {"CORVANE_RATIO", "Ratio", "0.500000"},
  };
  for (const auto& w : wants) {
    SCOPED_TRACE(w.name);
    ASSERT_TRUE(byName.contains(w.name));
    EXPECT_EQ(byName[w.name], (Flat{w.name, w.description, w.value}));
  }
  // Elements, closed sections, the map itself and hidden fields have no entry of their own.
  for (const char* absent :
       {"CORVANE", "CORVANE_MIRRORS[0]", "CORVANE_LOG", "CORVANE_SERVICES", "CORVANE_SECRET"}) {
    EXPECT_FALSE(byName.contains(absent)) << absent;
  }
}

TEST(EncodeToFlatTest, Guards) {
  Proxy p;
  Node untyped{.Name = "corvane"};
  // A node without a type is an error.
  EXPECT_EQ(EncodeToFlat(reflect::ValueOf(p), &untyped, {}).error().message(),
            "missing node type: corvane");
  // An invalid Value gives an empty list, even with the same untyped node.
  auto none = EncodeToFlat(reflect::Value{}, &untyped, {});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

}  // namespace
}  // namespace config::parser
