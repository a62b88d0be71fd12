// TexBitmap: the image of a bitmap-buffer plug-in mapped through the mapped-texture layer; the
// lookups hand the bitmap buffer the uv point (w is not used) and the "tile" mode unchanged.
#pragma once

#include "core/records.h"
#include "core/renderer.h"
#include "core/shading/bitmap_buffer.h"
#include "plugins/framework/plugin_library.h"
#include "plugins/textures/base/mapped_texture.h"
#include "sdk/utils/progress.h"

namespace nyra_TexBitmap {
using namespace NUtils;

class TexBitmap : public MappedTexture {
 public:
  static constexpr const char* typeName = "TexBitmap";
  static constexpr PluginID pluginID = 2004120521;
  static constexpr InterfaceID mainInterface = EXT_TEXTURE;

  static void parameters(ParamTable<TexBitmap>& p) {
    addMappedTextureParams(p, mappedTextureTile);
    p.addParamPlugin("bitmap", &TexBitmap::bitmap, EXT_BITMAP_BUFFER, -1);
  }

  explicit TexBitmap(NyraPluginDesc* desc) : MappedTexture(desc, mappedTextureTile) { bindParameters(this); }

  void frameBegin(NyraRenderer* renderer) override {
    MappedTexture::frameBegin(renderer);
    buffer = bitmap ? static_cast<BitmapBufferInterface*>(bitmap->newInterface(EXT_BITMAP_BUFFER)) : nullptr;
    NyraSequenceData* sequence = renderer ? renderer->getSequenceData() : nullptr;
    if (!buffer && sequence && sequence->progress)
      sequence->progress->DumpMsg(0, 19998, "%s", "[TexBitmap] No bitmap buffer specified.\n");
  }

  AColor evalUVW(const NyraContext&, const Vector& p) override {
    AColor c(0.0f, 0.0f, 0.0f, 0.0f);
    if (buffer) {
      const float uv[2] = {p.x, p.y};
      buffer->getBitmapColor(c, uv, tile);
    }
    return c;
  }
  AColor evalUVWFiltered(const NyraContext&, const Vector& p, const Vector& f) override {
    AColor c(0.0f, 0.0f, 0.0f, 0.0f);
    if (buffer) {
      const float uv[2] = {p.x, p.y}, widths[2] = {f.x, f.y};
      buffer->getFilteredBitmapColor(c, uv, widths, tile);
    }
    return c;
  }
  void evalUVWBounds(AColor& low, AColor& high) override {
    if (buffer) {
      buffer->getBitmapColorBounds(low, high);
    } else {
      low = high = AColor(0.0f, 0.0f, 0.0f, 0.0f);
    }
  }

  PluginBase* bitmap = nullptr;
  BitmapBufferInterface* buffer = nullptr;
};

}  // namespace nyra_TexBitmap
