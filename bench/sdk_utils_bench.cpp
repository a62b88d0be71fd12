/*
 * Times the SDK's utilities: text formatting, appending to two containers, a memory stream,
 * drawing text into a bitmap and polling an event. The containers and the stream are made inside
 * the timed loop, so their allocation and release count as well.
 */
#include "sdk/utils/debug.h"
#include "sdk/utils/sequence.h"
#include "sdk/utils/stream.h"
#include "sdk/utils/sync.h"
#include "sdk/utils/table.h"
#include "sdk/utils/textbitmap.h"

#include <benchmark/benchmark.h>

#include <vector>

static void BM_SafeSnprintf(benchmark::State& state) {
  char buffer[512];
  for (auto _ : state) {
    int n = NUtils::safeSnprintf(buffer, sizeof(buffer), "[%s] %d of %d\n", "Bench", 17, 42);
    benchmark::DoNotOptimize(n);
  }
}
BENCHMARK(BM_SafeSnprintf);

static void BM_TableAppend(benchmark::State& state) {
  for (auto _ : state) {
    NUtils::Table<int> table(100);
    for (int i = 0; i < state.range(0); i++) table.append(i);
    benchmark::DoNotOptimize(table.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_TableAppend)->Arg(1000)->Arg(100000);

static void BM_SequenceAppend(benchmark::State& state) {
  for (auto _ : state) {
    NUtils::SequencePool<void*> pool(1000);
    for (int i = 0; i < state.range(0); i++) *pool.append() = nullptr;
    benchmark::DoNotOptimize(pool.count());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SequenceAppend)->Arg(100000);

static void BM_MemStreamWriteRead(benchmark::State& state) {
  std::vector<char> chunk(static_cast<size_t>(state.range(0)), 'x');
  for (auto _ : state) {
    NUtils::PMemStream stream(65536);
    int64_t n;
    for (int i = 0; i < 64; i++) stream.write(chunk.data(), static_cast<int64_t>(chunk.size()), n);
    // Writing leaves the position at the end; going back to 0 lets the reads return the bytes just
    // written.
    stream.seek(0);
    for (int i = 0; i < 64; i++) stream.read(chunk.data(), static_cast<int64_t>(chunk.size()), n);
    benchmark::DoNotOptimize(chunk.data());
  }
  // 64 writes and 64 reads per iteration: chunks of 100 bytes make 12800 bytes.
  state.SetBytesProcessed(state.iterations() * 2 * 64 * state.range(0));
}
BENCHMARK(BM_MemStreamWriteRead)->Arg(100)->Arg(100000);

static void BM_RenderTextBitmap(benchmark::State& state) {
  for (auto _ : state) {
    int w, h;
    unsigned char* bitmap = NUtils::renderTextBitmap("render-node-07.studio.local", w, h, 64);
    benchmark::DoNotOptimize(bitmap);
    // The caller owns the returned array, so it is freed in each iteration, within the measured
    // time.
    delete[] bitmap;
  }
}
BENCHMARK(BM_RenderTextBitmap);

// Every thread polls one event that stays unsignalled, as the interactive engine's render threads
// poll the pass's pause event for every packet: the polls per second of all threads.
static void BM_EventPollShared(benchmark::State& state) {
  // Static, so that all benchmark threads poll the same event; a plain local would give each
  // thread its own and hide the cost of sharing. A wait of 0 returns without blocking.
  static NUtils::Event pause(true);
  int seen = 0;
  for (auto _ : state) seen += pause.wait(0) ? 1 : 0;
  benchmark::DoNotOptimize(seen);
  state.SetItemsProcessed(state.iterations());
}
// Runs with 1, 2, 4, 8 and 16 threads.
BENCHMARK(BM_EventPollShared)->ThreadRange(1, 16)->UseRealTime();

BENCHMARK_MAIN();
