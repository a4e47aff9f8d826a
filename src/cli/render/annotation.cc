/*
 * Turns field names into upper-case header or variable names, turns scalar reflected values into
 * text, and trims white space; every function here is free and keeps no state.
 */
#include "cli/render/annotation.h"

#include "gofmt/format.h"

namespace cli::render {
namespace {

bool IsUpper(char c) {
  return c >= 'A' && c <= 'Z';
}
bool IsLower(char c) {
  return c >= 'a' && c <= 'z';
}
char ToUpper(char c) {
  return IsLower(c) ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace

std::string FormatName(std::string_view name, char separator) {
  std::string out;
  if (name.size() < 2) {
    for (char c : name) out += ToUpper(c);
    return out;
  }
  for (std::size_t j = 0; j < name.size(); ++j) {
    const char c = name[j];
    const char n = j + 1 < name.size() ? name[j + 1] : '\0';
    // A boundary is a case change between this character and the next: in "TLSCert" the 'C' before
    // 'e' starts a word, and in "NodeID" the 'e' before 'I' ends one.
    const bool boundary = (IsUpper(c) && IsLower(n)) || (IsLower(c) && IsUpper(n));
    // The j > 0 check keeps a leading capital from getting a separator, and the out.back() check
    // stops a second separator after an existing one, as in "Foo_Bar".
    if (j > 0 && boundary && out.back() != separator) {
      if (IsUpper(c)) {
        out += separator;
        out += c;
      } else {
        out += ToUpper(c);
        out += separator;
      }
    } else {
      out += ToUpper(c);
    }
  }
  return out;
}

std::optional<std::string> ScalarText(reflect::Value v) {
  const reflect::Kind k = v.kind();
  if (k == reflect::Kind::kBool) return v.Bool() ? "true" : "false";
  if (reflect::IsSignedInt(k)) return std::to_string(v.Int());
  if (reflect::IsUnsignedInt(k)) return std::to_string(v.Uint());
  if (reflect::IsFloat(k)) return gofmt::FormatFloat(v.Float(), 'g', -1, 64);
  if (k == reflect::Kind::kString) return v.String();
  return std::nullopt;
}

std::string_view TrimSpace(std::string_view s) {
  constexpr std::string_view kSpace = " \t\n\v\f\r";
  const std::size_t first = s.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(kSpace) - first + 1);
}

}  // namespace cli::render
