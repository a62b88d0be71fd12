// TexBitmap: the image of a bitmap-buffer plug-in mapped through the mapped-texture layer; the
// lookups hand the bitmap buffer the uv point (w is not used) and the "tile" mode unchanged. For
// the interactive engine it writes the text that samples the same image file.
#pragma once

#include "core/records.h"
#include "core/renderer.h"
#include "core/shading/bitmap_buffer.h"
#include "core/shading/interfaces.h"
#include "plugins/framework/plugin_library.h"
#include "plugins/framework/texture_plugin.h"
#include "plugins/textures/base/mapped_texture.h"

namespace nyra_TexBitmap {
using namespace NUtils;

class TexBitmap : public WithRTTex<MappedTexture> {
 public:
  static constexpr const char* typeName = "TexBitmap";
  static constexpr PluginID pluginID = 2004120521;
  static constexpr InterfaceID mainInterface = EXT_TEXTURE;

  static void parameters(ParamTable<TexBitmap>& p) {
    addMappedTextureParams(p, mappedTextureTile);
    p.addParamPlugin("bitmap", &TexBitmap::bitmap, EXT_BITMAP_BUFFER, -1);
  }

  explicit TexBitmap(NyraPluginDesc* desc) : WithRTTex<MappedTexture>(desc, mappedTextureTile) {
    bindParameters(this);
  }

  void frameBegin(NyraRenderer* renderer) override;

  AColor evalUVW(const NyraContext& rc, const Vector& p) override;
  AColor evalUVWFiltered(const NyraContext& rc, const Vector& p, const Vector& f) override;
  void evalUVWBounds(AColor& low, AColor& high) override;

  // Outputs "color", "bumpVector" and "float" in the OpenCL scope, "color", "float" and
  // "parameters" in the material descriptor.
  int getRTTexSource(const char* output, const char* var, const char* sourceKind, ShaderSource& source,
                     OCLData& oclData) override;

  PluginBase* bitmap = nullptr;
  BitmapBufferInterface* buffer = nullptr;

 private:
  // A parameter of the bitmap plug-in, or null.
  NyraPluginParameter* bitmapParam(const char* name);
  // Registers the bitmap plug-in's "file" (resolved against the asset search paths, whole) with the
  // gamma and answers its index; -1, with the message on the standard output, when it has no file.
  int addImage(OCLData& data, float gamma);
};

}  // namespace nyra_TexBitmap
