/*
 * Implements the flag and environment loaders and the warnings they print: Flag decodes the
 * arguments and warns about the words it stopped before, and Env decodes prefixed variables only
 * when Flag has not reported done, otherwise listing them as ignored. Default puts Flag first,
 * which is what lets Env's Skipped run.
 */
#include "cli/loader/loader.h"

#include <algorithm>
#include <ostream>

#include "config/env/env.h"
#include "config/flag/flag.h"
#include "config/parser/strconv.h"
#include "gofmt/excerpt.h"
#include "gofmt/format.h"

namespace cli::loader {
namespace {

bool LooksLikeFlag(const std::string& word) {
  // At least two bytes, so a lone - is not taken for a flag.
  return word.size() >= 2 && word[0] == '-';
}

std::string Arguments(std::size_t n) {
  return gofmt::Sprintf("%d argument%s", n, n == 1 ? "" : "s");
}

// The warning about the words parsing left unread, or nothing when none of
// them looks like a flag (a trailing word is dropped silently, as ever).
std::string UnreadWarning(const Args& args, const config::flag::Stop& stop) {
  const auto unread = args.begin() + static_cast<std::ptrdiff_t>(stop.unread);
  // Example: --a x --b stopping at x leaves x --b; --b looks like a flag, so the warning names x
  // and the 1 argument after it.
  if (std::none_of(unread, args.end(), LooksLikeFlag)) return {};
  const std::size_t count = static_cast<std::size_t>(args.end() - unread);
  // Stopped at the end marker: the count covers all unread words.
  if (stop.end_marker) {
    return gofmt::Sprintf(
        "warning: ignoring the %s after \"--\"; flags after \"--\" are not read\n",
        Arguments(count));
  }
  const std::string& first = *unread;
  std::string hint = "flags after a word that is not a flag are not read";
  // When a bare flag was recorded and the stray word is accepted by ParseBool, such as true, the
  // hint suggests joining them, like the flag followed by =true.
  if (!stop.bare_flag.empty() && config::parser::ParseBool(first)) {
    hint = "write boolean flags as " + stop.bare_flag + "=" + first;
  }
  return gofmt::Sprintf("warning: ignoring %s and the %s after it; %s\n", gofmt::Excerpt(first),
                        Arguments(count - 1), hint);
}

// A variable's name as the warning shows it: plain when it is one, quoted
// otherwise.
std::string ShownName(const std::string& name) {
  const bool plain = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
  });
  return plain ? name : gofmt::Excerpt(name);
}

}  // namespace

base::Result<bool> Flag::Load(const Args& args, Command& cmd) {
  // No arguments means not done, so Env gets its turn.
  if (args.empty()) return false;
  config::flag::Stop stop;
  if (auto r = config::flag::Decode(args, cmd.Configuration, &stop); !r) {
    return gofmt::Errorf("failed to decode configuration from flags: %v", r.error());
  }
  if (warnings_ != nullptr) *warnings_ << UnreadWarning(args, stop);
  return true;
}

base::Result<bool> Env::Load(const Args&, Command& cmd) {
  auto vars = config::env::FindPrefixedEnvVars(environment_, prefix_, cmd.Configuration);
  // No matching variable means not done, and the record is left as it was.
  if (vars.empty()) return false;
  if (auto r = config::env::Decode(vars, prefix_, cmd.Configuration); !r) {
    return gofmt::Errorf("failed to decode configuration from environment variables: %v ",
                         r.error());
  }
  return true;
}

void Env::Skipped(const Args&, const Command& cmd) {
  if (warnings_ == nullptr) return;
  std::vector<std::string> names;
  for (const std::string& entry :
       config::env::FindPrefixedEnvVars(environment_, prefix_, cmd.Configuration)) {
    // An entry without = is taken whole as its name.
    std::string name = ShownName(entry.substr(0, entry.find('=')));
    // Names are deduplicated, first order kept.
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  }
  if (names.empty()) return;
  std::string list = names[0];
  // Joins three names as A, B and C, and two names as A and B.
  for (std::size_t i = 1; i < names.size(); ++i) {
    list += (i + 1 == names.size() ? " and " : ", ") + names[i];
  }
  *warnings_ << gofmt::Sprintf(
      "warning: ignoring %s because flags were given; settings come from the flags or from the "
      "environment, never both\n",
      list);
}

Loaders Default(std::vector<std::string> environment, std::ostream* warnings) {
  return {std::make_shared<Flag>(warnings),
          std::make_shared<Env>(std::string(kEnvPrefix), std::move(environment), warnings)};
}

}  // namespace cli::loader
