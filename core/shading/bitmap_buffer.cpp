/*
 * Serves colours from an image file to textures, with blur and gamma applied on the way out. The
 * render and frame hooks read the parameters into members and load the image when its name
 * changes; the lookups then only read those members, which is why nothing may alter them while
 * shading runs. Each colour lookup first turns away a missing image or a point outside the tiling,
 * then samples the image and passes the result through the gamma step.
 */
#include "core/shading/bitmap_buffer.h"

#include <cmath>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "core/records.h"
#include "core/renderer.h"
#include "core/shading/bitmap_image.h"
#include "sdk/interfaces/nyra_plugin.h"
#include "sdk/utils/progress.h"

namespace NUtils {

namespace {

NyraParameterListDesc& bitmapBufferParams() {
  static NyraParameterListDesc desc;
  // The static initialiser runs the lambda once, so repeated calls return the same list without
  // declaring the parameters again.
  static const bool declared = [] {
    desc.addParamString("file", "", -1, "The image file");
    desc.addParamInt("filter_type", 1, -1, "0 - no filtering; 1 - mip-map filtering; 2 - summed area");
    desc.addParamFloat("filter_blur", 1.0f, -1, "A multiplier for the filter footprint");
    desc.addParamFloat("gamma", 1.0f, -1, "The gamma of the image: its colours are raised to this power");
    return true;
  }();
  (void)declared;
  return desc;
}

class BitmapBuffer : public NyraPlugin, public BitmapBufferInterface {
 public:
  explicit BitmapBuffer(NyraPluginDesc* desc) : NyraPlugin(desc) {}

  PluginInterface* newInterface(InterfaceID id) override {
    if (id == EXT_BITMAP_BUFFER) return static_cast<BitmapBufferInterface*>(this);
    return NyraPlugin::newInterface(id);
  }
  PluginBase* getPlugin() override { return static_cast<Plugin*>(this); }

  void renderBegin(NyraRenderer* renderer) override {
    NyraPlugin::renderBegin(renderer);
    refresh(renderer);
  }
  void frameBegin(NyraRenderer* renderer) override {
    NyraPlugin::frameBegin(renderer);
    refresh(renderer);
  }

  void getBitmapColor(AColor& result, const float* uv, int tileMode) override {
    // The empty test has to come first, because the image's lookups dereference its buffer
    // unchecked.
    if (image.empty() || !uv || untiled(uv, tileMode)) {
      result = AColor(0.0f, 0.0f, 0.0f, 0.0f);
      return;
    }
    result = adjust(filterType == 0 ? image.nearest(uv, tileMode) : image.bilinear(uv, tileMode));
  }
  void getFilteredBitmapColor(AColor& result, const float* uv, const float* widths, int tileMode) override {
    if (image.empty() || !uv || untiled(uv, tileMode)) {
      result = AColor(0.0f, 0.0f, 0.0f, 0.0f);
      return;
    }
    // Returning here keeps gamma from being applied twice, as the unfiltered lookup already
    // adjusts its result.
    if (filterType == 0 || !widths) {
      getBitmapColor(result, uv, tileMode);
      return;
    }
    // The multiplier scales both widths: with a blur of 2, widths of 0.01 and 0.03 become 0.02 and
    // 0.06.
    const float footprint[2] = {widths[0] * blur, widths[1] * blur};
    result = adjust(image.mip(uv, footprint, tileMode));
  }
  void getBitmapColorBounds(AColor& low, AColor& high) override {
    if (image.empty()) {
      low = high = AColor(0.0f, 0.0f, 0.0f, 0.0f);
      return;
    }
    // Gamma is kept above zero, so the power curve never reverses order and the adjusted ends
    // still bound the adjusted colours.
    image.range(low, high);
    low = adjust(low);
    high = adjust(high);
  }
  int getWidth() override { return image.width(); }
  int getHeight() override { return image.height(); }

 private:
  // Reads the parameters; a new file name loads the image (no shading runs in the hooks).
  void refresh(NyraRenderer* renderer) {
    NyraPluginParameter* p = getParameter("file");
    const char* text = p ? p->getString(0, 0.0) : nullptr;
    const std::string path = text ? text : "";
    NyraPluginParameter* f = getParameter("filter_type");
    filterType = f ? f->getInt(0, 0.0) : 1;
    NyraPluginParameter* b = getParameter("filter_blur");
    blur = b ? b->getFloat(0, 0.0) : 1.0f;
    NyraPluginParameter* g = getParameter("gamma");
    gamma = g ? g->getFloat(0, 0.0) : 1.0f;
    // The negated comparison also catches NaN, which would pass a plain "gamma <= 0" test.
    if (!(gamma > 0.0f) || !std::isfinite(gamma)) gamma = 1.0f;
    // The name is remembered even when loading fails, so a bad file is tried and reported once,
    // not at every frame. The other parameters are read above this return and so take effect
    // without a reload.
    if (loaded && path == loadedPath) return;
    loaded = true;
    loadedPath = path;
    std::string why;
    // An empty name still goes through load, which drops the previous image, but it gives no
    // warning.
    if (image.load(path, &why) || path.empty()) return;
    NyraSequenceData* sequence = renderer ? renderer->getSequenceData() : nullptr;
    if (sequence && sequence->progress)
      sequence->progress->logWarning("[BitmapBuffer] Cannot load the image \"%s\" (%s)\n", path.c_str(), why.c_str());
  }

  // Whether the point lies beyond the image along the axis a one-axis tile mode does not repeat
  // (the image's lookups repeat both axes for every mode but 0).
  static bool untiled(const float* uv, int tileMode) {
    auto inside = [](float x) { return x >= 0.0f && x < 1.0f; };
    // The range is half-open: in mode 2, (1.3, 0.5) is accepted because only v is tested, while
    // (0.5, 1.0) is rejected.
    return (tileMode == 2 && !inside(uv[1])) || (tileMode == 3 && !inside(uv[0]));
  }

  // Alpha is left as it is. Zero and negative channels skip the power, since a negative base with
  // a fractional exponent gives NaN; with a gamma of 2, 0.5 becomes 0.25.
  AColor adjust(const AColor& c) const {
    if (gamma == 1.0f) return c;
    auto p = [this](float x) { return x > 0.0f ? std::pow(x, gamma) : x; };
    return AColor(p(c.color.r), p(c.color.g), p(c.color.b), c.alpha);
  }

  BitmapImage image;
  std::string loadedPath;
  bool loaded = false;
  int filterType = 1;
  float blur = 1.0f, gamma = 1.0f;
};

class BitmapBufferDesc : public NyraPluginDesc {
 public:
  BitmapBufferDesc() : NyraPluginDesc(&bitmapBufferParams()) {}
  PluginID getPluginID() override { return kBitmapBufferID; }
  // Yields null when memory runs out instead of throwing.
  Plugin* newPlugin(NyraPluginHost*) override { return new (std::nothrow) BitmapBuffer(this); }
  void deletePlugin(Plugin* plugin) override { delete plugin; }
  // Must agree with the ids that newInterface answers.
  bool supportsInterface(InterfaceID id) override { return id == EXT_NYRA_PLUGIN || id == EXT_BITMAP_BUFFER; }
  const char* getName() override { return "BitmapBuffer"; }
};

}  // namespace

PluginDesc* getBitmapBufferDesc() {
  // Built on the first call and shared by every later one; callers must not delete it.
  static BitmapBufferDesc desc;
  return &desc;
}

}  // namespace NUtils
