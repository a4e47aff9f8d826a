/*
 * Builds a command's Env from its streams, environment, dialer, clock and input, and fills a
 * default for each of these left null. It also provides environment lookups and the local time
 * stamp used to name archives. The default dialer and the lookup capture this, so an Env must stay
 * where it was built.
 */
#include "cmd/env.h"

#include <unistd.h>

#include <sstream>

#include "cli/loader/loader.h"
#include "client/connect.h"
#include "template/lib/go_time.h"

extern char** environ;

namespace cmd {

namespace {

// The input of an Env built without one: always at its end.
std::istream& NoInput() {
  // One empty stream is shared by every Env built without input, and it stays at its end.
  static std::istringstream empty;
  return empty;
}

}  // namespace

Env::Env(std::ostream& out, std::ostream& err, cli::Terminal& terminal,
         std::vector<std::string> environment, Dialer dial, Clock now, std::istream* in)
    : in_(in != nullptr ? in : &NoInput()),
      out_(out),
      err_(err),
      terminal_(terminal),
      environment_(std::move(environment)),
      dial_(std::move(dial)),
      now_(now ? std::move(now) : Clock([] { return std::chrono::system_clock::now(); })),
      loaders_(cli::loader::Default(environment_, &err_)),
      lookup_([this](std::string_view name) { return LookupEnv(environment_, name); }) {
  // The default dialer calls View() at each dial, so it sees a later SetStdinTerminal.
  if (!dial_) {
    dial_ = [this](const base::Context& ctx, const std::string& cluster,
                   const std::string& socket) {
      return client::Connect(ctx, cluster, socket, View());
    };
  }
}

std::optional<std::string> LookupEnv(const std::vector<std::string>& environment,
                                     std::string_view name) {
  for (const std::string& entry : environment) {
    // The name must be followed by "=". For the name TZ, "TZ=UTC" gives "UTC" and "TZ=" gives an
    // empty value, while "TZA=x" and a bare "TZ" do not match.
    if (entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 &&
        entry[name.size()] == '=') {
      return entry.substr(name.size() + 1);
    }
  }
  return std::nullopt;
}

std::vector<std::string> ProcessEnvironment() {
  std::vector<std::string> entries;
  // A null environ gives an empty list.
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) entries.emplace_back(*e);
  return entries;
}

std::string Env::LocalStamp() const {
  using namespace std::chrono;
  const auto since = now_().time_since_epoch();
  // Fractions of a second are dropped, so 23:08:09.750 becomes 230809. An unset TZ reaches
  // LocalZone as nullopt.
  const gotime::Time t{duration_cast<seconds>(since).count(), 0, gotime::LocalZone(Getenv("TZ"))};
  // The layout uses the reference time, which yields YYYY-MM-DDTHHMMSS with no separators in the
  // time.
  return gotime::Format(t, "2006-01-02T150405");
}

}  // namespace cmd
