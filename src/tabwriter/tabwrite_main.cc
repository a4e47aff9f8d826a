// tabwrite MINWIDTH TABWIDTH PADDING PADCHAR FLAGS < input
//
// Runs the elastic-tab writer over standard input, for tests. PADCHAR is one
// byte or "space" / "tab"; FLAGS is a number or flag names joined by "|"
// (FilterHTML, StripEscape, AlignRight, DiscardEmptyColumns, TabIndent,
// Debug).
#include <charconv>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>

#include "gofmt/format.h"
#include "tabwriter/tabwriter.h"

namespace {

// Prints the optional message and the usage line to standard error. The exit status 2 marks a bad
// command line, kept apart from the status 1 that main returns when the writer fails.
int Usage(std::string_view message) {
  if (!message.empty()) std::cerr << "tabwrite: " << message << "\n";
  std::cerr << "usage: tabwrite MINWIDTH TABWIDTH PADDING PADCHAR FLAGS < input\n";
  return 2;
}

// Accepts only a whole string of decimal digits: from_chars must succeed and consume every byte.
// So "12x", "-1" and an empty string all fail, and a value too large for unsigned fails with
// result_out_of_range.
bool ParseNumber(std::string_view s, unsigned& out) {
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && end == s.data() + s.size();
}

// A plain number is tried first, so "36" sets kTabIndent and kDebug directly. Otherwise each name
// between bars must match exactly: "AlignRight|Debug" gives 4|32 = 36. An unknown name fails the
// whole parse, and so does an empty piece, as in "Debug|", where the last piece is "".
bool ParseFlags(std::string_view s, unsigned& out) {
  if (ParseNumber(s, out)) return true;
  static constexpr std::pair<std::string_view, unsigned> kNames[] = {
      {"FilterHTML", tabwriter::kFilterHTML},
      {"StripEscape", tabwriter::kStripEscape},
      {"AlignRight", tabwriter::kAlignRight},
      {"DiscardEmptyColumns", tabwriter::kDiscardEmptyColumns},
      {"TabIndent", tabwriter::kTabIndent},
      {"Debug", tabwriter::kDebug},
  };
  out = 0;
  while (true) {
    std::size_t bar = s.find('|');
    std::string_view name = s.substr(0, bar);
    bool found = false;
    for (const auto& [n, bit] : kNames) {
      if (n == name) {
        out |= bit;
        found = true;
      }
    }
    if (!found) return false;
    if (bar == std::string_view::npos) return true;
    s.remove_prefix(bar + 1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Five arguments are needed besides the program name.
  if (argc != 6) return Usage("");
  unsigned minwidth, tabwidth, padding, flags;
  if (!ParseNumber(argv[1], minwidth) || !ParseNumber(argv[2], tabwidth) ||
      !ParseNumber(argv[3], padding)) {
    return Usage("widths and padding must be non-negative integers");
  }
  std::string_view pad = argv[4];
  char padchar;
  if (pad == "space") {
    padchar = ' ';
  } else if (pad == "tab" || pad == "\\t") {
    padchar = '\t';
  } else if (pad.size() == 1) {
    padchar = pad[0];
  } else {
    return Usage(gofmt::Sprintf("PADCHAR must be a single byte: %q", pad));
  }
  if (!ParseFlags(argv[5], flags)) return Usage(gofmt::Sprintf("unknown flags %q", argv[5]));

  // All of standard input is read first, so the whole text goes to the writer in a single Write
  // call.
  std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  tabwriter::Writer w(std::cout,
                      tabwriter::Settings{static_cast<int>(minwidth), static_cast<int>(tabwidth),
                                          static_cast<int>(padding), padchar, flags});
  auto r = w.Write(input);
  // Flush runs only after a successful Write. Either failure ends with status 1, after standard
  // output has been flushed.
  if (r) r = w.Flush();
  std::cout.flush();
  if (!r) {
    std::cerr << "tabwrite: " << r.error().message() << "\n";
    return 1;
  }
  return 0;
}
