/*
 * Parses semantic versions, checks them against constraint texts, and supplies the methods
 * templates call on a version. Parse matches the whole text against the version pattern, reads
 * each numeric segment as an unsigned 64-bit number, then checks the prerelease and metadata parts
 * piece by piece. Check first rewrites "A - B" ranges and splits the text at "||" into
 * alternatives. It validates each alternative and turns each operator-and-version pair into a
 * Comparison. It returns true once every comparison of one alternative holds. The compiled
 * patterns are built on first use by P() and only read afterwards.
 */
#include "template/lib/semver.h"

#include <re2/re2.h>

#include <functional>
#include <vector>

#include "base/number.h"
#include "gofmt/format.h"
#include "template/funcs.h"

namespace semver {
namespace {

// Capture groups: 1 major digits, 2 ".minor", 3 ".patch", 5 prerelease without its "-", 8 metadata
// without its "+"; Parse reads exactly these indices.
constexpr std::string_view kVersion = R"(v?([0-9]+)(\.[0-9]+)?(\.[0-9]+)?)"
                                      R"((-([0-9A-Za-z\-]+(\.[0-9A-Za-z\-]+)*))?)"
                                      R"((\+([0-9A-Za-z\-]+(\.[0-9A-Za-z\-]+)*))?)";
// A constraint's version: parts may be wildcards.
constexpr std::string_view kConstraintVersion =
    R"(v?([0-9|x|X|\*]+)(\.[0-9|x|X|\*]+)?(\.[0-9|x|X|\*]+)?)"
    R"((-([0-9A-Za-z\-]+(\.[0-9A-Za-z\-]+)*))?)"
    R"((\+([0-9A-Za-z\-]+(\.[0-9A-Za-z\-]+)*))?)";
// The empty last alternative lets a comparison have no operator; two-character operators are
// listed before their one-character prefixes so ">=" is not taken as ">".
constexpr std::string_view kOps = R"(=>|=<|>=|<=|!=|~>|=|>|<|~|\^|)";

struct Patterns {
  RE2 version{std::string("^").append(kVersion).append("$")};
  // Group 1 is the operator, group 2 the whole version, then 3 major, 4 ".minor", 5 ".patch", 6
  // "-prerelease"; ParseComparison keeps group 6 and drops the metadata.
  RE2 constraint{gofmt::Sprintf(R"(^\s*(%s)\s*(%s)\s*$)", kOps, kConstraintVersion)};
  // Not anchored, so a range is found inside a longer constraint; group 1 is the first version and
  // group 11 the second, since each version pattern has nine groups of its own.
  RE2 range{gofmt::Sprintf(R"(\s*(%s)\s+-\s+(%s)\s*)", kConstraintVersion, kConstraintVersion)};
  RE2 find{gofmt::Sprintf(R"((%s)\s*(%s))", kOps, kConstraintVersion)};
  // One alternative must be nothing but comparisons separated by whitespace or by a comma with
  // optional whitespace.
  RE2 valid{gofmt::Sprintf(R"(^(\s*(%s)\s*(%s)\s*)((?:\s+|,\s*)(%s)\s*(%s)\s*)*$)", kOps,
                           kConstraintVersion, kOps, kConstraintVersion)};
};

// Compiled once, on the first call; the static initialization is thread-safe, and the object is
// never destroyed.
const Patterns& P() {
  static const Patterns* p = new Patterns();
  return *p;
}

// All submatches of a whole-pattern match (unset groups empty).
bool Submatches(const RE2& re, std::string_view text, RE2::Anchor anchor,
                std::vector<std::string>* out, std::size_t start = 0,
                std::size_t* match_begin = nullptr, std::size_t* match_end = nullptr) {
  // Group 0, the whole match, plus every capturing group.
  int n = re.NumberOfCapturingGroups() + 1;
  std::vector<re2::StringPiece> m(n);
  if (!re.Match(re2::StringPiece(text.data(), text.size()), start, text.size(), anchor, m.data(),
                n)) {
    return false;
  }
  out->assign(n, "");
  for (int i = 0; i < n; i++) {
    // An unset group has a null data pointer and stays empty, so callers cannot tell it from a
    // group that matched nothing; the .empty() tests in ParseComparison and Parse rely on this.
    if (m[i].data()) (*out)[i].assign(m[i].data(), m[i].size());
  }
  // Offsets are relative to the start of text, so callers can resume searching after this match.
  if (match_begin) *match_begin = m[0].data() - text.data();
  if (match_end) *match_end = m[0].data() - text.data() + m[0].size();
  return true;
}

// Also true for an empty s.
bool OnlyOf(std::string_view s, std::string_view chars) {
  return s.find_first_not_of(chars) == std::string_view::npos;
}

// The patterns already limit digits to 0-9, so range is the only fault reported;
// "18446744073709551616" (2^64) gives the out-of-range error.
base::Result<std::uint64_t> Segment(std::string_view digits) {
  std::uint64_t n = 0;
  if (base::ParseUnsigned(digits, base::IntegerForm{.sign = false}, 64, &n) ==
      base::NumberFault::kRange) {
    return gofmt::Errorf(
        "Error parsing version segment: strconv.ParseUint: parsing %q: value out of range", digits);
  }
  return n;
}

// Orders one prerelease identifier. An empty one, meaning the other list is longer, sorts first,
// so "alpha" < "alpha.1". Numeric identifiers of up to 19 digits compare as numbers and sort
// before alphanumeric ones, and the rest compare bytewise. Examples: "2" < "10", and "10" <
// "alpha". The length cap keeps stoull in range.
int ComparePart(const std::string& s, const std::string& o) {
  if (s == o) return 0;
  if (s.empty()) return -1;
  if (o.empty()) return 1;
  constexpr std::string_view kNum = "0123456789";
  bool s_num = OnlyOf(s, kNum) && s.size() <= 19, o_num = OnlyOf(o, kNum) && o.size() <= 19;
  if (!s_num && !o_num) return s > o ? 1 : -1;
  if (!o_num) return -1;
  if (!s_num) return 1;
  return std::stoull(s) > std::stoull(o) ? 1 : -1;
}

// "a..b" gives "a", "", "b"; an empty string gives one empty piece.
std::vector<std::string> SplitDots(const std::string& s) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  for (std::size_t dot; (dot = s.find('.', pos)) != std::string::npos; pos = dot + 1)
    out.push_back(s.substr(pos, dot - pos));
  out.push_back(s.substr(pos));
  return out;
}

// A side with fewer parts is padded with empty parts, which ComparePart sorts first.
int ComparePrerelease(const std::string& a, const std::string& b) {
  auto sa = SplitDots(a), sb = SplitDots(b);
  for (std::size_t i = 0; i < std::max(sa.size(), sb.size()); i++) {
    int d = ComparePart(i < sa.size() ? sa[i] : "", i < sb.size() ? sb[i] : "");
    if (d != 0) return d;
  }
  return 0;
}

// con has wildcard or missing parts replaced by 0. dirty marks any such part, minor_dirty a
// wildcard minor (and so patch), and patch_dirty only a wildcard patch.
struct Comparison {
  std::string op;
  Version con;
  bool dirty = false, minor_dirty = false, patch_dirty = false;
};

bool IsX(std::string_view s) {
  return s == "x" || s == "X" || s == "*";
}

// An empty text gives a dirty comparison with no operator against 0.0.0, which Satisfies passes
// for every version without a prerelease.
base::Result<Comparison> ParseComparison(const std::string& text) {
  Comparison c;
  if (text.empty()) {
    c.dirty = true;
    return c;
  }
  std::vector<std::string> m;
  if (!Submatches(P().constraint, text, RE2::UNANCHORED, &m))
    return gofmt::Errorf("improper constraint: %s", text);
  c.op = m[1];
  std::string ver = m[2];
  // Drops the leading dot of a minor or patch group before the wildcard test.
  auto trim = [](const std::string& s) { return s.empty() ? s : s.substr(1); };
  // "~1.2" gives "1.2.0" with patch_dirty; "1.x" gives "1.0.0" with minor_dirty; "*" gives "0.0.0"
  // with only dirty set.
  if (IsX(m[3]) || m[3].empty()) {
    ver = "0.0.0" + m[6];
    c.dirty = true;
  } else if (IsX(trim(m[4])) || m[4].empty()) {
    c.minor_dirty = c.dirty = true;
    ver = m[3] + ".0.0" + m[6];
  } else if (IsX(trim(m[5])) || m[5].empty()) {
    c.patch_dirty = c.dirty = true;
    ver = m[3] + m[4] + ".0" + m[6];
  }
  // The wildcard class also admits texts such as "1x" or "|", which fail here with the parser
  // error.
  auto v = Parse(ver);
  if (!v) return gofmt::Errorf("constraint Parser Error");
  c.con = *v;
  return c;
}

// A version with a prerelease passes only comparisons whose own version has a prerelease.
bool PrereleaseBlocked(const Version& v, const Comparison& c) {
  return !v.pre.empty() && c.con.pre.empty();
}

// Needs v >= con. An all-zero con with no minor or patch wildcard then accepts everything.
// Otherwise the major must match, and the minor too unless it was a wildcard. "~1.2.3" accepts
// 1.2.9 but not 1.3.0; "~1" accepts any 1.x.y.
bool Tilde(const Version& v, const Comparison& c) {
  if (PrereleaseBlocked(v, c) || v.Compare(c.con) < 0) return false;
  if (c.con.major == 0 && c.con.minor == 0 && c.con.patch == 0 && !c.minor_dirty && !c.patch_dirty)
    return true;
  if (v.major != c.con.major) return false;
  return v.minor == c.con.minor || c.minor_dirty;
}

bool Satisfies(const Version& v, const Comparison& c) {
  const std::string& op = c.op;
  const Version& con = c.con;
  if (op.empty() || op == "=") {
    if (PrereleaseBlocked(v, c)) return false;
    // With wildcards "=" behaves as "~": "=1.2.x" accepts 1.2.0 up to any 1.2.y.
    return c.dirty ? Tilde(v, c) : v.Compare(con) == 0;
  }
  if (op == "!=") {
    // With wildcards, any difference in a fixed part passes. A wildcard minor excludes the whole
    // major line: "!=1.x" rejects 1.5.0 and accepts 2.0.0.
    if (c.dirty) {
      if (PrereleaseBlocked(v, c)) return false;
      if (con.major != v.major) return true;
      if (con.minor != v.minor && !c.minor_dirty) return true;
      if (c.minor_dirty) return false;
      if (con.patch != v.patch && !c.patch_dirty) return true;
      // A wildcard patch excludes all of MAJOR.MINOR unless the prereleases differ.
      if (c.patch_dirty) {
        if (!v.pre.empty() || !con.pre.empty()) return ComparePrerelease(v.pre, con.pre) != 0;
        return false;
      }
    }
    return v.Compare(con) != 0;
  }
  // Every remaining operator refuses prereleases the comparison's version lacks.
  if (PrereleaseBlocked(v, c)) return false;
  // ">1.x" needs a higher major. ">1.2.x" needs a higher major, or the same major with a higher
  // minor.
  if (op == ">") {
    if (!c.dirty) return v.Compare(con) == 1;
    if (v.major != con.major) return v.major > con.major;
    if (c.minor_dirty) return false;
    if (c.patch_dirty) return v.minor > con.minor;
    return v.Compare(con) == 1;
  }
  // Wildcards count as 0 here, so "<1.x" means "<1.0.0".
  if (op == "<") return v.Compare(con) < 0;
  if (op == ">=" || op == "=>") return v.Compare(con) >= 0;
  // "<=1.x" allows every 1.y.z; "<=1.2.x" allows 1.2.z but not 1.3.0.
  if (op == "<=" || op == "=<") {
    if (!c.dirty) return v.Compare(con) <= 0;
    if (v.major > con.major) return false;
    return !(v.major == con.major && v.minor > con.minor && !c.minor_dirty);
  }
  if (op == "~" || op == "~>") return Tilde(v, c);
  // ^
  if (v.Compare(con) < 0) return false;
  if (con.major > 0 || c.minor_dirty) return v.major == con.major;
  if (v.major > 0) return false;
  if (con.minor > 0 || c.patch_dirty) return v.minor == con.minor;
  if (v.minor > 0) return false;
  return con.patch == v.patch;
}

// "A - B" becomes ">= A, <= B".
std::string RewriteRanges(std::string text) {
  // Matches are searched in the unchanged source while the replacement goes into text at the first
  // occurrence of the matched piece; pos moves past each match so the loop ends. " 1 - 2" becomes
  // ">= 1, <= 2 ".
  std::string source = text;
  std::vector<std::string> m;
  std::size_t pos = 0, begin = 0, end = 0;
  while (pos <= source.size() &&
         Submatches(P().range, source, RE2::UNANCHORED, &m, pos, &begin, &end)) {
    std::string replacement = ">= " + m[1] + ", <= " + m[11] + " ";
    if (auto at = text.find(m[0]); at != std::string::npos)
      text.replace(at, m[0].size(), replacement);
    pos = end > begin ? end : end + 1;
  }
  return text;
}

}  // namespace

// Missing parts print as 0 and the leading "v" is not kept: "v1.2" prints "1.2.0".
std::string Version::String() const {
  std::string out =
      std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!pre.empty()) out += "-" + pre;
  if (!metadata.empty()) out += "+" + metadata;
  return out;
}

// Numeric parts first, then prerelease; metadata is ignored, so "1.0.0+a" equals "1.0.0+b", and
// "1.0.0-alpha" < "1.0.0".
int Version::Compare(const Version& o) const {
  if (major != o.major) return major < o.major ? -1 : 1;
  if (minor != o.minor) return minor < o.minor ? -1 : 1;
  if (patch != o.patch) return patch < o.patch ? -1 : 1;
  if (pre.empty() && o.pre.empty()) return 0;
  if (pre.empty()) return 1;
  if (o.pre.empty()) return -1;
  return ComparePrerelease(pre, o.pre);
}

base::Result<Version> Parse(std::string_view text) {
  std::vector<std::string> m;
  if (!Submatches(P().version, text, RE2::ANCHOR_BOTH, &m))
    return gofmt::Errorf("Invalid Semantic Version");
  Version v;
  // original keeps the text exactly as given, "v" included.
  v.original = std::string(text);
  v.pre = m[5];
  v.metadata = m[8];
  CVX_ASSIGN(major, Segment(m[1]));
  v.major = major;
  // The group includes its leading dot, which substr(1) drops; absent groups leave the part at 0.
  if (!m[2].empty()) {
    CVX_ASSIGN(minor, Segment(std::string_view(m[2]).substr(1)));
    v.minor = minor;
  }
  if (!m[3].empty()) {
    CVX_ASSIGN(patch, Segment(std::string_view(m[3]).substr(1)));
    v.patch = patch;
  }
  constexpr std::string_view kNum = "0123456789";
  constexpr std::string_view kAllowed =
      "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ-";
  // Numeric prerelease identifiers may not have leading zeros ("01" fails, "0" passes); others may
  // hold only letters, digits and "-".
  if (!v.pre.empty()) {
    for (const std::string& part : SplitDots(v.pre)) {
      if (OnlyOf(part, kNum)) {
        if (part.size() > 1 && part[0] == '0')
          return gofmt::Errorf("Version segment starts with 0");
      } else if (!OnlyOf(part, kAllowed)) {
        return gofmt::Errorf("Invalid Prerelease string");
      }
    }
  }
  // Metadata identifiers may have leading zeros.
  if (!v.metadata.empty()) {
    for (const std::string& part : SplitDots(v.metadata)) {
      if (!OnlyOf(part, kAllowed)) return gofmt::Errorf("Invalid Metadata string");
    }
  }
  return v;
}

// Every alternative is parsed before any is evaluated, so a bad later alternative fails the call
// even if an earlier one would match.
base::Result<bool> Check(std::string_view constraint, const Version& v) {
  std::string text = RewriteRanges(std::string(constraint));
  std::vector<std::vector<Comparison>> alternatives;
  std::size_t pos = 0;
  while (true) {
    // A trailing "||" leaves an empty part, which fails the valid pattern.
    std::size_t bar = text.find("||", pos);
    std::string part = text.substr(pos, bar == std::string::npos ? std::string::npos : bar - pos);
    if (!RE2::FullMatch(part, P().valid)) return gofmt::Errorf("improper constraint: %s", part);
    std::vector<Comparison> all;
    std::vector<std::string> m;
    std::size_t at = 0, begin = 0, end = 0;
    bool found = false;
    // Each operator-and-version pair becomes one comparison; at moves past the match, or one
    // character further after an empty one.
    while (at <= part.size() && Submatches(P().find, part, RE2::UNANCHORED, &m, at, &begin, &end)) {
      found = true;
      CVX_ASSIGN(c, ParseComparison(m[0]));
      all.push_back(std::move(c));
      at = end > begin ? end : end + 1;
    }
    // With no pair found, ParseComparison gives the result or the error for the whole part.
    if (!found) {
      CVX_ASSIGN(c, ParseComparison(part));
      all.push_back(std::move(c));
    }
    alternatives.push_back(std::move(all));
    if (bar == std::string::npos) break;
    pos = bar + 2;
  }
  // Alternatives are ORed and comparisons within one are ANDed; the && stops calling Satisfies
  // after the first failure.
  for (const auto& all : alternatives) {
    bool ok = true;
    for (const Comparison& c : all) ok = ok && Satisfies(v, c);
    if (ok) return true;
  }
  return false;
}

}  // namespace semver

namespace semver {
namespace {

// What a call through a nil version ends with.
base::Error NilVersion() {
  // Returned when a method's version argument is a null VersionRef.
  return base::Error("runtime error: invalid memory address or nil pointer dereference");
}

// The increments drop the prerelease and metadata and keep a leading "v".
Version Incremented(const Version& v, Version next) {
  // "v1.2.3-beta+x" through IncMinor becomes "v1.3.0"; the version is rebuilt from its numbers, so
  // original and String agree apart from the "v".
  next.pre.clear();
  next.metadata.clear();
  std::string prefix = !v.original.empty() && v.original[0] == 'v' ? "v" : "";
  next.original = prefix + next.String();
  return next;
}

}  // namespace

std::vector<reflect::Method> VersionMethods() {
  using tmpl::MethodOf;
  // Comparisons take a version by reference, and are found only on one.
  auto compare = [](std::string name, auto fn) {
    // The other version arrives as a VersionRef; a null one gives the NilVersion error instead of
    // a comparison.
    reflect::Method m = MethodOf<Version>(
        std::move(name), [fn](const Version& v, const VersionRef& o) -> base::Result<bool> {
          if (!o) return NilVersion();
          return fn(v.Compare(*o));
        });
    // Marks the method as callable only through a reference to a version.
    m.pointer_receiver = true;
    return m;
  };
  reflect::Method original =
      MethodOf<Version>("Original", [](const Version& v) { return v.original; });
  original.pointer_receiver = true;
  reflect::Method cmp =
      MethodOf<Version>("Compare", [](const Version& v, const VersionRef& o) -> base::Result<int> {
        if (!o) return NilVersion();
        return v.Compare(*o);
      });
  cmp.pointer_receiver = true;
  return {
      MethodOf<Version>("Major", [](const Version& v) { return reflect::Any::Of(v.major); }),
      MethodOf<Version>("Minor", [](const Version& v) { return reflect::Any::Of(v.minor); }),
      MethodOf<Version>("Patch", [](const Version& v) { return reflect::Any::Of(v.patch); }),
      MethodOf<Version>("Prerelease", [](const Version& v) { return v.pre; }),
      MethodOf<Version>("Metadata", [](const Version& v) { return v.metadata; }),
      std::move(original),
      MethodOf<Version>("String", [](const Version& v) { return v.String(); }),
      std::move(cmp),
      compare("LessThan", [](int c) { return c < 0; }),
      compare("GreaterThan", [](int c) { return c > 0; }),
      compare("Equal", [](int c) { return c == 0; }),
      MethodOf<Version>("IncMajor",
                        [](const Version& v) {
                          // A new major resets minor and patch: 1.2.3 gives 2.0.0.
                          Version next = v;
                          next.major++;
                          next.minor = next.patch = 0;
                          return Incremented(v, std::move(next));
                        }),
      MethodOf<Version>("IncMinor",
                        [](const Version& v) {
                          // A new minor resets patch: 1.2.3 gives 1.3.0.
                          Version next = v;
                          next.minor++;
                          next.patch = 0;
                          return Incremented(v, std::move(next));
                        }),
      MethodOf<Version>("IncPatch",
                        [](const Version& v) {
                          // "1.2.3-rc1" gives "1.2.3" and "1.2.3" gives "1.2.4".
                          Version next = v;
                          // A prerelease's next patch is its release.
                          if (v.pre.empty()) next.patch++;
                          return Incremented(v, std::move(next));
                        }),
  };
}

}  // namespace semver
