// Mip-map building and filtered lookups of the image library's bitmap buffers against
// OpenImageIO's texture system, on the same image and the same lookups, in one run.
#include <OpenImageIO/imagebuf.h>
#include <OpenImageIO/imagebufalgo.h>
#include <OpenImageIO/texture.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "imagelib/mipmap.h"
#include "sdk/utils/rand15.h"

namespace {

constexpr int kSize = 1024;
constexpr int kLookups = 4096;

// The static is filled on the first call and shared from then on. Texels are packed RGBA rows: (x,
// y) starts at float (y * 1024 + x) * 4, so (2, 1) starts at 4104.
const std::vector<float>& sourcePixels() {
  static std::vector<float> px = [] {
    std::vector<float> p(size_t(kSize) * kSize * 4);
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x) {
        float* q = &p[(size_t(y) * kSize + x) * 4];
        q[0] = float(x) / kSize;
        q[1] = float(y) / kSize;
        q[2] = 0.5f + 0.5f * std::sin(0.05f * float(x + y));
        q[3] = 1.0f;
      }
    return p;
  }();
  return px;
}

struct Lookup {
  float u, v, du, dv;
};

// The same lookups for both: positions spread over the image, footprints from 1/2000 to 1/20.
const std::vector<Lookup>& lookups() {
  static std::vector<Lookup> l = [] {
    std::vector<Lookup> out;
    NUtils::Rand15 rng(12345);
    auto next = [&rng] { return float(rng.next()) / 32768.0f; };
    for (int i = 0; i < kLookups; ++i) {
      // The exponent is uniform, so footprints spread evenly over the decades instead of crowding
      // at the large end: a draw of 0 gives 10^-3.3, about 0.0005 or half a texel, and one near 1
      // gives 10^-1.3, about 0.05 or 51 texels.
      float fp = std::pow(10.0f, -3.3f + 2.0f * next());
      // Braces evaluate left to right, so u takes the second draw and v the third; a parenthesised
      // call would leave that order open.
      out.push_back({next(), next(), fp, fp});
    }
    return out;
  }();
  return l;
}

OIIO::ImageBuf sourceImage() {
  OIIO::ImageSpec spec(kSize, kSize, 4, OIIO::TypeDesc::FLOAT);
  OIIO::ImageBuf buf(spec);
  buf.set_pixels(OIIO::ROI::All(), OIIO::TypeDesc::FLOAT, sourcePixels().data());
  return buf;
}

// The refill happens with the clock stopped, and each iteration repeats it so that the levels are
// built anew rather than found ready.
void BM_Ombre_MipBuild(benchmark::State& state) {
  MipMapBmpBuf<NUtils::AColorBmp> buf;
  int64_t pixels = 0;
  for (auto _ : state) {
    state.PauseTiming();
    buf.setFromPackedPixels(sourcePixels().data(), kSize, kSize, 0);
    state.ResumeTiming();
    buf.initMipLevels();
    buf.getLevelPixel(0, 0, buf.getLevelCount() - 1);  // builds every level
    // Base pixels alone are counted, here and in the OpenImageIO run, so the two rates share one
    // unit.
    pixels += int64_t(kSize) * kSize;
  }
  state.SetItemsProcessed(pixels);
}

void BM_OIIO_MipBuild(benchmark::State& state) {
  OIIO::ImageBuf src = sourceImage();
  int64_t pixels = 0;
  for (auto _ : state) {
    std::vector<OIIO::ImageBuf> levels;
    // A 1024 image adds ten entries, 512 down to 1, and 16 would cover sizes up to 65536; past the
    // reserve, emplace_back would move the levels and leave prev dangling.
    levels.reserve(16);  // prev points into it
    const OIIO::ImageBuf* prev = &src;
    int w = kSize, h = kSize;
    while (w > 1 || h > 1) {
      w = std::max(1, (w + 1) / 2);
      h = std::max(1, (h + 1) / 2);
      OIIO::ImageSpec spec(w, h, 4, OIIO::TypeDesc::FLOAT);
      levels.emplace_back(spec);
      // Each level is filtered from the one before, not from the base. Width 0 picks the box
      // filter's default width, the empty ROI means the whole target, and the last argument keeps
      // the work on one thread.
      OIIO::ImageBufAlgo::resize(levels.back(), *prev, "box", 0.0f, OIIO::ROI(), 1);
      prev = &levels.back();
    }
    benchmark::DoNotOptimize(levels.back().localpixels());
    pixels += int64_t(kSize) * kSize;
  }
  state.SetItemsProcessed(pixels);
}

void BM_Ombre_MipLookup(benchmark::State& state) {
  MipMapBmpBuf<NUtils::AColorBmp> buf;
  buf.setFromPackedPixels(sourcePixels().data(), kSize, kSize, 0);
  buf.initMipLevels();
  // Touching the last level before the loop keeps level building out of the lookup time.
  buf.getLevelPixel(0, 0, buf.getLevelCount() - 1);
  const auto& ls = lookups();
  for (auto _ : state) {
    float sum = 0.0f;
    for (const Lookup& l : ls) {
      float uv[2] = {l.u, l.v}, fp[2] = {l.du, l.dv};
      sum += buf.lookupMip(uv, fp, 1).color.r;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kLookups);
}

std::string textureFile() {
  static std::string path = [] {
    std::string p = (std::filesystem::temp_directory_path() / "ombrelib-bench-texture.exr").string();
    OIIO::ImageSpec config;
    config.attribute("maketx:filtername", "box");
    config.attribute("tile_width", 64);
    config.attribute("tile_height", 64);
    config.attribute("compression", "none");
    if (!OIIO::ImageBufAlgo::make_texture(OIIO::ImageBufAlgo::MakeTxTexture, sourceImage(), p, config))
      std::fprintf(stderr, "make_texture failed: %s\n", OIIO::geterror().c_str());
    return p;
  }();
  return path;
}

void BM_OIIO_MipLookup(benchmark::State& state) {
  std::string path = textureFile();
  OIIO::TextureSystem* ts = OIIO::TextureSystem::create(false);
  // The full chain at 16 bytes a texel is about 21 MiB, far below this limit, so no tile is
  // evicted between the warm-up and the timed loop.
  ts->attribute("max_memory_MB", 2048.0f);
  OIIO::ustring name(path);
  // The handle and per-thread data are fetched once, which spares each timed call the name and
  // thread look-ups.
  OIIO::TextureSystem::TextureHandle* handle = ts->get_texture_handle(name);
  OIIO::TextureSystem::Perthread* thread = ts->get_perthread_info();
  OIIO::TextureOpt opt;
  opt.swrap = opt.twrap = OIIO::TextureOpt::WrapPeriodic;
  opt.mipmode = OIIO::TextureOpt::MipModeTrilinear;
  opt.interpmode = OIIO::TextureOpt::InterpBilinear;
  const auto& ls = lookups();
  float result[4];
  for (const Lookup& l : ls)  // warm the tile cache
    ts->texture(handle, thread, opt, l.u, 1.0f - l.v, l.du, 0.0f, 0.0f, l.dv, 4, result);
  for (auto _ : state) {
    float sum = 0.0f;
    for (const Lookup& l : ls) {
      // The derivatives (du, 0) and (0, dv) describe an axis-aligned footprint. The call repeats
      // the warm-up's arguments exactly, so it asks for tiles already cached.
      ts->texture(handle, thread, opt, l.u, 1.0f - l.v, l.du, 0.0f, 0.0f, l.dv, 4, result);
      sum += result[0];
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kLookups);
  OIIO::TextureSystem::destroy(ts);
}

// main joins these names from a prefix and a suffix; a renamed benchmark would still run but lose
// its ratio line.
BENCHMARK(BM_Ombre_MipBuild)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OIIO_MipBuild)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ombre_MipLookup)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OIIO_MipLookup)->Unit(benchmark::kMicrosecond);

// Keeps the items-per-second figure of every run so that the ratios can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // SetItemsProcessed puts items_per_second among the counters. A later run of the same name
  // replaces the earlier figure.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      auto it = r.counters.find("items_per_second");
      if (it != r.counters.end()) rates[r.benchmark_name()] = it->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> rates;
};

}  // namespace

int main(int argc, char** argv) {
  OIIO::attribute("threads", 1);
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const char* what : {"MipBuild", "MipLookup"}) {
    auto ours = reporter.rates.find(std::string("BM_Ombre_") + what);
    auto theirs = reporter.rates.find(std::string("BM_OIIO_") + what);
    // A side left out by a benchmark filter has no rate, and then no ratio is printed. Above 1 the
    // image library is faster: 300 against 200 million items a second prints 1.50.
    if (ours != reporter.rates.end() && theirs != reporter.rates.end() && theirs->second > 0)
      std::printf("%s: ombrelib / OpenImageIO = %.2f\n", what, ours->second / theirs->second);
  }
  benchmark::Shutdown();
  return 0;
}
