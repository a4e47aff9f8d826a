// Lexical path operations on slash-separated paths.
//
// They work on the text alone, never the file system: Clean drops duplicate
// separators, "." elements and a trailing "/", resolves ".." against the
// element before it ("/.." is "/") and gives "." for an empty result; Join
// cleans what it joins. All functions are pure and thread-safe.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace pathutil {

inline constexpr char kSeparator = '/';

// The shortest path equivalent to `path` by lexical processing; "." for an
// empty result.
std::string Clean(std::string_view path);

// Joins the non-empty elements with the separator and cleans the result; the
// empty string when every element is empty.
std::string Join(std::initializer_list<std::string_view> elems);

// Splits immediately after the last separator: {directory with its trailing
// separator, final element}. Either part may be empty.
std::pair<std::string, std::string> Split(std::string_view path);

// All but the last element, cleaned ("." when there is none).
std::string Dir(std::string_view path);

// The last element, trailing separators removed ("." for an empty path, "/"
// for a path of separators only).
std::string Base(std::string_view path);

// The extension of the last element: from its last "." on, or empty.
std::string Ext(std::string_view path);

}  // namespace pathutil
