// The text functions of the library: cutting, trimming, case, padding,
// quoting, random texts, and split and normalize.
#include <openssl/rand.h>

#include <algorithm>
#include <cwctype>

#include "codec/utf8.h"
#include "gofmt/format.h"
#include "template/lib/library.h"
#include "template/lib/library_util.h"

namespace tmpl::lib {
namespace {

base::Result<std::string> Repeat(long long count, std::string_view s) {
  if (count < 0) return gofmt::Errorf("strings: negative Repeat count");
  if (!s.empty() && static_cast<unsigned long long>(count) > kMaxTextBytes / s.size()) {
    return gofmt::Errorf("repeat: the result would be longer than %d bytes",
                         static_cast<int>(kMaxTextBytes));
  }
  std::string out;
  if (s.empty() || count == 0) return out;
  // Doubling what is there: a few copies of growing size, not one per count.
  std::size_t total = s.size() * static_cast<std::size_t>(count);
  out.reserve(total);
  out.append(s);
  while (out.size() * 2 <= total) out.append(out);
  out.append(out, 0, total - out.size());
  return out;
}

std::string MapRunes(std::string_view s, char32_t (*fn)(char32_t)) {
  std::u32string r = codec::DecodeUTF8(s);
  for (char32_t& c : r) c = fn(c);
  return codec::EncodeUTF8(r);
}

// The first letter of each word in upper case (title case); words are
// separated by anything but letters, digits and underscores.
std::string Title(std::string_view s) {
  std::u32string r = codec::DecodeUTF8(s);
  char32_t prev = ' ';
  for (char32_t& c : r) {
    bool sep;
    if (prev < 0x80) {
      sep = !((prev >= '0' && prev <= '9') || ((prev | 0x20) >= 'a' && (prev | 0x20) <= 'z') ||
              prev == '_');
    } else {
      sep = IsSpace(prev) || !(IsLetter(prev) || IsDigit(prev));
    }
    char32_t orig = c;
    if (sep) c = ToUpper(c);
    prev = orig;
  }
  return codec::EncodeUTF8(r);
}

// The first letter of each whitespace-separated word, cased by `fn`.
std::string FirstOfWords(std::string_view s, char32_t (*fn)(char32_t)) {
  std::u32string r = codec::DecodeUTF8(s);
  bool next = true;
  for (char32_t& c : r) {
    if (IsSpace(c)) {
      next = true;
    } else if (next) {
      c = fn(c);
      next = false;
    }
  }
  return codec::EncodeUTF8(r);
}

std::string Initials(std::string_view s) {
  std::u32string out;
  bool next = true;
  for (char32_t c : codec::DecodeUTF8(s)) {
    if (IsSpace(c)) {
      next = true;
    } else if (next) {
      out.push_back(c);
      next = false;
    }
  }
  return codec::EncodeUTF8(out);
}

std::string SwapCase(std::string_view s) {
  std::u32string r = codec::DecodeUTF8(s);
  for (char32_t& c : r) {
    if (IsUpper(c)) {
      c = ToLower(c);
    } else if (IsLower(c)) {
      c = ToUpper(c);
    }
  }
  return codec::EncodeUTF8(r);
}

// `s` cut to at most `max_width` bytes around `offset`: "..." marks the text
// left out at either end; empty when max_width is below 4.
std::string Abbreviate(std::string_view s, int offset, int max_width) {
  if (s.empty() || max_width < 4) return "";
  int len = static_cast<int>(s.size());
  if (len <= max_width) return std::string(s);
  if (offset > len) offset = len;
  if (len - offset < max_width - 3) offset = len - (max_width - 3);
  if (offset <= 4) return std::string(s.substr(0, max_width - 3)) + "...";
  if (max_width < 7) return "";
  if (offset + max_width - 3 < len)
    return std::string("...").append(Abbreviate(s.substr(offset), 0, max_width - 3));
  return std::string("...").append(s.substr(len - (max_width - 3)));
}

bool IsConnector(char32_t c) {
  return c == '-' || c == '_' || IsSpace(c);
}
bool IsPunct(char32_t c) {
  if (c < 0x80) {
    return c != '$' && c != '+' && c != '<' && c != '=' && c != '>' && c != '^' && c != '`' &&
           c != '|' && c != '~' && c > ' ' && c < 0x7F &&
           !((c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z'));
  }
  return std::iswpunct(static_cast<wint_t>(c)) != 0 && !IsLetter(c) && !IsDigit(c);
}

enum class Word { kInvalid, kNumber, kUpper, kAlpha, kConnector, kPunct, kOther };

// The next word of a text for the case converters: a run of connectors, of
// punctuation, of digits, a capitalised word or an upper-case run, a
// lower-case run, or a run of anything else.
Word NextWord(std::u32string_view s, std::size_t* len) {
  std::size_t i = 1;
  char32_t r = s[0];
  auto run = [&](auto pred) {
    while (i < s.size() && pred(s[i])) i++;
  };
  Word w;
  if (IsConnector(r)) {
    w = Word::kConnector;
    run(IsConnector);
  } else if (IsPunct(r)) {
    w = Word::kPunct;
    run(IsPunct);
  } else if (IsUpper(r)) {
    w = Word::kUpper;
    if (i < s.size() && IsUpper(s[i])) {
      run(IsUpper);
      // "HTTPStatus" is "HTTP" and "Status".
      if (i < s.size() && IsLetter(s[i])) i--;
    } else if (i < s.size() && IsLetter(s[i])) {
      run([](char32_t c) { return IsLetter(c) && !IsUpper(c); });
    }
  } else if (IsLetter(r)) {
    w = Word::kAlpha;
    run([](char32_t c) { return IsLetter(c) && !IsUpper(c); });
  } else if (IsDigit(r)) {
    w = Word::kNumber;
    run(IsDigit);
  } else {
    w = r == 0xFFFD ? Word::kInvalid : Word::kOther;
    if (w == Word::kOther) {
      run([](char32_t c) { return !IsConnector(c) && !IsLetter(c) && !IsDigit(c) && !IsPunct(c); });
    }
  }
  *len = i;
  return w;
}

// snakecase and kebabcase: words in lower case joined by the connector.
std::string ToLowerCase(std::string_view text, char32_t connector) {
  std::u32string s = codec::DecodeUTF8(text);
  std::u32string out;
  std::u32string_view rest = s;
  auto next = [&](std::u32string_view* word) {
    std::size_t n = 0;
    Word w = NextWord(rest, &n);
    *word = rest.substr(0, n);
    rest.remove_prefix(n);
    return w;
  };
  auto lower = [&](Word w, std::u32string_view word) {
    for (char32_t c : word) {
      if (w == Word::kUpper || w == Word::kConnector) {
        out.push_back(IsConnector(c) ? connector : IsUpper(c) ? ToLower(c) : c);
      } else {
        out.push_back(c);
      }
    }
  };
  if (rest.empty()) return "";
  std::u32string_view word;
  Word wt = next(&word);
  while (!rest.empty()) {
    if (wt != Word::kConnector) lower(wt, word);
    Word prev = wt;
    std::u32string_view last = word;
    wt = next(&word);
    switch (prev) {
      case Word::kNumber:
        while ((wt == Word::kAlpha || wt == Word::kNumber) && !rest.empty()) {
          lower(wt, word);
          wt = next(&word);
        }
        if (wt == Word::kAlpha || wt == Word::kNumber) break;
        if (wt != Word::kInvalid && wt != Word::kPunct && wt != Word::kConnector)
          out.push_back(connector);
        break;
      case Word::kConnector:
        lower(prev, last);
        break;
      case Word::kPunct:
        break;
      default: {
        if (wt != Word::kNumber) {
          if (wt != Word::kConnector && wt != Word::kPunct) out.push_back(connector);
          break;
        }
        if (rest.empty()) break;
        std::u32string_view number = word;
        wt = next(&word);
        if (wt != Word::kAlpha) {
          lower(Word::kNumber, number);
          if (wt != Word::kConnector && wt != Word::kPunct) out.push_back(connector);
          break;
        }
        // A number before lower-case letters starts a word: "HTTP2xx".
        out.push_back(connector);
        lower(Word::kNumber, number);
        break;
      }
    }
  }
  lower(wt, word);
  return codec::EncodeUTF8(out);
}

std::string CamelCase(std::string_view text) {
  std::u32string s = codec::DecodeUTF8(text);
  if (s.empty()) return "";
  std::u32string out;
  std::size_t i = 0;
  char32_t r0 = 0;
  // Leading connectors stay.
  for (; i < s.size(); i++) {
    r0 = s[i];
    if (!IsConnector(r0)) {
      r0 = ToUpper(r0);
      i++;
      break;
    }
    out.push_back(r0);
  }
  if (i >= s.size()) {
    out.push_back(r0);
    return codec::EncodeUTF8(out);
  }
  for (; i < s.size(); i++) {
    char32_t r1 = r0;
    r0 = s[i];
    if (IsConnector(r0) && IsConnector(r1)) {
      out.push_back(r1);
      continue;
    }
    if (IsConnector(r1)) {
      r0 = ToUpper(r0);
    } else {
      r0 = ToLower(r0);
      out.push_back(r1);
    }
  }
  out.push_back(r0);
  return codec::EncodeUTF8(out);
}

std::string Shuffle(std::string_view s) {
  std::u32string r = codec::DecodeUTF8(s);
  for (std::size_t i = r.size(); i > 1; i--) {
    unsigned int x = 0;
    RAND_bytes(reinterpret_cast<unsigned char*>(&x), sizeof x);
    std::swap(r[i - 1], r[x % i]);
  }
  return codec::EncodeUTF8(r);
}

// A random text of `count` characters from the alphabet; a negative count
// gives the empty text.
base::Result<std::string> RandomText(long long count, std::string_view alphabet) {
  if (count <= 0) return std::string();
  if (static_cast<unsigned long long>(count) > kMaxTextBytes) {
    return gofmt::Errorf("the result would be longer than %d bytes",
                         static_cast<int>(kMaxTextBytes));
  }
  std::string out(static_cast<std::size_t>(count), ' ');
  std::size_t limit = 256 - 256 % alphabet.size();  // no bias toward the first characters
  unsigned char buf[256];
  std::size_t used = sizeof buf;
  for (char& c : out) {
    for (;;) {
      if (used == sizeof buf) {
        RAND_bytes(buf, sizeof buf);
        used = 0;
      }
      unsigned char b = buf[used++];
      if (b < limit) {
        c = alphabet[b % alphabet.size()];
        break;
      }
    }
  }
  return out;
}

constexpr std::string_view kLetters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr std::string_view kDigits = "0123456789";

std::string TrimCutset(std::string_view s, std::string_view cutset) {
  std::u32string cut = codec::DecodeUTF8(cutset);
  std::u32string r = codec::DecodeUTF8(s);
  auto in = [&](char32_t c) { return cut.find(c) != std::u32string::npos; };
  std::size_t b = 0, e = r.size();
  while (b < e && in(r[b])) b++;
  while (e > b && in(r[e - 1])) e--;
  // Keep the original bytes of what remains (invalid UTF-8 included).
  std::size_t start = 0, end = s.size();
  std::u32string_view rv = r;
  start = codec::EncodeUTF8(rv.substr(0, b)).size();
  end = s.size() - codec::EncodeUTF8(rv.substr(e)).size();
  return std::string(s.substr(start, end - start));
}

std::string TrimSpace(std::string_view s) {
  std::u32string r = codec::DecodeUTF8(s);
  std::size_t b = 0, e = r.size();
  while (b < e && IsSpace(r[b])) b++;
  while (e > b && IsSpace(r[e - 1])) e--;
  std::u32string_view rv = r;
  std::size_t start = codec::EncodeUTF8(rv.substr(0, b)).size();
  std::size_t end = s.size() - codec::EncodeUTF8(rv.substr(e)).size();
  return std::string(s.substr(start, end - start));
}

std::string ReplaceAll(std::string_view s, std::string_view from, std::string_view to) {
  if (from.empty()) {
    // An empty `from` matches before every character and at the end.
    std::string out;
    for (const std::string& piece : SplitText(s, "")) out += std::string(to) + piece;
    return out + std::string(to);
  }
  std::string out;
  std::size_t pos = 0;
  for (std::size_t hit; (hit = s.find(from, pos)) != std::string_view::npos;
       pos = hit + from.size()) {
    out.append(s.substr(pos, hit - pos));
    out.append(to);
  }
  out.append(s.substr(pos));
  return out;
}

base::Result<std::string> Indent(long long spaces, std::string_view s) {
  if (spaces < 0) return gofmt::Errorf("strings: negative Repeat count");
  std::size_t lines = std::count(s.begin(), s.end(), '\n') + 1;
  if (static_cast<unsigned long long>(spaces) > kMaxTextBytes / lines) {
    return gofmt::Errorf("indent: the result would be longer than %d bytes",
                         static_cast<int>(kMaxTextBytes));
  }
  std::string pad(static_cast<std::size_t>(spaces), ' ');
  return pad + ReplaceAll(s, "\n", "\n" + pad);
}

// A slice expression out of range fails with the runtime's text for it
// ("slice bounds out of range [:5] with length 3").
base::Result<std::string> Substr(long long start, long long end, const std::string& s) {
  long long len = static_cast<long long>(s.size());
  if (start < 0) {
    if (end < 0) return gofmt::Errorf("runtime error: slice bounds out of range [:%d]", end);
    if (end > len) {
      return gofmt::Errorf("runtime error: slice bounds out of range [:%d] with length %d", end,
                           len);
    }
    return s.substr(0, end);
  }
  if (end < 0 || end > len) {
    if (start > len)
      return gofmt::Errorf("runtime error: slice bounds out of range [%d:%d]", start, len);
    return s.substr(start);
  }
  if (start > end)
    return gofmt::Errorf("runtime error: slice bounds out of range [%d:%d]", start, end);
  return s.substr(start, end - start);
}

std::string Normalize(std::string_view s) {
  std::string out;
  std::string piece;
  auto flush = [&] {
    if (piece.empty()) return;
    if (!out.empty()) out += '-';
    out += piece;
    piece.clear();
  };
  for (char32_t c : codec::DecodeUTF8(s)) {
    if (IsLetter(c) || IsDigit(c)) {
      codec::AppendRune(piece, c);
    } else {
      flush();
    }
  }
  flush();
  return out;
}

}  // namespace

void AddStringFuncs(FuncMap& m) {
  using S = std::string;
  m["hello"] = Func::Of([] { return S("Hello!"); });
  m["abbrev"] = Func::Of([](int width, S s) { return width < 4 ? s : Abbreviate(s, 0, width); });
  m["abbrevboth"] = Func::Of([](int left, int right, S s) {
    if (right < 4 || (left > 0 && right < 7)) return s;
    return Abbreviate(s, left, right);
  });
  m["trunc"] = Func::Of([](long long c, S s) {
    long long len = static_cast<long long>(s.size());
    if (c < 0 && len + c > 0) return s.substr(len + c);
    if (c >= 0 && len > c) return s.substr(0, c);
    return s;
  });
  m["trim"] = Func::Of([](S s) { return TrimSpace(s); });
  m["upper"] = Func::Of([](S s) { return MapRunes(s, ToUpper); });
  m["lower"] = Func::Of([](S s) { return MapRunes(s, ToLower); });
  m["title"] = Func::Of([](S s) { return Title(s); });
  m["untitle"] = Func::Of([](S s) { return FirstOfWords(s, ToLower); });
  m["substr"] = Func::Of([](long long start, long long end, S s) { return Substr(start, end, s); });
  m["repeat"] = Func::Of([](long long count, S s) { return Repeat(count, s); });
  m["trimAll"] = Func::Of([](S cutset, S s) { return TrimCutset(s, cutset); });
  m["trimall"] = m["trimAll"];
  m["trimSuffix"] = Func::Of([](S suffix, S s) {
    return s.ends_with(suffix) ? s.substr(0, s.size() - suffix.size()) : s;
  });
  m["trimPrefix"] =
      Func::Of([](S prefix, S s) { return s.starts_with(prefix) ? s.substr(prefix.size()) : s; });
  m["nospace"] = Func::Of([](S s) {
    std::u32string r = codec::DecodeUTF8(s);
    std::erase_if(r, IsSpace);
    return codec::EncodeUTF8(r);
  });
  m["initials"] = Func::Of([](S s) { return Initials(s); });
  m["randAlphaNum"] = Func::Of([](long long n) { return RandomText(n, S(kLetters) + S(kDigits)); });
  m["randAlpha"] = Func::Of([](long long n) { return RandomText(n, kLetters); });
  m["randNumeric"] = Func::Of([](long long n) { return RandomText(n, kDigits); });
  m["randAscii"] = Func::Of([](long long n) {
    std::string printable;
    for (char c = ' '; c <= '~'; c++) printable += c;
    return RandomText(n, printable);
  });
  m["swapcase"] = Func::Of([](S s) { return SwapCase(s); });
  m["shuffle"] = Func::Of([](S s) { return Shuffle(s); });
  m["snakecase"] = Func::Of([](S s) { return ToLowerCase(s, '_'); });
  m["kebabcase"] = Func::Of([](S s) { return ToLowerCase(s, '-'); });
  m["camelcase"] = Func::Of([](S s) { return CamelCase(s); });
  m["wrap"] = Func::Of([](int width, S s) { return WrapWith(width, "\n", s, false); });
  m["wrapWith"] =
      Func::Of([](int width, S sep, S text) { return WrapWith(width, sep, text, true); });
  m["contains"] = Func::Of([](S sub, S s) { return s.find(sub) != S::npos; });
  m["hasPrefix"] = Func::Of([](S prefix, S s) { return s.starts_with(prefix); });
  m["hasSuffix"] = Func::Of([](S suffix, S s) { return s.ends_with(suffix); });
  m["quote"] = Func::Of([](std::span<const Value> values) {
    std::string out;
    for (Value v : values) {
      if (!v.IsValid()) continue;
      if (!out.empty()) out += ' ';
      out += gofmt::Quote(StrVal(v));
    }
    return out;
  });
  m["squote"] = Func::Of([](std::span<const Value> values) {
    std::string out;
    for (Value v : values) {
      if (!v.IsValid()) continue;
      if (!out.empty()) out += ' ';
      out += '\'';
      out += gofmt::ValueText(v);
      out += '\'';
    }
    return out;
  });
  m["cat"] = Func::Of([](std::span<const Value> values) {
    std::string out;
    for (Value v : values) {
      if (!v.IsValid()) continue;
      if (!out.empty()) out += ' ';
      out += gofmt::ValueText(v);
    }
    return out;
  });
  m["indent"] = Func::Of([](long long n, S s) { return Indent(n, s); });
  m["nindent"] = Func::Of([](long long n, S s) -> base::Result<S> {
    CVX_ASSIGN(text, Indent(n, s));
    return text.insert(0, 1, '\n');
  });
  m["replace"] = Func::Of([](S from, S to, S s) { return ReplaceAll(s, from, to); });
  m["plural"] = Func::Of([](S one, S many, long long n) { return n == 1 ? one : many; });
  m["split"] = Func::Of([](S s, S sep) { return SplitText(s, sep); });
  m["splitList"] = Func::Of([](S sep, S s) { return SplitText(s, sep); });
  m["splitn"] = Func::Of([](S sep, long long n, S s) {
    std::map<std::string, std::string> out;
    auto pieces = SplitText(s, sep, n);
    for (std::size_t i = 0; i < pieces.size(); i++) {
      out.emplace(std::string("_").append(std::to_string(i)), std::move(pieces[i]));
    }
    return out;
  });
  m["normalize"] = Func::Of([](S s) { return Normalize(s); });
}

}  // namespace tmpl::lib
