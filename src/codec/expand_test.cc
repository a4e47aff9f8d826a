/*
 * Checks ExpandEnv with a table-backed lookup that logs each name it is asked for. The cases cover
 * bare, braced and special names, unset and empty values, and the "$" forms that are kept or
 * dropped.
 */
#include "codec/expand.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace codec {
namespace {

TEST(ExpandEnvTest, ReplacesReferencesAsTheLookupGivesThem) {
  const std::map<std::string, std::string, std::less<>> vars = {
      {"NAME", "prod"}, {"A_1", "x"}, {"1", "one"}, {"?", "0"}, {"EMPTY", ""}};
  std::vector<std::string> asked;
  // Logs every requested name, so the last check can count the lookups.
  const base::Getenv lookup = [&](std::string_view name) -> std::optional<std::string> {
    asked.emplace_back(name);
    const auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
  struct Case {
    const char* label;
    const char* text;
    const char* want;
  };
  // "$$" names the special variable "$", which is unset here and so expands to nothing; a final
  // "$" or "$/" is kept as written.
  const Case cases[] = {
      {"plain", "a/b", "a/b"},
      {"bare name", "$NAME/x", "prod/x"},
      {"bare name stops at a dot", "$NAME.yaml", "prod.yaml"},
      {"name with digits and underscore", "$A_1-", "x-"},
      {"braces", "${NAME}s", "prods"},
      {"braces take any name", "${A_1}${NAME}", "xprod"},
      {"special character alone", "$1x", "onex"},
      {"special character in braces", "${?}", "0"},
      {"unset", "a$UNSET/b", "a/b"},
      {"set but empty", "[$EMPTY]", "[]"},
      {"lone dollar", "a$/b$", "a$/b$"},
      {"dollar at the end", "$", "$"},
      {"double dollar is a special name", "$$", ""},
      {"empty braces dropped", "a${}b", "ab"},
      {"unclosed brace dropped", "a${b", "ab"},
  };
  for (const auto& c : cases) EXPECT_EQ(ExpandEnv(c.text, lookup), c.want) << c.label;
  // One call per reference, with the name alone.
  asked.clear();
  EXPECT_EQ(ExpandEnv("$NAME ${NAME} $$", lookup), "prod prod ");
  // Three references make three calls, each with the bare name and no braces or "$".
  EXPECT_EQ(asked, (std::vector<std::string>{"NAME", "NAME", "$"}));
}

}  // namespace
}  // namespace codec
