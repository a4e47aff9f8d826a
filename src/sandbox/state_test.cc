#include "sandbox/state.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <functional>

#include "sandbox/test_sandbox.h"
#include "tlsutil/generate.h"

namespace sandbox {
namespace {

using testing::TempDir;

std::unique_ptr<State> OpenState(const TempDir& dir, int proxies = 2) {
  auto state = State::Open(dir / "data", proxies);
  EXPECT_TRUE(state) << state.error().message();
  return state ? std::move(*state) : nullptr;
}

using enum rpc::Code;

rpc::Code CodeOf(const base::Result<>& r) {
  return r ? kOk : static_cast<rpc::Code>(r.error().code());
}

TEST(StateTest, SurvivesRestarts) {
  TempDir dir;
  {
    auto state = OpenState(dir);
    ASSERT_TRUE(state->SetStaticConfiguration(R"({"global":{}})"));
    ASSERT_TRUE(state->SetDynamicConfiguration(R"({"http":{}})"));
    ASSERT_TRUE(state->RemoveNode("proxy-2"));
    ASSERT_TRUE(state->SupportRemoveConfig("cfg-bundle"));
  }
  auto state = OpenState(dir);
  EXPECT_EQ(state->StaticConfiguration(), R"({"global":{}})");
  EXPECT_EQ(state->DynamicConfiguration(), R"({"http":{}})");
  ASSERT_EQ(state->Nodes().size(), 2u);
  EXPECT_EQ(state->Nodes()[1].id(), "proxy-1");
  ASSERT_EQ(state->SupportConfigs().size(), 1u);
  EXPECT_EQ(state->SupportTasks().size(), 2u);
  EXPECT_EQ(state->SupportServices()[1].instances(), "1");
}

TEST(StateTest, RefusesWhatTheClusterCannotTake) {
  TempDir dir;
  auto state = OpenState(dir);
  struct Case {
    const char* label;
    base::Result<> result;
    rpc::Code code;
  };
  const Case cases[] = {
      {"static configuration not JSON", state->SetStaticConfiguration("{"), kInvalidArgument},
      {"dynamic configuration not an object", state->SetDynamicConfiguration("[1]"),
       kInvalidArgument},
      {"unknown node", state->RemoveNode("proxy-9"), kNotFound},
      {"the leader", state->RemoveNode("controller-1"), kFailedPrecondition},
      {"unknown TLS certificate", state->RemoveTLSCertificate("x"), kNotFound},
      {"unknown ACME certificate", state->RemoveACMECertificate("x"), kNotFound},
      {"unknown support config", state->SupportRemoveConfig("x"), kNotFound},
  };
  for (const Case& c : cases) EXPECT_EQ(CodeOf(c.result), c.code) << c.label;
}

TEST(StateTest, TLSCertificatesShowTheirDomainsAndExpiry) {
  auto ca_key = tlsutil::GeneratePrivateKeyOfType(tlsutil::kECDSA, 256);
  ASSERT_TRUE(ca_key);
  auto ca = tlsutil::GenerateCA(ca_key->key, std::chrono::hours(48));
  ASSERT_TRUE(ca);
  const tlsutil::ExtKeyUsage usage[] = {tlsutil::ExtKeyUsage::kServerAuth};
  auto web = tlsutil::GenerateCert(ca_key->key, *ca, std::chrono::hours(48), "web.example", usage);
  auto api = tlsutil::GenerateCert(ca_key->key, *ca, std::chrono::hours(48), "api.example", usage);
  ASSERT_TRUE(web && api);

  TempDir dir;
  auto state = OpenState(dir);
  auto mismatched = state->AddTLSCertificate(web->cert_pem, api->key_pem, "default", false);
  ASSERT_FALSE(mismatched);
  EXPECT_EQ(mismatched.error().message(),
            "invalid certificate and key: tls: private key does not match public key");

  auto web_id = state->AddTLSCertificate(web->cert_pem, web->key_pem, "", true);
  ASSERT_TRUE(web_id);
  auto api_id = state->AddTLSCertificate(api->cert_pem, api->key_pem, "default", true);
  ASSERT_TRUE(api_id);
  auto certs = state->TLSCertificates();
  ASSERT_EQ(certs.size(), 2u);
  EXPECT_EQ(certs[0].id(), *web_id);
  ASSERT_EQ(certs[0].domains_size(), 2);
  EXPECT_EQ(certs[0].domains(0), "web.example");  // the common name first
  EXPECT_EQ(certs[0].domains(1), "localhost");
  EXPECT_EQ(certs[0].store(), "default");
  EXPECT_FALSE(certs[0].default_());  // the later default replaced it
  EXPECT_TRUE(certs[1].default_());
  EXPECT_EQ(certs[0].not_after().size(), std::string("2006-01-02T15:04:05Z").size());

  ASSERT_TRUE(state->RemoveTLSCertificate(*web_id));
  ASSERT_EQ(state->TLSCertificates().size(), 1u);
  EXPECT_EQ(state->TLSCertificates()[0].id(), *api_id);
}

TEST(StateTest, ACMECertificatesComeFromTheDataDirectory) {
  TempDir dir;
  ASSERT_TRUE(dir.Write("data/acme-certificates.json",
                        R"([{"id":"a1","cn":"x.example","sans":["x.example","y.example"],)"
                        R"("not_after":"2030-01-01T00:00:00Z","resolver_name":"le"}])"));
  auto state = OpenState(dir);
  auto certs = state->ACMECertificates();
  ASSERT_EQ(certs.size(), 1u);
  EXPECT_EQ(certs[0].cn(), "x.example");
  EXPECT_EQ(certs[0].sans_size(), 2);
  EXPECT_EQ(certs[0].resolver_name(), "le");
  ASSERT_TRUE(state->RemoveACMECertificate("a1"));
  EXPECT_TRUE(state->ACMECertificates().empty());
}

TEST(StateTest, BackupsCarryTheConfigurationAndRestoreIt) {
  for (const std::string kind : {"tar", "zip"}) {
    SCOPED_TRACE(kind);
    TempDir from_dir, to_dir;
    auto from = OpenState(from_dir);
    auto to = OpenState(to_dir);
    ASSERT_TRUE(from->SetStaticConfiguration(R"({"a":1})"));
    ASSERT_TRUE(from->SetDynamicConfiguration(R"({"b":2})"));
    ASSERT_TRUE(from->RemoveNode("proxy-1"));
    auto backup = from->Backup(kind);
    ASSERT_TRUE(backup);

    // An empty cluster takes it without force; then it holds data.
    ASSERT_TRUE(to->Restore(kind, **backup, false));
    EXPECT_EQ(to->StaticConfiguration(), R"({"a":1})");
    EXPECT_EQ(to->DynamicConfiguration(), R"({"b":2})");
    ASSERT_EQ(to->Nodes().size(), 2u);
    EXPECT_EQ(to->Nodes()[1].id(), "proxy-2");
    EXPECT_EQ(CodeOf(to->Restore(kind, **backup, false)), kFailedPrecondition);

    // With force, files absent from the archive go too.
    ASSERT_TRUE(from->DeleteDynamicConfiguration());
    ASSERT_TRUE(to->Restore(kind, **from->Backup(kind), true));
    EXPECT_EQ(to->DynamicConfiguration(), std::nullopt);
  }

  TempDir dir;
  auto state = OpenState(dir);
  std::string foreign;
  archives::StringSink sink(foreign);
  auto writer = archives::NewWriter(sink, archives::kTar);
  ASSERT_TRUE(writer);
  ASSERT_TRUE((*writer)->AddFile("notes.txt", "x"));
  ASSERT_TRUE((*writer)->Close());
  auto refused = state->Restore("tar", foreign, true);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), R"(unexpected file "notes.txt" in the archive)");
  EXPECT_EQ(CodeOf(state->Restore("rar", foreign, true)), kInvalidArgument);

  // Malformed JSON is reported by position: the text, here a key, is not
  // echoed to the client or the log.
  std::string keyed;
  archives::StringSink keyed_sink(keyed);
  auto keyed_writer = archives::NewWriter(keyed_sink, archives::kTar);
  ASSERT_TRUE(keyed_writer);
  ASSERT_TRUE(
      (*keyed_writer)
          ->AddFile("static.json", "{\"key\": \"-----BEGIN PRIVATE KEY-----\nMIGHAgEAMBMG\n\"}"));
  ASSERT_TRUE((*keyed_writer)->Close());
  auto malformed = state->Restore("tar", keyed, true);
  ASSERT_FALSE(malformed);
  EXPECT_EQ(malformed.error().message(), "invalid static.json: syntax error at byte 37");
}

// A restored configuration file is read as one, up to its limit: a zip of a
// few kilobytes that inflates past it is refused, and nothing is replaced.
TEST(StateTest, RestoreRefusesEntriesThatInflatePastTheirLimit) {
  TempDir dir;
  auto state = OpenState(dir);
  ASSERT_TRUE(state->SetStaticConfiguration(R"({"a":1})"));
  std::string bomb;
  archives::StringSink sink(bomb);
  auto writer = archives::NewWriter(sink, archives::kZip);
  ASSERT_TRUE(writer);
  ASSERT_TRUE((*writer)->AddFile("static.json", "{}" + std::string(std::size_t{16} << 20, ' ')));
  ASSERT_TRUE((*writer)->Close());
  ASSERT_LT(bomb.size(), 64u * 1024);
  auto refused = state->Restore("zip", bomb, true);
  ASSERT_FALSE(refused);
  EXPECT_EQ(CodeOf(refused), kInvalidArgument);
  EXPECT_EQ(refused.error().message(),
            "unable to read compressed file \"static.json\": the entry is larger than its limit "
            "of 16777216 bytes");
  EXPECT_EQ(state->StaticConfiguration(), R"({"a":1})");
}

// Files of the right JSON kind but with other types inside: a restore
// refuses them, and files changed behind the state's back are reported as
// errors by the calls that read them, without an exception ending the call.
TEST(StateTest, StateFilesOfOtherTypesAreRefused) {
  struct Case {
    const char* file;
    const char* content;
  };
  const Case cases[] = {
      {"tls-certificates.json", "[5]"},
      {"tls-certificates.json", R"([{"id": 5}])"},
      {"tls-certificates.json", R"([{"id": "a", "default": "yes"}])"},
      {"acme-certificates.json", R"([{"sans": [1]}])"},
      {"acme-certificates.json", R"([{"cn": {}}])"},
      {"cluster.json", R"({"removed": [5]})"},
      {"cluster.json", R"({"removed": "proxy-1"})"},
      {"static.json", "[5]"},
      {"dynamic.json", "5"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    auto state = OpenState(dir);
    std::string archive;
    archives::StringSink sink(archive);
    auto writer = archives::NewWriter(sink, archives::kTar);
    ASSERT_TRUE(writer);
    ASSERT_TRUE((*writer)->AddFile(c.file, c.content));
    ASSERT_TRUE((*writer)->Close());
    auto restored = state->Restore("tar", archive, true);
    ASSERT_FALSE(restored) << c.file << " " << c.content;
    EXPECT_EQ(restored.error().message(),
              std::string("invalid ") + c.file + ": unexpected JSON type");
    EXPECT_EQ(CodeOf(restored), kInvalidArgument);

    // The same content written straight into the directory.
    ASSERT_TRUE(dir.Write(std::string("data/") + c.file, c.content));
    EXPECT_EQ(state->Nodes().size(), 3u);
    EXPECT_TRUE(state->TLSCertificates().empty());
    EXPECT_TRUE(state->ACMECertificates().empty());
    EXPECT_EQ(state->SupportConfigs().size(), 2u);
  }
  TempDir dir;
  auto state = OpenState(dir);
  ASSERT_TRUE(dir.Write("data/tls-certificates.json", R"([{"id": 5}])"));
  auto removed = state->RemoveTLSCertificate("x");
  ASSERT_FALSE(removed);
  EXPECT_EQ(
      removed.error().message(),
      "corrupt state file " + (dir / "data/tls-certificates.json") + ": unexpected JSON type");
  ASSERT_TRUE(dir.Write("data/cluster.json", R"({"removed": [5]})"));
  EXPECT_EQ(CodeOf(state->RemoveNode("proxy-1")), kInternal);
  ASSERT_TRUE(dir.Write("data/support.json", R"({"configs": [{"id": 5}]})"));
  EXPECT_TRUE(state->SupportConfigs().empty());
  EXPECT_EQ(CodeOf(state->SupportRemoveConfig("cfg-static")), kInternal);
}

// The static configuration an archive carries; "-" when it holds none.
std::string StaticIn(const std::string& archive, const std::string& kind) {
  auto reader = archives::NewReader(archive, kind);
  if (!reader) return "unreadable: " + reader.error().message();
  auto file = (*reader)->ReadFile("static.json");
  return file ? *file : "-";
}

TEST(StateTest, BackupIsBuiltOncePerChange) {
  TempDir dir;
  auto state = OpenState(dir);
  ASSERT_TRUE(state->SetStaticConfiguration(R"({"a":1})"));
  auto first = state->Backup("tar");
  ASSERT_TRUE(first);
  EXPECT_EQ(StaticIn(**first, "tar"), R"({"a":1})");
  auto again = state->Backup("tar");
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *first) << "built twice without a change";

  // Each change is seen by the next backup, whether made through the State
  // or in the directory behind its back; archives handed out earlier stay
  // as they were.
  struct Case {
    const char* label;
    std::function<bool()> change;
    std::string kind;
    std::string want;  // static.json in the next backup
  };
  const Case cases[] = {
      {"other archive kind", [] { return true; }, "zip", R"({"a":1})"},
      {"back to tar", [] { return true; }, "tar", R"({"a":1})"},
      {"written, same size", [&] { return bool(state->SetStaticConfiguration(R"({"a":2})")); },
       "tar", R"({"a":2})"},
      {"node removed", [&] { return bool(state->RemoveNode("proxy-1")); }, "tar", R"({"a":2})"},
      {"replaced from outside", [&] { return dir.Write("data/static.json", R"({"b":10})"); }, "tar",
       R"({"b":10})"},
      {"removed from outside", [&] { return ::unlink((dir / "data/static.json").c_str()) == 0; },
       "tar", "-"},
      {"restored", [&] { return bool(state->Restore("tar", **first, true)); }, "tar", R"({"a":1})"},
  };
  std::shared_ptr<const std::string> last = *first;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_TRUE(c.change());
    auto backup = state->Backup(c.kind);
    ASSERT_TRUE(backup);
    EXPECT_NE(*backup, last) << "a kept archive was handed out";
    EXPECT_EQ(StaticIn(**backup, c.kind), c.want);
    last = *backup;
  }
  EXPECT_EQ(StaticIn(**first, "tar"), R"({"a":1})");
}

TEST(StateTest, SupportDumpIsAGzippedTarOfTheDirectory) {
  TempDir dir;
  auto state = OpenState(dir);
  ASSERT_TRUE(state->SetStaticConfiguration("{}"));
  state->Log("GetNodes from unix: ok");
  auto dump = state->SupportDump();
  ASSERT_TRUE(dump);

  std::vector<std::string> names;
  std::string log;
  struct archive* a = archive_read_new();
  archive_read_support_filter_gzip(a);
  archive_read_support_format_tar(a);
  ASSERT_EQ(archive_read_open_memory(a, dump->data(), dump->size()), ARCHIVE_OK);
  struct archive_entry* entry;
  while (archive_read_next_header(a, &entry) == ARCHIVE_OK) {
    names.emplace_back(archive_entry_pathname(entry));
    if (names.back() == "corvanix-support-dump/sandbox.log") {
      log.resize(static_cast<std::size_t>(archive_entry_size(entry)));
      archive_read_data(a, log.data(), log.size());
    }
  }
  EXPECT_EQ(archive_filter_code(a, 0), ARCHIVE_FILTER_GZIP);
  archive_read_free(a);
  EXPECT_EQ(names, (std::vector<std::string>{"corvanix-support-dump/sandbox.log",
                                             "corvanix-support-dump/static.json",
                                             "corvanix-support-dump/support.json"}));
  EXPECT_EQ(log, "GetNodes from unix: ok\n");
}

}  // namespace
}  // namespace sandbox
