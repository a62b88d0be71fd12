// The core's image plug-in "BitmapBuffer": an image file held as a mip-mapped buffer of the image
// library, looked up by textures through its bitmap-buffer interface.
#pragma once

#include "sdk/interfaces/nyra_api.h"
#include "sdk/math/color.h"
#include "sdk/plugman/plugin_base.h"

namespace NUtils {

constexpr InterfaceID EXT_BITMAP_BUFFER = 0x77780003;
constexpr PluginID kBitmapBufferID = 2004110420;

// Lookups at (u, v), v up, safe from many threads at once. Tile modes: 0 none (transparent black
// outside the image), 1 repeat in u and v, 2 in u only, 3 in v only.
class BitmapBufferInterface : public PluginInterface {
 public:
  InterfaceID getInterfaceID() override { return EXT_BITMAP_BUFFER; }
  const char* getInterfaceName() override { return "EXT_BITMAP_BUFFER"; }
  virtual void getBitmapColor(AColor& result, const float* uv, int tileMode) = 0;
  // The colour over a footprint of the two widths (in uv units).
  virtual void getFilteredBitmapColor(AColor& result, const float* uv, const float* widths, int tileMode) = 0;
  virtual void getBitmapColorBounds(AColor& low, AColor& high) = 0;
  virtual int getWidth() = 0;
  virtual int getHeight() = 0;
};

// The descriptor of "BitmapBuffer" (parameters "file", "filter_type", "filter_blur", "gamma").
NYRA_API PluginDesc* getBitmapBufferDesc();

}  // namespace NUtils
