// The wire contract of the control API: method paths, message types and the
// proto3 encoding rules the cluster relies on.
#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "client/api.grpc.pb.h"
#include "client/api.pb.h"

namespace {

// The generated messages carry no descriptors (lite runtime): the schema is
// read from the descriptor set protoc wrote beside them.
const google::protobuf::DescriptorPool& Schema() {
  // Built once, on the first call. When the descriptor file cannot be read or parsed, the pool
  // stays empty, FindServiceByName returns null and the ASSERT_NE below fails the test.
  static const auto* pool = [] {
    auto* p = new google::protobuf::DescriptorPool;
    std::ifstream in(CVX_API_DESCRIPTORS, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    google::protobuf::FileDescriptorSet set;
    if (!set.ParseFromString(bytes.str())) return p;
    for (const auto& file : set.file()) p->BuildFile(file);
    return p;
  }();
  return *pool;
}

TEST(ApiSchemaTest, MethodsTravelUnderTheirFullNames) {
  struct Case {
    const char* method;
    const char* request;
    const char* response;
  };
  // The cases are matched to the service's methods by index, so they must follow the declaration
  // order; the count is checked first so that indexing stays within the array.
  const Case cases[] = {
      {"Apply", "ApplyRequest", "google.protobuf.Empty"},
      {"ApplyStatic", "ApplyStaticRequest", "google.protobuf.Empty"},
      {"ApplyDynamic", "ApplyDynamicRequest", "google.protobuf.Empty"},
      {"GetStaticConfiguration", "google.protobuf.Empty", "GetStaticConfigurationResponse"},
      {"GetDynamicConfiguration", "google.protobuf.Empty", "GetDynamicConfigurationResponse"},
      {"DeleteDynamicConfiguration", "google.protobuf.Empty", "google.protobuf.Empty"},
      {"Backup", "BackupRequest", "BackupResponse"},
      {"Restore", "RestoreRequest", "google.protobuf.Empty"},
      {"Recover", "google.protobuf.Empty", "google.protobuf.Empty"},
      {"GetNodes", "GetNodesRequest", "GetNodesResponse"},
      {"RemoveNode", "RemoveNodeRequest", "google.protobuf.Empty"},
      {"GetACMECertificates", "google.protobuf.Empty", "GetACMECertificatesResponse"},
      {"RemoveACMECertificate", "RemoveACMECertificateRequest", "google.protobuf.Empty"},
      {"GetTLSCertificates", "google.protobuf.Empty", "GetTLSCertificatesResponse"},
      {"AddTLSCertificate", "AddTLSCertificateRequest", "google.protobuf.Empty"},
      {"RemoveTLSCertificate", "RemoveTLSCertificateRequest", "google.protobuf.Empty"},
      {"CreateCredentials", "CreateCredentialsRequest", "CreateCredentialsResponse"},
      {"SupportDump", "google.protobuf.Empty", "SupportDumpResponse"},
      {"SupportConfigs", "google.protobuf.Empty", "SupportConfigsResponse"},
      {"SupportRemoveConfig", "SupportRemoveConfigRequest", "google.protobuf.Empty"},
      {"SupportServices", "google.protobuf.Empty", "SupportServicesResponse"},
      {"SupportTasks", "google.protobuf.Empty", "SupportTasksResponse"},
  };
  const auto* service = Schema().FindServiceByName("API");
  ASSERT_NE(service, nullptr);
  ASSERT_EQ(service->method_count(), static_cast<int>(std::size(cases)));
  for (int i = 0; i < service->method_count(); ++i) {
    const auto* m = service->method(i);
    const Case& c = cases[i];
    SCOPED_TRACE(c.method);
    EXPECT_EQ(m->name(), c.method);
    // The service's full name is "API" with no package, so each call travels as "/API/<method>".
    EXPECT_EQ("/" + service->full_name() + "/" + m->name(), std::string("/API/") + c.method);
    EXPECT_EQ(m->input_type()->full_name(), c.request);
    EXPECT_EQ(m->output_type()->full_name(), c.response);
    // Every method is unary: neither side streams.
    EXPECT_FALSE(m->client_streaming() || m->server_streaming());
  }
}

TEST(ApiSchemaTest, DefaultsAreNotSent) {
  // In proto3 a message whose fields all hold default values encodes to zero bytes.
  EXPECT_EQ(GetNodesRequest().SerializeAsString(), "");

  RestoreRequest restore;
  restore.set_archive_type("tar");
  restore.set_archive("x");
  // Field 1 "tar", field 2 "x", and no field 3 while force is false.
  EXPECT_EQ(restore.SerializeAsString(), std::string("\x0a\x03tar\x12\x01x", 8));
  restore.set_force(true);
  // Tag 0x18 is field 3 with wire type 0 (3 << 3 | 0 = 24), followed by the varint 1 for true.
  EXPECT_EQ(restore.SerializeAsString(), std::string("\x0a\x03tar\x12\x01x\x18\x01", 10));
}

TEST(ApiSchemaTest, UnknownFieldsAreSkipped) {
  // A node with its name, then a field 42 the client does not know.
  const std::string wire =
      std::string("\x12\x02n1", 4) + std::string("\xd2\x02\x03new", 6) + std::string("\x48\x01", 2);
  // The bytes 0xd2 0x02 are the varint 82 + 2 × 128 = 338, which is field 42 (338 >> 3) with wire
  // type 2 (338 & 7). The parser skips its three bytes and still reads the field 9 varint that
  // is_leader holds.
  Node node;
  ASSERT_TRUE(node.ParseFromString(wire));
  EXPECT_EQ(node.name(), "n1");
  EXPECT_TRUE(node.is_leader());
}

}  // namespace
