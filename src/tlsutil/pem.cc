#include "tlsutil/pem.h"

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

int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// The base64 body of a block, fed line by line and decoded as it comes.
class Base64Body {
 public:
  // False when the line cannot belong to a body.
  bool Add(std::string_view line) {
    for (char c : line) {
      if (c == ' ' || c == '\t' || c == '\r') continue;
      if (c == '=') {
        ++padding_;
        ++n_;
        continue;
      }
      const int v = Base64Value(c);
      if (v < 0 || padding_ > 0) return false;
      bits_ = (bits_ << 6) | static_cast<unsigned>(v);
      if (++n_ % 4 == 0) Flush(3);
    }
    return true;
  }
  // Whether the body is whole: groups of four, at most two padding
  // characters, which close the last group.
  bool Complete() {
    if (n_ % 4 != 0 || padding_ > 2) return false;
    if (padding_ > 0) {
      bits_ <<= 6 * padding_;
      Flush(3 - padding_);
    }
    return true;
  }
  std::string Take() { return std::move(bytes_); }

 private:
  void Flush(std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      bytes_ += static_cast<char>((bits_ >> (16 - 8 * i)) & 0xFF);
    }
    bits_ = 0;
  }

  std::size_t n_ = 0;
  std::size_t padding_ = 0;
  unsigned bits_ = 0;
  std::string bytes_;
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
        if (body.Complete()) return PEMBlock{std::string(*type), body.Take()};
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
