// A base material for the tests of wrapping materials: it records the hit point, the normals and
// the side flags its shading, its BSDF set-up and its BRDF's light evaluation and forward trace
// see, and hands out one sampler of a fixed transparency.
#pragma once

#include <vector>

#include "core/shading/interfaces.h"
#include "core/shading/samplers.h"
#include "sdk/interfaces/context.h"

namespace NyraMaterialTest {

using namespace NUtils;

// The parts of a context a wrapping material may change and must restore.
struct HitState {
  TracePoint point;
  Vector normal, gnormal;
  int backSide, normalFlipped;
  static HitState of(const NyraContext& rc) {
    return HitState{rc.point, rc.normal, rc.gnormal, rc.backSide, rc.normalFlipped};
  }
  // Bit for bit.
  bool operator==(const HitState& o) const {
    return point.x == o.point.x && point.y == o.point.y && point.z == o.point.z && normal.x == o.normal.x &&
           normal.y == o.normal.y && normal.z == o.normal.z && gnormal.x == o.gnormal.x && gnormal.y == o.gnormal.y &&
           gnormal.z == o.gnormal.z && backSide == o.backSide && normalFlipped == o.normalFlipped;
  }
};

struct RecordingBase : PluginBase, MaterialInterface, BSDFInterface {
  struct Sampler : BRDFSampler, BSDFSampler {
    Color getDiffuseColor(Color& m) override { return m; }
    Color getLightMult(Color& m) override { return m; }
    Color eval(const NyraContext& rc, const Vector&, Color&, Color&, float, int) override {
      owner->log.push_back(HitState::of(rc));
      return Color(0.5f, 0.25f, 0.125f);
    }
    void traceForward(NyraContext& rc, int) override { owner->log.push_back(HitState::of(rc)); }
    Color getTransparency(const NyraContext&) override { return owner->transparency; }
    BRDFSampler* getBRDF(BSDFSide) override { return this; }
    NyraVolume* getVolume(const NyraContext&) override { return nullptr; }
    RecordingBase* owner = nullptr;
  } sampler;
  RecordingBase() { sampler.owner = this; }
  PluginInterface* newInterface(InterfaceID id) override {
    if (id == EXT_MATERIAL) return static_cast<MaterialInterface*>(this);
    if (id == EXT_BSDF) return static_cast<BSDFInterface*>(this);
    return PluginBase::newInterface(id);
  }
  PluginBase* getPlugin() override { return this; }
  int getMtlID(const NyraContext&) override { return mtlID; }
  void shade(NyraContext& rc) override {
    shaded.push_back(HitState::of(rc));
    rc.result.color = Color(0.75f, 0.75f, 0.75f);
  }
  BSDFSampler* newBSDF(const NyraContext& rc, int) override {
    built.push_back(HitState::of(rc));
    return givesSampler ? &sampler : nullptr;
  }
  void deleteBSDF(const NyraContext&, BSDFSampler* s) override { givenBack.push_back(s); }

  bool givesSampler = true;
  int mtlID = 0;
  Color transparency{0.25f, 0.25f, 0.25f};
  // What shade, newBSDF and the sampler's eval and traceForward saw.
  std::vector<HitState> shaded, built, log;
  std::vector<BSDFSampler*> givenBack;
};

}  // namespace NyraMaterialTest
