#include "cmd/env.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>

namespace cmd {
namespace {

// Archive names carry the local time of the Env's clock in the zone of the
// Env's TZ, whatever the process's own TZ is.
TEST(EnvTest, LocalStampIsTheEnvsClockInTheEnvsZone) {
  using namespace std::chrono;
  // 2024-03-05 23:08:09.750 UTC.
  const auto now =
      sys_days{year{2024} / 3 / 5} + hours{23} + minutes{8} + seconds{9} + milliseconds{750};
  struct Case {
    const char* tz;
    const char* want;
  } cases[] = {
      {"TZ=UTC", "2024-03-05T230809"},          {"TZ=", "2024-03-05T230809"},
      {"TZ=Asia/Tokyo", "2024-03-06T080809"},   {"TZ=:America/New_York", "2024-03-05T180809"},
      {"TZ=No/Such_Zone", "2024-03-05T230809"},
  };
  for (const auto& c : cases) {
    std::ostringstream out, err;
    cli::Terminal terminal(out, err, false);
    Env env(
        out, err, terminal, {c.tz},
        [](const base::Context&, const std::string&, const std::string&)
            -> base::Result<client::Client> { return base::Error("no cluster"); },
        [now] { return now; });
    EXPECT_EQ(env.LocalStamp(), c.want) << c.tz;
  }
}

}  // namespace
}  // namespace cmd
