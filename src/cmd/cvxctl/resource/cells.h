// How the resource listings shape their cells.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace cvxctl::resource {

// Lower-cases the text, then upper-cases every letter that starts it or
// follows a character other than an ASCII letter, digit or "_": "READY"
// gives "Ready", "not-reachable" "Not-Reachable", "down_state" "Down_state".
// Only ASCII letters change case.
std::string ToTitleCase(std::string_view text);

// The longest list of alternative names a text table shows whole.
inline constexpr std::size_t kMaxSANsLength = 77;

// `sans` as a listing shows it: in the "text" format, unless `notrunc`, a
// text longer than kMaxSANsLength bytes is cut to that many bytes and "..."
// is appended. Other formats always carry the whole list.
std::string ShownSANs(std::string sans, std::string_view format, bool notrunc);

}  // namespace cvxctl::resource
