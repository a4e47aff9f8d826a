/*
 * Reads the literals of the template language. The number parsers defer to base's parsers with
 * fixed forms and report any failure as nullopt. UnquoteChar decodes one character or escape at a
 * time, and Unquote loops over it to build the value of a "..." string. Raw `...` strings skip
 * escapes altogether.
 */
#include "template/literal.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "base/number.h"
#include "codec/utf8.h"

namespace tmpl::parse {
namespace {

// Setting bit 0x20 lowers an ASCII letter but changes other bytes too, so callers check ranges
// after it.
char Lower(char c) {
  return static_cast<char>(c | 0x20);
}

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (Lower(c) >= 'a' && Lower(c) <= 'f');
}

int HexValue(char c) {
  // Valid only for bytes that IsHexDigit accepts.
  return c <= '9' ? c - '0' : Lower(c) - 'a' + 10;
}

}  // namespace

std::optional<std::uint64_t> ParseUint(std::string_view s) {
  std::uint64_t n = 0;
  // Base 0 picks the base from the prefix. No sign is allowed, so "-0" fails here and NewNumber
  // reads it through ParseInt.
  const base::IntegerForm form{.base = 0, .sign = false, .underscores = true};
  if (base::ParseUnsigned(s, form, 64, &n) != base::NumberFault::kNone) return std::nullopt;
  return n;
}

std::optional<std::int64_t> ParseInt(std::string_view s) {
  std::int64_t n = 0;
  if (base::ParseInteger(s, base::kAnyBase, 64, &n) != base::NumberFault::kNone)
    return std::nullopt;
  return n;
}

std::optional<double> ParseFloat(std::string_view s) {
  double f = 0;
  if (base::ParseDecimalFloat(s, true, 64, &f) != base::NumberFault::kNone) return std::nullopt;
  return f;
}

std::optional<UnquotedChar> UnquoteChar(std::string_view s, char quote) {
  if (s.empty()) return std::nullopt;
  unsigned char c = static_cast<unsigned char>(s[0]);
  // An unescaped quote of a "..." or '...' literal ends it and is not a character; the check does
  // not apply to other quote bytes.
  if (c == static_cast<unsigned char>(quote) && (quote == '\'' || quote == '"'))
    return std::nullopt;
  // A byte of 0x80 or above starts a UTF-8 sequence, which is decoded as one rune and flagged to
  // be written back as UTF-8.
  if (c >= 0x80) {
    auto [r, w] = codec::DecodeRune(s);
    return UnquotedChar{r, true, s.substr(static_cast<std::size_t>(w))};
  }
  if (c != '\\') return UnquotedChar{c, false, s.substr(1)};
  if (s.size() <= 1) return std::nullopt;
  char e = s[1];
  s.remove_prefix(2);
  char32_t value = 0;
  bool multibyte = false;
  switch (e) {
    case 'a':
      value = '\a';
      break;
    case 'b':
      value = '\b';
      break;
    case 'f':
      value = '\f';
      break;
    case 'n':
      value = '\n';
      break;
    case 'r':
      value = '\r';
      break;
    case 't':
      value = '\t';
      break;
    case 'v':
      value = '\v';
      break;
    case 'x':
    case 'u':
    case 'U': {
      std::size_t n = e == 'x' ? 2 : e == 'u' ? 4 : 8;
      if (s.size() < n) return std::nullopt;
      for (std::size_t j = 0; j < n; j++) {
        if (!IsHexDigit(s[j])) return std::nullopt;
        value = value << 4 | static_cast<char32_t>(HexValue(s[j]));
      }
      s.remove_prefix(n);
      if (e != 'x') {
        if (!codec::ValidRune(value)) return std::nullopt;
        multibyte = true;
      }
      break;
    }
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7': {
      // Octal takes exactly three digits, the first already read. \377 is 255; \400 is 256 and is
      // rejected.
      value = static_cast<char32_t>(e - '0');
      if (s.size() < 2) return std::nullopt;
      for (std::size_t j = 0; j < 2; j++) {
        if (s[j] < '0' || s[j] > '7') return std::nullopt;
        value = (value << 3) | static_cast<char32_t>(s[j] - '0');
      }
      s.remove_prefix(2);
      if (value > 255) return std::nullopt;
      break;
    }
    case '\\':
      value = '\\';
      break;
    case '\'':
    case '"':
      // A quote may be escaped only inside its own kind of literal: \" is accepted in "..." but \'
      // is not.
      if (e != quote) return std::nullopt;
      value = static_cast<char32_t>(e);
      break;
    default:
      return std::nullopt;
  }
  return UnquotedChar{value, multibyte, s};
}

std::optional<std::string> Unquote(std::string_view s) {
  // Both ends must be the same byte and the literal at least two bytes long, so "" is valid but a
  // lone quote is not.
  if (s.size() < 2 || s.front() != s.back()) return std::nullopt;
  char quote = s.front();
  std::string_view body = s.substr(1, s.size() - 2);
  if (quote == '`') {
    // A backtick inside the body would have ended the raw literal.
    if (body.find('`') != std::string_view::npos) return std::nullopt;
    std::string out;
    for (char c : body) {
      if (c != '\r') out += c;  // raw strings drop carriage returns
    }
    return out;
  }
  if (quote != '"') return std::nullopt;
  std::string out;
  while (!body.empty()) {
    // An unescaped line feed is refused inside "..."; the escape \n is accepted.
    if (body[0] == '\n') return std::nullopt;
    auto ch = UnquoteChar(body, quote);
    if (!ch) return std::nullopt;
    body = ch->tail;
    if (ch->value < 0x80 || !ch->multibyte) {
      out += static_cast<char>(ch->value);
    } else {
      codec::AppendRune(out, ch->value);
    }
  }
  return out;
}

}  // namespace tmpl::parse
