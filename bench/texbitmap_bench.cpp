// TexBitmap lookups through UVWGenChannel over the core's BitmapBuffer (a 256 x 256 PNG, mip-map
// filtered), a new shading point each lookup, on 1 and 8 threads at once.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/shading/bitmap_buffer.h"
#include "imagelib/test_files.h"
#include "plugins/textures/base/texture_test_kit.h"
#include "plugins/textures/bitmap/texbitmap.h"
#include "plugins/uvw/channel/uvwgen_channel.h"

namespace {

using namespace NUtils;
using NyraTextureTest::Made;
using NyraTextureTest::RecordRenderer;

// The scene of the lookups, made once for every thread count.
struct Lookups {
  // Brings up the bitmap first, then the generator, then the texture that uses both, once for the
  // render and once for the frame. Parameters and connections are set before any of these calls.
  Lookups() : path((std::filesystem::temp_directory_path() / "nyra_texbitmap_bench.png").string()) {
    constexpr int n = 256;
    std::vector<uint8_t> rgba;
    for (int y = 0; y < n; ++y)
      for (int x = 0; x < n; ++x)
        rgba.insert(rgba.end(), {uint8_t(x), uint8_t(y), uint8_t(x ^ y), 255});
    imgtest::writePng(path, n, n, 6, 8, rgba);
    // Matches the largest thread count registered below, whose thread indices run from 0 to 7.
    renderer.sequence.numThreads = 8;
    bitmap = getBitmapBufferDesc()->newPlugin(nullptr);
    file = std::make_unique<DefStringParam>("file", path.c_str());
    auto* nyra = static_cast<NyraPluginInterface*>(bitmap->newInterface(EXT_NYRA_PLUGIN));
    nyra->setParameter(file.get());
    gen.setInt("wrap_mode", 1);
    gen.setInt("wrap_u", 1);
    gen.setInt("wrap_v", 1);
    tex.setPlugin("uvwgen", gen.plugin.get());
    tex.setPlugin("bitmap", bitmap);
    nyra->renderBegin(&renderer);
    gen->renderBegin(&renderer);
    tex->renderBegin(&renderer);
    nyra->frameBegin(&renderer);
    gen->frameBegin(&renderer);
    tex->frameBegin(&renderer);
  }
  // The body runs before any member is destroyed, so the renderer and the file parameter still
  // exist while the plug-ins are ended. The bitmap goes back through the descriptor that made it.
  ~Lookups() {
    tex->renderEnd(&renderer);
    gen->renderEnd(&renderer);
    getBitmapBufferDesc()->deletePlugin(bitmap);
    std::filesystem::remove(path);
  }
  std::string path;
  RecordRenderer renderer;
  Plugin* bitmap = nullptr;
  std::unique_ptr<DefStringParam> file;
  Made<nyra_uvwgenchannel::UVWGenChannel> gen;
  Made<nyra_TexBitmap::TexBitmap> tex;
};

Lookups& lookups() {
  // Initialisation of a local static is thread-safe: when 8 threads arrive together, one builds
  // the scene and the others wait for it.
  static Lookups l;
  return l;
}

void BM_TexBitmapLookup(benchmark::State& state) {
  Lookups& l = lookups();
  NyraContext rc;
  rc.hasHit = true;
  rc.threadIndex = state.thread_index();
  rc.dPdx = Vector(0.002f, 0.0f, 0.0f);
  rc.dPdy = Vector(0.0f, 0.002f, 0.0f);
  int stamp = 0;
  double x = 0.0;
  for (auto _ : state) {
    // Stamp and position are local to the thread, so every thread walks the same points. The third
    // lookup has stamp 3 and x = 0.02193, y = 0.01338.
    rc.hitStamp = ++stamp;
    x += 0.00731;
    rc.point = TracePoint(x, x * 0.61, 0.0);
    benchmark::DoNotOptimize(l.tex->getTexColor(rc));
  }
  // This counts one thread's iterations; the library adds up the threads.
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TexBitmapLookup)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
