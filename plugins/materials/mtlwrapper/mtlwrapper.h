// The wrapper material's record and its matte machinery: WrapperParams (the surface properties the
// wrapper publishes on the context, followed by its own settings), MatteBSDF (the BRDF that
// measures the shadows on a matte surface and stands in for the base's BSDF), MatteFragment and
// MatteFragmentManager (what captures the base material's reflection and refraction channels) and
// the matte shading routines.
#pragma once

#include <memory>
#include <vector>

#include "core/render_channels.h"
#include "core/shading/channels.h"
#include "core/shading/interfaces.h"
#include "core/shading/samplers.h"
#include "sdk/interfaces/context.h"
#include "sdk/interfaces/textures.h"
#include "sdk/region/output_region.h"
#include "sdk/utils/memory.h"

namespace nyra_MtlWrapper {

using namespace NUtils;

// The surface properties of a wrapper (what the core reads of the published record) and the
// wrapper's own fields. Published in NyraContext::surfaceProperties, it answers
// EXT_SURFACE_PROPERTIES and nothing else.
struct WrapperParams : PluginBase, DefaultNyraSurfaceProperties {
  PluginInterface* newInterface(InterfaceID id) override {
    return id == EXT_SURFACE_PROPERTIES ? static_cast<DefaultNyraSurfaceProperties*>(this) : nullptr;
  }
  PluginBase* getPlugin() override { return owner; }

  // The wrapper that holds the record.
  PluginBase* owner = nullptr;
  PluginBase* baseMaterial = nullptr;
  // Resolved at frame begin; null without a base material or when it lacks the interface.
  MaterialInterface* baseMtl = nullptr;
  BSDFInterface* baseBSDF = nullptr;
  int matteForSecondaryRays = 0;
  int mayaBackgroundCompatibility = 0;
  TextureFloatInterface* alphaContributionTex = nullptr;
  TextureFloatInterface* shadowBrightnessTex = nullptr;
  TextureInterface* reflectionFilterTex = nullptr;
  int traceDepth = -1;
};

// What a result's alpha becomes under an alpha contribution a: a >= 0 keeps a of it (the rest
// becomes alpha transparency); a < 0 clears it and turns the alpha transparency into
// 1 + a - t * a.
void applyAlphaContribution(ShadeResult& r, float a);

// The BRDF of a matte point. Active, it gathers the light each light gives (shadowed and
// unshadowed, per light and over all lights) and lets nothing through; inactive, it is black. Over
// a base sampler that is not active it hands out the base's BRDFs.
class MatteBSDF : public BRDFSampler, public BSDFSampler {
 public:
  // mode: what traceForward writes (0 a cleared result, 1 opaque black, 2 transparent).
  void init(const NyraContext& rc, BSDFSampler* base, int mode, bool active);

  // BSDF side.
  BRDFSampler* getBRDF(BSDFSide side) override;
  NyraVolume* getVolume(const NyraContext& rc) override;

  // BRDF side.
  Color getDiffuseColor(Color& lightMult) override;
  Color getLightMult(Color& lightMult) override { return getDiffuseColor(lightMult); }
  Color eval(const NyraContext& rc, const Vector& dir, Color& lightColor, Color& origLightColor, float probLight,
             int flags) override;
  void multiplyLight(float x) override;
  void lightFinished(int) override;
  void traceForward(NyraContext& rc, int doDiffuse) override;
  Color getTransparency(const NyraContext&) override;

  BSDFSampler* baseSampler() const { return base; }
  int getMode() const { return mode; }
  bool isActive() const { return active; }
  // The shadowed and the unshadowed light of every finished light.
  const Color& lightTotal() const { return light; }
  const Color& unshadowedTotal() const { return unshadowed; }

 private:
  BSDFSampler* base = nullptr;
  int mode = 0;
  bool active = false;
  Color transmission{0.0f, 0.0f, 0.0f};
  Color lightSum{0.0f, 0.0f, 0.0f};
  Color unshadowedSum{0.0f, 0.0f, 0.0f};
  int gathering = 0;
  Color light{0.0f, 0.0f, 0.0f};
  Color unshadowed{0.0f, 0.0f, 0.0f};
};

// A channel sink that keeps the reflection (102) and refraction (103) channels alone; as a
// fragment of a list it answers those two channels by index.
class MatteFragment : public RenderChannelFragment, public Fragment {
 public:
  // The channel sink.
  bool wants(int id) const override { return slot(id) != nullptr; }
  void store(int id, const Color& c) override;
  void merge(const RenderChannelFragment& other, const Color& c, int flag) override;
  Color get(int id) const override;
  bool has(int id) const override { return wants(id); }
  Color* address(int id) override { return slot(id); }
  void clear(int flag) override;
  // Both colours times c (either side's scale).
  void scale(const Color& c, int mode) override;

  // The fragment.
  int getId() override { return value; }
  void setId(int id) override { value = id; }
  void add(Fragment* src, const Color& multiplier, int mode) override;
  void setColor(const Color&) override {}
  void getChannel(int index, void* out) override;
  void setChannel(int, const void*) override {}
  void* getChannelData(int index) override { return slot(index); }
  void getTriple(int, void*) override {}
  void setTriple(int, const void*) override {}
  void* getByAlias(int) override { return nullptr; }
  void reset(int) override { clear(0); }
  void mapColors(ColorMapper*, int, double, double) override {}
  void getAColor(AColor& out) override { out = AColor(0.0f, 0.0f, 0.0f, 0.0f); }

  Color reflection{0.0f, 0.0f, 0.0f};
  Color refraction{0.0f, 0.0f, 0.0f};
  int value = 0;

 private:
  Color* slot(int id) const;
};

// The fragments of one render thread, on cache lines of its own: blocks of 10 MatteFragments
// reused through a free list.
class alignas(kThreadSlotAlign) MatteFragmentManager : public FragmentManager {
 public:
  static constexpr int kBlock = 10;
  Fragment* newFragment() override;
  void deleteFragment(Fragment* fragment) override;
  int inUse() const { return used; }

 private:
  std::vector<std::unique_ptr<MatteFragment[]>> blocks;
  int nextSlot = kBlock;
  std::vector<MatteFragment*> freeList;
  int used = 0;
};

// The matte surface at rc's hit: the background along the ray, darkened by the shadows on the
// surface and tinted there, with the base's reflections and refractions and the alpha the
// settings ask for. The manager serves the fragments the base's shading takes (null: none).
void shadeMatte(const WrapperParams& w, MatteFragmentManager* manager, NyraContext& rc);

// The background shader's form of the base contribution: one mirror ray filtered by the
// reflection filter, its alpha t (0 where it sees nothing while the shadows affect the alpha).
void shadeMayaBackground(const WrapperParams& w, NyraContext& rc, float t);

}  // namespace nyra_MtlWrapper
