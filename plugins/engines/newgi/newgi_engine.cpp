#include "plugins/engines/newgi/newgi_engine.h"

#include <algorithm>
#include <limits>
#include <thread>

#include "plugins/engines/newgi/bidirectional.h"
#include "plugins/engines/newgi/light_tracing.h"
#include "plugins/engines/newgi/preview.h"
#include "sdk/interfaces/context.h"
#include "sdk/utils/progress.h"
#include "sdk/utils/threads.h"

namespace nyra_NewGI {

namespace {

constexpr int kPreviewPaths = 200;
// Light paths per pixel of the image.
constexpr uint64_t kLightPathsPerPixel = 200;
// The preview's progress total.
constexpr int kProgressTotal = 10000;
// Paths between two reports of the progress.
constexpr uint64_t kProgressStep = 4096;

// A count of the light-path modes as the progress callback takes it: over the smallest whole
// divisor that brings the mode's total within an int.
int progressValue(uint64_t count, uint64_t total) {
  return int(count / (total / uint64_t(std::numeric_limits<int>::max()) + 1));
}

class Workers : public MultiThreaded {
 public:
  explicit Workers(NewGIRenderer& r) : renderer(r) {}
  const char* getThreadName() override { return "NewGI"; }
  void threadProc(int*, int*, int index, int count) override { renderer.work(index, count); }
  NewGIRenderer& renderer;
};

}  // namespace

void NewGIEngine::writeSettings(NyraSequenceData* sequence) {
  if (paramList) paramList->cacheParams(0.0, TracePoint(0.0, 0.0, 0.0));
  if (!sequence) return;
  sequence->giEngineKind = 2;
  const auto* record = static_cast<NewGIModeRecord*>(sequence->newInterface(EXT_NEWGI_MODE));
  const int value = record ? record->mode : 0;
  renderer.mode = value == 1 ? modeLightTracing : value == 2 ? modeBidirectional : modePreview;
  sequence->globalLightManager = &renderer;
}

Color NewGIRenderer::evalDiffuse(const NyraContext&) {
  const float v = 1.0f / 255.0f;
  return Color(v, v, v);
}

void NewGIRenderer::frameBegin(NyraRenderer* r) {
  renderer = dynamic_cast<NyraPluginRenderer*>(r);
  NyraSequenceData* sequence = r ? r->getSequenceData() : nullptr;
  if (!renderer || !sequence) return;
  progress = sequence->progress;
  frameMode = mode == modeLightTracing || mode == modeBidirectional ? mode : modePreview;
  const int threadCount = std::max(1, renderer->renderThreadCount());
  const int width = renderer->imageWidth(), height = renderer->imageHeight();
  image = std::make_unique<EngineImage>(r, width, height);
  regions = renderer->frameRegions();
  levelsDone = std::make_unique<std::atomic<int>[]>(regions.size());
  for (size_t i = 0; i < regions.size(); ++i) levelsDone[i].store(0);
  counter.store(0);
  // The frame's region of the image: the light-path modes paint it alone.
  renderer->frameArea(area[0], area[1], area[2], area[3]);
  const NyraContext* base = renderer->getContextAt(0);
  // A region without pixels (a render rectangle past the image's edge) has nothing to trace.
  if (frameMode != modePreview && base && area[2] > area[0] && area[3] > area[1]) {
    accumulation = std::make_unique<ImageAccumulation>(width, height, CameraView(renderer, *base).fov(),
                                                       frameMode == modeBidirectional);
    // Light tracing traces the paths of the whole image, whose splats on the region make its
    // pixels as the whole image's; the bidirectional mode visits the region's pixels alone.
    lightPathTotal = uint64_t(width) * uint64_t(height) * kLightPathsPerPixel;
    visitTotal = uint64_t(area[2] - area[0]) * uint64_t(area[3] - area[1]) * kLightPathsPerPixel;
    lightPathsDone.store(0);
    // Light tracing counts the first worker's share of the paths, the bidirectional mode every
    // visit of the frame.
    progressTotal = frameMode == modeLightTracing ? lightPathTotal / uint64_t(threadCount) : visitTotal;
    if (progress) {
      progress->SetTotal(progressValue(progressTotal, progressTotal));
      progress->SetProgTitle("Rendering image");
    }
  }
  Workers job(*this);
  ThreadManager* threads = renderer->renderThreads();
  if (threads && (frameMode == modePreview || accumulation)) threads->run(threadCount, &job, progress, 0);
  if (progress && frameMode == modeBidirectional && accumulation)
    progress->SetProgress(progressValue(lightPathsDone.load(), progressTotal));
  if (accumulation) {
    image->paint(area[0], area[1], area[2], area[3], 0,
                 [&](int x, int y) { return accumulation->pixelColour(size_t(y) * size_t(width) + size_t(x)); });
    image->update(area[0], area[1], area[2], area[3]);
    accumulation.reset();
  }
  image.reset();
  regions.clear();
  levelsDone.reset();
}

void NewGIRenderer::work(int threadIndex, int threadCount) {
  NyraContext* base = renderer ? renderer->getContextAt(threadIndex) : nullptr;
  if (!base) return;
  NyraContext rc = *base;
  rc.channels = nullptr;
  rc.fragment = nullptr;
  rc.cameraSample = 0;
  if (frameMode == modeLightTracing)
    lightTracing(threadIndex, threadCount, rc);
  else if (frameMode == modeBidirectional)
    bidirectional(threadIndex, threadCount, rc);
  else
    preview(threadIndex, rc);
}

void NewGIRenderer::lightTracing(int threadIndex, int threadCount, NyraContext& rc) {
  if (!accumulation) return;
  NewGIRandom random(threadIndex * 123 + 1);
  SplatBuffer splats;
  splats.bind(accumulation.get());
  CameraView view(renderer, rc);
  LightTracer tracer(renderer, view, splats);
  // Each worker traces the same share, worker i of n the paths i, i + n, ...
  const uint64_t step = uint64_t(std::max(1, threadCount));
  const uint64_t share = lightPathTotal / step;
  const bool reports = progress && threadIndex == 0;
  for (uint64_t i = 0; i < share; ++i) {
    tracer.tracePath(rc, uint32_t(uint64_t(threadIndex) + step * i), random);
    if (reports && (i + 1) % kProgressStep == 0) progress->SetProgress(progressValue(i + 1, share));
  }
  if (reports) progress->SetProgress(progressValue(share, share));
  splats.flush();
  std::lock_guard<std::mutex> g(accumulation->lock());
  accumulation->addLightPaths(share);
}

void NewGIRenderer::preview(int threadIndex, NyraContext& rc) {
  NewGIRandom random(threadIndex * 123 + 1);
  PreviewTracer tracer(renderer);
  const int n = int(regions.size());
  if (progress && threadIndex == 0) {
    progress->SetTotal(kProgressTotal);
    progress->SetProgTitle("Rendering image");
  }
  int finished = 0;
  for (int h = counter.fetch_add(1); h < n * kPreviewLevels; h = counter.fetch_add(1)) {
    const RegionRecord& region = regions[size_t(h % n)];
    const int k = h / n;
    // A level's blocks start where the level before filled, so a coarse block never covers
    // finer pixels another worker already filled.
    std::atomic<int>& done = levelsDone[size_t(h % n)];
    while (done.load(std::memory_order_acquire) < k) std::this_thread::yield();
    image->regionStart(region.x0, region.y0, region.x1, region.y1, threadIndex);
    forPreviewPixels(region.x0, region.y0, region.width, region.height, k, [&](int x, int y, int step) {
      const Color c = tracer.samplePixel(rc, random, double(x), double(y), finished, kPreviewPaths);
      // A block ends at its region's edge: past it lie another region's pixels, or pixels the
      // frame does not render (past its render rectangle).
      image->fill(x, y, std::min(x + step, region.x1), std::min(y + step, region.y1), c, threadIndex);
    });
    image->regionEnd(region.x0, region.y0, region.x1, region.y1, threadIndex);
    done.store(k + 1, std::memory_order_release);
    ++finished;
    if (progress) progress->SetProgress(previewProgress(k, h % n, n));
  }
}

void NewGIRenderer::bidirectional(int threadIndex, int threadCount, NyraContext& rc) {
  if (!accumulation) return;
  NewGIRandom random(threadIndex * 123 + 1);
  SplatBuffer splats;
  splats.bind(accumulation.get());
  CameraView view(renderer, rc);
  BidirectionalTracer tracer(renderer, view, splats, random);
  const uint64_t width = uint64_t(accumulation->width());
  const uint64_t pixels = width * uint64_t(accumulation->height());
  const uint64_t regionWidth = uint64_t(area[2] - area[0]);
  const uint64_t regionPixels = regionWidth * uint64_t(area[3] - area[1]);
  const uint64_t step = uint64_t(std::max(1, threadCount));
  uint64_t visits = 0;
  // Visit u is the region's pixel u mod its pixel count, sample u / that count of it: the whole
  // image's visit v of that pixel and sample, pixel v mod the image's pixel count, so a pixel's
  // visits are the same whatever the region.
  for (uint64_t u = uint64_t(threadIndex); u < visitTotal; u += step) {
    const uint64_t inRegion = u % regionPixels, sample = u / regionPixels;
    const uint64_t x = uint64_t(area[0]) + inRegion % regionWidth, y = uint64_t(area[1]) + inRegion / regionWidth;
    const uint64_t pixel = y * width + x, v = pixel + sample * pixels;
    const Color c = tracer.visit(rc, int(x), int(y), int(sample), lightSubpathIndex(v, lightPathTotal));
    {
      std::lock_guard<std::mutex> g(accumulation->lock());
      accumulation->addCameraSample(size_t(pixel), c);
    }
    if (++visits % kProgressStep == 0) {
      const uint64_t done = lightPathsDone.fetch_add(kProgressStep) + kProgressStep;
      if (progress && threadIndex == 0) progress->SetProgress(progressValue(done, visitTotal));
    }
  }
  tracer.release();
  lightPathsDone.fetch_add(visits % kProgressStep);
  splats.flush();
  std::lock_guard<std::mutex> g(accumulation->lock());
  accumulation->addLightPaths(visits);
}

}  // namespace nyra_NewGI
