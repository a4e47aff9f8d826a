// The regular-expression functions of the library, on RE2 (RE2's syntax,
// without "(?<name>" groups): regexMatch, regexFind, regexFindAll, regexReplaceAll,
// regexReplaceAllLiteral and regexSplit. A pattern that does not compile is
// an error in the reference's words, except for regexMatch, which answers
// false. Matching follows the reference's rules for empty matches: none
// right after a previous match, and the search moves on by one character.
#include <re2/re2.h>

#include <memory>

#include "codec/utf8.h"
#include "gofmt/format.h"
#include "template/lib/library.h"
#include "template/lib/library_util.h"

namespace tmpl::lib {
namespace {

std::string_view CodeText(RE2::ErrorCode code) {
  switch (code) {
    case RE2::ErrorBadEscape:
      return "invalid escape sequence";
    case RE2::ErrorBadCharClass:
      return "invalid character class";
    case RE2::ErrorBadCharRange:
      return "invalid character class range";
    case RE2::ErrorMissingBracket:
      return "missing closing ]";
    case RE2::ErrorMissingParen:
      return "missing closing )";
    case RE2::ErrorUnexpectedParen:
      return "unexpected )";
    case RE2::ErrorTrailingBackslash:
      return "trailing backslash at end of expression";
    case RE2::ErrorRepeatArgument:
      return "missing argument to repetition operator";
    case RE2::ErrorRepeatSize:
      return "invalid repeat count";
    case RE2::ErrorRepeatOp:
      return "invalid nested repetition operator";
    case RE2::ErrorBadPerlOp:
      return "invalid or unsupported Perl syntax";
    case RE2::ErrorBadUTF8:
      return "invalid UTF-8";
    case RE2::ErrorBadNamedCapture:
      return "invalid named capture";
    case RE2::ErrorPatternTooLarge:
      return "expression too large";
    default:
      return "internal error";
  }
}

// The offset of a "(?<" group opener, which the template syntax refuses
// (RE2 would take it as a named group); npos when there is none.
std::size_t AngleGroup(std::string_view p) {
  bool in_class = false;
  for (std::size_t i = 0; i < p.size(); i++) {
    if (p[i] == '\\') {
      i++;
    } else if (in_class) {
      if (p[i] == ']') in_class = false;
    } else if (p[i] == '[') {
      in_class = true;
      if (i + 1 < p.size() && p[i + 1] == '^') i++;
      if (i + 1 < p.size() && p[i + 1] == ']') i++;
    } else if (p.substr(i, 3) == "(?<") {
      return i;
    }
  }
  return std::string_view::npos;
}

std::string QuoteExpr(std::string_view s) {
  bool back = s.find('`') == std::string_view::npos;
  for (char c : s) {
    auto u = static_cast<unsigned char>(c);
    if ((u < ' ' && c != '\t') || u == 0x7F) back = false;
  }
  if (back && codec::DecodeUTF8(s).find(0xFFFD) == std::u32string::npos)
    return std::string("`").append(s).append("`");
  return gofmt::Quote(s);
}

base::Result<std::shared_ptr<RE2>> Compile(const std::string& pattern) {
  RE2::Options options;
  options.set_log_errors(false);
  auto re = std::make_shared<RE2>(pattern, options);
  std::string code, arg;
  if (std::size_t at = AngleGroup(pattern); at != std::string::npos) {
    code = "invalid or unsupported Perl syntax";
    arg = "(?<";
  } else if (!re->ok()) {
    code = CodeText(re->error_code());
    arg = re->error_arg();
  } else {
    return re;
  }
  return gofmt::Errorf("regexp: Compile(%s): error parsing regexp: %s: `%s`", QuoteExpr(pattern),
                       code, arg);
}

using Match = std::vector<re2::StringPiece>;  // whole match, then groups (null data: unset)

std::string_view View(re2::StringPiece p) {
  return std::string_view(p.data(), p.size());
}

std::size_t RuneWidth(std::string_view s, std::size_t pos) {
  if (pos >= s.size()) return 0;
  auto b = static_cast<unsigned char>(s[pos]);
  std::size_t want = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 1;
  std::u32string one = codec::DecodeUTF8(s.substr(pos, want));
  return one.size() == 1 && one[0] != 0xFFFD ? want : 1;
}

// Every match (at most n when n >= 0), as the reference's FindAll finds them.
std::vector<Match> FindAll(const RE2& re, std::string_view s, long long n) {
  std::vector<Match> out;
  int groups = re.NumberOfCapturingGroups() + 1;
  Match m(groups);
  std::size_t pos = 0;
  long long prev_end = -1;
  while ((n < 0 || static_cast<long long>(out.size()) < n) && pos <= s.size()) {
    if (!re.Match(re2::StringPiece(s.data(), s.size()), pos, s.size(), RE2::UNANCHORED, m.data(),
                  groups))
      break;
    std::size_t begin = m[0].data() - s.data();
    std::size_t end = begin + m[0].size();
    bool accept = true;
    if (end == pos) {
      if (static_cast<long long>(begin) == prev_end) accept = false;
      std::size_t w = RuneWidth(s, pos);
      pos += w > 0 ? w : 1;
    } else {
      pos = end;
    }
    prev_end = static_cast<long long>(end);
    if (accept) out.push_back(m);
  }
  return out;
}

// Expands a replacement template: $1 and ${1} give the numbered group, $name
// and ${name} the named one (a name being the longest run of letters,
// digits and "_"), "$$" a "$"; an unknown group gives nothing, and a "$"
// without a well-formed name after it stays as it is.
void Expand(std::string& out, std::string_view tmpl, const Match& m, const RE2& re) {
  const auto& names = re.NamedCapturingGroups();
  while (!tmpl.empty()) {
    std::size_t dollar = tmpl.find('$');
    if (dollar == std::string_view::npos) break;
    out.append(tmpl.substr(0, dollar));
    tmpl.remove_prefix(dollar + 1);
    if (!tmpl.empty() && tmpl[0] == '$') {
      out += '$';
      tmpl.remove_prefix(1);
      continue;
    }
    std::string_view str = tmpl;
    bool brace = !str.empty() && str[0] == '{';
    if (brace) str.remove_prefix(1);
    std::size_t i = 0;
    while (i < str.size()) {
      std::size_t w = RuneWidth(str, i);
      char32_t c = codec::DecodeUTF8(str.substr(i, w))[0];
      if (!IsLetter(c) && !IsDigit(c) && c != '_') break;
      i += w;
    }
    if (i == 0 || (brace && (i >= str.size() || str[i] != '}'))) {
      out += '$';
      continue;
    }
    std::string_view name = str.substr(0, i);
    tmpl = str.substr(i + (brace ? 1 : 0));
    long long num = 0;
    for (char c : name) {
      if (c < '0' || c > '9' || num >= 100000000) {
        num = -1;
        break;
      }
      num = num * 10 + (c - '0');
    }
    if (name[0] == '0' && name.size() > 1) num = -1;
    if (num < 0) {
      auto it = names.find(std::string(name));
      if (it != names.end()) num = it->second;
    }
    if (num >= 0 && num < static_cast<long long>(m.size()) && m[num].data())
      out.append(View(m[num]));
  }
  out.append(tmpl);
}

std::string ReplaceAll(const RE2& re, std::string_view src, std::string_view repl, bool literal) {
  std::string out;
  int groups = re.NumberOfCapturingGroups() + 1;
  Match m(groups);
  std::size_t last_end = 0, search = 0;
  while (search <= src.size()) {
    if (!re.Match(re2::StringPiece(src.data(), src.size()), search, src.size(), RE2::UNANCHORED,
                  m.data(), groups))
      break;
    std::size_t begin = m[0].data() - src.data();
    std::size_t end = begin + m[0].size();
    out.append(src.substr(last_end, begin - last_end));
    if (end > last_end || begin == 0) {
      if (literal) {
        out.append(repl);
      } else {
        Expand(out, repl, m, re);
      }
    }
    last_end = end;
    std::size_t w = RuneWidth(src, search);
    if (search + w > end) {
      search += w;
    } else if (search + 1 > end) {
      search++;
    } else {
      search = end;
    }
  }
  out.append(src.substr(last_end));
  return out;
}

std::vector<std::string> Split(const RE2& re, const std::string& pattern, std::string_view s,
                               long long n) {
  std::vector<std::string> out;
  if (n == 0) return out;
  if (!pattern.empty() && s.empty()) return {""};
  std::size_t begin = 0, end = 0;
  for (const Match& m : FindAll(re, s, n)) {
    if (n > 0 && static_cast<long long>(out.size()) == n - 1) break;
    end = m[0].data() - s.data();
    std::size_t match_end = end + m[0].size();
    if (match_end != 0) out.emplace_back(s.substr(begin, end - begin));
    begin = match_end;
  }
  if (end != s.size()) out.emplace_back(s.substr(begin));
  return out;
}

}  // namespace

void AddRegexFuncs(FuncMap& m) {
  using S = std::string;
  m["regexMatch"] = Func::Of([](S pattern, S s) {
    auto re = Compile(pattern);
    return re && RE2::PartialMatch(s, **re);
  });
  m["regexFind"] = Func::Of([](S pattern, S s) -> base::Result<S> {
    CVX_ASSIGN(re, Compile(pattern));
    auto all = FindAll(*re, s, 1);
    return all.empty() ? S() : S(View(all[0][0]));
  });
  m["regexFindAll"] = Func::Of([](S pattern, S s, long long n) -> base::Result<std::vector<S>> {
    CVX_ASSIGN(re, Compile(pattern));
    std::vector<S> out;
    for (const Match& match : FindAll(*re, s, n)) out.emplace_back(View(match[0]));
    return out;
  });
  m["regexReplaceAll"] = Func::Of([](S pattern, S s, S repl) -> base::Result<S> {
    CVX_ASSIGN(re, Compile(pattern));
    return ReplaceAll(*re, s, repl, false);
  });
  m["regexReplaceAllLiteral"] = Func::Of([](S pattern, S s, S repl) -> base::Result<S> {
    CVX_ASSIGN(re, Compile(pattern));
    return ReplaceAll(*re, s, repl, true);
  });
  m["regexSplit"] = Func::Of([](S pattern, S s, long long n) -> base::Result<std::vector<S>> {
    CVX_ASSIGN(re, Compile(pattern));
    return Split(*re, pattern, s, n);
  });
}

}  // namespace tmpl::lib
