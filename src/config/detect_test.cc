/*
 * Tests the key-based sorting: the field-name lists taken from the two records, a table of file
 * kinds and error messages by content and extension, the separate size limit for configuration
 * files and their expansions, and records decoded from the single reading. It also checks that a
 * static file is decoded from its unexpanded text.
 */
#include "config/detect.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "config/proxy/dynamic_config.h"
#include "config/static/static.h"
#include "testing/temp_dir.h"

namespace config {
namespace {

TEST(DetectTest, KeyNamesComeFromTheRecords) {
  // These are the expected static keys in field order, and they are the same under both yaml and
  // toml annotations.
  const std::vector<std::string> statics = {
      "global",      "serversTransport", "entryPoints",  "providers",
      "api",         "metrics",          "ping",         "log",
      "accessLog",   "tracing",          "hostResolver", "certificatesResolvers",
      "authSources", "cluster",          "mesh"};
  for (const char* key : {"yaml", "toml"}) {
    EXPECT_EQ(getFieldNames(reflect::TypeOf<static_config::Config>(), key), statics) << key;
    // Wrapping the provider record in reflect::Ref checks that a reference type is followed to its
    // record.
    EXPECT_EQ(
        getFieldNames(reflect::TypeOf<reflect::Ref<config::proxy::DynamicConfiguration>>(), key),
        (std::vector<std::string>{"http", "tcp", "udp", "tls"}))
        << key;
  }
  // A type that is not a record gives no names.
  EXPECT_TRUE(getFieldNames(reflect::TypeOf<std::string>(), "yaml").empty());
}

TEST(DetectTest, Kinds) {
  struct Case {
    const char* name;
    const char* file;
    const char* content;
    int kind;
    const char* error;  // the error, or how it begins when it ends in ": "
  };
  // "both kinds" mixes a static and a provider key, so neither list holds every key, and "case
  // matters" shows the comparison is exact. Empty and comment-only files have no keys and so count
  // as static. The template-action case is dynamic only because expansion turns the key into udp
  // before decoding.
  const Case cases[] = {
      {"static yaml", "a.yml", "entryPoints: {}\nproviders: {}\n", kStatic, nullptr},
      {"dynamic yaml", "a.yaml", "http: {}\ntls: {}\n", kDynamic, nullptr},
      {"both kinds", "a.yaml", "entryPoints: {}\nhttp: {}\n", kUndetermined, nullptr},
      {"case matters", "a.yaml", "entrypoints: {}\n", kUndetermined, nullptr},
      {"empty file", "a.yml", "", kStatic, nullptr},
      {"comments only", "a.toml", "# nothing\n", kStatic, nullptr},
      {"upper-case extension", "a.YAML", "mesh: {}\n", kStatic, nullptr},
      {"static toml", "a.toml", "[global]\ncheckNewVersion = true\n", kStatic, nullptr},
      {"dynamic toml", "a.toml", "[http.routers.r]\nrule = \"x\"\n", kDynamic, nullptr},
      {"key from a template action", "a.yml", "{{ printf \"%s\" \"udp\" }}: {}\n", kDynamic,
       nullptr},
      {"json", "a.json", "{}", 0, "unsuported file type \".json\""},
      {"no extension", "config", "http: {}\n", 0, "unsuported file type \"\""},
      {"template before extension", "a.json", "{{ end }}", 0,
       "template: cfg:1: unexpected {{end}}"},
      {"bad yaml", "a.yml", "a: [", 0, "unable to decode YAML: yaml: "},
      {"bad toml", "a.toml", "a = ", 0, "unable to decode TOML: toml: "},
  };
  for (const Case& c : cases) {
    cvxtest::TempDir dir;
    ASSERT_TRUE(dir.Write(c.file, c.content));
    // Detect reads from disk, so the extension comes from the name written here.
    auto kind = Detect(dir / c.file, base::ProcessGetenv);
    if (c.error != nullptr) {
      ASSERT_FALSE(kind) << c.name;
      const std::string want = c.error;
      const std::string got = kind.error().message();
      // A wanted message ending in ": " is compared only as a prefix, because the decoder's own
      // message follows it: "unable to decode YAML: yaml: " matches whatever the YAML decoder
      // adds.
      EXPECT_EQ(want.ends_with(": ") ? got.substr(0, want.size()) : got, want) << c.name;
      continue;
    }
    ASSERT_TRUE(kind) << c.name << ": " << kind.error().message();
    EXPECT_EQ(*kind, c.kind) << c.name;
  }

  cvxtest::TempDir dir;
  // A missing file fails at the read step, and the %w wrapping keeps IsNotExist true.
  auto missing = Detect(dir / "missing.yml", base::ProcessGetenv);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(),
            "unable to read file: open " + (dir / "missing.yml") + ": no such file or directory");
  EXPECT_TRUE(missing.error().IsNotExist());
}

// A configuration file and its expansion may hold more than the 16 MiB of
// other configuration files, up to their own limit.
TEST(DetectTest, ConfigurationFilesHaveTheirOwnSizeLimit) {
  cvxtest::TempDir dir;
  // One byte past 16 MiB, so the file is accepted only because kMaxConfigFileSize is larger.
  const std::size_t past_other_files = (std::size_t{16} << 20) + 1;
  ASSERT_TRUE(dir.Write("large.yaml", "# " + std::string(past_other_files, 'x') + "\nhttp: {}\n"));
  // Here the expansion, not the file, grows large, since each run of the range adds 1048576 '#'
  // characters.
  ASSERT_TRUE(dir.Write("expands.yaml",
                        "{{ range until 17 }}{{ repeat 1048576 \"#\" }}{{ end }}\nhttp: {}\n"));
  for (const char* name : {"large.yaml", "expands.yaml"}) {
    auto file = ReadConfigFile(dir / name, base::ProcessGetenv);
    ASSERT_TRUE(file) << name << ": " << file.error().message();
    // Both files end in http: {} after comment text, so each one is dynamic.
    EXPECT_EQ(file->kind, kDynamic) << name;
  }

  ASSERT_TRUE(dir.Write("huge.yaml", ""));
  // Resizing makes the file one byte over the limit without writing its data, and the read must
  // then refuse it.
  std::filesystem::resize_file(dir / "huge.yaml", kMaxConfigFileSize + 1);
  auto huge = ReadConfigFile(dir / "huge.yaml", base::ProcessGetenv);
  ASSERT_FALSE(huge);
  EXPECT_EQ(huge.error().message(), "unable to read file: read " + (dir / "huge.yaml") +
                                        ": file larger than " + std::to_string(kMaxConfigFileSize) +
                                        " bytes");
}

// The file read once fills the records from the document its kind came
// from; a static file keeps being decoded from its own text, as written.
TEST(DetectTest, TheRecordsComeFromTheSameReading) {
  cvxtest::TempDir dir;
  // The action expands to http, so the key exists only after expansion.
  ASSERT_TRUE(dir.Write("p.yaml", "{{ printf \"%s\" \"http\" }}:\n  routers:\n    r: {rule: x}\n"));
  auto provider = ReadConfigFile(dir / "p.yaml", base::ProcessGetenv);
  ASSERT_TRUE(provider) << provider.error().message();
  EXPECT_EQ(provider->kind, kDynamic);
  auto record = DecodeDynamic(*provider);
  ASSERT_TRUE(record) << record.error().message();
  ASSERT_TRUE(record->HTTP);
  ASSERT_EQ(record->HTTP->Routers.count("r"), 1u);
  EXPECT_EQ(record->HTTP->Routers.at("r").Rule, "x");
  EXPECT_TRUE(record->TCP);  // the sections an empty configuration has

  // A static file written with an action decodes from its own text, where
  // the action reads as a mapping used as a key.
  ASSERT_TRUE(dir.Write("s.yaml", "{{ printf \"%s\" \"log\" }}: {level: INFO}\n"));
  auto templated = ReadConfigFile(dir / "s.yaml", base::ProcessGetenv);
  ASSERT_TRUE(templated) << templated.error().message();
  // The expanded key gives kStatic, and because the text changed, unexpanded holds the raw text.
  EXPECT_EQ(templated->kind, kStatic);
  static_config::Config config;
  auto decoded = DecodeStatic(*templated, reflect::ValueOf(config));
  ASSERT_FALSE(decoded);
  // The error comes from decoding the raw text, which shows the expansion was not used for the
  // static record.
  EXPECT_EQ(decoded.error().message(), "yaml: line 1, column 1: mapping keys must be texts");

  ASSERT_TRUE(dir.Write("plain.yaml", "log: {level: INFO}\n"));
  auto plain = ReadConfigFile(dir / "plain.yaml", base::ProcessGetenv);
  ASSERT_TRUE(plain);
  // Without an action nothing is expanded, so no raw copy is kept and DecodeStatic uses the
  // document.
  EXPECT_FALSE(plain->unexpanded);
  ASSERT_TRUE(DecodeStatic(*plain, reflect::ValueOf(config)));
  ASSERT_TRUE(config.Configuration.Log);
  EXPECT_EQ(config.Configuration.Log->Level, "INFO");
}

}  // namespace
}  // namespace config
