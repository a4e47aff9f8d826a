// The kinds of flags that change how an argument is read: booleans and
// sections ("--force", "--kubernetes") take no separate value, and lists
// collect every value given. Internal to the flag parser.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "reflect/reflect.h"

namespace config::flag {

// Lower-case flag names, or name patterns holding "<name>" (one map key),
// to their kind: kBool, kSlice or kPtr (a section). Other flags are absent.
using FlagTypes = std::map<std::string, reflect::Kind>;

// The table of `element`'s record type; empty for an invalid Value.
FlagTypes GetFlagTypes(reflect::Value element);

// The kind of flag `name` (any case): an exact entry, else the kind of a
// pattern entry whose "<name>" stands for one or more characters other than
// "." and that occurs anywhere in the name.
std::optional<reflect::Kind> GetFlagType(const FlagTypes& types, std::string_view name);

}  // namespace config::flag
