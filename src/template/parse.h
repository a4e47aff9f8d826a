// The template parser. Internal to the template engine.
//
// Parse turns one template text into the trees it defines: the top-level
// template under the given name, and one more per {{define}} and {{block}}.
// Errors read as the language's reference parser words them, for example
// `template: cfg:3: unexpected "}" in operand`.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "template/node.h"

namespace tmpl::parse {

using TreeSet = std::map<std::string, std::unique_ptr<Tree>, std::less<>>;

// How deep lists and pipelines may nest (the parser recurses through them):
// the limit of {{template}} calls at execution. Deeper text fails with
// "exceeded maximum template depth (1000)".
inline constexpr int kMaxParseDepth = 1000;

// Parses `text` as the template `name`. `has_function` tells whether an
// identifier names a function (undefined ones are parse errors).
base::Result<TreeSet> Parse(std::string_view name, std::string_view text,
                            const std::function<bool(std::string_view)>& has_function);

}  // namespace tmpl::parse
