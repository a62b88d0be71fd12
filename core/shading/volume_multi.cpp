/*
 * Forwards volumetric queries to a cached array of volume interfaces that is resolved from an
 * object-list parameter. The array is rebuilt from scratch after a parameter is set successfully
 * and at each frame begin, so the sampling calls walk plain pointers without reading parameters. A
 * function-local static descriptor ties the parameter list, the plug-in ID and the creation of
 * instances together.
 */
#include "core/shading/volume_multi.h"

#include <new>

#include "sdk/interfaces/nyra_plugin.h"

namespace NUtils {

namespace {

NyraParameterListDesc& volumeMultiParams() {
  static NyraParameterListDesc desc;
  // The static initialiser runs once, so later calls return the same list without declaring the
  // parameter again.
  static const bool declared = [] {
    desc.addParamPlugin("volumes", EXT_VOLUMETRIC, 0, "The volumes, in the order they sample a segment");
    return true;
  }();
  (void)declared;
  return desc;
}

class VolumeMulti : public NyraPlugin, public VolumetricInterface {
 public:
  explicit VolumeMulti(NyraPluginDesc* desc) : NyraPlugin(desc) {}

  PluginInterface* newInterface(InterfaceID id) override {
    if (id == EXT_VOLUMETRIC) return static_cast<VolumetricInterface*>(this);
    return NyraPlugin::newInterface(id);
  }
  PluginBase* getPlugin() override { return static_cast<Plugin*>(this); }

  // The list is read when it is set, so a volume made during a render works without a frame
  // begin; entries that are no volume are left out.
  int setParameter(NyraPluginParameter* parameter) override {
    const int ok = NyraPlugin::setParameter(parameter);
    if (ok) readVolumes();
    return ok;
  }
  void frameBegin(NyraRenderer* renderer) override {
    NyraPlugin::frameBegin(renderer);
    readVolumes();
  }

  void sampleVolume(NyraContext& rc) override {
    for (VolumetricInterface* v : volumes) v->sampleVolume(rc);
  }
  float getIOR(const NyraContext& rc) override { return volumes.empty() ? 1.0f : volumes.front()->getIOR(rc); }
  float getMaxDensity(const NyraContext& rc) override {
    float sum = 0.0f;
    for (VolumetricInterface* v : volumes) sum += v->getMaxDensity(rc);
    return sum;
  }

 private:
  // The pointers are borrowed: clearing the array releases no volume.
  void readVolumes() {
    volumes.clear();
    NyraPluginParameter* p = getParameter("volumes");
    if (!p) return;
    const int n = p->getCount(0.0);
    // A negative count stands for a single object and reads index 0 only; a count of 0 leaves the
    // array empty.
    for (int i = 0; i < (n < 0 ? 1 : n); ++i) {
      PluginBase* object = p->getObject(i, 0.0);
      // An entry naming this plug-in itself is skipped, since sampleVolume would otherwise call
      // itself without end.
      if (!object || object == static_cast<Plugin*>(this)) continue;
      if (auto* v = static_cast<VolumetricInterface*>(object->newInterface(EXT_VOLUMETRIC))) volumes.push_back(v);
    }
  }

  std::vector<VolumetricInterface*> volumes;
};

class VolumeMultiDesc : public NyraPluginDesc {
 public:
  VolumeMultiDesc() : NyraPluginDesc(&volumeMultiParams()) {}
  PluginID getPluginID() override { return kVolumeMultiID; }
  // A failed allocation gives null instead of throwing.
  Plugin* newPlugin(NyraPluginHost*) override { return new (std::nothrow) VolumeMulti(this); }
  void deletePlugin(Plugin* plugin) override { delete plugin; }
  bool supportsInterface(InterfaceID id) override { return id == EXT_NYRA_PLUGIN || id == EXT_VOLUMETRIC; }
  const char* getName() override { return "VolumeMulti"; }
};

}  // namespace

PluginDesc* getVolumeMultiDesc() {
  static VolumeMultiDesc desc;
  return &desc;
}

}  // namespace NUtils
