// MtlLayeredBRDF: the BSDFs of a list of BRDF plug-ins stacked into one of the core's layered
// BSDFs for every shading call, asked two-sided or one-sided, with invalid colours replaced by 0.
#include <algorithm>
#include <vector>

#include "core/renderer.h"
#include "core/shading/channels.h"
#include "plugins/framework/bsdf_plugin.h"
#include "plugins/framework/invalid_color.h"
#include "plugins/framework/plugin_library.h"

namespace nyra_MtlLayeredBRDF {

using namespace NUtils;

// frameBegin caches one BSDF interface per list entry, newBSDF stacks their samplers into a pooled
// element for one shading call, and deleteBSDF hands that element back along with the same layer
// array. The array and the pools are usable only between frameBegin and frameEnd.
class MtlLayeredBRDF : public NyraMaterial {
 public:
  static constexpr const char* typeName = "MtlLayeredBRDF";
  static constexpr PluginID pluginID = 2004102130;
  static constexpr InterfaceID mainInterface = EXT_MATERIAL;

  using T = MtlLayeredBRDF;
  static void parameters(ParamTable<T>& p) {
    p.addParamPlugin("brdfs", &T::brdfs, EXT_BSDF, 0);
    p.addParamBool("double_sided", &T::doubleSided, true, -1, "1 to make the material double-sided");
  }

  explicit MtlLayeredBRDF(NyraPluginDesc* desc) : NyraMaterial(desc) { bindParameters(this); }
  ~MtlLayeredBRDF() override { pools.free(); }

  void frameBegin(NyraRenderer* renderer) override {
    NyraMaterial::frameBegin(renderer);
    // Slots keep the list's indexes: a null entry leaves its slot nullptr instead of being
    // skipped, so layer i is list entry i.
    layers.assign(size_t(brdfs.count()), nullptr);
    for (int i = 0; i < brdfs.count(); ++i)
      if (PluginBase* p = brdfs[i]) layers[size_t(i)] = static_cast<BSDFInterface*>(p->newInterface(EXT_BSDF));
    pools.size(renderer);
    guard.frameBegin(renderer);
  }
  void frameEnd(NyraRenderer*) override {
    pools.free();
    layers.clear();
  }

  void shade(NyraContext& rc) override;

  BSDFSampler* newBSDF(const NyraContext& rc, int flags) override {
    LayeredPools<>::Element* e = pools.take(rc);
    if (!e) return nullptr;
    const int n = int(layers.size());
    e->setNumBSDFs(rc, n, 0);
    e->setTransparency(Color(0.0f, 0.0f, 0.0f));
    // One-sided forces bit 0 on and leaves the other bits alone, so 6 becomes 7; double-sided
    // passes the word on unchanged.
    const int layerFlags = doubleSided ? flags : (flags | 1);
    for (int i = 0; i < n; ++i) {
      if (BSDFInterface* layer = layers[size_t(i)])
        e->setBSDF(i, layer->newBSDF(rc, layerFlags), Color(0.0f, 0.0f, 0.0f), 0);
      else
        e->setBSDF(i, nullptr, Color(1.0f, 1.0f, 1.0f), 0);
    }
    return static_cast<BSDFSampler*>(e);
  }
  // The layer array goes along so that each sampler returns to the interface that made it; it must
  // not change while an element is out.
  void deleteBSDF(const NyraContext& rc, BSDFSampler* sampler) override { pools.giveBack(rc, sampler, layers.data()); }

  NyraPluginList brdfs;
  int doubleSided = 1;

 private:
  std::vector<BSDFInterface*> layers;
  LayeredPools<> pools;
  InvalidColorGuard guard;
};

void MtlLayeredBRDF::shade(NyraContext& rc) {
  ShadeResult& r = rc.result;
  if (brdfs.count() == 0) {
    r.color = r.transparency = r.alpha = r.alphaTransparency = Color(0.0f, 0.0f, 0.0f);
    if (rc.channels) rc.channels->scale(Color(0.0f, 0.0f, 0.0f), 1);
    // Overrides the zero from the chained assignment above, so an empty list ends opaque.
    r.alpha = Color(1.0f, 1.0f, 1.0f);
    return;
  }
  BSDFSampler* sampler = newBSDF(rc, doubleSided ? 0 : 1);
  if (sampler) {
    if (rc.rayFlags & rayFlagShadow) {
      r.color = Color(0.0f, 0.0f, 0.0f);
      const Color t = sampler->getBSDFTransparency(rc);
      r.transparency = r.alphaTransparency = t;
      // Clamped per channel: a transparency of 0.25 gives alpha 0.75, and 1.5 gives 0 instead of
      // -0.5.
      r.alpha = Color(std::max(0.0f, 1.0f - t.r), std::max(0.0f, 1.0f - t.g), std::max(0.0f, 1.0f - t.b));
    } else {
      // Held in a local and added after the trace, so it neither overwrites nor is overwritten by
      // what the trace leaves in r.color.
      const Color c = rc.evalLight(sampler);
      sampler->traceBSDFForward(rc, 1);
      r.color += c;
    }
    deleteBSDF(rc, sampler);
  }
  // Also reached by shadow rays and when no sampler was available; only the empty list returns
  // earlier.
  guard.check(r.color, getName());
}

}  // namespace nyra_MtlLayeredBRDF

NYRA_PLUGIN_LIBRARY(nyra_MtlLayeredBRDF::MtlLayeredBRDF, "Layered BRDFs material plugin for Nyra")
