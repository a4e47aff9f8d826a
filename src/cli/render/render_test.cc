/*
 * Tests the renderers through Slice and Struct on records described with CVX_REFLECT: which
 * text-table columns appear, how export lines name and print fields, the JSON and YAML texts and
 * what they read back as, and the refusals that leave the output empty. Node, Cert, Tags and
 * Sections give rows with optional columns, every printable kind, and records with no printable
 * field.
 */
#include "cli/render/render.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>

#include "cli/render/test_readback.h"

namespace rendertest {

// A node row as the resource commands print them: two optional columns.
struct Node {
  std::string ID;
  std::string Name;
  std::string Membership;
  std::string IP;
  bool Leader = false;
};
CVX_REFLECT(Node, "rendertest.Node") {
  r.Field("ID", &Node::ID, R"(json:"id" yaml:"id" toml:"id")");
  r.Field("Name", &Node::Name, R"(json:"name" yaml:"name" toml:"name")");
  // text:",omitempty" keeps the formatted header and only adds the option, so the column is left
  // out when no row has a value.
  r.Field("Membership", &Node::Membership,
          R"(text:",omitempty" json:"membership,omitempty" yaml:"membership,omitempty")");
  r.Field("IP", &Node::IP, R"(text:",omitempty" json:"ip,omitempty" yaml:"ip,omitempty")");
  r.Field("Leader", &Node::Leader, R"(json:"leader" yaml:"leader" toml:"leader")");
}

struct Tags {
  std::vector<std::string> Values;
};
CVX_REFLECT(Tags, "rendertest.Tags") {
  r.Field("Values", &Tags::Values);
}

// Every printable kind, annotated headers and fields no table can show.
struct Cert {
  std::string CommonName;
  std::string SANs;
  std::int8_t Delta = 0;
  std::uint32_t Serial = 0;
  double Ratio = 0;
  float Load = 0;
  reflect::Int NodeID = 0;
  std::vector<std::string> Domains;
  Tags Extra;
  reflect::Ref<Tags> More;
  std::string Hidden;
  std::string secret;
};
CVX_REFLECT(Cert, "rendertest.Cert") {
  // The table header " CN " is trimmed to "CN"; the env name "CN" comes from its own annotation.
  r.Field("CommonName", &Cert::CommonName, R"(text:" CN " env:"CN")");
  // The text annotation names the header "SANs", but env has no annotation, so the field name is
  // split into SA_NS.
  r.Field("SANs", &Cert::SANs, R"(text:"SANs")");
  r.Field("Delta", &Cert::Delta);
  r.Field("Serial", &Cert::Serial);
  r.Field("Ratio", &Cert::Ratio);
  r.Field("Load", &Cert::Load);
  r.Field("NodeID", &Cert::NodeID);
  r.Field("Domains", &Cert::Domains);
  r.Field("Extra", &Cert::Extra);
  r.Field("More", &Cert::More);
  // Hidden is left out of both the table and the export lines.
  r.Field("Hidden", &Cert::Hidden, R"(text:"-" env:"-")");
  // Registered as private, so neither form shows it.
  r.Private("secret", &Cert::secret);
}

struct Sections {
  Tags First;
  reflect::Ref<Tags> Second;
};
// Only a record field and a reference field: a table of Sections has no column, and export lines
// print nothing.
CVX_REFLECT(Sections, "rendertest.Sections") {
  r.Field("First", &Sections::First);
  r.Field("Second", &Sections::Second);
}

}  // namespace rendertest

namespace cli::render {
namespace {

using rendertest::Cert;
using rendertest::Node;

std::string SliceText(std::string_view format, reflect::Value list) {
  std::ostringstream out;
  // The message after EXPECT_TRUE is built only on failure, so r.error() is read only when r holds
  // an error.
  auto r = Slice(out, format, list);
  EXPECT_TRUE(r) << format << ": " << r.error().message();
  return out.str();
}

TEST(TextTableTest, OptionalColumnsAppearWhenOneRowHasAValue) {
  std::vector<Node> nodes = {{.ID = "1", .Name = "alpha", .Leader = true},
                             {.ID = "22", .Name = "b\xc3\xa9ta"}};
  // Each column's width is its widest cell plus two spaces: NAME takes 5 from "alpha" and ID takes
  // 2 from "22"; the last column has no padding.
  EXPECT_EQ(SliceText("text", reflect::ValueOf(nodes)),
            "ID  NAME   LEADER\n"
            "1   alpha  true\n"
            "22  b\xc3\xa9ta   false\n")
      << "empty optional columns are left out; \"\xc3\xa9\" is one character wide";

  // One value in one row is enough to bring the IP column back, left blank in the other row.
  nodes[1].IP = "10.0.0.2";
  EXPECT_EQ(SliceText("text", reflect::ValueOf(nodes)),
            "ID  NAME   IP        LEADER\n"
            "1   alpha            true\n"
            "22  b\xc3\xa9ta   10.0.0.2  false\n");
}

TEST(TextTableTest, NullElementsPrintNoRowAndDoNotCountForOmitempty) {
  std::vector<reflect::Ref<Node>> nodes;
  nodes.push_back(reflect::Ref<Node>::Make({.ID = "1", .Name = "a"}));
  // The null element in the middle prints no row; MEMBERSHIP appears from the third row alone,
  // while IP stays out.
  nodes.emplace_back();
  nodes.push_back(reflect::Ref<Node>::Make({.ID = "3", .Name = "c", .Membership = "accepted"}));
  EXPECT_EQ(SliceText("text", reflect::ValueOf(nodes)),
            "ID  NAME  MEMBERSHIP  LEADER\n"
            "1   a                 false\n"
            "3   c     accepted    false\n");
}

TEST(TextTableTest, ColumnsFollowKindsAndAnnotations) {
  // Serial 4000000000 is above the signed 32-bit range and still prints in full; the second row's
  // unset fields print as zeros and empty cells.
  std::vector<Cert> certs = {{.CommonName = "web",
                              .SANs = "a,b",
                              .Delta = -3,
                              .Serial = 4000000000u,
                              .Ratio = 1e6,
                              .Load = 0.1f,
                              .NodeID = 7,
                              .Domains = {"x"},
                              .Hidden = "h"},
                             {.CommonName = "api", .Ratio = 0.00001}};
  // Headers from annotations keep their case and lose surrounding spaces;
  // lists, records, references, "-" and private fields give no column; %g
  // switches to exponent form at 1e6 and below 1e-4; 32-bit floats are
  // widened.
  EXPECT_EQ(SliceText("text", reflect::ValueOf(certs)),
            "CN   SANs  DELTA  SERIAL      RATIO  LOAD                 NODE ID\n"
            "web  a,b   -3     4000000000  1e+06  0.10000000149011612  7\n"
            "api        0      0           1e-05  0                    0\n");
}

TEST(TextTableTest, EmptyListsAndRecordsWithoutColumns) {
  std::vector<Node> empty;
  EXPECT_EQ(SliceText("text", reflect::ValueOf(empty)), "ID  NAME  LEADER\n")
      << "only the header line, without the optional columns";
  // An empty list prints as [] rather than the encoder's null.
  EXPECT_EQ(SliceText("json", reflect::ValueOf(empty)), "[]\n");

  std::vector<rendertest::Sections> none(2);
  // Three line feeds: an empty header line and one empty line for each of the two rows.
  EXPECT_EQ(SliceText("text", reflect::ValueOf(none)), "\n\n\n");
  std::ostringstream env;
  // Struct takes a record directly through the template overload; with no scalar field, nothing is
  // written.
  ASSERT_TRUE(Struct(env, "env", none[0]));
  EXPECT_EQ(env.str(), "");
}

TEST(EnvRendererTest, WritesRawValuesUnderFormattedNames) {
  Cert c{.CommonName = "my \"web\" $HOME",
         .SANs = "a b",
         .Delta = -1,
         .Ratio = 2.5,
         .NodeID = 12,
         .Domains = {"x"},
         .Hidden = "h"};
  std::ostringstream out;
  ASSERT_TRUE(Struct(out, "env", reflect::ValueOf(c)));
  // The quotes and $HOME pass through unescaped; Serial and Load print even at zero, as export
  // lines have no omitempty; Domains, Extra, More, Hidden and secret give no line.
  EXPECT_EQ(out.str(),
            "export CN=my \"web\" $HOME\n"
            "export SA_NS=a b\n"
            "export DELTA=-1\n"
            "export SERIAL=0\n"
            "export RATIO=2.5\n"
            "export LOAD=0\n"
            "export NODE_ID=12\n");
}

TEST(JSONRendererTest, CompactInDeclarationOrderWithHTMLSafeEscapes) {
  std::vector<Node> nodes = {{.ID = "<1>", .Name = "a & b", .IP = "10.0.0.1", .Leader = true},
                             {.ID = "2", .Name = "\xc3\xa9"}};
  const std::string json = SliceText("json", reflect::ValueOf(nodes));
  EXPECT_EQ(json, R"([{"id":"\u003c1\u003e","name":"a \u0026 b","ip":"10.0.0.1","leader":true},)"
                  R"({"id":"2","name":"é","leader":false}])"
                  "\n");
  // Checked only when ReadBack gives a value; the expected text has the escapes undone and the
  // keys in alphabetical order.
  if (auto back = testing::ReadBack("json", json)) {
    EXPECT_EQ(*back, R"([{"id":"<1>","ip":"10.0.0.1","leader":true,"name":"a & b"},)"
                     R"({"id":"2","leader":false,"name":"é"}])");
  }

  std::ostringstream one;
  // A reference to a record is followed once, giving the same object as the list element.
  ASSERT_TRUE(Struct(one, "json", reflect::Ref<Node>::Make(nodes[1])));
  EXPECT_EQ(one.str(), R"({"id":"2","name":"é","leader":false})"
                       "\n");
}

TEST(YAMLRendererTest, ListsAreSequencesOfMappings) {
  std::vector<Node> nodes = {{.ID = "1", .Name = "true", .Leader = true},
                             {.ID = "2", .Name = "x: y", .IP = "10.0.0.2"}};
  const std::string yaml = SliceText("yaml", reflect::ValueOf(nodes));
  EXPECT_EQ(yaml,
            "- id: \"1\"\n"
            "  name: \"true\"\n"
            "  leader: true\n"
            "- id: \"2\"\n"
            "  name: \"x: y\"\n"
            "  ip: 10.0.0.2\n"
            "  leader: false\n");
  if (auto back = testing::ReadBack("yaml", yaml)) {
    EXPECT_EQ(*back, R"([{"id":"1","leader":true,"name":"true"},)"
                     R"({"id":"2","ip":"10.0.0.2","leader":false,"name":"x: y"}])");
  }
  std::vector<Node> empty;
  // An empty list prints as a flow sequence, not an empty document.
  EXPECT_EQ(SliceText("yaml", reflect::ValueOf(empty)), "[]\n");
}

TEST(RenderTest, RefusalsLeaveTheOutputUntouched) {
  Node node{.ID = "1"};
  std::vector<Node> nodes = {node};
  std::vector<std::string> words = {"a"};
  std::map<std::string, Node> by_name = {{"a", node}};
  reflect::Ref<Node> absent;
  reflect::Ref<Node> present = reflect::Ref<Node>::Make(node);
  reflect::Any nothing;
  reflect::Int number = 3;
  // The kind checks come before the format lookup ("slice of a record, env" reports the kind),
  // only Struct follows references, and "toml" of a list and "text" of strings fail inside their
  // renderers; every case must leave the stream empty.
  struct Case {
    const char* label;
    bool slice;  // Slice, else Struct
    std::string_view format;
    reflect::Value value;
    std::string want;
  } cases[] = {
      {"slice of nothing", true, "json", reflect::Value{}, "cannot render nil"},
      {"slice of a nil dynamic value", true, "json", reflect::ValueOf(nothing),
       "cannot render nil"},
      {"slice of a record", true, "json", reflect::ValueOf(node),
       R"(type "struct" is not a slice)"},
      {"slice of a record, env", true, "env", reflect::ValueOf(node),
       R"(type "struct" is not a slice)"},
      {"slice of a reference", true, "json", reflect::ValueOf(present),
       R"(type "ptr" is not a slice)"},
      {"slice of a map", true, "json", reflect::ValueOf(by_name), R"(type "map" is not a slice)"},
      {"slice as env", true, "env", reflect::ValueOf(nodes), R"(no renderer found for "env")"},
      {"format names are case-sensitive", true, "JSON", reflect::ValueOf(nodes),
       R"(no renderer found for "JSON")"},
      {"slice as toml", true, "toml", reflect::ValueOf(nodes),
       "toml: cannot write a list: a TOML document is a table"},
      {"text of texts", true, "text", reflect::ValueOf(words),
       R"(cannot render text for slice of "string")"},
      {"struct of nothing", false, "json", reflect::Value{}, "cannot render nil"},
      {"struct of a null reference", false, "json", reflect::ValueOf(absent), "cannot render nil"},
      {"struct of a list", false, "json", reflect::ValueOf(nodes),
       R"(type "slice" is not a struct)"},
      {"struct of a number", false, "yaml", reflect::ValueOf(number),
       R"(type "int" is not a struct)"},
      {"struct as text", false, "text", reflect::ValueOf(node), R"(no renderer found for "text")"},
      {"struct as nothing", false, "", reflect::ValueOf(node), R"(no renderer found for "")"},
  };
  for (const Case& c : cases) {
    std::ostringstream out;
    auto r = c.slice ? Slice(out, c.format, c.value) : Struct(out, c.format, c.value);
    ASSERT_FALSE(r) << c.label;
    EXPECT_EQ(r.error().message(), c.want) << c.label;
    EXPECT_EQ(out.str(), "") << c.label;
  }
}

TEST(RenderTest, DocumentsReportAFailedStream) {
  std::ostringstream out;
  // badbit makes every write fail, so the YAML document, written and flushed whole, reports "short
  // write".
  out.setstate(std::ios::badbit);
  auto r = Struct(out, "yaml", Node{.ID = "1"});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "short write");
  // On the same failed stream, the text table of an empty list still succeeds.
  EXPECT_TRUE(Slice(out, "text", std::vector<Node>{})) << "tables do not report write errors";
}

}  // namespace
}  // namespace cli::render
