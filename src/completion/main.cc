// cvxctl-docgen: writes the shell completion scripts and the manual pages of
// cvxctl, generated from the command tree the tool runs, and the manual page
// of cvxctl-sandbox, from its usage text. Run by the build; not installed.
//
//   cvxctl-docgen TEMPLATE_DIR OUT_DIR
//
// reads bash.tmpl, zsh.tmpl, fish.tmpl and man.tmpl from TEMPLATE_DIR, and
// the examples of each page from TEMPLATE_DIR/examples/NAME.txt (NAME: the
// top-level command, "cvxctl" for the root page, "cvxctl-sandbox"); writes
// OUT_DIR/completions/{cvxctl,_cvxctl,cvxctl.fish}, one page per command in
// OUT_DIR/man1/ and OUT_DIR/sandbox-man1/cvxctl-sandbox.1. Exit status 1
// after an error, printed on standard error.
#include <filesystem>
#include <iostream>
#include <map>
#include <sstream>

#include "cli/terminal.h"
#include "cmd/cvxctl/build_info.h"
#include "cmd/cvxctl/root.h"
#include "cmd/env.h"
#include "completion/command_spec.h"
#include "completion/manpage.h"
#include "completion/render.h"
#include "gofmt/format.h"
#include "pathutil/file.h"
#include "pathutil/path.h"
#include "sandbox/sandbox.h"

namespace {

base::Result<std::string> ReadTemplate(const std::string& dir, const std::string& name) {
  auto text = pathutil::ReadFile(pathutil::Join({dir, name}));
  if (!text) return gofmt::Errorf("unable to read template: %w", text.error());
  return text;
}

base::Result<> Write(const std::string& dir, const std::string& name, std::string_view text) {
  CVX_TRY(pathutil::MkdirAll(dir, 0755));
  return pathutil::WriteFileAtomic(pathutil::Join({dir, name}), text, 0644);
}

base::Result<> Generate(const std::string& templates, const std::string& out_dir) {
  // The tree prints nothing while it is only described.
  std::ostringstream unused;
  cli::Terminal terminal(unused, unused, false);
  const cmd::Env env(unused, unused, terminal, {});
  auto root = cvxctl::NewRootCmd(env);

  CVX_ASSIGN(specs, completion::Describe(*root));
  completion::ScriptData data{std::move(specs)};
  const std::string completions = pathutil::Join({out_dir, "completions"});
  struct Script {
    const char* tmpl;
    const char* file;
  };
  for (const Script& script : {Script{"bash.tmpl", "cvxctl"}, Script{"zsh.tmpl", "_cvxctl"},
                               Script{"fish.tmpl", "cvxctl.fish"}}) {
    CVX_ASSIGN(text, ReadTemplate(templates, script.tmpl));
    CVX_ASSIGN(rendered, completion::Render(script.tmpl, text, reflect::ValueOf(data)));
    CVX_TRY(Write(completions, script.file, rendered));
  }

  // Every examples text by its page's command name.
  const std::string examples_dir = pathutil::Join({templates, "examples"});
  std::map<std::string, std::string> examples;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(examples_dir, ec)) {
    const std::filesystem::path& path = entry.path();
    if (path.extension() != ".txt") continue;
    CVX_ASSIGN(text, ReadTemplate(examples_dir, path.filename().string()));
    examples[path.stem().string()] = std::move(text);
  }
  if (ec) return gofmt::Errorf("unable to list %s: %s", examples_dir, ec.message());

  CVX_ASSIGN(man, ReadTemplate(templates, "man.tmpl"));
  CVX_ASSIGN(pages, completion::ManPages(*root, man, cvxctl::kBuildVersion, examples));
  for (const completion::ManPage& page : pages) {
    CVX_TRY(Write(pathutil::Join({out_dir, "man1"}), page.FileName, page.Text));
  }
  CVX_ASSIGN(sandbox, completion::SandboxPage(sandbox::Usage(), man, cvxctl::kBuildVersion,
                                              examples["cvxctl-sandbox"]));
  CVX_TRY(Write(pathutil::Join({out_dir, "sandbox-man1"}), sandbox.FileName, sandbox.Text));
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: cvxctl-docgen TEMPLATE_DIR OUT_DIR\n";
    return 2;
  }
  if (auto done = Generate(argv[1], argv[2]); !done) {
    std::cerr << "cvxctl-docgen: " << done.error().message() << "\n";
    return 1;
  }
  return 0;
}
