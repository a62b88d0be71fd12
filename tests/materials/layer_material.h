// A test material of one layer: a BRDF's sampler under a layered BSDF, as the layering materials
// build it.
#pragma once

#include "core/shading/interfaces.h"
#include "plugins/framework/bsdf_plugin.h"

namespace NyraMaterialTest {

using namespace NUtils;

class TestMaterial : public NyraMaterial {
 public:
  explicit TestMaterial(BSDFInterface* brdf) : NyraMaterial(nullptr), brdf(brdf) {}
  void shade(NyraContext& rc) override { shadeWithBSDF(rc, *this, 0); }
  BSDFSampler* newBSDF(const NyraContext& rc, int flags) override {
    auto* e = pools.take(rc);
    if (!e) return nullptr;
    e->setNumBSDFs(rc, 1, 0);
    e->setTransparency(Color(0, 0, 0));
    e->setBSDF(0, brdf->newBSDF(rc, flags), Color(0, 0, 0), 0);
    return static_cast<BSDFSampler*>(e);
  }
  void deleteBSDF(const NyraContext& rc, BSDFSampler* s) override {
    BSDFInterface* owners[1] = {brdf};
    pools.giveBack(rc, s, owners);
  }
  BSDFInterface* brdf;
  LayeredPools<> pools;
};

}  // namespace NyraMaterialTest
