// The light cache's prepass as the core runs it, one pass a batch, on a floor and a wall seen from
// an eye in screen scale: the search among the points of the passes before (parallel in a render)
// and the merge, which takes the pass's samples one after another; then a render's look-ups.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "core/shading/gi.h"

namespace {

using NUtils::LightCache;
using NUtils::Vector;

constexpr int kPasses = 4;
constexpr int kSamplesPerPass = 42500;

// Samples on a 12 x 12 floor and a 12 x 3 wall at its far side, in pass order.
const std::vector<LightCache::Sample>& passSamples() {
  static const std::vector<LightCache::Sample> samples = [] {
    std::vector<LightCache::Sample> out;
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> across(-6.0, 6.0), up(0.0, 3.0);
    std::uniform_real_distribution<float> light(0.0f, 1.0f);
    for (int i = 0; i < kPasses * kSamplesPerPass; ++i) {
      LightCache::Sample s{};
      if (i % 5 == 4) {
        s.p[0] = across(rng), s.p[1] = 9.0, s.p[2] = up(rng);
        s.n[1] = -1.0f;
      } else {
        s.p[0] = across(rng), s.p[1] = across(rng) + 3.0, s.p[2] = 0.0;
        s.n[2] = 1.0f;
      }
      s.color[0] = s.color[1] = s.color[2] = light(rng);
      s.incoming = i % 3 == 0;
      out.push_back(s);
    }
    return out;
  }();
  return samples;
}

// Screen scale, the sample size of the settings' default, a 55-degree view.
std::unique_ptr<LightCache> newCache() {
  return std::make_unique<LightCache>(0.02f, false, Vector(0.0f, -5.0f, 1.2f), 0.96f);
}

// The merge of each pass, its samples searched among the older points beforehand (untimed).
void BM_LightCacheMerge(benchmark::State& state) {
  const std::vector<LightCache::Sample>& samples = passSamples();
  std::vector<uint32_t> found(kSamplesPerPass);
  size_t points = 0;
  for (auto _ : state) {
    const std::unique_ptr<LightCache> cache = newCache();
    double seconds = 0.0;
    for (int pass = 0; pass < kPasses; ++pass) {
      const LightCache::Sample* s = samples.data() + size_t(pass) * kSamplesPerPass;
      cache->openBatch();
      for (int i = 0; i < kSamplesPerPass; ++i) found[size_t(i)] = cache->nearest(s[i]);
      const auto start = std::chrono::steady_clock::now();
      cache->addFound(s, found.data(), found.size());
      cache->closeBatch();
      seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    points = cache->size();
    state.SetIterationTime(seconds);
  }
  state.counters["points"] = double(points);
  state.SetItemsProcessed(int64_t(state.iterations()) * kPasses * kSamplesPerPass);
}
BENCHMARK(BM_LightCacheMerge)->UseManualTime()->Unit(benchmark::kMillisecond);

// The search among the older points, for the samples of passes 2 to 4.
void BM_LightCacheSearch(benchmark::State& state) {
  const std::vector<LightCache::Sample>& samples = passSamples();
  const std::unique_ptr<LightCache> cache = newCache();
  std::vector<uint32_t> found(kSamplesPerPass);
  for (int pass = 0; pass < kPasses - 1; ++pass) {
    const LightCache::Sample* s = samples.data() + size_t(pass) * kSamplesPerPass;
    cache->openBatch();
    for (int i = 0; i < kSamplesPerPass; ++i) found[size_t(i)] = cache->nearest(s[i]);
    cache->addFound(s, found.data(), found.size());
    cache->closeBatch();
  }
  const LightCache::Sample* last = samples.data() + size_t(kPasses - 1) * kSamplesPerPass;
  uint64_t hits = 0;
  for (auto _ : state)
    for (int i = 0; i < kSamplesPerPass; ++i) hits += cache->nearest(last[i]) != LightCache::kNone;
  benchmark::DoNotOptimize(hits);
  state.SetItemsProcessed(int64_t(state.iterations()) * kSamplesPerPass);
}
BENCHMARK(BM_LightCacheSearch)->Unit(benchmark::kMillisecond);

// A render's look-ups in the cache of all passes, at the last pass's samples, with the settings'
// default filter (the 5 nearest points), outgoing and incoming light in turns.
void BM_LightCacheLookup(benchmark::State& state) {
  const std::vector<LightCache::Sample>& samples = passSamples();
  const std::unique_ptr<LightCache> cache = newCache();
  for (int pass = 0; pass < kPasses; ++pass)
    for (int i = 0; i < kSamplesPerPass; ++i) cache->add(samples[size_t(pass) * kSamplesPerPass + size_t(i)]);
  const LightCache::Sample* last = samples.data() + size_t(kPasses - 1) * kSamplesPerPass;
  uint64_t found = 0;
  NUtils::Color c;
  for (auto _ : state)
    for (int i = 0; i < kSamplesPerPass; ++i)
      found += cache->lookup(last[i].p, Vector(last[i].n[0], last[i].n[1], last[i].n[2]), i % 2 == 0, 1, 5, 0.06f, c);
  benchmark::DoNotOptimize(found);
  state.SetItemsProcessed(int64_t(state.iterations()) * kSamplesPerPass);
}
BENCHMARK(BM_LightCacheLookup)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
