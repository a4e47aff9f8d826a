// Environment variables: the second source of a command's settings.
//
// A variable's name is the prefix ("CORVANIX_") followed by the flag name
// in upper case with "_" for "." and for "-", which a shell cannot set in a
// name ("CORVANIX_KUBERNETES_NAMESPACE", "CORVANIX_DRY_RUN" for --dry-run).
// The prefix and the top-level field's name must be upper case for the
// variable to be found; the rest may be in any case.
//
// Records are handed in as a reflect::Value of the record itself (the view
// stands for a reference to it); an invalid Value means "no record".
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "reflect/reflect.h"

namespace config::env {

// The variable for the flag or field name `name` ("kubernetes.namespace",
// "Dry-Run"): `prefix`, then `name` in upper case with "_" for "." and "-".
std::string VariableName(std::string_view prefix, std::string_view name);

// The entries ("NAME=value", in the environment's order) whose names begin
// byte for byte with the prefix followed by an upper-cased top-level field
// name of `element` (embedded records contribute their own fields). An
// entry that begins with two such prefixes is listed twice.
std::vector<std::string> FindPrefixedEnvVars(const std::vector<std::string>& entries,
                                             std::string_view prefix, reflect::Value element);

// Decodes the entries whose upper-cased names begin with `prefix` into
// `element`, under the root name made of the prefix without its last
// character, in lower case; a "_" between the words of a field name with
// "-" stands for that "-". A later entry for the same name wins.
//
// Errors: "invalid prefix %q, the prefix pattern must match the following
// pattern: %s" when the prefix holds no letters or digits followed by "_",
// and those of parser::Decode ("field not found, node: %s" for a variable
// that runs past a field's name).
base::Result<> Decode(const std::vector<std::string>& entries, std::string_view prefix,
                      reflect::Value element);

template <reflect::Record T>
std::vector<std::string> FindPrefixedEnvVars(const std::vector<std::string>& entries,
                                             std::string_view prefix, T& record) {
  return FindPrefixedEnvVars(entries, prefix, reflect::ValueOf(record));
}
template <reflect::Record T>
base::Result<> Decode(const std::vector<std::string>& entries, std::string_view prefix, T& record) {
  return Decode(entries, prefix, reflect::ValueOf(record));
}

}  // namespace config::env
