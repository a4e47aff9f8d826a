/*
 * Parses JSON text into an nlohmann::json tree through the library's SAX interface. The builder
 * counts nesting and stops at the first object or array past kMaxDepth. A fault reports either
 * that excess depth or the byte offset of a syntax error, with the library's bracketed id removed
 * from its message.
 */
#include "parse/json.h"

#include "gofmt/format.h"

namespace parse {
namespace {

using nlohmann::json;

// The library's tree builder with a depth count: reading stops at the first
// collection past the limit, before anything below it is read.
class DepthLimitedBuilder : public nlohmann::detail::json_sax_dom_parser<json> {
 public:
  explicit DepthLimitedBuilder(json& root)
      : json_sax_dom_parser(root, /*allow_exceptions=*/false) {}

  bool start_object(std::size_t n) { return Enter() && json_sax_dom_parser::start_object(n); }
  bool start_array(std::size_t n) { return Enter() && json_sax_dom_parser::start_array(n); }
  bool end_object() {
    --depth_;
    return json_sax_dom_parser::end_object();
  }
  bool end_array() {
    --depth_;
    return json_sax_dom_parser::end_array();
  }
  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& e) {
    fault_.byte = position;
    fault_.description = e.what();
    // "[json.exception.parse_error.101] parse error at ...": the library's id is no part of it.
    if (const auto end = fault_.description.find("] ");
        fault_.description.starts_with("[") && end != std::string::npos) {
      // Erases everything through the "] ", leaving only the library's own wording.
      fault_.description.erase(0, end + 2);
    }
    failed_ = true;
    return false;
  }

  bool failed() const { return failed_; }
  JsonFault fault() const { return fault_; }

 private:
  bool Enter() {
    // With kMaxDepth levels allowed, the collection that would be level kMaxDepth + 1 is refused
    // before the base builder creates it.
    if (++depth_ <= kMaxDepth) return true;
    fault_.too_deep = true;
    fault_.description = gofmt::Sprintf("nested deeper than %d levels", kMaxDepth);
    failed_ = true;
    return false;
  }

  int depth_ = 0;
  bool failed_ = false;
  JsonFault fault_;
};

}  // namespace

std::string JsonFault::Position() const {
  if (too_deep) return description;
  return gofmt::Sprintf("syntax error at byte %d", static_cast<std::uint64_t>(byte));
}

std::expected<json, JsonFault> Json(std::string_view text) {
  json root;
  DepthLimitedBuilder builder(root);
  try {
    const bool ok = json::sax_parse(text.begin(), text.end(), &builder);
    // A false return from sax_parse, or a failure the builder recorded, falls through to return
    // the builder's fault.
    if (ok && !builder.failed()) return root;
  } catch (const json::exception& e) {
    // An exception the library still throws carries only its full message, bracketed id included,
    // and no byte position.
    return std::unexpected(JsonFault{.description = e.what()});
  }
  return std::unexpected(builder.fault());
}

}  // namespace parse
