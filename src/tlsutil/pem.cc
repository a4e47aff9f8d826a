#include "tlsutil/pem.h"

#include "codec/base64.h"

namespace tlsutil {
namespace {

constexpr std::string_view kBegin = "-----BEGIN ";
constexpr std::string_view kEnd = "-----END ";
constexpr std::string_view kDashes = "-----";

// One line of `rest` without its line feed and trailing blanks; advances
// `rest` past the line.
std::string_view NextLine(std::string_view& rest) {
  const std::size_t nl = rest.find('\n');
  std::string_view line = rest.substr(0, nl);
  rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) {
    line.remove_suffix(1);
  }
  return line;
}

// The base64 body of a block, gathered line by line and decoded at its end.
class Base64Body {
 public:
  // False when the line cannot belong to a body: a byte outside the
  // alphabet, or a digit after padding.
  bool Add(std::string_view line) {
    for (char c : line) {
      if (c == ' ' || c == '\t' || c == '\r') continue;
      if (c != '=' && (padded_ || codec::Base64Value(c) < 0)) return false;
      padded_ = padded_ || c == '=';
      text_ += c;
    }
    return true;
  }
  // The bytes of a whole body (groups of four, at most two padding
  // characters, which close the last group), or nullopt.
  std::optional<std::string> Decode() const {
    auto bytes = codec::Base64Decode(text_);
    if (!bytes) return std::nullopt;
    return std::move(*bytes);
  }

 private:
  std::string text_;
  bool padded_ = false;
};

}  // namespace

std::optional<PEMBlock> NextPEMBlock(std::string_view& rest) {
  std::optional<std::string_view> type;  // of the open block
  bool headers = false;                  // the open block may still take headers
  Base64Body body;
  while (!rest.empty()) {
    const std::string_view line = NextLine(rest);
    if (type) {
      if (line.size() == kEnd.size() + type->size() + kDashes.size() && line.starts_with(kEnd) &&
          line.substr(kEnd.size(), type->size()) == *type && line.ends_with(kDashes)) {
        if (auto bytes = body.Decode()) return PEMBlock{std::string(*type), std::move(*bytes)};
        type.reset();
        continue;
      }
      if (headers && line.find(':') != std::string_view::npos) continue;
      headers = false;
      if (body.Add(line)) continue;
      type.reset();
    }
    if (line.size() >= kBegin.size() + kDashes.size() && line.starts_with(kBegin) &&
        line.ends_with(kDashes)) {
      type = line.substr(kBegin.size(), line.size() - kBegin.size() - kDashes.size());
      headers = true;
      body = Base64Body();
    }
  }
  return std::nullopt;
}

std::vector<PEMBlock> PEMBlocks(std::string_view text) {
  std::vector<PEMBlock> out;
  while (auto block = NextPEMBlock(text)) out.push_back(std::move(*block));
  return out;
}

}  // namespace tlsutil
