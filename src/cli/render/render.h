// The output renderers: lists and records printed as an aligned text table
// ("text"), JSON ("json"), YAML ("yaml"), TOML ("toml") or shell export
// lines ("env").
//
// The renderers know nothing about resources: they work from a record
// type's description in the reflection layer, so any described record can be
// printed. Its fields' annotations say how each form names them:
//
//   struct Node { std::string ID; std::string Membership; };
//   CVX_REFLECT(Node, "resource.node") {
//     r.Field("ID", &Node::ID, R"(json:"id" yaml:"id" toml:"id")");
//     r.Field("Membership", &Node::Membership,
//             R"(text:",omitempty" json:"membership,omitempty" yaml:"membership,omitempty")");
//   }
//
// Which entry point accepts which format:
//   Slice (a list):       "text", "json", "yaml", "toml" (which refuses it:
//                         a TOML document is a table)
//   Struct (one record):  "json", "yaml", "toml", "env"
// Format names are matched exactly. JSON is one compact line (declaration
// order, "<", ">" and "&" escaped as \u003c, \u003e and \u0026, an empty list
// as []) followed by a line feed; see table.h, env.h, yaml_writer.h and
// toml_writer.h for the other forms.
//
// The renderers only read the values they are given; they are thread-safe
// as long as no two calls write to the same stream.
#pragma once

#include <ostream>
#include <string_view>
#include <type_traits>

#include "base/error.h"
#include "reflect/reflect.h"

namespace cli::render {

// Prints `list`, a list of records or of references to records, in
// `format` on `out`. Fails before writing anything with "cannot render nil"
// for an invalid value, "type %q is not a slice" (the value's kind, such as
// "struct") for anything but a list, "no renderer found for %q" for a format
// lists do not have, and with the format's own errors ("toml" always fails).
// A stream failure while writing a document fails with "short write"; the
// text table ignores write failures.
[[nodiscard]] base::Result<> Slice(std::ostream& out, std::string_view format, reflect::Value list);

// Prints `record`, a record or a reference to one (followed once), in
// `format` on `out`. Fails before writing anything with "cannot render nil"
// for an invalid value or a null reference, "type %q is not a struct" (the
// kind) for anything but a record, "no renderer found for %q" for a format
// records do not have ("text"), and with the format's own errors. A stream
// failure while writing a document fails with "short write"; export lines
// ignore write failures.
[[nodiscard]] base::Result<> Struct(std::ostream& out, std::string_view format,
                                    reflect::Value record);

template <class T>
requires(!std::is_same_v<T, reflect::Value>)
    [[nodiscard]] base::Result<> Slice(std::ostream& out, std::string_view format, const T& list) {
  return Slice(out, format, reflect::ValueOf(list));
}

template <class T>
requires(!std::is_same_v<T, reflect::Value>)
    [[nodiscard]] base::Result<> Struct(std::ostream& out, std::string_view format,
                                        const T& record) {
  return Struct(out, format, reflect::ValueOf(record));
}

}  // namespace cli::render
