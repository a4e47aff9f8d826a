/*
 * Tests the file decoder against real TOML and YAML texts. Most tests are tables: each case
 * decodes into a fresh Proxy, or reads a node tree, and compares the result with what is expected.
 * The fill cases compare the whole record with a Proxy built by hand from its defaults, so any
 * field written by mistake shows up as a difference. The error cases check exact messages, except
 * parse errors, which are checked only by their "yaml: line"/"toml: line" prefix. The fixture at
 * the end writes real files into a temporary directory to test Decode's file checks, which
 * DecodeContent never reaches.
 */
#include "config/file/file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "config/file/document.h"
#include "config/parser/test_records.h"
#include "pathutil/file.h"
#include "testing/temp_dir.h"

namespace config::file {
namespace {

using namespace std::chrono_literals;
using test::Proxy;

// The number of nanoseconds in a second: "grace = 10" is expected as 10 * kSecond, so a bare
// integer for Grace counts seconds, while the bare 2 in delays is expected as 2ns.
constexpr std::int64_t kSecond = 1'000'000'000;

// `want` fills a default-constructed Proxy, and the decoded Proxy also starts from defaults, so
// EXPECT_EQ fails if decoding sets any field the case did not name.
TEST(DecodeContentTest, FillsRecordsFromTomlAndYaml) {
  struct Case {
    const char* name;
    const char* ext;
    const char* content;
    std::function<void(Proxy&)> want;
  };
  // Shared by the YAML and TOML cases. The first server gives no weight, yet it is expected with
  // weight 1, so a list element starts from its record's defaults before its keys are written.
  const auto services = [](Proxy& p) {
    p.Services["web"] = {.Servers = {{"http://127.0.0.1:8001", 1}, {"http://127.0.0.1:8002", 3}},
                         .Sticky = false};
    p.Global.CheckNewVersion = true;
  };
  // The first case also shows that top-level keys match fields without regard to case ("SERVICES",
  // "checkNewVersion").
  const Case cases[] = {
      {"YAML: keys in another case, a list of mappings with defaults", ".yaml",
       "checkNewVersion: true\n"
       "SERVICES:\n"
       "  web:\n"
       "    servers:\n"
       "      - url: http://127.0.0.1:8001\n"
       "      - url: http://127.0.0.1:8002\n"
       "        weight: 3\n"
       "    sticky: false\n",
       services},
      {"TOML: the same with a list of tables", ".toml",
       "checknewversion = true\n"
       "[services.web]\n"
       "sticky = false\n"
       "[[services.web.servers]]\n"
       "url = \"http://127.0.0.1:8001\"\n"
       "[[services.web.servers]]\n"
       "url = \"http://127.0.0.1:8002\"\n"
       "weight = 3\n",
       services},
      {"floating point values as text", ".yml",
       "log:\n  level: 2.0\n"
       "labels:\n  a: 2.5\n  b: 1e3\n"
       "tags: [0.5, 1, true, x]\n"
       "ratio: 0.25\n",
       [](Proxy& p) {
         // Float texts have six decimals, and a trailing ".000000" is dropped: 2.0 gives "2", 2.5
         // gives "2.500000", and 1e3 gives "1000".
         p.Log = reflect::Ref<test::LogConfig>::Make({"2"});
         p.Labels = {{"a", "2.500000"}, {"b", "1000"}};
         // The plain list reaches the record as the single text "0.500000,1,true,x", which the
         // list field splits back at the commas.
         p.Tags = {"0.500000", "1", "true", "x"};
         p.Ratio = 0.25;
       }},
      {"a text holding a comma becomes two list elements", ".toml", "tags = \"a, b\"\n",
       [](Proxy& p) {
         // The TOML text "a, b" is one value, yet it is split at the comma, and the space after
         // the comma does not survive into "b".
         p.Tags = {"a", "b"};
       }},
      {"quoted YAML scalars stay texts", ".yaml", "labels:\n  v: \"0.5\"\n  w: 'true'\n",
       [](Proxy& p) {
         // Quoted scalars are not resolved, so "0.5" keeps its text instead of becoming
         // "0.500000", and 'true' stays a text.
         p.Labels = {{"v", "0.5"}, {"w", "true"}};
       }},
      {"unknown top-level keys are dropped", ".yaml", "unknown: {x: 1}\nport: 80\n",
       [](Proxy& p) { p.Port = 80; }},
      {"durations", ".toml", "grace = 10\ntimeout = \"1m\"\ndelays = [\"1s\", 2]\n",
       [](Proxy& p) {
         // Text durations use units ("1m", "1s"), while bare integers differ by field: seconds for
         // Grace, nanoseconds for an element of Delays.
         p.Grace = {10 * kSecond};
         p.Timeout = 1min;
         p.Delays = {1s, 2ns};
       }},
      {"an empty section that may be empty is created", ".yaml", "log: {}\n",
       [](Proxy& p) { p.Log = reflect::Ref<test::LogConfig>::Make({}); }},
      {"an empty TOML table too", ".toml", "[log]\n",
       [](Proxy& p) { p.Log = reflect::Ref<test::LogConfig>::Make({}); }},
      {"a list of references", ".yaml", "backups:\n  - url: x\n",
       [](Proxy& p) {
         // An element of a list of references is made through Ref and gets the same default weight
         // 1 as a plain list element.
         p.Backups = {reflect::Ref<test::Server>::Make({"x", 1})};
       }},
      {"an empty document writes nothing", ".yaml", "", [](Proxy&) {}},
      {"only unknown keys write nothing", ".toml", "other = 1\n", [](Proxy&) {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Proxy got, want;
    c.want(want);
    // DecodeContent compares the extension exactly, so ".yml" works here, while ".YAML" in the
    // error table is refused.
    auto r = DecodeContent(c.content, c.ext, got);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(got, want);
  }
}

// Each message is matched in full, so any change to the wording of the typing or fill passes shows
// up here.
TEST(DecodeContentTest, Errors) {
  struct Case {
    const char* ext;
    const char* content;
    const char* want;
  };
  // "port:" with no value is a null scalar, whose type the fill pass reports as "invalid"; a TOML
  // date is reported as "struct"; the strconv-style text comes from parsing "x" as an unsigned
  // port.
  const Case cases[] = {
      {".yaml", "services:\n  web:\n    nope: 1\n", "field not found, node: nope"},
      {".yaml", "Services: x\n", "Services cannot be a standalone element (type map)"},
      {".yaml", "port:\n", "field port uses unsupported type: invalid"},
      {".toml", "port = 1979-05-27\n", "field port uses unsupported type: struct"},
      {".yaml", "tags: [[a]]\n", "unsupported simple value type: slice"},
      {".yaml", "tags: [a, ~]\n", "unsupported simple value type: invalid"},
      {".yaml", "port: x\n", R"(strconv.ParseUint: parsing "x": invalid syntax)"},
      {".yaml", "- a\n", "yaml: line 1, column 1: the document is not a mapping"},
      {".YAML", "port: 1\n", "unsupported file extension: .YAML"},
      {".json", "{}", "unsupported file extension: .json"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    Proxy p;
    auto r = DecodeContent(c.content, c.ext, p);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), c.want);
  }

  // Parse errors are matched by prefix only, because the column and the reader's own text follow.
  Proxy p;
  EXPECT_TRUE(
      DecodeContent("a: [", ".yaml", p).error().message().starts_with("yaml: line 1, column"));
  EXPECT_TRUE(
      DecodeContent("a = ", ".toml", p).error().message().starts_with("toml: line 1, column"));

  // Non-ASCII characters where whitespace may stand are errors like any other
  // (the TOML library once took some of them for impossible).
  for (const char* content : {"a = true \u00e9\n", "a = 1\u0485\n", "a = 1\u3001\n", "\u00a1 = 1\n",
                              "a = [1,\u0499]\n", "a = 1\ufb30\n"}) {
    SCOPED_TRACE(content);
    // p is reused across iterations, which is harmless here because every content fails before
    // anything is written.
    auto r = DecodeContent(content, ".toml", p);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().message().starts_with("toml: line 1, column")) << r.error().message();
  }
}

// Plain scalars follow the core schema: "010" is decimal 10, not octal, "yes" stays text, and a
// value one past the int64 range is kept as uint64.
TEST(ReadYamlTest, ResolvesPlainScalars) {
  auto doc = ReadYaml(
      "b: [true, False, ~, null, '', 010, 0x1F, 0o17, -3, 1.5, .inf, 9223372036854775808, 1e2, "
      "yes]\n");
  ASSERT_TRUE(doc) << doc.error().message();
  const auto& items = *doc->at("b").As<reflect::List>();
  ASSERT_EQ(items.size(), 14u);
  EXPECT_EQ(*items[0].As<bool>(), true);
  EXPECT_EQ(*items[1].As<bool>(), false);
  EXPECT_TRUE(items[2].IsNil());
  EXPECT_TRUE(items[3].IsNil());
  // The quoted '' is a text, while the plain ~ and null before it are nil.
  EXPECT_EQ(*items[4].As<std::string>(), "");
  EXPECT_EQ(*items[5].As<std::int64_t>(), 10);
  EXPECT_EQ(*items[6].As<std::int64_t>(), 31);
  EXPECT_EQ(*items[7].As<std::int64_t>(), 15);
  EXPECT_EQ(*items[8].As<std::int64_t>(), -3);
  EXPECT_EQ(*items[9].As<double>(), 1.5);
  EXPECT_TRUE(std::isinf(*items[10].As<double>()));
  EXPECT_EQ(*items[11].As<std::uint64_t>(), 9223372036854775808ull);
  EXPECT_EQ(*items[12].As<double>(), 100.0);
  EXPECT_EQ(*items[13].As<std::string>(), "yes");
}

TEST(ReadDocumentTest, BuildsTheNodeTreeStraightFromTheText) {
  struct Case {
    const char* ext;
    const char* text;
    const char* tree;  // test::Dump of the root
  };
  // Among these, the quoted '007' keeps its text, the plain 007 becomes 7, !!str 1 gives 1, and a
  // document that is only ~ gives a root without children.
  const Case cases[] = {
      // Keys in byte-wise order at every level; plain list values joined;
      // mappings in a list named by their index among all the elements.
      {".yaml", "b: 1\nB: {y: [1, 2.5, x], x: {}}\n", "corvane{B{x,y=1,2.500000,x},b=1}"},
      {".toml", "b = 1\n[B]\ny = [1, 2.5, \"x\"]\n[B.x]\n", "corvane{B{x,y=1,2.500000,x},b=1}"},
      {".yaml", "l: [a, {k: v, j: w}, b, {k: u}]\n", "corvane{l=a,b{[1]{j=w,k=v},[3]{k=u}}}"},
      {".toml", "[[l]]\nk = \"v\"\n[[l]]\nk = \"u\"\n", "corvane{l{[0]{k=v},[1]{k=u}}}"},
      {".yaml", "a: &x {k: v}\nb: *x\n", "corvane{a{k=v},b{k=v}}"},
      {".yaml", "n: [0x1F, 0o17, +5, 9223372036854775808, 2.0, .inf, TRUE, '007', 007, !!str 1]\n",
       "corvane{n=31,15,5,9223372036854775808,2,+Inf,true,007,7,1}"},
      {".toml", "n = [0x1F, 1e3, false]\n", "corvane{n=31,1000,false}"},
      {".yaml", "~\n", "corvane"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto doc =
        std::string_view(c.ext) == ".toml" ? ReadTomlDocument(c.text) : ReadYamlDocument(c.text);
    ASSERT_TRUE(doc) << doc.error().message();
    EXPECT_EQ(test::Dump(doc->root), c.tree);
    // faults stays empty for all these texts, so each of them read without a value left behind.
    EXPECT_TRUE(doc->faults.empty());
  }

  // Children are in byte-wise key order, so index 0 is "a" and index 1 is "b". contains compares
  // keys exactly: "b" is found, "B" is not.
  auto empty = ReadYamlDocument("a: {}\nb: [{}]\n");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->root.Children[0].EmptyMapping);
  EXPECT_FALSE(empty->root.Children[1].Children[0].EmptyMapping);  // an element, not a section
  EXPECT_TRUE(empty->contains("b"));
  EXPECT_FALSE(empty->contains("B"));
}

// A value without a node is an error only when its top-level key is
// decoded, and then the first one the walk of the sorted nodes meets, not
// the first in the text; an error of the text itself comes first.
TEST(DecodeContentTest, ValuesWithoutANodeFailWhereTheyAreDecoded) {
  struct Case {
    const char* ext;
    const char* content;
    const char* want;  // empty: decoded
  };
  // The first case fails on "level", not on "port", because the walk of the sorted nodes meets
  // "level" first. The second case succeeds because the unknown key's bad values are never
  // decoded.
  const Case cases[] = {
      {".yaml", "port: ~\nlevel: ~\n", "field level uses unsupported type: invalid"},
      {".yaml", "unknown: [[a], ~]\nport: 80\n", ""},
      {".yaml", "tags: [[b], {a: ~}]\n", "unsupported simple value type: slice"},
      {".yaml", "tags: [{b: [[x]], a: ~}, [b]]\n", "field a uses unsupported type: invalid"},
      {".yaml", "labels: {b: ~, a: [~]}\n", "unsupported simple value type: invalid"},
      {".toml", "tags = [1979-05-27]\n", "unsupported simple value type: struct"},
      {".toml", "other = 1979-05-27\nport = 1\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    Proxy p;
    auto r = DecodeContent(c.content, c.ext, p);
    // An empty want marks a case that must decode without error.
    if (*c.want == 0) {
      EXPECT_TRUE(r) << r.error().message();
      continue;
    }
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), c.want);
  }
  Proxy p;
  EXPECT_TRUE(DecodeContent("port: ~\nx: [", ".yaml", p)
                  .error()
                  .message()
                  .starts_with("yaml: line 2, column"));
}

// Gives each test its own temporary directory. Write creates a file there and returns its path.
class DecodeFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Stops the test early if the temporary directory could not be created, so no file is written
    // into the current directory.
    ASSERT_FALSE(tmp_.path().empty());
    dir_ = tmp_.path();
  }

  std::string Write(const std::string& name, const std::string& content) {
    const std::string path = (dir_ / name).string();
    // The unnamed ofstream is flushed and closed at the end of the statement, so the file is
    // complete before Decode opens it.
    std::ofstream(path) << content;
    return path;
  }

  cvxtest::TempDir tmp_;
  std::filesystem::path dir_;
};

TEST_F(DecodeFileTest, ReadsByExtension) {
  Proxy p;
  // Decode matches the extension without regard to case, so "static.YAML" is read as YAML.
  ASSERT_TRUE(Decode(Write("static.YAML", "port: 8443\nlog:\n  level: info\n"), p));
  EXPECT_EQ(p.Port, 8443);
  ASSERT_TRUE(p.Log);
  EXPECT_EQ(p.Log->Level, "info");

  Proxy t;
  ASSERT_TRUE(Decode(Write("static.toml", "level = -3\n"), t));
  EXPECT_EQ(t.Level, -3);

  // With an invalid Value, Decode succeeds without touching the path, so the missing file raises
  // no error.
  EXPECT_TRUE(Decode((dir_ / "missing.yml").string(), reflect::Value{}));  // no record, no work
}

TEST_F(DecodeFileTest, Errors) {
  const std::string empty = Write("empty.yml", "");
  const std::string unknown = Write("unknown.toml", "other = 1\n");
  const std::string json = Write("static.json", "{}");
  const std::string missing = (dir_ / "missing.yaml").string();
  // "static.d/config" has no extension of its own, since the ".d" belongs to the directory, so it
  // is refused by extension.
  std::filesystem::create_directory(dir_ / "static.d");
  const std::string dotted = Write("static.d/config", "port: 1\n");
  // Neither a FIFO nor a device is read (a FIFO without writer would block),
  // and a file past the limit is refused before it is read.
  const std::string fifo = (dir_ / "fifo.yaml").string();
  // A FIFO with no writer: opening it for reading would block, so the test passes only if Decode
  // refuses it before reading.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string dir = (dir_ / "dir.yaml").string();
  std::filesystem::create_directory(dir);
  const std::string large = Write("large.toml", "");
  // resize_file makes the file one byte past the limit without writing any content. The expected
  // message shows the limit as 16777216.
  std::filesystem::resize_file(large, pathutil::kMaxConfigSize + 1);
  struct Case {
    std::string path;
    std::string want;
  };
  // Unlike DecodeContent, which succeeds on these, Decode turns an empty document and one with
  // only unknown keys into errors.
  const Case cases[] = {
      {empty, "no configuration found in file: " + empty},
      {unknown, "no valid configuration found in file: " + unknown},
      {json, "unsupported file extension: " + json},
      {dotted, "unsupported file extension: " + dotted},
      {missing, "open " + missing + ": no such file or directory"},
      {fifo, "read " + fifo + ": not a regular file"},
      {"/dev/zero", "read /dev/zero: not a regular file"},
      {dir, "read " + dir + ": is a directory"},
      {large, "read " + large + ": file larger than 16777216 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    Proxy p;
    auto r = Decode(c.path, p);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), c.want);
  }
}

}  // namespace
}  // namespace config::file
