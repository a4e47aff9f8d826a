// Profile validation over large hostile profiles: the PEM check must stay
// linear in the size of the text however many blocks it opens and never
// closes.
#include <benchmark/benchmark.h>

#include <string>

#include "client/profile.h"

namespace {

void BM_ValidateUnterminatedBlocks(benchmark::State& state) {
  client::TLSProfile tls;
  for (std::int64_t i = 0; i < state.range(0); ++i) tls.Cert += "-----BEGIN CERTIFICATE-----\n";
  for (auto _ : state) benchmark::DoNotOptimize(tls.Validate());
  state.SetComplexityN(state.range(0));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(tls.Cert.size()));
}
BENCHMARK(BM_ValidateUnterminatedBlocks)->RangeMultiplier(4)->Range(1 << 8, 1 << 16)->Complexity();

}  // namespace
