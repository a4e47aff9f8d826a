// The encoding functions of the library: standard base64 (codec/base64.h)
// and base32, both with padding. A text that does not decode gives the
// decoder's error text as the result, not an error.
#include "codec/base64.h"
#include "gofmt/format.h"
#include "template/lib/library.h"
#include "template/lib/library_util.h"

namespace tmpl::lib {
namespace {

constexpr std::string_view kBase32 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";

int Lookup(std::string_view alphabet, char c) {
  std::size_t i = alphabet.find(c);
  return i == std::string_view::npos || c == '\0' ? -1 : static_cast<int>(i);
}

std::string Corrupt(std::string_view name, std::size_t at) {
  return gofmt::Sprintf("illegal %s data at input byte %d", name, static_cast<long long>(at));
}

// Each 5-byte group holds 40 bits, which become 8 characters of 5 bits each; a short last group is
// zero-filled. kChars[n] gives how many of the 8 characters carry data, with '=' for the rest. For
// example, one byte gives 2 characters and 6 '='.
std::string Base32Encode(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); i += 5) {
    unsigned char b[5] = {0, 0, 0, 0, 0};
    std::size_t n = std::min<std::size_t>(5, s.size() - i);
    for (std::size_t j = 0; j < n; j++) b[j] = static_cast<unsigned char>(s[i + j]);
    unsigned long long v = 0;
    for (unsigned char x : b) v = v << 8 | x;
    static constexpr int kChars[] = {0, 2, 4, 5, 7, 8};
    for (int j = 0; j < 8; j++) {
      out += j < kChars[n] ? kBase32[(v >> (35 - 5 * j)) & 31] : '=';
    }
  }
  return out;
}

// CR and LF are removed first, so the byte offsets in error texts count positions in the stripped
// text.
std::string Base32Decode(std::string_view text) {
  std::string src;
  for (char c : text) {
    if (c != '\n' && c != '\r') src += c;
  }
  std::string out;
  std::size_t olen = src.size();
  std::string_view rest = src;
  bool end = false;
  while (!rest.empty() && !end) {
    int dbuf[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    int dlen = 8;
    for (int j = 0; j < 8;) {
      // The input ran out in the middle of a group that had no padding; the offset reported is the
      // start of that group.
      if (rest.empty()) return Corrupt("base32", olen - rest.size() - j);
      char in = rest[0];
      rest.remove_prefix(1);
      // Padding is accepted only after at least 2 data characters and within the last 8
      // characters. Every character after the first '=' up to the group's end must also be '='.
      if (in == '=' && j >= 2 && rest.size() < 8) {
        if (rest.size() + j < 8 - 1) return Corrupt("base32", olen);
        for (int k = 0; k < 8 - 1 - j; k++) {
          if (static_cast<int>(rest.size()) > k && rest[k] != '=')
            return Corrupt("base32", olen - rest.size() + k - 1);
        }
        dlen = j;
        end = true;
        // 1, 3 or 6 data characters cannot come from whole bytes, so those lengths are rejected.
        if (dlen == 1 || dlen == 3 || dlen == 6) return Corrupt("base32", olen - rest.size() - 1);
        break;
      }
      dbuf[j] = Lookup(kBase32, in);
      if (dbuf[j] < 0) return Corrupt("base32", olen - rest.size() - 1);
      j++;
    }
    unsigned long long v = 0;
    // Unused slots stay 0, so the 40-bit value stays aligned. kBytes maps the number of data
    // characters to the bytes taken from the top: 2→1, 4→2, 5→3, 7→4, 8→5.
    for (int d : dbuf) v = v << 5 | static_cast<unsigned>(d);
    static constexpr int kBytes[] = {0, 0, 1, 0, 2, 3, 0, 4, 5};
    for (int j = 0; j < kBytes[dlen]; j++) out += static_cast<char>(v >> (32 - 8 * j));
  }
  return out;
}

}  // namespace

void AddEncodingFuncs(FuncMap& m) {
  m["b64enc"] = Func::Of([](std::string s) { return codec::Base64Encode(s); });
  m["b64dec"] = Func::Of([](std::string s) {
    auto bytes = codec::Base64Decode(s);
    return bytes ? std::move(*bytes) : bytes.error().message();
  });
  m["b32enc"] = Func::Of([](std::string s) { return Base32Encode(s); });
  m["b32dec"] = Func::Of([](std::string s) { return Base32Decode(s); });
}

}  // namespace tmpl::lib
