#include "template/literal.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "gofmt/strconv.h"

namespace tmpl::parse {
namespace {

char Lower(char c) {
  return static_cast<char>(c | 0x20);
}

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (Lower(c) >= 'a' && Lower(c) <= 'f');
}

int HexValue(char c) {
  return c <= '9' ? c - '0' : Lower(c) - 'a' + 10;
}

// Underscores may only separate digits, or follow a base prefix.
bool UnderscoreOK(std::string_view s) {
  char saw = '^';  // ^ start, 0 digit or prefix, _ underscore, ! other
  std::size_t i = 0;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
  bool hex = false;
  if (s.size() >= 2 && s[0] == '0' &&
      (Lower(s[1]) == 'b' || Lower(s[1]) == 'o' || Lower(s[1]) == 'x')) {
    i = 2;
    saw = '0';
    hex = Lower(s[1]) == 'x';
  }
  for (; i < s.size(); i++) {
    char c = s[i];
    if ((c >= '0' && c <= '9') || (hex && IsHexDigit(c))) {
      saw = '0';
      continue;
    }
    if (c == '_') {
      if (saw != '0') return false;
      saw = '_';
      continue;
    }
    if (saw == '_') return false;
    saw = '!';
  }
  return saw != '_';
}

}  // namespace

std::optional<std::uint64_t> ParseUint(std::string_view s) {
  if (s.empty()) return std::nullopt;
  std::string_view s0 = s;
  unsigned base = 10;
  if (s[0] == '0') {
    if (s.size() >= 3 && Lower(s[1]) == 'b') {
      base = 2;
      s.remove_prefix(2);
    } else if (s.size() >= 3 && Lower(s[1]) == 'o') {
      base = 8;
      s.remove_prefix(2);
    } else if (s.size() >= 3 && Lower(s[1]) == 'x') {
      base = 16;
      s.remove_prefix(2);
    } else {
      base = 8;
      s.remove_prefix(1);
    }
  }
  bool underscores = false;
  std::uint64_t n = 0;
  for (char c : s) {
    unsigned d;
    if (c == '_') {
      underscores = true;
      continue;
    } else if (c >= '0' && c <= '9') {
      d = static_cast<unsigned>(c - '0');
    } else if (Lower(c) >= 'a' && Lower(c) <= 'z') {
      d = static_cast<unsigned>(Lower(c) - 'a' + 10);
    } else {
      return std::nullopt;
    }
    if (d >= base) return std::nullopt;
    if (n > (UINT64_MAX - d) / base) return std::nullopt;
    n = n * base + d;
  }
  if (underscores && !UnderscoreOK(s0)) return std::nullopt;
  return n;
}

std::optional<std::int64_t> ParseInt(std::string_view s) {
  if (s.empty()) return std::nullopt;
  bool neg = false;
  if (s[0] == '+' || s[0] == '-') {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  auto u = ParseUint(s);
  if (!u) return std::nullopt;
  constexpr std::uint64_t kCutoff = std::uint64_t{1} << 63;
  if (!neg && *u >= kCutoff) return std::nullopt;
  if (neg && *u > kCutoff) return std::nullopt;
  if (neg) return *u == kCutoff ? INT64_MIN : -static_cast<std::int64_t>(*u);
  return static_cast<std::int64_t>(*u);
}

std::optional<double> ParseFloat(std::string_view s) {
  // Check the syntax as Go reads it, then let strtod compute the value from
  // the text without its underscores.
  std::size_t i = 0;
  std::string clean;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) clean += s[i++];
  bool hex = false;
  if (i + 2 < s.size() && s[i] == '0' && Lower(s[i + 1]) == 'x') {
    hex = true;
    clean += "0x";
    i += 2;
  }
  bool underscores = false, saw_dot = false, saw_digits = false;
  for (; i < s.size(); i++) {
    char c = s[i];
    if (c == '_') {
      underscores = true;
    } else if (c == '.') {
      if (saw_dot) break;
      saw_dot = true;
      clean += c;
    } else if ((c >= '0' && c <= '9') || (hex && IsHexDigit(c))) {
      saw_digits = true;
      clean += c;
    } else {
      break;
    }
  }
  if (!saw_digits) return std::nullopt;
  char exp_char = hex ? 'p' : 'e';
  if (i < s.size() && Lower(s[i]) == exp_char) {
    clean += exp_char;
    i++;
    if (i >= s.size()) return std::nullopt;
    if (s[i] == '+' || s[i] == '-') clean += s[i++];
    if (i >= s.size() || s[i] < '0' || s[i] > '9') return std::nullopt;
    for (; i < s.size() && ((s[i] >= '0' && s[i] <= '9') || s[i] == '_'); i++) {
      if (s[i] == '_') {
        underscores = true;
      } else {
        clean += s[i];
      }
    }
  } else if (hex) {
    return std::nullopt;  // a hexadecimal mantissa needs an exponent
  }
  if (underscores && !UnderscoreOK(s.substr(0, i))) return std::nullopt;
  if (i != s.size()) return std::nullopt;
  errno = 0;
  double f = std::strtod(clean.c_str(), nullptr);
  if (std::isinf(f)) return std::nullopt;  // out of range
  return f;
}

std::optional<UnquotedChar> UnquoteChar(std::string_view s, char quote) {
  if (s.empty()) return std::nullopt;
  unsigned char c = static_cast<unsigned char>(s[0]);
  if (c == static_cast<unsigned char>(quote) && (quote == '\'' || quote == '"'))
    return std::nullopt;
  if (c >= 0x80) {
    auto [r, w] = gofmt::DecodeRune(s);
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
        if (!gofmt::ValidRune(value)) return std::nullopt;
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
      if (e != quote) return std::nullopt;
      value = static_cast<char32_t>(e);
      break;
    default:
      return std::nullopt;
  }
  return UnquotedChar{value, multibyte, s};
}

std::optional<std::string> Unquote(std::string_view s) {
  if (s.size() < 2 || s.front() != s.back()) return std::nullopt;
  char quote = s.front();
  std::string_view body = s.substr(1, s.size() - 2);
  if (quote == '`') {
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
    if (body[0] == '\n') return std::nullopt;
    auto ch = UnquoteChar(body, quote);
    if (!ch) return std::nullopt;
    body = ch->tail;
    if (ch->value < 0x80 || !ch->multibyte) {
      out += static_cast<char>(ch->value);
    } else {
      gofmt::AppendRune(out, ch->value);
    }
  }
  return out;
}

}  // namespace tmpl::parse
