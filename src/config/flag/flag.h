// Flags: the command-line form of a settings record.
//
// Flag names follow from the record's fields: the lower-cased path of field
// names joined by "." ("--kubernetes.namespace"); an embedded record's
// fields count as the outer record's own; a map takes one free word per
// entry ("--entries.<name>.field"); an element of a list of records is
// addressed with a bracketed index ("--hosts[0].name"). Names match without
// regard to case, and one dash works as well as two.
//
// Records are handed in as a reflect::Value of the record itself (the view
// stands for a reference to it); an invalid Value means "no record".
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "config/parser/flat_encoder.h"
#include "config/parser/node.h"
#include "reflect/reflect.h"

namespace config::flag {

// The root name of flag labels.
inline constexpr char kRootName[] = "corvane";

// Where Parse stopped reading: the arguments from `unread` on were not read
// (unread == args.size() when every argument was read).
struct Stop {
  std::size_t unread = 0;
  // Parsing ended at "--", the argument just before `unread`.
  bool end_marker = false;
  // The flag read last, as written, when it was a boolean or section flag
  // written alone ("--force"): it took no value, so a word after it ended
  // parsing.
  std::string bare_flag;
};

// Turns `args` into labels under "corvane". Parsing stops at the first
// argument that is not a flag (it and all after it are ignored) and after
// "--". A boolean flag or a section flag alone means "true"; any other flag
// takes "=value" or the next argument, whatever it looks like. A list flag
// given twice keeps both values joined by ","; other flags keep the last.
//
// Errors: "bad flag syntax: %s", "flag needs an argument: -%s". When `stop`
// is given and parsing succeeds, it says what was left unread.
base::Result<parser::Labels> Parse(const std::vector<std::string>& args, reflect::Value element,
                                   Stop* stop = nullptr);

// Parse, then decode the labels into `element` (parser::Decode, root name
// "corvane", no filters). Returns the first error; `stop` as for Parse.
base::Result<> Decode(const std::vector<std::string>& args, reflect::Value element,
                      Stop* stop = nullptr);

// The help entries of `element`, sorted by flag name: the record encoded to
// a tree, typed with the "label" annotation and flattened with lower-case,
// "."-separated names without the root. An invalid Value gives an empty
// list. Callers run generator::Generate first so that sections and map
// entries are listed.
base::Result<std::vector<parser::Flat>> Encode(reflect::Value element);

template <reflect::Record T>
base::Result<parser::Labels> Parse(const std::vector<std::string>& args, T& record) {
  return Parse(args, reflect::ValueOf(record));
}
template <reflect::Record T>
base::Result<> Decode(const std::vector<std::string>& args, T& record) {
  return Decode(args, reflect::ValueOf(record));
}
template <reflect::Record T>
base::Result<std::vector<parser::Flat>> Encode(T& record) {
  return Encode(reflect::ValueOf(record));
}

}  // namespace config::flag
