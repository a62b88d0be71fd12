// What an engine that renders whole frames (a global light manager of GI-engine kind 2) asks of
// the core: the frame's image to fill, the mode record of the NewGI engine, and the sample state
// of a context.
#pragma once

#include <cstdint>
#include <memory>

#include "sdk/interfaces/nyra_api.h"
#include "sdk/math/color.h"
#include "sdk/plugman/plugin_base.h"

namespace NUtils {

class NyraContext;
class NyraRenderer;
class RegionDoneCallback;
class ImageColorMapping;

// The frame's image through the sequence's region-done callback: rectangles filled with one
// opaque colour, update and region marks. Each pixel takes the image's colour mapping whole
// (core/color_mapping.h). Any thread may call at once (the callback takes regions from many
// workers).
class NYRA_API EngineImage {
 public:
  // The image of the renderer's current sequence (width x height pixels); an image without a
  // callback takes nothing.
  EngineImage(NyraRenderer* renderer, int width, int height);
  ~EngineImage();
  EngineImage(const EngineImage&) = delete;
  EngineImage& operator=(const EngineImage&) = delete;
  int width() const { return w; }
  int height() const { return h; }
  // [x0, x1) x [y0, y1), clipped to the image; thread is the caller's render thread.
  void fill(int x0, int y0, int x1, int y1, const Color& c, int thread);
  // The same with each pixel's colour from colour(x, y), in bands of 32 rows.
  template <class ColourOf>
  void paint(int x0, int y0, int x1, int y1, int thread, ColourOf&& colour) {
    struct Of : PixelColours {
      ColourOf& f;
      explicit Of(ColourOf& f) : f(f) {}
      Color at(int x, int y) override { return f(x, y); }
    } of(colour);
    paintPixels(x0, y0, x1, y1, thread, of);
  }
  // The rectangle changed (the frame buffer shows what it was given at once).
  void update(int x0, int y0, int x1, int y1);
  // A region starts (marked as the core marks its buckets) or ends (its pixels, filled meanwhile,
  // replace the mark, and it is shown).
  void regionStart(int x0, int y0, int x1, int y1, int thread);
  void regionEnd(int x0, int y0, int x1, int y1, int thread);

 private:
  struct PixelColours {
    virtual ~PixelColours() = default;
    virtual Color at(int x, int y) = 0;
  };
  void paintPixels(int x0, int y0, int x1, int y1, int thread, PixelColours& colours);
  RegionDoneCallback* sink = nullptr;
  int w = 0, h = 0;
  // The sequence's colour mapping with the frame's multipliers; null where it maps nothing.
  std::unique_ptr<ImageColorMapping> mapping;
};

// The NewGI engine's mode record: one int. The core adds it to a sequence when the environment
// variable NYRA_NEWGI_MODE holds an integer at sequence begin (its value), and removes it at the
// sequence's end.
constexpr InterfaceID EXT_NEWGI_MODE = 0x77AF3A32;
struct NYRA_API NewGIModeRecord : PluginInterface {
  int mode = 0;
  InterfaceID getInterfaceID() override { return EXT_NEWGI_MODE; }
  PluginBase* getPlugin() override { return nullptr; }
};

// A context's sample sequence for sample `index` of pixel (x, y) in pass `pass`: its seed,
// sequence and sample, so that its DMC values are the pixel's own.
NYRA_API void setEngineSample(NyraContext& rc, int x, int y, int index, uint32_t pass);

}  // namespace NUtils
