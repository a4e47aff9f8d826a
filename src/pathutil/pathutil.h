// Helpers for the paths an operator types and the files the tool writes.
//
// Find picks the first existing path of a list, Expand resolves environment
// references and a leading "~", UniquePath builds the name of an output file.
// The home directory always comes from the account database of the current
// user, never from the environment. Each function reads the environment or
// the file system anew; none keeps state.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/getenv.h"

namespace pathutil {

// The current user's home directory as the account database gives it.
// Fails when the user cannot be looked up or has no home directory.
[[nodiscard]] base::Result<std::string> HomeDir();

// The first candidate that exists (any kind of file system entry, symbolic
// links followed), or nullopt when none does. Empty candidates never exist.
std::optional<std::string> Find(const std::vector<std::string>& candidates);

// Replaces $NAME and ${NAME} by the value of the environment variable NAME,
// as `getenv` reads it; an unset variable gives the empty string. A "$" that
// is not followed by a name stays; a malformed "${" or "${}" is dropped.
std::string ExpandEnv(std::string_view text, const base::Getenv& getenv);

// A path typed by the user: environment references expanded first, then a
// leading "~" replaced by the home directory ("~/x" and "~x" both give x below
// the home directory). Without a home directory the "~" stays. The home
// directory is the account database's (HomeDir), whatever $HOME says.
std::string Expand(std::string_view path, const base::Getenv& getenv);

// The path of an output file with the extension `ext` (with or without its
// leading "."): the extension is appended unless the name already ends with
// it, and an empty name becomes `stamp` (commands give the local time
// "YYYY-MM-DDTHHMMSS" of their Env). The result is cleaned; whether the file
// exists is not checked.
std::string UniquePath(std::string_view path, std::string_view ext, std::string_view stamp);

}  // namespace pathutil
