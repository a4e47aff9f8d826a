// The progress line of a long transfer: bytes so far, the rate, and, when
// the size is known, the percentage and the time left, e.g.
//
//   12.5 MiB of 512.0 MiB (2%), 11.9 MiB/s, 41 s left
//
// It is drawn on standard error after whatever the cursor follows (the
// label of the open progress step), redrawn in place at most ten times a
// second, and erased when the transfer ends, so that the lines the command
// prints stay exactly as they would be without it. A line built disabled
// prints nothing. Not safe for use from several threads.
#pragma once

#include <chrono>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>

namespace cli {

class ProgressLine {
 public:
  using Clock = std::chrono::steady_clock;

  ProgressLine(std::ostream& err, bool enabled);
  // Erases the line.
  ~ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // `done` bytes of `total` (0: not known) have moved.
  void Update(std::uint64_t done, std::uint64_t total);
  // Erases the line, if one is shown.
  void Clear();

  // Whether standard error takes a progress line, given the values of TERM
  // and NO_COLOR (nullopt: unset) and whether it is a terminal (the caller
  // asks the system): not when TERM is "dumb", not when NO_COLOR is set and
  // not empty, else when standard error is a terminal.
  static bool Wanted(const std::optional<std::string>& term,
                     const std::optional<std::string>& no_color, bool err_is_terminal);

  // The line's text for `done` of `total` bytes after `elapsed`.
  static std::string Text(std::uint64_t done, std::uint64_t total, Clock::duration elapsed);

 private:
  std::ostream& err_;
  bool enabled_;
  bool shown_ = false;
  Clock::time_point start_ = Clock::now();
  Clock::time_point drawn_{};
};

}  // namespace cli
