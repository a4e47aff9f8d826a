/*
 * Prints progress steps and messages on an output stream and an error stream. StartStep writes
 * "label..." with no line feed and opens a step. While a step is open, Info and Error append to
 * held_ instead of printing. EndStep or FailStep writes "ok" or "ko" and then CloseStep prints the
 * held messages indented under "  > ". Style wraps text in an ANSI SGR sequence only when colour
 * was asked for.
 */
#include "cli/terminal.h"

#include <ostream>

namespace cli {
namespace {

// With no operands the result is empty, so Info and Error print a bare line feed.
std::string Join(const std::vector<std::string>& operands) {
  std::string text;
  for (std::size_t i = 0; i < operands.size(); i++) {
    if (i > 0) text += ' ';
    text += operands[i];
  }
  return text;
}

}  // namespace

Terminal::Terminal(std::ostream& out, std::ostream& err, bool color)
    : out_(out), err_(err), color_(color) {}

bool Terminal::ColorWanted(const std::optional<std::string>& term,
                           const std::optional<std::string>& no_color, bool out_is_terminal) {
  if (term && *term == "dumb") return false;
  // NO_COLOR set to the empty string does not turn colour off.
  if (no_color && !no_color->empty()) return false;
  return out_is_terminal;
}

std::string Terminal::Style(std::string_view attrs, std::string_view text) const {
  if (!color_) return std::string(text);
  std::string s = "\x1b[";
  s += attrs;
  s += 'm';
  s += text;
  s += "\x1b[0m";
  return s;
}

void Terminal::StartStep(std::string_view label) {
  // Ending the previous step first puts its held messages under its own "ok", not under the new
  // label.
  if (step_open_) EndStep();
  out_ << label << "..." << std::flush;
  step_open_ = true;
}

void Terminal::EndStep() {
  if (!step_open_) return;
  out_ << Success("ok") << '\n';
  CloseStep(true);
}

base::Error Terminal::FailStep(base::Error err) {
  if (step_open_) {
    out_ << Failure("ko") << '\n';
    CloseStep(false);
  }
  return err;
}

// One final line feed is dropped from each held text, and every inner line feed is followed by
// four spaces to line up with "  > ": "a b\nc" becomes "  > a b\n    c". Error messages go to err_
// in Failure style and the rest to out_ in Faint style, each stream keeping its own order.
void Terminal::CloseStep(bool) {
  for (auto& held : held_) {
    std::string text = held.text;
    if (!text.empty() && text.back() == '\n') text.pop_back();
    std::string indented;
    for (char c : text) {
      indented += c;
      if (c == '\n') indented += "    ";
    }
    if (held.error) {
      err_ << "  > " << Failure(indented) << '\n';
    } else {
      out_ << "  > " << Faint(indented) << '\n';
    }
  }
  held_.clear();
  step_open_ = false;
  out_ << std::flush;
  err_ << std::flush;
}

void Terminal::Info(const std::vector<std::string>& operands) {
  if (step_open_) {
    held_.push_back({false, Join(operands) + "\n"});
    return;
  }
  out_ << Join(operands) << '\n' << std::flush;
}

void Terminal::Error(const std::vector<std::string>& operands) {
  if (step_open_) {
    held_.push_back({true, Join(operands) + "\n"});
    return;
  }
  err_ << Join(operands) << '\n' << std::flush;
}

}  // namespace cli
