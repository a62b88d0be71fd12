// MtlObjBBox: shades as its base material and first records its bounding box for the shading
// event in a cache the renderer holds for the render ("EXT_MTL_OBJ_BBOX_CACHE"), which the first
// instance to begin the render creates and registers and removes again at the render's end.
#pragma once

#include "plugins/framework/bsdf_plugin.h"
#include "plugins/framework/plugin_library.h"
#include "plugins/textures/base/thread_cache.h"

namespace nyra_TexMax {
using namespace NUtils;

constexpr InterfaceID EXT_MTL_OBJ_BBOX_CACHE = 2007110301;

// One box per shading-context slot of each render thread, stamped with its shading event.
class MtlObjBBoxCache : public PluginInterface {
 public:
  struct Entry {
    uint32_t key = 0;
    Vector low{0.0f, 0.0f, 0.0f}, high{0.0f, 0.0f, 0.0f};
  };
  InterfaceID getInterfaceID() override { return EXT_MTL_OBJ_BBOX_CACHE; }
  PluginBase* getPlugin() override { return nullptr; }
  const char* getInterfaceName() override { return "EXT_MTL_OBJ_BBOX_CACHE"; }
  ThreadResultCaches<Entry> tables;
};

class MtlObjBBox : public NyraMaterial {
 public:
  static constexpr const char* typeName = "MtlObjBBox";
  static constexpr PluginID pluginID = 2007110301;
  static constexpr InterfaceID mainInterface = EXT_NYRA_PLUGIN;

  static void parameters(ParamTable<MtlObjBBox>& p) {
    p.addParamPlugin("base_mtl", &MtlObjBBox::base_mtl, EXT_MATERIAL, -1, "Base material");
    p.addParamVector("bbox_min", &MtlObjBBox::bbox_min, Vector(0.0f, 0.0f, 0.0f), -1,
                     "Min. coordinates for object bounding box");
    p.addParamVector("bbox_max", &MtlObjBBox::bbox_max, Vector(0.0f, 0.0f, 0.0f), -1,
                     "Max. coordinates for object bounding box");
  }

  explicit MtlObjBBox(NyraPluginDesc* desc) : NyraMaterial(desc) { bindParameters(this); }
  ~MtlObjBBox() override { dropCache(); }

  void renderBegin(NyraRenderer* renderer) override;
  void renderEnd(NyraRenderer* renderer) override;
  void frameBegin(NyraRenderer* renderer) override;

  void shade(NyraContext& rc) override;
  BSDFSampler* newBSDF(const NyraContext& rc, int flags) override;
  void deleteBSDF(const NyraContext& rc, BSDFSampler* bsdf) override;

  // The cache this instance created and registered, or null.
  MtlObjBBoxCache* ownedCache() const { return owned; }

  PluginBase* base_mtl = nullptr;
  Vector bbox_min{0.0f, 0.0f, 0.0f}, bbox_max{0.0f, 0.0f, 0.0f};

 private:
  void record(const NyraContext& rc);
  // Removes the owned cache from the renderer it was registered with, then deletes it.
  void dropCache();

  MaterialInterface* baseMaterial = nullptr;
  BSDFInterface* baseBSDF = nullptr;
  NyraRenderer* renderer = nullptr;
  NyraRenderer* owner = nullptr;
  MtlObjBBoxCache* owned = nullptr;
};

}  // namespace nyra_TexMax
