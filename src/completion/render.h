// Renders the completion scripts and the manual pages: their templates, in
// the tool's template language, read a CommandSpec list or a manual page
// record. The functions below quote texts for the languages the templates
// write, so that no name or description can break out of its quotes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "completion/command_spec.h"
#include "reflect/reflect.h"
#include "template/funcs.h"

namespace completion {

// The template library plus:
//   shellQuote TEXT      TEXT as one word of bash or zsh ('...' quoting)
//   fishQuote TEXT       TEXT as one word of fish ('...' with \' and \\)
//   describe NAME TEXT   "NAME:TEXT" for zsh's _describe (":" in NAME escaped)
//   flagSpec FLAG        "NAME VALUE [CHOICE...]", how the scripts read a flag
//   roff TEXT            TEXT as roff text lines, every character literal
//   roffQuote TEXT       TEXT as one double-quoted roff macro argument
tmpl::FuncMap Funcs();

std::string ShellQuote(std::string_view text);
std::string FishQuote(std::string_view text);
std::string Roff(std::string_view text);
std::string RoffQuote(std::string_view text);

// What a completion script template reads.
struct ScriptData {
  std::vector<CommandSpec> Commands;
};

CVX_REFLECT(ScriptData, "completion.ScriptData") {
  r.Field("Commands", &ScriptData::Commands);
}

// Runs the template `text` (named `name` in errors) on `data`. Fails with
// the template's parse or execution error.
[[nodiscard]] base::Result<std::string> Render(std::string_view name, std::string_view text,
                                               reflect::Value data);

}  // namespace completion
