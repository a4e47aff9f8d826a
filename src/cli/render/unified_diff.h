// Line differences of two texts in the unified format of `diff -u`.
//
// The texts are compared line by line (a line ends after its line feed; a
// last line without one differs from the same line with one, and is marked
// "\ No newline at end of file"). The edit is a shortest one (Myers'
// algorithm in linear space); within a change, removed lines come before
// added ones. Changes are shown in hunks with `context` unchanged lines
// around them, hunks closer than twice that being joined, under
// "@@ -START,COUNT +START,COUNT @@" headers (",COUNT" left out for one line;
// an empty range starts at the line before it).
//
// Stateless and thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace cli::render {

// The unified diff from `before` to `after`: the lines "--- BEFORE_NAME" and
// "+++ AFTER_NAME", then the hunks. Empty when the texts are equal.
std::string UnifiedDiff(std::string_view before, std::string_view after,
                        std::string_view before_name, std::string_view after_name, int context = 3);

}  // namespace cli::render
