// template-render TEMPLATE_FILE [DATA_JSON_FILE]
//
// Renders the template file as the template "cfg" with the tool's whole
// function set, for tests. The data is the decoded JSON file, or the boolean
// false without one. The output goes to standard output; a parse or
// execution error goes to standard error (nothing to standard output) with
// exit status 1. Usage and file errors exit with status 2.
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "template/json_data.h"
#include "template/lib/library.h"
#include "template/template.h"

namespace {

bool ReadFile(const char* path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::stringstream ss;
  ss << in.rdbuf();
  *out = ss.str();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::cerr << "usage: template-render TEMPLATE_FILE [DATA_JSON_FILE]\n";
    return 2;
  }
  std::string text;
  if (!ReadFile(argv[1], &text)) {
    std::cerr << "cannot read " << argv[1] << "\n";
    return 2;
  }
  reflect::Any data = reflect::Any::Of(false);
  if (argc == 3) {
    std::string json;
    if (!ReadFile(argv[2], &json)) {
      std::cerr << "cannot read " << argv[2] << "\n";
      return 2;
    }
    auto decoded = tmpl::DecodeJSON(json);
    if (!decoded) {
      std::cerr << "data file: " << decoded.error().message() << "\n";
      return 2;
    }
    data = std::move(*decoded);
  }
  tmpl::Template t("cfg");
  t.Funcs(tmpl::lib::DefaultFuncs()).Environment(base::ProcessGetenv);
  auto parsed = t.Parse(text);
  base::Result<std::string> out =
      parsed ? t.ExecuteToString(data.value()) : base::Result<std::string>(parsed.error());
  if (!out) {
    std::cerr << out.error().message() << "\n";
    return 1;
  }
  std::cout << *out;
  return 0;
}
