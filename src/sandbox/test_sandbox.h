// A sandbox controller for tests: runs in-process on a Unix socket (and, with
// a bundle, on 127.0.0.1 with mutual TLS) with its state in a fresh
// temporary directory, removed afterwards.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "archive/archive.h"
#include "client/profile.h"
#include "sandbox/sandbox.h"
#include "testing/temp_dir.h"
#include "tlsutil/generate.h"

namespace sandbox::testing {

using TempDir = cvxtest::TempDir;

// What `cvxctl setup` generates for a cluster: a CA, the controllers' server
// certificate for "server." + the cluster name, and a client certificate.
struct ClusterMaterial {
  std::string ca, ca_key, srv_crt, srv_key, client_crt, client_key;

  static ClusterMaterial Generate(const std::string& cluster) {
    using std::chrono::hours;
    ClusterMaterial m;
    auto ca_key = tlsutil::GeneratePrivateKeyOfType(tlsutil::kECDSA, 256);
    EXPECT_TRUE(ca_key);
    auto ca = tlsutil::GenerateCA(ca_key->key, hours(24));
    EXPECT_TRUE(ca);
    const tlsutil::ExtKeyUsage server[] = {tlsutil::ExtKeyUsage::kServerAuth};
    const tlsutil::ExtKeyUsage client[] = {tlsutil::ExtKeyUsage::kClientAuth};
    auto srv = tlsutil::GenerateCert(ca_key->key, *ca, hours(24), "server." + cluster, server);
    auto cli = tlsutil::GenerateCert(ca_key->key, *ca, hours(24), "client." + cluster, client);
    EXPECT_TRUE(srv && cli);
    m.ca = *ca;
    m.ca_key = ca_key->pem;
    m.srv_crt = srv->cert_pem;
    m.srv_key = srv->key_pem;
    m.client_crt = cli->cert_pem;
    m.client_key = cli->key_pem;
    return m;
  }

  // Writes the credential bundle (a zip of ca.crt, ca.key, srv.crt, srv.key).
  void WriteBundle(const std::string& path) const {
    std::string zip;
    archives::StringSink sink(zip);
    auto writer = archives::NewWriter(sink, archives::kZip);
    ASSERT_TRUE(writer);
    for (const auto& [name, bytes] : {std::pair{"ca.crt", &ca},
                                      {"ca.key", &ca_key},
                                      {"srv.crt", &srv_crt},
                                      {"srv.key", &srv_key}}) {
      ASSERT_TRUE((*writer)->AddFile(name, *bytes));
    }
    ASSERT_TRUE((*writer)->Close());
    std::ofstream(path, std::ios::binary) << zip;
  }

  // A profile reaching the cluster at `hosts` on `port`, as Swarm hosts.
  client::ClusterProfile Profile(const std::string& cluster, std::vector<std::string> hosts,
                                 std::uint16_t port) const {
    client::ClusterProfile p;
    p.ClusterName = cluster;
    p.TLS = reflect::Ref<client::TLSProfile>::Make({client_crt, client_key, ca});
    p.Swarm = reflect::Ref<client::SwarmProfile>::Make({std::move(hosts), port});
    return p;
  }
};

// A running sandbox; `log` collects its call log.
struct RunningSandbox {
  TempDir dir;
  std::ostringstream log;
  std::unique_ptr<Server> server;

  // Starts on dir/"cvx.sock"; with `bundle` (a bundle's path) also on
  // 127.0.0.1 with a free port. `backup_size` bytes of generated content go
  // into its backups. Fails the test when it cannot start.
  void Start(const std::string& bundle = {}, int proxies = 2, std::uint64_t backup_size = 0) {
    Options o;
    o.backup_size = backup_size;
    o.data = dir / "data";
    o.socket = dir / "cvx.sock";
    o.proxies = proxies;
    if (!bundle.empty()) {
      o.bundle = bundle;
      o.listen = "127.0.0.1:0";
    }
    auto started = Server::Start(o, log);
    ASSERT_TRUE(started) << started.error().message();
    server = std::move(*started);
  }

  // The TCP port listened on.
  std::uint16_t port() const {
    const std::string& addr = server->tcp_address();
    return static_cast<std::uint16_t>(std::stoi(addr.substr(addr.rfind(':') + 1)));
  }
};

}  // namespace sandbox::testing
