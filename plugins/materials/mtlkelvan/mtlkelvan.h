// MtlKelvan: the integration's layered material. A stack of BRDF plug-ins shaded as one layered
// BSDF, with bump, alpha, per-material environment overrides, object exclusion, a displacement
// description and the volumes of its BRDFs.
#pragma once

#include <atomic>

#include <vector>

#include "core/shading/bump.h"
#include "plugins/framework/bsdf_plugin.h"
#include "plugins/framework/plugin_library.h"
#include "plugins/materials/brdfbases/material_interfaces.h"
#include "render/sequence_data.h"
#include "sdk/interfaces/textures.h"
#include "sdk/utils/memory.h"

class PluginManager;

namespace NUtils {

// The normal turned by the bump offset o: (n x o + n) at n's length, unchanged when that vanishes.
Vector perturbNormal(const Vector& n, const Vector& o);

// The layered BSDF of one MtlKelvan hit: the bump and alpha of the point.
class MtlKelvanBRDFSampler : public LayeredBSDF {
public:
  Vector getDiffuseNormal(const NyraContext& rc) override;
  void traceForward(NyraContext& rc, int doDiffuse) override;
  // The core's trace and what lies behind, then the alpha scaled: the continuation through the
  // transparency sets the result's alpha, so a scaling inside traceForward would be lost.
  void traceBSDFForward(NyraContext& rc, int doDiffuse) override;
  // n turned by the point's bump offset, on the side rc sees.
  Vector bumped(const NyraContext& rc, const Vector& n) const {
    return perturbNormal(n, rc.backSide ? -normalOffset : normalOffset);
  }

  // The bump offset of the normal and the shading point's shift: set and read with bumpOn alone.
  Vector normalOffset;
  Vector shadingShift;
  int side = 0;
  int bumpOn = 0;
  float alpha = 1.0f;
  // Whether the hit pushed the material's environment override (deleteBSDF pops it then).
  bool overridePushed = false;
};

// The colour the bump-normal channel shows for the normal n at the context's point.
Color bumpNormalColor(const NyraContext& rc, const Vector& n);

}  // namespace NUtils

namespace nyra_MtlKelvan {

using namespace NUtils;

// One overridden environment: a colour, or a texture, times a multiplier.
struct OverrideRecord {
  Color color{0.0f, 0.0f, 0.0f};
  TextureInterface* tex = nullptr;
  float mult = 1.0f;
};

class MtlKelvan;

class MtlEnvironmentOverride : public EnvironmentOverrideInterface {
public:
  explicit MtlEnvironmentOverride(MtlKelvan* owner) : owner(owner) {}
  PluginBase* getPlugin() override;
  int overrideEnvironment(const NyraContext& rc, Color& colour) override;

  int overrideGI = 0, overrideBG = 0, overrideReflect = 0, overrideRefract = 0;

private:
  MtlKelvan* owner;
};

class MtlObjectExclusion : public ObjectExclusionInterface {
public:
  explicit MtlObjectExclusion(MtlKelvan* owner) : owner(owner) {}
  PluginBase* getPlugin() override;
  bool isExcluded(const NyraContext& rc, void* object) override;
  void applyExclusion(NyraContext& rc, void* object) override;
  bool shortCircuit(const NyraContext& rc) override;

private:
  MtlKelvan* owner;
};

class MtlDisplacementProvider : public KavDisplacementProviderInterface {
public:
  explicit MtlDisplacementProvider(MtlKelvan* owner) : owner(owner) {}
  PluginBase* getPlugin() override;
  bool isDisplacementOn() override;
  void getDisplacementSettings(KavDisplacementSettings& out) override;

private:
  MtlKelvan* owner;
};

// Whether the material stops every shadow ray: see blocksEveryShadowRay in the source.
class MtlShadowOpacity : public ShadowOpacityInterface {
public:
  explicit MtlShadowOpacity(MtlKelvan* owner) : owner(owner) {}
  PluginBase* getPlugin() override;
  bool blocksEveryShadowRay() override;

private:
  MtlKelvan* owner;
};

class MtlVolumeProvider : public KavVolumeProviderInterface {
public:
  explicit MtlVolumeProvider(MtlKelvan* owner) : owner(owner) {}
  PluginBase* getPlugin() override;
  bool hasVolume() override;
  PluginBase* getVolume() override;

private:
  MtlKelvan* owner;
};

class MtlKelvan : public NyraMaterial {
public:
  static constexpr const char* typeName = "MtlKelvan";
  static constexpr PluginID pluginID = 200907221427ULL;
  static constexpr InterfaceID mainInterface = EXT_MATERIAL;

  static void parameters(ParamTable<MtlKelvan>& p);

  explicit MtlKelvan(NyraPluginDesc* desc);
  ~MtlKelvan() override;

  PluginInterface* newInterface(InterfaceID id) override;

  void renderBegin(NyraRenderer* renderer) override;
  void renderEnd(NyraRenderer* renderer) override;
  void frameBegin(NyraRenderer* renderer) override;
  void frameEnd(NyraRenderer* renderer) override;

  void shade(NyraContext& rc) override;
  BSDFSampler* newBSDF(const NyraContext& rc, int flags) override;
  void deleteBSDF(const NyraContext& rc, BSDFSampler* sampler) override;

  // The bump vector and shading-point shift at the context's point.
  void evalBump(const NyraContext& rc, Vector& offset, Vector& shift) const;
  // The alpha multiplier at the context's point.
  float evalAlpha(const NyraContext& rc) const;
  // Copies the bound values into the displacement record and the override records.
  void syncRecords();
  // Whether the environment override answers for any kind of ray.
  bool overridesAny() const {
    return environment.overrideGI || environment.overrideBG || environment.overrideReflect ||
           environment.overrideRefract;
  }

  // Members (bound parameters first where they have one).
  float bumpTexMult = 0.0f;
  int bumpShadows = 0;
  TextureInterface* bumpTexColor = nullptr;
  TextureFloatInterface* bumpTexFloat = nullptr;
  float alpha = 1.0f;
  float alphaTexMult = 1.0f;
  TextureInterface* alphaTexColor = nullptr;
  TextureFloatInterface* alphaTexFloat = nullptr;
  ProgressCallback* log = nullptr;
  NyraPluginList brdfs;
  int doubleSided = 1;
  int bumpOn = 0;
  PluginBase* bumpTex = nullptr;
  PluginBase* alphaTex = nullptr;
  KavDisplacementSettings displacement;
  PluginBase* displaceTex = nullptr;
  int displaceOn = 0;
  std::vector<PluginBase*> volumes;
  int disableVolumeFog = 0;
  std::vector<PluginBase*> ownedParams;
  // The "VolumeMulti" plug-ins getVolume made this render; deleted at render end, before the
  // list parameters they read.
  std::vector<Plugin*> ownedVolumes;
  ::PluginManager* pluginManager = nullptr;
  LayeredPools<MtlKelvanBRDFSampler> pools;
  std::vector<BSDFInterface*> brdfBSDF;
  bool haveBSDFs = false;
  EnvironmentOverridableInterface* envOverridable = nullptr;
  KavSequenceDataEnvironment* sequenceEnv = nullptr;
  OverrideRecord bgOverride, giOverride, reflectOverride, refractOverride;
  ObjectExclusionHostInterface* exclusionHost = nullptr;
  int ignoreObjects = 0;
  int ignoreAll = 0;
  int shortCircuitOn = 0;
  Color materialIdColor{0.0f, 0.0f, 0.0f};
  int castShadow = 1;
  int onlyVisibleInSecondary = 0;
  std::vector<ShortCircuitReflectRefractInterface*> shortCircuits;
  // Whether this frame has logged a cycle of its brdfs back to this material.
  std::atomic<bool> cycleReported{false};
  // The BSDF trees this material is building on a render thread, innermost first, each with the
  // context it builds for: asked again for the same context while it builds, its brdfs lead back
  // to it. One slot a render thread, sized at frame begin.
  struct Building {
    const NyraContext* context;
    const Building* outer;
  };
  struct alignas(kThreadSlotAlign) BuildingSlot {
    const Building* innermost = nullptr;
  };
  std::vector<BuildingSlot> building;

  // Bound values that the records above carry.
  float displacementAmount = 1.0f, displacementShift = 0.0f, displacementWaterLevel = 1e30f;
  float displacementEdgeLength = 4.0f;
  int displacementUseGlobals = 1, displacementViewDependent = 1, displacementContinuity = 1;
  int displacementMaxSubdivs = 256;
  int overrideGI = 0, overrideBG = 0, overrideReflect = 0, overrideRefract = 0;
  Color giColor{0.0f, 0.0f, 0.0f}, bgColor{0.0f, 0.0f, 0.0f}, reflectColor{0.0f, 0.0f, 0.0f};
  Color refractColor{0.0f, 0.0f, 0.0f};
  float giMult = 1.0f, bgMult = 1.0f, reflectMult = 1.0f, refractMult = 1.0f;

  MtlEnvironmentOverride environment{this};
  MtlObjectExclusion exclusion{this};
  MtlShadowOpacity shadowOpacity{this};
  MtlDisplacementProvider displacementProvider{this};
  MtlVolumeProvider volumeProvider{this};
};

}  // namespace nyra_MtlKelvan
