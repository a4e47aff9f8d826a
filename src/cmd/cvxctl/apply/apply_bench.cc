// `apply` of a large provider file, from the file to the JSON request: the
// template expansion, the decoding into the provider record, and the
// encoding that becomes the request's bytes. The file is generated once: 10
// MB of YAML, thousands of routers, services and middlewares. Reports the
// time per apply, the bytes read per second, and the process's peak
// resident memory.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "cmd/cvxctl/apply/apply.h"
#include "jsonenc/json_encode.h"
#include "testing/temp_dir.h"

namespace {

constexpr std::size_t kTargetBytes = 10u << 20;

// Writes the provider file and returns its size.
std::size_t Generate(const std::string& path) {
  std::string routers = "http:\n  routers:\n";
  std::string services = "  services:\n";
  std::string middlewares = "  middlewares:\n";
  for (int i = 0; routers.size() + services.size() + middlewares.size() < kTargetBytes; ++i) {
    const std::string n = std::to_string(i);
    routers += "    router-" + n + ":\n      entryPoints: [web, websecure]\n" +
               "      middlewares: [strip-" + n + "]\n      service: service-" + n +
               "\n      rule: Host(`app-" + n + ".example.org`) && PathPrefix(`/api`)\n" +
               "      tls: {}\n";
    services += "    service-" + n + ":\n      loadBalancer:\n        servers:\n" +
                "          - url: http://127.0.0.1:" + std::to_string(10000 + i % 50000) +
                "\n          - url: http://127.0.0.2:" + std::to_string(10000 + i % 50000) +
                "\n        healthCheck:\n          path: /health\n          interval: 10s\n";
    middlewares += "    strip-" + n + ":\n      stripPrefix:\n        prefixes: [/api]\n";
  }
  std::ofstream(path) << routers << services << middlewares;
  return routers.size() + services.size() + middlewares.size();
}

void BM_ApplyProviderFile(benchmark::State& state) {
  cvxtest::TempDir dir;
  const std::string path = dir / "routes.yaml";
  const std::size_t size = Generate(path);
  std::size_t request = 0;
  for (auto _ : state) {
    std::istringstream no_input;
    auto file = cvxctl::apply::ReadConfigurationFile(path, no_input, base::ProcessGetenv);
    if (!file) {
      state.SkipWithError(file.error().message().c_str());
      return;
    }
    auto record = cvxctl::apply::ReadDynamicConfiguration(*file);
    if (!record) {
      state.SkipWithError(record.error().message().c_str());
      return;
    }
    auto json = jsonenc::Marshal(reflect::ValueOf(*record));
    if (!json) {
      state.SkipWithError(json.error().message().c_str());
      return;
    }
    request = json->size();
    benchmark::DoNotOptimize(json->data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["file_MB"] = static_cast<double>(size) / (1 << 20);
  state.counters["request_MB"] = static_cast<double>(request) / (1 << 20);
  state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024;
}
BENCHMARK(BM_ApplyProviderFile)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
