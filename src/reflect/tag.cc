/*
 * Reads annotation values of the form name followed by comma-separated options, splitting at the
 * first comma and matching whole options.
 */
#include "reflect/tag.h"

namespace reflect {

bool TagOptions::Contains(std::string_view option) const {
  std::string_view rest = options_;
  while (!rest.empty()) {
    const std::size_t comma = rest.find(',');
    if (rest.substr(0, comma) == option) return true;
    // Without another comma the rest becomes empty, ending the loop after the last option.
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
  }
  return false;
}

TagValue SplitTagValue(std::string_view value) {
  const std::size_t comma = value.find(',');
  if (comma == std::string_view::npos) return TagValue{std::string(value), TagOptions()};
  return TagValue{std::string(value.substr(0, comma)), TagOptions(value.substr(comma + 1))};
}

}  // namespace reflect
