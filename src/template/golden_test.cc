// Runs the templates of testdata/ in-process and compares with the outputs
// the reference implementation gave for them (testdata/regen.py).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "tabwriter/tabwriter.h"
#include "template/json_data.h"
#include "template/lib/library.h"
#include "template/template.h"

namespace tmpl {
namespace {

namespace fs = std::filesystem;

fs::path TestData() {
  const char* dir = std::getenv("CVX_SOURCE_DIR");
  return fs::path(dir ? dir : ".") / "src/template/testdata";
}

// The template NAME.tmpl: here, or, for the help pages, the tool's own
// template files.
fs::path TemplateFile(const std::string& name) {
  const char* dir = std::getenv("CVX_SOURCE_DIR");
  const fs::path src = fs::path(dir ? dir : ".") / "src";
  for (const fs::path& folder : {TestData(), src / "cli/help/templates", src / "cli/templates"}) {
    if (fs::exists(folder / (name + ".tmpl"))) return folder / (name + ".tmpl");
  }
  return TestData() / (name + ".tmpl");
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << "cannot open " << path;
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Files that test the language's built-ins alone, rendered without the
// function library (whose "slice" replaces the built-in).
bool EngineOnly(const std::string& base) {
  return base == "builtins" || base == "exec_errors";
}

// The output, or the error text followed by a line feed (as the reference
// program prints it).
std::string Render(const std::string& text, const reflect::Any& data, bool library = true) {
  Template t("cfg");
  if (library) t.Funcs(lib::DefaultFuncs()).Environment(base::ProcessGetenv);
  if (auto parsed = t.Parse(text); !parsed) return parsed.error().message() + "\n";
  auto out = t.ExecuteToString(data.value());
  return out ? *out : out.error().message() + "\n";
}

reflect::Any Data(const fs::path& json_path) {
  if (!fs::exists(json_path)) return reflect::Any::Of(false);
  auto data = DecodeJSON(ReadFile(json_path));
  EXPECT_TRUE(data) << json_path;
  return data ? *data : reflect::Any();
}

std::string HelpLayout(const std::string& text) {
  std::ostringstream out;
  tabwriter::Writer w(out, tabwriter::HelpSettings());
  EXPECT_TRUE(w.Write(text));
  EXPECT_TRUE(w.Flush());
  return out.str();
}

// NAME[.VARIANT].golden holds the output of NAME.tmpl over NAME[.VARIANT].json
// (help pages laid out by the tab writer); .err files hold the error instead.
TEST(GoldenTest, TemplatesRenderAsTheReferenceDoes) {
  int count = 0;
  for (const auto& entry : fs::directory_iterator(TestData())) {
    fs::path expected_path = entry.path();
    std::string ext = expected_path.extension().string();
    if (ext != ".golden" && ext != ".err") continue;
    std::string label = expected_path.stem().string();
    std::string base = label.substr(0, label.find('.'));
    SCOPED_TRACE(label);
    std::string out = Render(ReadFile(TemplateFile(base)), Data(TestData() / (label + ".json")),
                             !EngineOnly(base));
    if (base.starts_with("help_") && ext == ".golden") out = HelpLayout(out);
    EXPECT_EQ(out, ReadFile(expected_path));
    count++;
  }
  EXPECT_GE(count, 7);
}

// NAME.cases.json lists labelled templates (and their data); NAME.expected.json
// holds each one's output or error.
TEST(GoldenTest, CaseTablesRenderAsTheReferenceDoes) {
  int count = 0;
  for (const auto& entry : fs::directory_iterator(TestData())) {
    std::string name = entry.path().filename().string();
    if (!name.ends_with(".cases.json")) continue;
    std::string stem = name.substr(0, name.size() - std::string(".cases.json").size());
    auto cases = nlohmann::json::parse(ReadFile(entry.path()));
    auto expected = nlohmann::json::parse(ReadFile(TestData() / (stem + ".expected.json")));
    for (const auto& c : cases["cases"]) {
      std::string label = c[0].get<std::string>();
      SCOPED_TRACE(stem + ": " + label);
      // Fresh data for each case: some functions change the data they get.
      reflect::Any data = reflect::Any::Of(false);
      if (cases.contains("data")) {
        auto decoded = DecodeJSON(cases["data"].dump());
        ASSERT_TRUE(decoded);
        data = *decoded;
      }
      const auto& want = expected.at(label);
      std::string want_text = want.contains("output") ? want["output"].get<std::string>()
                                                      : want["error"].get<std::string>() + "\n";
      EXPECT_EQ(Render(c[1].get<std::string>(), data, !EngineOnly(stem)), want_text);
      count++;
    }
  }
  EXPECT_GE(count, 100);
}

TEST(JSONDataTest, NestingIsBounded) {
  const auto nested = [](int levels) {
    return std::string(static_cast<std::size_t>(levels), '[') +
           std::string(static_cast<std::size_t>(levels), ']');
  };
  EXPECT_TRUE(DecodeJSON(nested(kMaxJSONDepth)));
  auto deep = DecodeJSON(nested(kMaxJSONDepth + 1));
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().message(), "invalid JSON: nested deeper than 1000 levels");
  EXPECT_FALSE(DecodeJSON(nested(100000)));
}

}  // namespace
}  // namespace tmpl
