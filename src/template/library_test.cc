/*
 * Tests the library functions both directly and through templates. Exec parses and runs a template
 * with DefaultFuncs and returns its output or its error message, so successes and failures compare
 * as plain text. Cases are tables of a label, an input and the expected output.
 */
#include "template/library.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

#include "template/template.h"

namespace tmpl {
namespace {

// Parse and execution errors come back as message text instead of failing the test, so a case can
// expect an error string. The default data is the boolean false.
std::string Exec(const std::string& text, const reflect::Any& data = reflect::Any::Of(false)) {
  Template t("t");
  t.Funcs(DefaultFuncs());
  auto parsed = t.Parse(text);
  if (!parsed) return parsed.error().message();
  auto out = t.ExecuteToString(data.value());
  return out ? *out : out.error().message();
}

TEST(WrapWithTest, CutsAtSpacesWithinTheWidth) {
  struct {
    const char* label;
    int width;
    const char* text;
    const char* want;
  } cases[] = {
      {"empty stays empty", 5, "", ""},
      {"short text unchanged", 5, "abc", "abc"},
      {"exactly the width", 5, "abcde", "abcde"},
      {"space just past the width", 5, "abcde fgh", "abcde|fgh"},
      {"last space within the width", 7, "ab cd ef gh", "ab cd|ef gh"},
      {"long word cut after the width", 4, "abcdefghij", "abcd|efgh|ij"},
      {"long word after a short one", 4, "a bcdefgh", "a|bcde|fgh"},
      {"spaces at a cut are skipped", 3, "abc   def", "abc|def"},
      {"trailing spaces kept when short enough", 6, "ab cd  ", "ab cd |"},
      {"width below one counts as one", 0, "ab", "a|b"},
  };
  // The separator "|" makes the cuts visible. Width 4 on "abcdefghij" cuts at 4 and 8 because no
  // window holds a space.
  for (const auto& c : cases) EXPECT_EQ(WrapWith(c.width, "|", c.text), c.want) << c.label;
  // An empty separator falls back to a line feed.
  EXPECT_EQ(WrapWith(3, "", "abc def"), "abc\ndef");
  // In a template the separator is a newline and a tab, so every wrapped line after the first
  // comes out indented.
  EXPECT_EQ(Exec("{{ wrapWith 10 \"\\n\\t\" \"the quick brown fox jumps\" }}"),
            "the quick\n\tbrown fox\n\tjumps");
}

TEST(LibraryTest, FunctionsOverTemplateValues) {
  // The data holds a list mixing floats, a nil and a text, a typed list of texts, and a text; the
  // join, toStrings and without cases use them.
  auto data = reflect::Any::Of(reflect::Dict{
      {"list",
       reflect::Any::Of(reflect::List{reflect::Any::Of(1.0), reflect::Any(),
                                      reflect::Any::Of(std::string("b")), reflect::Any::Of(2.5)})},
      {"names", reflect::Any::Of(std::vector<std::string>{"x", "y"})},
      {"text", reflect::Any::Of(std::string("sep"))},
  });
  struct {
    const char* label;
    const char* text;
    const char* want;
  } cases[] = {
      {"quote texts and values", R"({{ quote "a" 1 "say \"hi\"\n" }})",
       R"("a" "1" "say \"hi\"\n")"},
      {"quote leaves out nil", "{{ quote .missing \"x\" nil }}|{{ quote }}", "\"x\"|"},
      {"b64enc",
       "{{ b64enc \"\" }} {{ b64enc \"f\" }} {{ b64enc \"fo\" }} {{ b64enc \"foo\" }} {{ b64enc "
       "\"é!\" }}",
       " Zg== Zm8= Zm9v w6kh"},
      {"join a list of values", "{{ join \",\" .list }}", "1,b,2.5"},
      {"join a list of texts", "{{ join .text .names }}", "xsepy"},
      {"join a single value", "{{ join \",\" 5 }}|{{ join \",\" .missing }}", "5|"},
      {"toStrings",
       "{{ toStrings .list }} {{ printf \"%T\" (toStrings .list) }} {{ toStrings \"x\" }}",
       "[1 b 2.5] []string [x]"},
      {"without by deep equality",
       "{{ without .list 2.5 nil }} {{ without .names \"x\" }} {{ without .list 1 }}",
       "[1 b] [y] [1 <nil> b 2.5]"},
      {"without on a non-list", "{{ without \"abc\" 1 }}",
       "template: t:1:3: executing \"t\" at <without \"abc\" 1>: error calling without: Cannot "
       "find without on type string"},
      {"SliceIndexN", "{{ SliceIndexN \"a[0].b[0][1]\" }}", "a[n].b[n][1]"},
  };
  // Every case runs against the same data, and the label names the failing case.
  for (const auto& c : cases) EXPECT_EQ(Exec(c.text, data), c.want) << c.label;
}

TEST(LibraryTest, UUIDv4IsRandomAndWellFormed) {
  // The pattern requires the version digit 4 and a variant digit of 8, 9, a or b, matching the
  // bits UUIDv4 sets.
  std::regex form("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  std::set<std::string> seen;
  for (int i = 0; i < 50; i++) {
    std::string id = Exec("{{ uuidv4 }}");
    EXPECT_TRUE(std::regex_match(id, form)) << id;
    seen.insert(id);
  }
  // All 50 generated ids must differ.
  EXPECT_EQ(seen.size(), 50u);
}

}  // namespace
}  // namespace tmpl
