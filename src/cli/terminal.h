// The terminal printer: progress steps, information and error lines, and
// the tool's three colour styles.
//
// The entry point builds one on standard output and standard error; tests
// build their own on string streams. It has at most one open
// step; messages printed while a step is open are held and printed, indented,
// after the step's "ok" or "ko". Colours are ANSI sequences, left out when
// the printer was built without colour (TERM=dumb, NO_COLOR set, or
// standard output not a terminal). Not safe for use from several threads.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "gofmt/format.h"

namespace cli {

class Terminal {
 public:
  Terminal(std::ostream& out, std::ostream& err, bool color);

  // Whether standard output takes colours, given the values of TERM and
  // NO_COLOR (nullopt: unset) and whether it is a terminal (the caller
  // asks the system): not when TERM is "dumb", not when NO_COLOR is set and
  // not empty, else when standard output is a terminal.
  static bool ColorWanted(const std::optional<std::string>& term,
                          const std::optional<std::string>& no_color, bool out_is_terminal);

  // Ends an open step as successful, then prints "label..." and opens a step.
  void StartStep(std::string_view label);
  // Prints "ok" and the held messages, and closes the open step.
  void EndStep();
  // Prints "ko" and the held messages when a step is open; returns `err`.
  base::Error FailStep(base::Error err);
  template <class... A>
  base::Error FailStepf(std::string_view format, const A&... args) {
    return FailStep(gofmt::Errorf(format, args...));
  }

  // Operands joined by single spaces and a line feed, on standard output
  // (Info) or standard error (Error); held while a step is open.
  void Info(const std::vector<std::string>& operands);
  void Error(const std::vector<std::string>& operands);

  std::string Success(std::string_view text) const { return Style("32;1", text); }
  std::string Failure(std::string_view text) const { return Style("31;1", text); }
  std::string Faint(std::string_view text) const { return Style("97;2", text); }

 private:
  struct Held {
    bool error;
    std::string text;
  };
  std::string Style(std::string_view attrs, std::string_view text) const;
  void CloseStep(bool ok);

  std::ostream& out_;
  std::ostream& err_;
  bool color_;
  bool step_open_ = false;
  std::vector<Held> held_;
};

}  // namespace cli
