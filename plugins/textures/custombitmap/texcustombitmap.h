// TexCustomBitmap: the image named by the user attribute "bmpname" of the first object it shades
// in a render, under the process's temporary folder, loaded into a BitmapBuffer of the core that the
// texture makes at that first lookup and deletes at render end.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "core/shading/bitmap_buffer.h"
#include "plugins/framework/plugin_library.h"
#include "plugins/textures/base/mapped_texture.h"
#include "sdk/params/params.h"

namespace nyra_TexCustomBitmap {
using namespace NUtils;

class TexCustomBitmap : public MappedTexture {
 public:
  static constexpr const char* typeName = "TexCustomBitmap";
  static constexpr PluginID pluginID = 2010091501;
  static constexpr InterfaceID mainInterface = EXT_TEXTURE;

  static void parameters(ParamTable<TexCustomBitmap>& p) { addMappedTextureParams(p, mappedTextureTile); }

  explicit TexCustomBitmap(NyraPluginDesc* desc) : MappedTexture(desc, mappedTextureTile), fileParam("file", "") {
    bindParameters(this);
  }
  ~TexCustomBitmap() override { dropBitmap(); }

  void renderBegin(NyraRenderer* renderer) override;
  void renderEnd(NyraRenderer* renderer) override;
  void frameBegin(NyraRenderer* renderer) override;
  void frameEnd(NyraRenderer* renderer) override;

  AColor evalUVW(const NyraContext& rc, const Vector& uvw) override;
  AColor evalUVWFiltered(const NyraContext& rc, const Vector& uvw, const Vector& duvw) override;
  void evalUVWBounds(AColor& low, AColor& high) override {
    low = AColor(0.0f, 0.0f, 0.0f, 0.0f);
    high = AColor(1.0f, 1.0f, 1.0f, 1.0f);
  }

  // The file an attribute names: the temporary folder and the attribute, or "" when the attribute
  // is absolute or climbs out of the folder with a ".." component.
  static std::string attributePath(const std::string& folder, const char* attribute);

 private:
  // Makes the image once per render, with the first lookup's context.
  BitmapBufferInterface* image(const NyraContext& rc);
  void create(const NyraContext& rc);
  void dropBitmap();

  NyraRenderer* renderer = nullptr;
  std::atomic<int> created{0};
  Plugin* bitmap = nullptr;
  BitmapBufferInterface* buffer = nullptr;
  std::mutex lock;
  DefStringParam fileParam;
};

}  // namespace nyra_TexCustomBitmap
