// The library nyra_OutputTest: a render-settings plug-in that stands between the sequence and
// its region-done callback, passes every call on unchanged, and reads what the render produces
// on the way (each finished region as 8-bit pixels, each covered fragment's depth and the camera
// ray through its pixel). It writes and reports nothing.
#include <new>
#include <vector>

#include "core/camera.h"
#include "core/records.h"
#include "core/renderer.h"
#include "plugins/framework/plugin_library.h"
#include "sdk/region/region_done.h"
#include "sdk/utils/pixels.h"

namespace nyra_OutputTest {
using namespace NUtils;

class OutputTest;

// An output region of the replaced callback, with the fragments of each pixel looked at.
class MyOutput : public OutputRegion {
 public:
  MyOutput(OutputRegion* wrapped, OutputTest* owner) : wrapped(wrapped), owner(owner) {}
  PluginInterface* newInterface(InterfaceID id) override { return wrapped->newInterface(id); }
  Fragment* newFragment() override { return wrapped->newFragment(); }
  void deleteFragment(Fragment* f) override { wrapped->deleteFragment(f); }
  void getRegion(RegionRecord& out) override { wrapped->getRegion(out); }
  void setRegion(const RegionRecord& in) override { wrapped->setRegion(in); }
  void writePixel(int x, int y, FragmentList& list) override;
  void clearBuffers() override { wrapped->clearBuffers(); }
  void resetFragments() override { wrapped->resetFragments(); }
  int differs(FragmentList& a, int ca, FragmentList& b, int cb, float t) override {
    return wrapped->differs(a, ca, b, cb, t);
  }
  int getBuffer(void* block, int size) override { return wrapped->getBuffer(block, size); }
  int setBuffer(const void* block, int size) override { return wrapped->setBuffer(block, size); }

  OutputRegion* wrapped;
  OutputTest* owner;
};

// The sequence's region-done callback as it was, with its regions wrapped.
class MyRegionDoneCallback : public RegionDoneCallback {
 public:
  explicit MyRegionDoneCallback(OutputTest* owner) : owner(owner) {}
  void sequenceBegin(NyraRenderer* r) override {
    if (replaced) replaced->sequenceBegin(r);
  }
  void sequenceEnd(NyraRenderer* r) override {
    if (replaced) replaced->sequenceEnd(r);
  }
  void frameBegin(NyraRenderer* r) override {
    if (replaced) replaced->frameBegin(r);
  }
  void frameEnd(NyraRenderer* r) override {
    if (replaced) replaced->frameEnd(r);
  }
  void imageBegin(NyraRenderer* r) override {
    if (replaced) replaced->imageBegin(r);
  }
  void imageEnd(NyraRenderer* r) override {
    if (replaced) replaced->imageEnd(r);
  }
  OutputRegion* newOutputRegion(int thread) override {
    OutputRegion* region = replaced ? replaced->newOutputRegion(thread) : nullptr;
    if (!region) return nullptr;
    return new (std::nothrow) MyOutput(region, owner);
  }
  void deleteOutputRegion(OutputRegion* region, int thread) override {
    auto* mine = static_cast<MyOutput*>(region);
    if (replaced) replaced->deleteOutputRegion(mine->wrapped, thread);
    delete mine;
  }
  void regionBegin(OutputRegion* region, int thread) override {
    if (replaced) replaced->regionBegin(unwrap(region), thread);
  }
  void regionDone(OutputRegion* region, int thread) override;
  void markRegion(const Color& c, int thread, int x0, int y0, int x1, int y1) override {
    if (replaced) replaced->markRegion(c, thread, x0, y0, x1, y1);
  }
  void updateRegion(int x0, int y0, int x1, int y1) override {
    if (replaced) replaced->updateRegion(x0, y0, x1, y1);
  }
  void imageSize(int w, int h) override {
    if (replaced) replaced->imageSize(w, h);
  }
  void setStatus(const char* text) override {
    if (replaced) replaced->setStatus(text);
  }
  int getFlags() override { return replaced ? replaced->getFlags() : 0; }

  // The core's own regions (when the replaced callback makes none) pass through as they are.
  OutputRegion* unwrap(OutputRegion* region) {
    return wrappedHere(region) ? static_cast<MyOutput*>(region)->wrapped : region;
  }
  bool wrappedHere(OutputRegion* region);

  RegionDoneCallback* replaced = nullptr;
  OutputTest* owner;
};

class OutputTest : public NyraRenderSettings {
 public:
  static constexpr const char* typeName = "OutputTest";
  static constexpr PluginID pluginID = 2009092501;
  static constexpr InterfaceID mainInterface = EXT_RENDER_SETTINGS;
  static void parameters(ParamTable<OutputTest>&) {}
  explicit OutputTest(NyraPluginDesc* desc) : NyraRenderSettings(desc), callback(this) { bindParameters(this); }

  // Stands in front of the sequence's region-done callback; written again into a sequence it
  // already stands in, it stays as it is (it never wraps itself).
  void writeSettings(NyraSequenceData* sequence) override {
    if (!sequence || sequence->regionDoneCallback == &callback) return;
    callback.replaced = sequence->regionDoneCallback;
    sequence->regionDoneCallback = &callback;
    installedIn = sequence;
  }
  void frameBegin(NyraRenderer* renderer) override {
    if (!renderer) return;
    const NyraFrameData& frame = renderer->getFrameData();
    frameValues[0] = frame.currentFrame;
    frameValues[1] = frame.extraInt1;
    NyraSequenceData* sequence = renderer->getSequenceData();
    camera = sequence ? sequence->renderCamera : nullptr;
    cameraTransform = frame.camToWorld;
  }
  // The render is over: the sequence gets its own callback back.
  void renderEnd(NyraRenderer*) override {
    if (installedIn && installedIn->regionDoneCallback == &callback) installedIn->regionDoneCallback = callback.replaced;
    installedIn = nullptr;
  }

  int frameValues[2] = {0, 0};
  NyraCamera* camera = nullptr;
  TraceTransform cameraTransform = TraceTransform(Transform(1));
  MyRegionDoneCallback callback;
  NyraSequenceData* installedIn = nullptr;
};

// The core samples into a region of its own when the replaced callback gives none.
bool MyRegionDoneCallback::wrappedHere(OutputRegion* region) { return dynamic_cast<MyOutput*>(region) != nullptr; }

void MyRegionDoneCallback::regionDone(OutputRegion* region, int thread) {
  OutputRegion* inner = unwrap(region);
  if (replaced) replaced->regionDone(inner, thread);
  auto* pixels = static_cast<PixelBufferInterface*>(inner->newInterface(EXT_PIXEL_BUFFER_INTERFACE));
  if (!pixels) return;
  RegionRecord r;
  inner->getRegion(r);
  const int w = r.x1 - r.x0, h = r.y1 - r.y0;
  if (w > 0 && h > 0) {
    std::vector<unsigned char> copy(size_t(w) * size_t(h) * 4);
    const PixelRect rect{0, 0, w, h, w, h};
    pixels->getPixels(0, -1, rect, kPixelRGBA8, int(copy.size()), copy.data(), 0, 0, nullptr);
  }
  pixels->release();
}

void MyOutput::writePixel(int x, int y, FragmentList& list) {
  wrapped->writePixel(x, y, list);
  NyraCamera* camera = owner->camera;
  for (Fragment* f = list.first; f; f = f->next) {
    if (f->getId() < 0) continue;
    float w = 0.0f;
    f->getTriple(kAliasWeight, &w);
    if (!(w > 1e-12f)) continue;
    float z = 1e18f;
    f->getTriple(kAliasDepth, &z);
    z /= w;
    if (!camera) continue;
    TraceRay ray;
    double lo = 0.0, hi = 0.0;
    Vector derivatives[4];
    Color weight(1.0f, 1.0f, 1.0f);
    camera->computeRay(x + 0.5, y + 0.5, 0.0, 0.0f, 0.0f, ray, lo, hi, derivatives, &weight);
  }
}

}  // namespace nyra_OutputTest

NYRA_PLUGIN_LIBRARY(nyra_OutputTest::OutputTest, "Output plugin for Nyra")
