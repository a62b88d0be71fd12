// Material previews: small renders whose pixels go to a collector instead of a frame buffer. The
// caller waits in render(); the core's worker threads deliver every pixel through setPixel and
// every finished region through updateRect.
#pragma once

#include <mutex>

#include "render/progress_callbacks.h"
#include "render/renderers.h"
#include "sdk/region/output_region.h"
#include "sdk/region/region_done.h"

// Receives a preview's pixels, from the core's worker threads at once. The preview calls only
// setPixel and updateRect; the others are for the host's own use.
class PreviewOutputCollector {
 public:
  virtual ~PreviewOutputCollector() = default;
  virtual void init(int, int) {}
  virtual void setAbort(int) {}
  virtual int getAbort() { return 0; }
  virtual void clearPixel(int, int) {}
  virtual void setPixel(int x, int y, const NUtils::Color& color) = 0;
  virtual void updateImage() {}
  virtual void updateRect(int x0, int y0, int x1, int y1) = 0;
};

// The abort and done flags of a preview; done is 1 until init and again after each render.
class PreviewRenderProgressCallback : public SimplifiedProgressCallback {
 public:
  PreviewRenderProgressCallback() { SimplifiedProgressCallback::SetDone(1); }
  // The flags of the other; the lock is the copy's own.
  PreviewRenderProgressCallback(const PreviewRenderProgressCallback& other) : SimplifiedProgressCallback(other) {}
  void SetAbort(int abort) override {
    std::lock_guard<std::mutex> lock(m_lock);
    SimplifiedProgressCallback::SetAbort(abort);
  }
  void SetDone(int done) override {
    std::lock_guard<std::mutex> lock(m_lock);
    SimplifiedProgressCallback::SetDone(done);
  }
  void WriteLine(const char*) override {}

 private:
  std::mutex m_lock;
};

// One sample of a preview pixel: colour, an extra colour added when the pixel is written, and
// transparency.
class PreviewFragment : public NUtils::Fragment {
 public:
  int getId() override { return id; }
  void setId(int i) override { id = i; }
  // Composite: front to back through this fragment's transparency; otherwise a weighted sum.
  void add(NUtils::Fragment* other, const NUtils::Color& weight, int composite) override;
  void scale(const NUtils::Color& c, int mode) override;
  void setColor(const NUtils::Color& c) override { color = c; }
  void getChannel(int index, void* out) override;
  void setChannel(int index, const void* value) override;
  void* getChannelData(int) override { return nullptr; }
  void getTriple(int alias, void* out) override;
  void setTriple(int alias, const void* value) override;
  void* getByAlias(int) override { return nullptr; }
  void reset(int transparent) override;
  void mapColors(NUtils::ColorMapper* mapper, int mode, double t0, double t1) override;
  void getAColor(NUtils::AColor& out) override;

  NUtils::Color color{0.0f, 0.0f, 0.0f};
  NUtils::Color extra{0.0f, 0.0f, 0.0f};
  NUtils::Color transparency{0.0f, 0.0f, 0.0f};
  int id = -1;
};

// The region a worker thread samples a preview bucket into; used by one thread at a time.
class PreviewOutputRegion : public NUtils::OutputRegion {
 public:
  explicit PreviewOutputRegion(PreviewOutputCollector* collector) : m_collector(collector) {}
  ~PreviewOutputRegion() override;

  NUtils::Fragment* newFragment() override;
  void deleteFragment(NUtils::Fragment* fragment) override;
  void getRegion(NUtils::RegionRecord& out) override { out = m_region; }
  void setRegion(const NUtils::RegionRecord& in) override { m_region = in; }
  // The collector gets the colour plus the extra colour of the pixel's total fragment.
  void writePixel(int x, int y, NUtils::FragmentList& list) override;
  void clearBuffers() override {}
  void resetFragments() override {}
  int differs(NUtils::FragmentList& a, int countA, NUtils::FragmentList& b, int countB, float threshold) override;
  int getBuffer(void*, int) override { return 0; }
  int setBuffer(const void*, int) override { return 0; }

 private:
  NUtils::RegionRecord m_region;
  PreviewOutputCollector* m_collector;
  PreviewFragment* m_free = nullptr;
};

class PreviewRegionDoneCallback : public NUtils::RegionDoneCallback {
 public:
  NUtils::OutputRegion* newOutputRegion(int) override { return new PreviewOutputRegion(m_collector); }
  void deleteOutputRegion(NUtils::OutputRegion* region, int) override { delete region; }
  void regionDone(NUtils::OutputRegion* region, int) override;
  // Every pixel of the rectangle, rows outer, gets the colour.
  void markRegion(const NUtils::Color& color, int, int x0, int y0, int x1, int y1) override;
  void updateRegion(int x0, int y0, int x1, int y1) override;
  virtual void setCollector(PreviewOutputCollector* collector) { m_collector = collector; }

 private:
  PreviewOutputCollector* m_collector = nullptr;
};

class PreviewRenderer : public AdvancedPluginRenderer {
 public:
  // A render another thread still runs ends first: it uses the three objects' pointers.
  ~PreviewRenderer() override { stopRender(); }
  // Stores the three objects (not owned; all three are required: false and nothing changes when
  // one is missing), clears the progress callback's done and abort flags and gives the
  // region-done callback the collector.
  virtual bool init(PreviewOutputCollector* collector, PreviewRegionDoneCallback* regionDone,
                    PreviewRenderProgressCallback* progress);
  void setupSequenceData(NUtils::NyraSequenceData* sequence) override;
  int renderSequence() override;

 private:
  PreviewRegionDoneCallback* m_regionDone = nullptr;
  PreviewOutputCollector* m_collector = nullptr;
  PreviewRenderProgressCallback* m_progress = nullptr;
};
