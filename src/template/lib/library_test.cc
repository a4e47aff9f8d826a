/*
 * Runs small templates through the default function library and compares their output, or the end
 * of their error text, with what each case expects. `Exec` builds one template named "t" with the
 * default functions and the process environment. It turns parse and execution errors into the
 * returned string, so a table case can expect either a result or an error. The cases cover text
 * wrapping, value conversion, limits on result and held sizes, stopping once the work context is
 * cancelled, reading environment variables and the local zone, and keys and certificates that
 * OpenSSL then checks.
 */
#include "template/lib/library.h"

#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>

#include "base/context.h"
#include "base/work_context.h"
#include "template/template.h"

namespace tmpl::lib {
namespace {

// Gives the output on success and the error's message on failure, so one string compares both.
// `data` defaults to `false` for templates that read no data.
std::string Exec(const std::string& text, const reflect::Any& data = reflect::Any::Of(false)) {
  Template t("t");
  // Hooking up `base::ProcessGetenv` lets `env`, `expandenv` and the local zone see the real
  // process variables. The zone test below shows a template given no environment sees none.
  t.Funcs(DefaultFuncs()).Environment(base::ProcessGetenv);
  auto parsed = t.Parse(text);
  if (!parsed) return parsed.error().message();
  auto out = t.ExecuteToString(data.value());
  return out ? *out : out.error().message();
}

// The cases join lines with "|" so each cut shows in the expected text. For width 7, "ab cd ef gh"
// has its last space within the width at index 5, so the first line is "ab cd" and the rest, 5
// bytes, fits whole.
TEST(WrapWithTest, CutsAtSpacesWithinTheWidth) {
  struct {
    const char* label;
    int width;
    const char* text;
    const char* want;
  } cases[] = {
      {"empty stays empty", 5, "", ""},
      {"short text unchanged", 5, "abc", "abc"},
      {"exactly the width", 5, "abcde", "abcde"},
      {"space just past the width", 5, "abcde fgh", "abcde|fgh"},
      {"last space within the width", 7, "ab cd ef gh", "ab cd|ef gh"},
      {"long word cut after the width", 4, "abcdefghij", "abcd|efgh|ij"},
      {"long word after a short one", 4, "a bcdefgh", "a|bcde|fgh"},
      {"spaces at a cut are skipped", 3, "abc   def", "abc|def"},
      {"trailing spaces kept when short enough", 6, "ab cd  ", "ab cd |"},
      {"width below one counts as one", 0, "ab", "a|b"},
  };
  for (const auto& c : cases) EXPECT_EQ(WrapWith(c.width, "|", c.text), c.want) << c.label;
  // An empty separator falls back to a newline between the pieces.
  EXPECT_EQ(WrapWith(3, "", "abc def"), "abc\ndef");
  // The separator "\n\t" starts each following line with a tab. At width 10, "the quick brown" is
  // cut at the space after "quick".
  EXPECT_EQ(Exec("{{ wrapWith 10 \"\\n\\t\" \"the quick brown fox jumps\" }}"),
            "the quick\n\tbrown fox\n\tjumps");
}

TEST(LibraryTest, FunctionsOverTemplateValues) {
  // `list` mixes numbers, a nil entry and a text, so `join`, `toStrings` and `without` meet nil
  // elements. `names` is a typed string vector and takes the direct path in `StrSlice`.
  auto data = reflect::Any::Of(reflect::Dict{
      {"list",
       reflect::Any::Of(reflect::List{reflect::Any::Of(1.0), reflect::Any(),
                                      reflect::Any::Of(std::string("b")), reflect::Any::Of(2.5)})},
      {"names", reflect::Any::Of(std::vector<std::string>{"x", "y"})},
      {"text", reflect::Any::Of(std::string("sep"))},
  });
  struct {
    const char* label;
    const char* text;
    const char* want;
  } cases[] = {
      {"quote texts and values", R"({{ quote "a" 1 "say \"hi\"\n" }})",
       R"("a" "1" "say \"hi\"\n")"},
      {"quote leaves out nil", "{{ quote .missing \"x\" nil }}|{{ quote }}", "\"x\"|"},
      {"b64enc",
       "{{ b64enc \"\" }} {{ b64enc \"f\" }} {{ b64enc \"fo\" }} {{ b64enc \"foo\" }} {{ b64enc "
       "\"é!\" }}",
       " Zg== Zm8= Zm9v w6kh"},
      {"join a list of values", "{{ join \",\" .list }}", "1,b,2.5"},
      {"join a list of texts", "{{ join .text .names }}", "xsepy"},
      {"join a single value", "{{ join \",\" 5 }}|{{ join \",\" .missing }}", "5|"},
      {"toStrings",
       "{{ toStrings .list }} {{ printf \"%T\" (toStrings .list) }} {{ toStrings \"x\" }}",
       "[1 b 2.5] []string [x]"},
      {"without by deep equality",
       "{{ without .list 2.5 nil }} {{ without .names \"x\" }} {{ without .list 1 }}",
       "[1 b] [y] [1 <nil> b 2.5]"},
      {"without on a non-list", "{{ without \"abc\" 1 }}",
       "template: t:1:3: executing \"t\" at <without \"abc\" 1>: error calling without: Cannot "
       "find without on type string"},
      {"SliceIndexN", "{{ SliceIndexN \"a[0].b[0][1]\" }}", "a[n].b[n][1]"},
  };
  // Every case runs against the same data. `want` is the whole output, including the full error
  // text, position prefix and all, for `without` on a string.
  for (const auto& c : cases) EXPECT_EQ(Exec(c.text, data), c.want) << c.label;
}

TEST(LibraryTest, UUIDv4IsRandomAndWellFormed) {
  // Version nibble 4 and a variant nibble of 8, 9, a or b follow the RFC 4122 layout for random
  // identifiers.
  std::regex form("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  std::set<std::string> seen;
  for (int i = 0; i < 50; i++) {
    std::string id = Exec("{{ uuidv4 }}");
    EXPECT_TRUE(std::regex_match(id, form)) << id;
    seen.insert(id);
  }
  // Fifty calls must give fifty distinct values; any repeat would leave the set smaller.
  EXPECT_EQ(seen.size(), 50u);
}

// Functions that would allocate without bound stop at a documented limit;
// inside it they still give the library's result.
TEST(LibraryTest, LimitsOnResultSizes) {
  // The untilStep overflow case stops after 0 and 5000000000000000000, because the next step,
  // 10^19, would pass the int64 maximum. `repeat` of an empty text costs nothing, so 10^12 repeats
  // of it stay within the 16777216-byte limit.
  struct {
    const char* label;
    const char* text;
    const char* want;  // the output, or the end of the error
  } cases[] = {
      {"repeat under the limit", "{{ repeat 3 \"ab\" }}", "ababab"},
      {"repeat past the limit", "{{ repeat 100000000 \"ab\" }}",
       "error calling repeat: repeat: the result would be longer than 16777216 bytes"},
      {"repeat of nothing is free", "{{ len (repeat 1000000000000 \"\") }}", "0"},
      {"until past the limit", "{{ until 1000000000000 }}",
       "error calling until: the sequence would have 1000000000000 numbers, more than the limit "
       "of 1048576"},
      {"untilStep past the limit", "{{ untilStep 0 2000000000 1 }}",
       "error calling untilStep: the sequence would have 2000000000 numbers, more than the limit "
       "of 1048576"},
      {"untilStep with a large step", "{{ untilStep 0 9000000000000000000 3000000000000000000 }}",
       "[0 3000000000000000000 6000000000000000000]"},
      {"untilStep stops where the next step would overflow",
       "{{ untilStep 0 9223372036854775807 5000000000000000000 }}", "[0 5000000000000000000]"},
      {"untilStep near the ends of int64",
       "{{ untilStep -9223372036854775807 9223372036854775807 9223372036854775807 }}",
       "[-9223372036854775807 0]"},
      {"until at the limit", "{{ len (until 1048576) }}", "1048576"},
      {"random text past the limit", "{{ randAlpha 100000000 }}",
       "error calling randAlpha: the result would be longer than 16777216 bytes"},
      {"indent past the limit", "{{ indent 100000000 \"a\\nb\" }}",
       "error calling indent: indent: the result would be longer than 16777216 bytes"},
  };
  for (const auto& c : cases) {
    std::string out = Exec(c.text);
    // A suffix match lets error cases ignore the "template: t:1:3: executing ..." prefix that
    // precedes the function's message.
    EXPECT_TRUE(out.ends_with(c.want)) << c.label << ": " << out;
  }
}

// Each `repeat 16000000` holds 16000000 bytes. Eight of them fit under 134217728, and the ninth
// reaches 144000000 and fails. In the "let go" cases each pass replaces key "k" and rebinds `$s`,
// so the total held never climbs past the limit.
TEST(LibraryTest, ValuesHeldByARunAreBounded) {
  struct {
    const char* label;
    const char* text;
    const char* want;  // the output, or the end of the error
  } cases[] = {
      {"a list that keeps growing",
       "{{ $a := list }}{{ range until 100 }}{{ $a = append $a (repeat 16000000 \"x\") }}{{ end }}",
       "error calling append: the values held exceed 134217728 bytes"},
      {"a dictionary that keeps growing in place",
       "{{ $d := dict }}{{ range $i := until 100 }}"
       "{{ $_ := set $d (print $i) (repeat 16000000 \"x\") }}{{ end }}",
       "error calling set: the values held exceed 134217728 bytes"},
      {"values that are let go do not count",
       "{{ $d := dict }}{{ range until 12 }}{{ $_ := set $d \"k\" (repeat 16000000 \"x\") }}"
       "{{ $s := repeat 16000000 \"y\" }}{{ end }}{{ len $d.k }}",
       "16000000"},
      {"unset gives back what it removes",
       "{{ $d := dict }}{{ range $i := until 12 }}{{ $_ := set $d \"k\" (repeat 16000000 \"x\") }}"
       "{{ $_ := unset $d \"k\" }}{{ end }}{{ len $d }}",
       "0"},
  };
  for (const auto& c : cases) {
    std::string out = Exec(c.text);
    // The output is cut to 300 bytes because a case that wrongly succeeds can print many
    // megabytes.
    EXPECT_TRUE(out.ends_with(c.want)) << c.label << ": " << out.substr(0, 300);
  }
}

// Long work inside one function ends once the command's context ended.
TEST(LibraryTest, SlowFunctionsStopWhenTheContextEnds) {
  // The context is cancelled before any template runs. Every case therefore has to notice the
  // cancellation inside its own long loop, or inside RSA generation, rather than finish first.
  base::Context ctx = base::Context::Background().WithCancel();
  ctx.Cancel();
  // For this scope, `ctx` becomes the context that `base::CheckWork` consults during execution.
  base::ScopedWorkContext work(ctx);
  struct {
    const char* label;
    const char* text;
  } cases[] = {
      {"uniq of a long list", "{{ $l := uniq (until 1048576) }}"},
      {"has in a long list", "{{ has -1 (until 1048576) }}"},
      {"without over a long list", "{{ without (until 1048576) 1 }}"},
      {"RSA key generation", "{{ genPrivateKey \"rsa\" }}"},
  };
  for (const auto& c : cases) {
    std::string out = Exec(c.text);
    EXPECT_TRUE(out.ends_with("context canceled")) << c.label << ": " << out.substr(0, 300);
  }
}

// The reference drops white space byte by byte, which turns every non-ASCII
// character into others; here characters are kept whole.
TEST(LibraryTest, NospaceKeepsNonASCIICharactersWhole) {
  // The input holds a no-break space (U+00A0), an em space (U+2003), a plain space and a tab
  // escape. All of them go, while "é", "ü" and "日本" come through byte for byte.
  EXPECT_EQ(Exec("{{ nospace \"é\u00a0ü b\u2003日本\\t\" }}"), "éüb日本");
}

TEST(LibraryTest, EnvironmentFunctionsReadTheProcessEnvironment) {
  // The last argument 1 overwrites any value already set, so the expectation below does not depend
  // on the outer environment.
  ASSERT_EQ(setenv("CVX_TMPL_TEST_VAR", "v a l", 1), 0);
  EXPECT_EQ(Exec("{{ env \"CVX_TMPL_TEST_VAR\" }}|{{ expandenv "
                 "\"<$CVX_TMPL_TEST_VAR>${CVX_TMPL_TEST_VAR}\" }}"),
            "v a l|<v a l>v a l");
  unsetenv("CVX_TMPL_TEST_VAR");
  // With the variable unset, `env` gives an empty text. `getHostByName` on a literal address
  // returns it unchanged.
  EXPECT_EQ(Exec("{{ env \"CVX_TMPL_TEST_VAR\" }}|{{ getHostByName \"127.0.0.1\" }}"),
            "|127.0.0.1");
}

// A template reads the variables it was given, TZ for its local zone
// included, and none when it was given none: the process's own (PATH here)
// stay out of it.
TEST(LibraryTest, EnvironmentFunctionsAndTheLocalZoneReadTheGivenVariables) {
  // The fields are separated by "|". The last field parses "1970-01-01 09:00" in the local zone:
  // in Tokyo (UTC+9) that is Unix time 0, and in UTC it is 9 × 3600 = 32400.
  const std::string text =
      "{{ env \"CVX_X\" }}|{{ expandenv \"<$CVX_X>\" }}|{{ env \"PATH\" }}|"
      "{{ date \"15:04 MST\" 0 }}|{{ dateInZone \"15:04 MST\" 0 \"Local\" }}|"
      "{{ (toDate \"2006-01-02T15:04Z07:00\" \"1970-01-01T00:00Z\").Local.Format \"15:04 MST\" }}|"
      "{{ (toDate \"2006-01-02 15:04\" \"1970-01-01 09:00\").Unix }}";
  struct Case {
    const char* label;
    // The complete environment the template sees; any name missing here reads as absent.
    std::map<std::string, std::string> vars;
    std::string want;
  } cases[] = {
      {"a zone by name",
       {{"CVX_X", "x y"}, {"TZ", "Asia/Tokyo"}},
       "x y|<x y>||09:00 JST|09:00 JST|09:00 JST|0"},
      {"a zone after a colon", {{"TZ", ":Asia/Tokyo"}}, "|<>||09:00 JST|09:00 JST|09:00 JST|0"},
      {"an empty TZ is UTC",
       {{"TZ", ""}, {"PATH", "/given"}},
       "|<>|/given|00:00 UTC|00:00 UTC|00:00 UTC|32400"},
      {"an unknown zone is UTC",
       {{"TZ", "No/Such_Zone"}},
       "|<>||00:00 UTC|00:00 UTC|00:00 UTC|32400"},
  };
  for (const Case& c : cases) {
    Template t("t");
    // The lookup returns `std::nullopt` for names not in `vars`. `PATH` is therefore absent unless
    // a case supplies it, as the empty-TZ case does with "/given".
    t.Funcs(DefaultFuncs()).Environment([&c](std::string_view name) -> std::optional<std::string> {
      auto it = c.vars.find(std::string(name));
      if (it == c.vars.end()) return std::nullopt;
      return it->second;
    });
    ASSERT_TRUE(t.Parse(text)) << c.label;
    auto out = t.ExecuteToString(reflect::Value{});
    ASSERT_TRUE(out) << c.label << ": " << out.error().message();
    EXPECT_EQ(*out, c.want) << c.label;
  }
  // A template on which `Environment` was never called reads no variables at all, so both `PATH`
  // lookups come out empty.
  Template none("t");
  none.Funcs(DefaultFuncs());
  ASSERT_TRUE(none.Parse("{{ env \"PATH\" }}|{{ expandenv \"<$PATH>\" }}"));
  EXPECT_EQ(none.ExecuteToString(reflect::Value{}).value(), "|<>");
}

// Generated keys and certificates are checked with OpenSSL itself: the key
// parses, and the signed certificate verifies against its CA.
TEST(LibraryTest, GeneratedKeysAndCertificatesAreValid) {
  // Parses a PEM private key from memory and returns null when parsing fails. The caller owns the
  // key and must free it with `EVP_PKEY_free`.
  auto read_key = [](const std::string& pem) {
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    return key;
  };
  auto read_cert = [](const std::string& pem) {
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    return cert;
  };
  // Each key type is paired with the OpenSSL base id its PEM output must parse to. RSA keys are
  // also required to be 4096 bits.
  for (auto [type, id] : {std::pair{"ecdsa", EVP_PKEY_EC}, std::pair{"ed25519", EVP_PKEY_ED25519},
                          std::pair{"rsa", EVP_PKEY_RSA}}) {
    EVP_PKEY* key = read_key(Exec(std::string("{{ genPrivateKey \"") + type + "\" }}"));
    ASSERT_NE(key, nullptr) << type;
    EXPECT_EQ(EVP_PKEY_get_base_id(key), id) << type;
    if (id == EVP_PKEY_RSA) {
      EXPECT_EQ(EVP_PKEY_get_bits(key), 4096);
    }
    EVP_PKEY_free(key);
  }
  // The three PEM blocks are joined with "|", which PEM text does not contain, so the two `find`
  // calls below split them apart.
  std::string out = Exec(
      "{{ $ca := genCA \"test-ca\" 30 }}{{ $c := genSignedCert \"srv\" (list \"127.0.0.1\") "
      "(list \"srv.test\") 10 $ca }}{{ $ca.Cert }}|{{ $c.Cert }}|{{ $c.Key }}");
  auto first = out.find('|'), second = out.find('|', first + 1);
  ASSERT_NE(second, std::string::npos) << out;
  X509* ca = read_cert(out.substr(0, first));
  X509* cert = read_cert(out.substr(first + 1, second - first - 1));
  EVP_PKEY* key = read_key(out.substr(second + 1));
  ASSERT_TRUE(ca && cert && key) << out;
  // The store holds the CA as its only trust anchor, so verification succeeds only if `cert` was
  // signed by that CA.
  X509_STORE* store = X509_STORE_new();
  X509_STORE_add_cert(store, ca);
  X509_STORE_CTX* ctx = X509_STORE_CTX_new();
  X509_STORE_CTX_init(ctx, store, cert, nullptr);
  EXPECT_EQ(X509_verify_cert(ctx), 1)
      << X509_verify_cert_error_string(X509_STORE_CTX_get_error(ctx));
  // Beyond the chain, the key must match the certificate, the IP and DNS names given to
  // `genSignedCert` must be covered, and only the CA may be a certificate authority.
  EXPECT_EQ(X509_check_private_key(cert, key), 1);
  EXPECT_EQ(X509_check_ip_asc(cert, "127.0.0.1", 0), 1);
  EXPECT_EQ(X509_check_host(cert, "srv.test", 0, 0, nullptr), 1);
  EXPECT_EQ(X509_check_ca(cert), 0);
  EXPECT_GE(X509_check_ca(ca), 1);
  // Each object allocated above is released here, the context before the store that it was
  // initialised with.
  X509_STORE_CTX_free(ctx);
  X509_STORE_free(store);
  X509_free(ca);
  X509_free(cert);
  EVP_PKEY_free(key);
}

}  // namespace
}  // namespace tmpl::lib
