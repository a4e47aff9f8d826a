/*
 * Draws a transfer status after the cursor with terminal escapes: Update throttles redraws and
 * prints what Text builds, with Bytes and Duration formatting its parts. shown_ records whether a
 * line is on screen, so Clear, which the destructor also runs, erases only when something was
 * drawn.
 */
#include "cli/progress_line.h"

#include <ostream>

#include "gofmt/format.h"

namespace cli {
namespace {

constexpr auto kRedraw = std::chrono::milliseconds(100);
// Below this, a rate says little yet.
constexpr auto kRateAfter = std::chrono::milliseconds(500);

std::string Bytes(double n) {
  if (n < 1024) return gofmt::Sprintf("%d B", static_cast<std::uint64_t>(n));
  const char* units[] = {"KiB", "MiB", "GiB", "TiB"};
  int u = -1;
  while (u < 3 && n >= 1024) {
    n /= 1024;
    ++u;
  }
  return gofmt::Sprintf("%.1f %s", n, units[u]);
}

std::string Duration(std::uint64_t seconds) {
  if (seconds < 60) return gofmt::Sprintf("%d s", seconds);
  if (seconds < 3600) return gofmt::Sprintf("%d min %d s", seconds / 60, seconds % 60);
  // Past an hour the seconds are dropped: 4096 s gives 4096 / 3600 = 1 h and 4096 / 60 % 60 = 8
  // min.
  return gofmt::Sprintf("%d h %d min", seconds / 3600, seconds / 60 % 60);
}

}  // namespace

ProgressLine::ProgressLine(std::ostream& err, bool enabled) : err_(err), enabled_(enabled) {}

ProgressLine::~ProgressLine() {
  Clear();
}

bool ProgressLine::Wanted(const std::optional<std::string>& term,
                          const std::optional<std::string>& no_color, bool err_is_terminal) {
  if (term && *term == "dumb") return false;
  if (no_color && !no_color->empty()) return false;
  return err_is_terminal;
}

std::string ProgressLine::Text(std::uint64_t done, std::uint64_t total, Clock::duration elapsed) {
  std::string text = Bytes(static_cast<double>(done));
  if (total > 0) {
    // The integer percentage is rounded down (64 of 512 MiB gives 12) and capped at 100 once done
    // reaches total.
    text += gofmt::Sprintf(" of %s (%d%%)", Bytes(static_cast<double>(total)),
                           done >= total ? 100 : done * 100 / total);
  }
  const double seconds = std::chrono::duration<double>(elapsed).count();
  // Both conditions keep the rate defined and above zero: seconds is at least 0.5 and done is
  // positive, so the time-left division never divides by zero.
  if (elapsed >= kRateAfter && done > 0) {
    const double rate = static_cast<double>(done) / seconds;
    text += ", " + Bytes(rate) + "/s";
    if (total > done) {
      const double left = static_cast<double>(total - done) / rate;
      // Adding 0.5 before truncating rounds to the nearest second.
      text += ", " + Duration(static_cast<std::uint64_t>(left + 0.5)) + " left";
    }
  }
  return text;
}

void ProgressLine::Update(std::uint64_t done, std::uint64_t total) {
  if (!enabled_) return;
  const auto now = Clock::now();
  // The first call always draws because shown_ starts false; later calls within 100 ms of the last
  // draw return without drawing.
  if (shown_ && now - drawn_ < kRedraw) return;
  drawn_ = now;
  shown_ = true;
  // Drawn after the cursor, which goes back where it was: the step's own
  // line carries on from there once the line is erased.
  err_ << "\x1b"
          "7 "
       << Text(done, total, now - start_)
       << "\x1b[K\x1b"
          "8"
       << std::flush;
}

void ProgressLine::Clear() {
  if (!shown_) return;
  shown_ = false;
  // The cursor was restored to where the draw began, so erasing to the end of the line removes the
  // whole drawn text.
  err_ << "\x1b[K" << std::flush;
}

}  // namespace cli
