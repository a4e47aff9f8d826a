/*
 * Turns command-line arguments into labels and a record into help entries. FlagSet reads the
 * argument span one flag at a time, shortening it as it takes each one. Parse calls ParseOne until
 * it reports the end, reports where it stopped through Stop, and hands the collected labels to
 * Decode, which passes them to parser::Decode. Encode runs three parser steps in a fixed order:
 * build the node tree, add metadata to it, then flatten it into entries.
 */
#include "config/flag/flag.h"

#include <span>

#include "config/flag/flag_types.h"
#include "config/parser/metadata.h"
#include "config/parser/node_encoder.h"
#include "config/parser/parser.h"
#include "config/parser/text.h"
#include "gofmt/format.h"

namespace config::flag {
namespace {

using reflect::Kind;

class FlagSet {
 public:
  FlagSet(FlagTypes types, std::span<const std::string> args)
      : flag_types_(std::move(types)), args_(args) {}

  // Reads one flag; false when parsing is over.
  base::Result<bool> ParseOne() {
    if (args_.empty()) return false;
    const std::string& s = args_[0];
    // A lone "-" or any word without a leading dash ends parsing and is left unread.
    if (s.size() < 2 || s[0] != '-') return false;
    std::size_t minuses = 1;
    if (s[1] == '-') {
      minuses++;
      if (s.size() == 2) {  // "--" ends the flags
        args_ = args_.subspan(1);
        end_marker_ = true;
        return false;
      }
    }
    // Three dashes ("---x") or a name starting with "=" is a syntax error.
    std::string name = s.substr(minuses);
    if (name.empty() || name[0] == '-' || name[0] == '=') {
      return gofmt::Errorf("bad flag syntax: %s", s);
    }
    args_ = args_.subspan(1);
    // Cleared for every flag, so after the loop it names only the last flag read.
    bare_flag_.clear();

    // The value starts after the first "=", so "--a=b=c" sets a to "b=c".
    if (const std::size_t eq = name.find('=', 1); eq != std::string::npos) {
      SetValue(name.substr(0, eq), name.substr(eq + 1));
      return true;
    }

    const std::optional<Kind> kind = GetFlagType(flag_types_, name);
    // Boolean and section flags written alone take no value. In "--debug false", parsing then ends
    // at "false", which Stop reports through bare_flag.
    if (kind == Kind::kBool || kind == Kind::kPtr) {
      bare_flag_ = s;
      SetValue(name, "true");
      return true;
    }
    // The next argument is taken as the value even when it starts with a dash.
    if (!args_.empty()) {
      SetValue(name, args_[0]);
      args_ = args_.subspan(1);
      return true;
    }
    return gofmt::Errorf("flag needs an argument: -%s", name);
  }

  parser::Labels TakeValues() { return std::move(values_); }
  std::size_t Unread() const { return args_.size(); }
  bool EndMarker() const { return end_marker_; }
  const std::string& BareFlag() const { return bare_flag_; }

 private:
  // The key is "corvane." plus the name. keys_ maps each lower-cased key to the spelling seen
  // first, so "--Port" and "--port" share one label spelled as first given.
  void SetValue(const std::string& name, const std::string& value) {
    std::string key = std::string(kRootName) + "." + name;
    const std::string lower = parser::ToLower(key);
    if (auto it = keys_.find(lower); it != keys_.end()) {
      key = it->second;
    } else {
      keys_[lower] = key;
    }
    auto it = values_.find(key);
    // A repeated list flag appends to the first value: "--tags a --tags b" gives "a,b". Other
    // flags are overwritten and keep the last value.
    if (it != values_.end() && GetFlagType(flag_types_, name) == Kind::kSlice) {
      it->second += "," + value;
      return;
    }
    values_[key] = value;
  }

  FlagTypes flag_types_;
  std::span<const std::string> args_;
  parser::Labels values_;
  std::map<std::string, std::string> keys_;
  bool end_marker_ = false;
  std::string bare_flag_;
};

}  // namespace

base::Result<parser::Labels> Parse(const std::vector<std::string>& args, reflect::Value element,
                                   Stop* stop) {
  FlagSet set(GetFlagTypes(element), args);
  // Runs until ParseOne reports the end; an error from it leaves the loop and is returned before
  // `stop` is written.
  for (;;) {
    CVX_ASSIGN(found, set.ParseOne());
    if (!found) break;
  }
  if (stop != nullptr) {
    *stop = {.unread = args.size() - set.Unread(),
             .end_marker = set.EndMarker(),
             .bare_flag = set.BareFlag()};
  }
  return set.TakeValues();
}

base::Result<> Decode(const std::vector<std::string>& args, reflect::Value element, Stop* stop) {
  CVX_ASSIGN(labels, Parse(args, element, stop));
  return parser::Decode(labels, element, kRootName);
}

base::Result<std::vector<parser::Flat>> Encode(reflect::Value element) {
  if (!element.IsValid()) return std::vector<parser::Flat>{};
  // omit_empty is false, so fields holding empty values still get a help entry.
  CVX_ASSIGN(node, parser::EncodeToNode(element, {.root_name = kRootName,
                                                  .omit_empty = false,
                                                  .tag_name = parser::kTagLabel,
                                                  .allow_slice_as_struct = true}));
  CVX_TRY(parser::AddMetadata(element, &node,
                              {.tag_name = parser::kTagLabel, .allow_slice_as_struct = true}));
  return parser::EncodeToFlat(
      element, &node,
      {.letter_case = "lower", .separator = ".", .skip_root = true, .tag_name = parser::kTagLabel});
}

}  // namespace config::flag
