// The printable-rune test and the quoting of texts and runes behind %q
// (strconv.h states the rules).
#include <algorithm>
#include <iterator>

#include "codec/utf8.h"
#include "gofmt/format.h"
#include "gofmt/strconv.h"

namespace gofmt {
namespace {

constexpr char kLowerHex[] = "0123456789abcdef";

struct RuneRange {
  char32_t lo;
  char32_t hi;
};

// Inclusive lo..hi ranges of printable runes from 0x80 up; the upper_bound in IsPrint needs them
// ordered by lo.
constexpr RuneRange kPrintable[] = {
#include "gofmt/printable_table.inc"
};

void AppendHex(std::string& out, std::uint32_t v, int digits) {
  // Writes exactly `digits` hex digits, most significant first, dropping higher bits: v 0x7F with
  // 2 digits gives "7f".
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kLowerHex[(v >> shift) & 0xF];
}

void AppendEscapedRune(std::string& out, char32_t r, char quote, bool ascii_only) {
  // The quote and backslash are escaped before the printable test, since both are printable.
  if (r == static_cast<char32_t>(quote) || r == '\\') {
    out += '\\';
    out += static_cast<char>(r);
    return;
  }
  if (ascii_only) {
    if (r < 0x80 && IsPrint(r)) {
      out += static_cast<char>(r);
      return;
    }
  } else if (IsPrint(r)) {
    codec::AppendRune(out, r);
    return;
  }
  switch (r) {
    case '\a':
      out += "\\a";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\f':
      out += "\\f";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    case '\v':
      out += "\\v";
      return;
    default:
      break;
  }
  // Controls without a short form, and DEL, get two hex digits: 0x01 becomes "\x01".
  if (r < ' ' || r == 0x7F) {
    out += "\\x";
    AppendHex(out, r, 2);
    return;
  }
  // Invalid runes, such as surrogates, are written as the escape of U+FFFD.
  if (!codec::ValidRune(r)) r = codec::kRuneError;
  if (r < 0x10000) {
    out += "\\u";
    AppendHex(out, r, 4);
  } else {
    out += "\\U";
    AppendHex(out, r, 8);
  }
}

}  // namespace

bool IsPrint(char32_t r) {
  if (r < 0x80) return r >= 0x20 && r < 0x7F;
  // Finds the first range starting above r and steps back to the one that could hold it; r below
  // every range is not printable.
  auto it = std::upper_bound(std::begin(kPrintable), std::end(kPrintable), r,
                             [](char32_t v, const RuneRange& range) { return v < range.lo; });
  if (it == std::begin(kPrintable)) return false;
  --it;
  return r <= it->hi;
}

void AppendQuote(std::string& out, std::string_view s, bool ascii_only) {
  out += '"';
  while (!s.empty()) {
    codec::DecodedRune d = codec::DecodeRune(s);
    // A width-1 U+FFFD is a byte of invalid UTF-8, written as its \x value; a real U+FFFD is three
    // bytes wide and goes to the rune escaper.
    if (d.width == 1 && d.rune == codec::kRuneError) {
      out += "\\x";
      AppendHex(out, static_cast<unsigned char>(s[0]), 2);
    } else {
      AppendEscapedRune(out, d.rune, '"', ascii_only);
    }
    s.remove_prefix(d.width);
  }
  out += '"';
}

void AppendEscaped(std::string& out, std::string_view s, bool keep_lines) {
  while (!s.empty()) {
    codec::DecodedRune d = codec::DecodeRune(s);
    if (d.width == 1 && d.rune == codec::kRuneError) {
      out += "\\x";
      AppendHex(out, static_cast<unsigned char>(s[0]), 2);
    } else if (d.rune == '"' || d.rune == '\\' ||
               (keep_lines && (d.rune == '\n' || d.rune == '\t'))) {
      out += static_cast<char>(d.rune);
    } else {
      AppendEscapedRune(out, d.rune, '"', false);
    }
    s.remove_prefix(d.width);
  }
}

void AppendQuoteRune(std::string& out, char32_t r, bool ascii_only) {
  if (!codec::ValidRune(r)) r = codec::kRuneError;
  out += '\'';
  AppendEscapedRune(out, r, '\'', ascii_only);
  out += '\'';
}

bool CanBackquote(std::string_view s) {
  while (!s.empty()) {
    codec::DecodedRune d = codec::DecodeRune(s);
    s.remove_prefix(d.width);
    // Multi-byte runes pass except U+FEFF; single bytes are checked as ASCII controls, backquote,
    // DEL or invalid UTF-8.
    if (d.width > 1) {
      if (d.rune == 0xFEFF) return false;
      continue;
    }
    if (d.rune == codec::kRuneError) return false;
    if ((d.rune < ' ' && d.rune != '\t') || d.rune == '`' || d.rune == 0x7F) return false;
  }
  return true;
}

std::string Quote(std::string_view s) {
  std::string out;
  AppendQuote(out, s, false);
  return out;
}

}  // namespace gofmt
