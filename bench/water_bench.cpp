// The water texture's frame begin: the spectrum evolved to the frame's time and the three 2D FFTs
// of the default grid (resolution 4: 512 x 512), on all processors and on one.
#include <benchmark/benchmark.h>

#include "plugins/textures/base/texture_test_kit.h"
#include "plugins/textures/water/tex_water.h"
#include "sdk/utils/thread_manager.h"

namespace {

using namespace NUtils;

// range(0): 0 one share on the calling thread, 1 one share per processor on the pool.
void BM_WaterFrameBegin(benchmark::State& state) {
  WinThreadManager* pool = newWinThreadManager();
  NyraTextureTest::RecordRenderer renderer;
  if (state.range(0)) renderer.sequence.threadManager = pool;
  NyraTextureTest::Made<nyra_TexWater::TexWater> tex;
  tex.setFloat("wind_magnitude", 12.0f);
  tex.setFloat("wind_direction", 30.0f);
  tex.setFloat("choppy_mult", 40.0f);
  tex->renderBegin(&renderer);
  double t = 0.0;
  for (auto _ : state) {
    renderer.frame.t = t;
    t += 1.0;
    tex->frameBegin(&renderer);
    benchmark::DoNotOptimize(tex->field.maxH);
  }
  state.counters["grid"] = tex->field.size();
  state.counters["shares"] = state.range(0) ? getNumProcessors() : 1;
  tex->renderEnd(&renderer);
  deleteWinThreadManager(pool);
}
BENCHMARK(BM_WaterFrameBegin)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
