// The address functions of the library: urlParse takes a URL apart into a
// dictionary (scheme, userinfo, host, hostname, path, query, opaque,
// fragment), urlJoin puts such a dictionary back together with the escaping
// each part needs.
#include <cctype>

#include "codec/percent.h"
#include "gofmt/format.h"
#include "template/lib/library.h"
#include "template/lib/library_util.h"

namespace tmpl::lib {
namespace {

using codec::Escaping;

// The bytes `s` escapes, refusing a "%" that two hexadecimal digits do not
// follow.
base::Result<std::string> Unescape(std::string_view s) {
  // `BadPercentEscape` gives the offset of the first bad "%". The error quotes up to three bytes
  // from there, for example "%zz" from "a%zzb".
  if (const auto bad = codec::BadPercentEscape(s)) {
    return gofmt::Errorf("invalid URL escape %q", s.substr(*bad, 3));
  }
  return codec::PercentDecode(s, Escaping::kPath);
}

using reflect::Dict;

base::Result<Dict> Parse(const std::string& raw) {
  auto fail = [&](const std::string& why) {
    return gofmt::Errorf("unable to parse url: parse %q: %s", raw, why);
  };
  // A byte below 0x20 or DEL anywhere fails the whole parse before anything is split.
  for (char c : raw) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
      return fail("net/url: invalid control character in URL");
  }
  std::string_view rest = raw;
  std::string fragment;
  // The first '#' is cut off before the query is sought, so a '?' after it stays in the fragment.
  if (auto hash = rest.find('#'); hash != std::string_view::npos) {
    auto f = Unescape(rest.substr(hash + 1));
    if (!f) return fail(f.error().message());
    fragment = *f;
    rest = rest.substr(0, hash);
  }
  std::string scheme;
  // Letters may appear anywhere in a scheme, but digits, '+', '-' and '.' only after the first
  // byte, and a ':' ends it. Any other byte, or a leading digit, means no scheme and leaves `rest`
  // whole: "1a:b" has none, and ":x" fails.
  for (std::size_t i = 0; i < rest.size(); i++) {
    char c = rest[i];
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) continue;
    if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.') {
      if (i == 0) break;
      continue;
    }
    if (c == ':') {
      if (i == 0) return fail("missing protocol scheme");
      // The scheme is stored lower-cased; the rest of the URL keeps its case.
      for (char s : rest.substr(0, i)) scheme += static_cast<char>(std::tolower(s));
      rest.remove_prefix(i + 1);
    }
    break;
  }
  // The query is kept exactly as written, escapes included, and `Join` writes it back the same
  // way.
  std::string query;
  if (auto q = rest.find('?'); q != std::string_view::npos) {
    query = std::string(rest.substr(q + 1));
    rest = rest.substr(0, q);
  }
  Dict d;
  auto set = [&](const char* k, std::string v) { d[k] = Any::Of(std::move(v)); };
  std::string opaque, userinfo, host, path;
  // With a scheme and no leading slash the remainder is opaque and is not decoded. For example,
  // "mailto:a@b" gives opaque "a@b".
  if (!rest.starts_with('/') && !scheme.empty()) {
    opaque = std::string(rest);
  } else {
    // This is reached only without a scheme. For "1a:b" the first segment "1a:b" holds a colon, so
    // parsing fails.
    if (!rest.starts_with('/')) {
      // A first segment with a colon would read as a scheme.
      std::string_view segment = rest.substr(0, rest.find('/'));
      if (segment.find(':') != std::string_view::npos)
        return fail("first path segment in URL cannot contain colon");
    }
    // Without a scheme, "///x" is read as the path "///x" rather than as an empty authority.
    if ((!scheme.empty() || !rest.starts_with("///")) && rest.starts_with("//")) {
      std::string_view authority = rest.substr(2);
      std::size_t slash = authority.find('/');
      // An authority with no slash after it leaves the path empty.
      rest = slash == std::string_view::npos ? std::string_view() : authority.substr(slash);
      authority = authority.substr(0, slash);
      // The last '@' is the one that ends the user part.
      if (auto at = authority.rfind('@'); at != std::string_view::npos) {
        std::string_view user = authority.substr(0, at);
        // Only the first ':' splits name from password. Each part is decoded and then encoded
        // again, so the stored userinfo has one consistent escaping.
        auto colon = user.find(':');
        auto name = Unescape(user.substr(0, colon));
        if (!name) return fail(name.error().message());
        userinfo = codec::PercentEncode(*name, Escaping::kUserPassword);
        if (colon != std::string_view::npos) {
          auto password = Unescape(user.substr(colon + 1));
          if (!password) return fail(password.error().message());
          userinfo.append(":").append(codec::PercentEncode(*password, Escaping::kUserPassword));
        }
        authority = authority.substr(at + 1);
      }
      // A host holds only what its escaping keeps, escapes, and bytes from
      // 0x80 up (a name in UTF-8), which it escapes once written out.
      for (char c : authority) {
        const auto b = static_cast<unsigned char>(c);
        // A '%' passes this check so that the escapes can be decoded just below.
        if (c != '%' && b < 0x80 && codec::PercentEscapes(b, Escaping::kHost)) {
          return fail(gofmt::Sprintf("invalid character %q in host name", std::string(1, c)));
        }
      }
      auto h = Unescape(authority);
      if (!h) return fail(h.error().message());
      host = *h;
    }
    auto p = Unescape(rest);
    if (!p) return fail(p.error().message());
    path = *p;
  }
  // A bracketed host loses its brackets and anything after them: "[::1]:80" gives "::1". Otherwise
  // the text after the last ':' is dropped: "h:80" gives "h".
  std::string hostname = host;
  if (hostname.starts_with('[')) {
    hostname = hostname.substr(1, hostname.find(']') - 1);
  } else if (auto colon = hostname.rfind(':'); colon != std::string::npos) {
    hostname = hostname.substr(0, colon);
  }
  set("scheme", scheme);
  set("host", host);
  set("hostname", hostname);
  set("path", path);
  set("query", query);
  set("opaque", opaque);
  set("fragment", fragment);
  set("userinfo", userinfo);
  // All eight keys are always present, each empty when the URL lacks that part.
  return d;
}

// A missing key reads as an empty text. A key holding nil, or a value that is not a string, is an
// error naming the key or the kind found.
base::Result<std::string> Field(const Dict& d, const char* key) {
  auto it = d.find(key);
  if (it == d.end()) return std::string();
  Value v = Unwrap(it->second.value());
  if (!v.IsValid()) {
    return gofmt::Errorf("runtime error: invalid memory address or nil pointer dereference");
  }
  if (v.kind() != Kind::kString) {
    return gofmt::Errorf("unable to parse %s key, must be of type string, but %s found", key,
                         KindName(v.kind()));
  }
  return v.String();
}

base::Result<std::string> Join(const Dict& d) {
  CVX_ASSIGN(scheme, Field(d, "scheme"));
  CVX_ASSIGN(host, Field(d, "host"));
  CVX_ASSIGN(path, Field(d, "path"));
  CVX_ASSIGN(query, Field(d, "query"));
  CVX_ASSIGN(opaque, Field(d, "opaque"));
  CVX_ASSIGN(fragment, Field(d, "fragment"));
  CVX_ASSIGN(userinfo, Field(d, "userinfo"));
  std::string user;
  if (!userinfo.empty()) {
    // Parsing the userinfo inside a stand-alone URL checks its escapes and normalises them the
    // same way `urlParse` does. A bad escape fails the join.
    auto parsed = Parse("proto://" + userinfo + "@host");
    if (!parsed)
      return gofmt::Errorf("unable to parse userinfo in dict: %s", parsed.error().message());
    user = (*parsed)["userinfo"].value().String();
  }
  std::string out;
  if (!scheme.empty()) out += scheme + ":";
  if (!opaque.empty()) {
    out += opaque;
  } else {
    if (!scheme.empty() || !host.empty() || !userinfo.empty()) {
      if (!host.empty() || !path.empty() || !userinfo.empty()) out += "//";
      if (!userinfo.empty()) out += user + "@";
      out += codec::PercentEncode(host, Escaping::kHost);
    }
    std::string escaped = codec::PercentEncode(path, Escaping::kPath);
    if (!escaped.empty() && escaped[0] != '/' && !host.empty()) out += '/';
    // With nothing before the path, a colon in its first segment would read back as a scheme. Path
    // "a:b" is therefore written as "./a:b".
    if (out.empty() && escaped.substr(0, escaped.find('/')).find(':') != std::string::npos)
      out += "./";
    out += escaped;
  }
  // The query goes out unescaped, mirroring how `Parse` stored it.
  if (!query.empty()) out += "?" + query;
  if (!fragment.empty())
    out.append("#").append(codec::PercentEncode(fragment, Escaping::kFragment));
  return out;
}

}  // namespace

void AddURLFuncs(FuncMap& m) {
  m["urlParse"] = Func::Of([](std::string raw) { return Parse(raw); });
  m["urlJoin"] = Func::Of([](const Dict& d) { return Join(d); });
}

}  // namespace tmpl::lib
