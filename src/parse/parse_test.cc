/*
 * Tests the JSON, YAML and TOML readers of parse/ on texts built at, and one step past, the limits
 * of limits.h. JSON is checked for depth and for error positions. YAML is checked through a
 * handler that records events, for alias replay, and through CheckYaml for each refusal. TOML is
 * checked for dotted keys, nested tables and dots that are no key parts. Most cases compare whole
 * error messages, so a change to a reader's wording or reported position fails here.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "parse/json.h"
#include "parse/toml.h"
#include "parse/yaml.h"

namespace parse {
namespace {

// Concatenates `s` n times; an n of zero or less gives an empty string.
std::string Repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; i++) out += s;
  return out;
}

TEST(JsonTest, DepthIsBoundedAndSyntaxErrorsCarryTheirPosition) {
  // Exactly kMaxDepth nested arrays must be accepted, so the boundary sits at 1000 and not 999.
  const std::string at_limit = Repeat("[", kMaxDepth) + Repeat("]", kMaxDepth);
  auto ok = Json(at_limit);
  ASSERT_TRUE(ok) << ok.error().description;
  // Writing back what was accepted must not fail either.
  EXPECT_EQ(ok->dump(), at_limit);

  // Three ways past the limit, all refused as too deep rather than as syntax errors: 1001 arrays,
  // 1001 objects, and a million brackets that are never closed.
  for (const std::string& deep :
       {Repeat("[", kMaxDepth + 1) + Repeat("]", kMaxDepth + 1),
        Repeat("{\"a\":", kMaxDepth + 1) + "1" + Repeat("}", kMaxDepth + 1),
        Repeat("[", 1 << 20)}) {
    auto refused = Json(deep);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().too_deep);
    EXPECT_EQ(refused.error().Position(), "nested deeper than 1000 levels");
  }

  // The letter s sits at zero-based offset 8, but both the byte in Position() and the column are
  // reported as 9. Position() must not quote the word after it.
  auto bad = Json("{\"key\": secret}");
  ASSERT_FALSE(bad);
  EXPECT_FALSE(bad.error().too_deep);
  EXPECT_EQ(bad.error().Position(), "syntax error at byte 9");
  EXPECT_TRUE(bad.error().description.starts_with("parse error at line 1, column 9: "))
      << bad.error().description;
  // A string holding a byte that is not valid UTF-8 is refused.
  EXPECT_FALSE(Json("\"\xff\""));
  // A second value after the first is trailing text, and so a syntax error.
  EXPECT_FALSE(Json("1 2"));
}

// Flattens the events of a document into one line: {a:[1,2]} and so on.
class Recorder : public YamlHandler {
 public:
  // Each scalar is followed by a space, and nulls are shown as ~. A quoted '~' is not null, but
  // its text is also ~, so the nulls case prints the same for all three keys.
  base::Result<> OnEvent(const YamlEvent& e) override {
    switch (e.type) {
      case YamlEventType::kMappingStart:
        out += "{";
        break;
      case YamlEventType::kMappingEnd:
        out += "}";
        break;
      case YamlEventType::kSequenceStart:
        out += "[";
        break;
      case YamlEventType::kSequenceEnd:
        out += "]";
        break;
      case YamlEventType::kScalar:
        out += (e.IsNull() ? std::string("~") : std::string(e.value)) + " ";
        break;
    }
    return {};
  }
  std::string out;
};

// The expected strings show each alias replaced by its node's full event sequence. A redefined
// anchor resolves to its latest definition. Reading stops after the first document, so the broken
// second document is never reported.
TEST(YamlTest, AliasesAreReplayedAsTheirNodes) {
  struct Case {
    const char* name;
    const char* text;
    const char* events;
  };
  const Case cases[] = {
      {"scalar", "a: &x 1\nb: *x\n", "{a 1 b 1 }"},
      {"collection", "a: &x [1, {k: v}]\nb: *x\n", "{a [1 {k v }]b [1 {k v }]}"},
      {"nested anchors", "a: &x [&y 1, 2]\nb: *y\nc: *x\n", "{a [1 2 ]b 1 c [1 2 ]}"},
      {"alias of an alias", "a: &x [1]\nb: &y [*x]\nc: *y\n", "{a [1 ]b [[1 ]]c [[1 ]]}"},
      {"redefined anchor", "a: &x 1\nb: &x 2\nc: *x\n", "{a 1 b 2 c 2 }"},
      {"only the first document", "a: 1\n---\n[\n", "{a 1 }"},
      {"empty", "", ""},
      {"nulls", "a:\nb: ~\nc: '~'\n", "{a ~ b ~ c ~ }"},
  };
  for (const Case& c : cases) {
    Recorder r;
    auto read = ReadYaml(c.text, "", r);
    ASSERT_TRUE(read) << c.name << ": " << read.error().message();
    EXPECT_EQ(r.out, c.events) << c.name;
  }
}

// A block mapping of keys k0 .. k<n-1>, one a line, at `indent`.
std::string Keys(int n, std::string_view indent = "") {
  std::string out;
  for (int i = 0; i < n; i++) out += std::string(indent) + "k" + std::to_string(i) + ": 1\n";
  return out;
}

TEST(YamlTest, RefusesWhatBreaksTheLimits) {
  std::string bomb = "a0: &a0 [x, x, x, x, x, x, x, x, x, x]\n";
  for (int i = 1; i < 10; i++) {
    bomb += "a" + std::to_string(i) + ": &a" + std::to_string(i) + " [";
    for (int j = 0; j < 10; j++) bomb += (j ? ", *a" : "*a") + std::to_string(i - 1);
    bomb += "]\n";
  }
  struct Case {
    const char* name;
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {"self-reference", "http: &a\n  routers: *a\n",
       "yaml: c.yaml: line 2, column 12: anchor \"a\" is used inside the node it names"},
      {"self-reference in a sequence", "a: &s [1, [*s]]\n",
       "yaml: c.yaml: line 1, column 12: anchor \"s\" is used inside the node it names"},
      {"unknown anchor", "a: *nope\n",
       "yaml: c.yaml: line 1, column 4: unknown anchor \"nope\" referenced"},
      {"bomb", bomb, ""},
      {"too deep", Repeat("[", kMaxDepth + 1) + Repeat("]", kMaxDepth + 1),
       "yaml: c.yaml: line 1, column 1001: nested deeper than 1000 levels"},
      {"too deep through an alias",
       "a: &d " + Repeat("[", kMaxDepth - 1) + Repeat("]", kMaxDepth - 1) + "\nb: [*d]\n",
       "yaml: c.yaml: line 2, column 5: nested deeper than 1000 levels"},
      {"duplicate key", "a: 1\nb: 2\na: 3\n",
       "yaml: c.yaml: line 3, column 1: mapping key \"a\" already defined at line 1"},
      // Small mappings are searched, large ones hashed: the same answer on
      // either side of the switch, and after it.
      {"duplicate key at the switch", Keys(16) + "k0: 2\n",
       "yaml: c.yaml: line 17, column 1: mapping key \"k0\" already defined at line 1"},
      {"duplicate key past the switch", Keys(17) + "k16: 2\n",
       "yaml: c.yaml: line 18, column 1: mapping key \"k16\" already defined at line 17"},
      {"duplicate key in a large mapping", Keys(40) + "k3: 2\n",
       "yaml: c.yaml: line 41, column 1: mapping key \"k3\" already defined at line 4"},
      {"duplicate key after a large mapping at the same depth",
       "a:\n" + Keys(40, "  ") + "b:\n  x: 1\n  x: 2\n",
       "yaml: c.yaml: line 44, column 3: mapping key \"x\" already defined at line 43"},
      {"duplicate key through an alias", "k: &k a\nm: {a: 1, *k : 2}\n",
       "yaml: c.yaml: line 2, column 11: mapping key \"a\" already defined at line 2"},
      {"invalid UTF-8 in a key", "\xc3\x28: 1\n",
       "yaml: line 1, column 1: invalid trailing UTF-8 octet"},
      {"syntax error", "a: [\n", "yaml: line 2, column 1: did not find expected node content"},
  };
  for (const Case& c : cases) {
    auto read = CheckYaml(c.text, "c.yaml");
    ASSERT_FALSE(read) << c.name;
    // The only case with an empty expected error is the bomb; its message is checked by prefix and
    // suffix.
    if (c.error.empty()) {
      // Refused at the first alias past the budget (line 5 spends 10^5 nodes), long before the
      // 10^10 nodes of the whole.
      const std::string budget =
          std::to_string(kYamlExpansionFactor * bomb.size() + kYamlExpansionFloor);
      EXPECT_TRUE(read.error().message().starts_with("yaml: c.yaml: line 5, column "))
          << read.error().message();
      EXPECT_TRUE(
          read.error().message().ends_with("expands past " + budget + " bytes through its aliases"))
          << read.error().message();
    } else {
      EXPECT_EQ(read.error().message(), c.error) << c.name;
    }
  }
  // Without a source name, the limit error carries no name either. Syntax errors, like the UTF-8
  // and "a: [" cases above, never carry one.
  EXPECT_EQ(CheckYaml("a: &a\n  b: *a\n", "").error().message(),
            "yaml: line 2, column 6: anchor \"a\" is used inside the node it names");
  // Keys are compared per mapping, large ones too.
  EXPECT_TRUE(CheckYaml("a: {k: 1}\nb: {k: 1}\n", ""));
  // The frame of a large hashed mapping is reused for the next mapping at the same depth, and its
  // hash must be empty by then.
  EXPECT_TRUE(CheckYaml("a:\n" + Keys(40, "  ") + "b:\n" + Keys(40, "  ") + "c: {k0: 1}\n", ""));
  // Exactly kMaxDepth nested sequences pass.
  EXPECT_TRUE(CheckYaml(Repeat("[", kMaxDepth) + Repeat("]", kMaxDepth), ""));
}

TEST(TomlTest, DottedKeysAndTablesAreBounded) {
  // One part past the limit, in five forms: table header, array-of-tables header, plain key, key
  // inside an inline table, and quoted parts with blanks around the dots.
  const std::string parts = "a" + Repeat(".a", kMaxDepth);  // one part too many
  for (const std::string& text :
       {"[" + parts + "]\n", "[[" + parts + "]]\n", parts + " = 1\n",
        "x = 1\ny = {" + parts + " = 1}\n", "\"q\"" + Repeat(". 'q'", kMaxDepth) + " = 1\n"}) {
    auto read = Toml(text, "d.toml");
    ASSERT_FALSE(read) << text.substr(0, 20);
    EXPECT_TRUE(read.error().message().starts_with("toml: d.toml: line "))
        << read.error().message();
    EXPECT_TRUE(read.error().message().ends_with(": dotted key with more than 1000 parts"))
        << read.error().message();
  }
  // Each key within the limit, the tables together beyond it.
  const std::string half = "a" + Repeat(".a", kMaxDepth / 2);
  EXPECT_EQ(Toml("[" + half + "]\n" + half + " = 1\n", "").error().message(),
            "toml: line 1: tables nested deeper than 1000 levels");

  // Dots inside strings, comments and numbers are no key parts.
  const std::string dots = Repeat(".", 3 * kMaxDepth);
  auto fine =
      Toml("s = \"" + dots + "\"\nt = '" + dots + "'\nm = \"\"\"\n" + dots + "\"\"\"\n# " + dots +
               "\nf = [1.5, 2.5]\n" + "[" + "a" + Repeat(".a", kMaxDepth - 2) + "]\n",
           "");
  ASSERT_TRUE(fine) << fine.error().message();
  EXPECT_EQ(fine->at_path("s").value_or(std::string()), dots);
  // A syntax error from the TOML library reports its line and column, here the column just past
  // the text.
  EXPECT_EQ(Toml("a = [", "").error().message().substr(0, 24), "toml: line 1, column 6: ");
}

}  // namespace
}  // namespace parse
