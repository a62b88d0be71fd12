// The car paint's BSDF of a shading point: the core's layered BSDF of four layers, top to bottom
// the clear coat (a Blinn reflection seen through the coat bump), the metallic flakes, a Ward
// base and a diffuse base; the flakes layer with its lobes, one per orientation class in the
// point's footprint of the flakes map.
#pragma once

#include "core/shading/samplers.h"
#include "plugins/materials/brdfbases/blinn.h"
#include "plugins/materials/brdfcarpaint/flakes_map.h"
#include "plugins/materials/brdfdiffuse/diffuse_sampler.h"
#include "plugins/materials/bump/bump.h"
#include "sdk/interfaces/context.h"

namespace NUtils {

// The parameters of a shading point.
struct CarPaintParams {
  Color baseColor{0.0f, 0.0f, 0.0f};
  float baseReflection = 0.0f, baseGlossiness = 0.0f;
  Color flakeColor{0.0f, 0.0f, 0.0f};
  float flakeGlossiness = 0.0f, flakeOrientation = 0.0f;
  Color coatColor{0.0f, 0.0f, 0.0f};
  float coatStrength = 0.0f;
  int subdivs = 0;
  float cutoff = 0.0f;
  int traceReflections = 0, doubleSided = 0;
  float flakeScale = 0.01f;
  int mappingType = 0, mappingChannel = 0;
  float coatGlossiness = 1.0f;
  Vector coatBump{0.0f, 0.0f, 0.0f};
  int coatBumpType = bumpNone;
};

// Where a shading point lies on the flakes map: the frame that carries the map's directions into
// world space (columns f0, f1, f2), the point's texture coordinates and footprint.
struct FlakeMapping {
  Vector frame[3] = {Vector(0.0f, 0.0f, 0.0f), Vector(0.0f, 0.0f, 0.0f), Vector(0.0f, 0.0f, 0.0f)};
  Vector uvw{0.0f, 0.0f, 0.0f};
  Vector footprint{0.0f, 0.0f, 0.0f};
};

// The mapping at rc: the mapped surface's channel (mapping type 0, when the hit offers one) or the
// triplanar projection in object space.
FlakeMapping flakeMapping(const NyraContext& rc, int mappingType, int mappingChannel);

class FlakesBSDF : public BSDFSampler, public BRDFSampler {
 public:
  static constexpr int kMaxLobes = FlakesMap::kClasses;
  static constexpr int kSamplerID = 0x873221;

  // Fills the layer for rc from the map; answers the layer's transparency.
  Color setup(const NyraContext& rc, const CarPaintParams& p, const FlakesMap& map, const FlakeMapping& mapping);

  BRDFSampler* getBRDF(BSDFSide side) override;
  NyraVolume* getVolume(const NyraContext&) override { return nullptr; }

  Color getDiffuseColor(Color&) override { return Color(0.0f, 0.0f, 0.0f); }
  Color getLightMult(Color& lightMult) override;
  Color eval(const NyraContext& rc, const Vector& dir, Color& lightColor, Color& origLightColor, float probLight,
             int flags) override;
  int getNumSamples(const NyraContext&, int) override { return numSamples; }
  Color getTransparency(const NyraContext&) override { return Color(0.0f, 0.0f, 0.0f); }
  NyraContext* getNewContext(const NyraContext& rc, int& samplerID, int doDiffuse) override;
  float setupContext(const NyraContext& rc, NyraContext& nrc, float uc, int doDiffuse) override;
  RenderChannelsInfo* getRenderChannels() override;

  // The density (times 2 pi, as `rayProb`) with which the Ward lobe of normal n draws the
  // direction l seen along d (towards the surface), and that of the directions the rays take,
  // which mirror one below the geometric surface g above it: the lobe's of l and of its mirror
  // image, nothing below. The highlight weighs the latter, so that a light's samples and the
  // rays that reach the light estimate one integral.
  double lobeDensity(const Vector& n, const Vector& l, const Vector& d) const;
  double rayDensity(const Vector& n, const Vector& l, const Vector& d, const Vector& g) const;

  int doubleSided = 1, contextBackSide = 0, traceReflections = 1;
  float cutoff = 0.0f;
  Color reflectance{0.0f, 0.0f, 0.0f};
  Color transparency{1.0f, 1.0f, 1.0f};
  Color flakeColor{0.0f, 0.0f, 0.0f};
  int lobeCount = 0;
  int lobeClass[kMaxLobes] = {};
  float lobeWeight[kMaxLobes] = {};
  Vector lobeNormal[kMaxLobes];
  Color lobeColor[kMaxLobes];
  float totalWeight = 0.0f;
  float roughness = 0.0f;
  int numSamples = 0;
};

class CarPaintBSDF : public LayeredBSDF {
 public:
  // Sets the four layers up for rc from params (filled by the plug-in) and the flakes map.
  void setupLayers(const NyraContext& rc, const FlakesMap& map);

  int getNumSamples(const NyraContext&, int) override { return 0; }
  Color adjustLightColor(const NyraContext&, const Color& c) override { return c; }
  RenderChannelsInfo* getRenderChannels() override { return nullptr; }

  // The weight of the coat: 1 minus its Fresnel term with the coat strength at normal incidence.
  static float coatTransparency(const NyraContext& rc, float coatStrength);

  MyDiffuseBRDF baseDiffuse;
  WardBSDF baseGlossy;
  BumpBRDFSampler coatBump;
  FlakesBSDF flakes;
  BlinnBSDF coat;
  CarPaintParams params;
};

}  // namespace NUtils
