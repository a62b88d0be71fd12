// The car-paint BRDF plug-in: a clear coat with its own bump over metallic flakes, a glossy and a
// diffuse base; the flakes map is built once per render at the first frame begin. The library
// registers it (brdfcarpaint.cpp); the tests build it directly.
#pragma once

#include "core/records.h"
#include "core/renderer.h"
#include "plugins/framework/bsdf_plugin.h"
#include "plugins/framework/plugin_library.h"
#include "plugins/materials/brdfcarpaint/carpaint_bsdf.h"
#include "sdk/interfaces/textures.h"

namespace nyra_BRDFCarPaint {
using namespace NUtils;

// Turns scene parameters into the values of one shading point and hands them to the four layers.
// The constructor binds the parameters to the members; renderBegin marks the flakes map as stale,
// and frameBegin refreshes the coat's bump settings and builds the map if it is stale. initBSDF
// then fills a point's element from the textures and calls its setupLayers, which gets the map by
// reference. A render therefore has to begin before its frames, and a frame before its points. The
// map and the bump settings are shared by the points and change only in these begin calls.
class BRDFCarPaint : public SimpleBSDF<CarPaintBSDF> {
 public:
  static constexpr const char* typeName = "BRDFCarPaint";
  static constexpr PluginID pluginID = 2010072301;
  static constexpr InterfaceID mainInterface = EXT_BSDF;

  using T = BRDFCarPaint;
  // Ties each scene name to the member that receives it. The defaults here stand for parameters
  // the scene leaves alone; the fallbacks in initBSDF are separate values for members that end up
  // null, so the two can differ: base_color defaults to (0.3, 0.4, 0.5) but falls back to 0.5
  // grey.
  static void parameters(ParamTable<T>& p) {
    p.addParamTexture("base_color", &T::baseColor, AColor(0.3f, 0.4f, 0.5f, 1.0f), -1);
    p.addParamTextureFloat("base_reflection", &T::baseReflection, 0.5f, -1);
    p.addParamTextureFloat("base_glossiness", &T::baseGlossiness, 0.6f, -1);
    p.addParamTexture("flake_color", &T::flakeColor, AColor(0.3f, 0.4f, 0.8f, 1.0f), -1);
    p.addParamTextureFloat("flake_glossiness", &T::flakeGlossiness, 0.8f, -1);
    p.addParamTextureFloat("flake_orientation", &T::flakeOrientation, 0.3f, -1);
    p.addParamFloat("flake_density", &T::flakeDensity, 0.5f, -1);
    p.addParamFloat("flake_scale", &T::flakeScale, 0.01f, -1);
    p.addParamFloat("flake_size", &T::flakeSize, 0.5f, -1);
    p.addParamInt("flake_map_size", &T::flakeMapSize, 1024, -1, "The size of the internal flakes map");
    p.addParamInt("flake_filtering_mode", &T::flakeFilteringMode, 1, -1,
                  "Flake filtering mode (0 - simple; 1 - directional)");
    p.addParamInt("flake_seed", &T::flakeSeed, 1, -1, "The random seed for the flakes");
    p.addParamTexture("coat_color", &T::coatColor, AColor(1.0f, 1.0f, 1.0f, 1.0f), -1);
    p.addParamTextureFloat("coat_strength", &T::coatStrength, 0.05f, -1);
    p.addParamTextureFloat("coat_glossiness", &T::coatGlossiness, 1.0f, -1, "The glossiness of the coat layer");
    // The bump textures are declared without a default value, unlike the other textures.
    p.addParamTextureFloat("coat_bump_float", &T::coatBumpFloat, -1, "Bump texture for the coat layer");
    p.addParamTexture("coat_bump_color", &T::coatBumpColor, -1, "Bump texture for the coat layer (color version)");
    p.addParamTextureFloat("coat_bump_amount", &T::coatBumpAmount, -1, "Bump amount for the coat layer");
    p.addParamInt("coat_bump_type", &T::coatBumpType, 0, -1, "The type of bump mapping (see BRDFBump for more details)");
    p.addParamInt("traceReflections", &T::traceReflections, 1, -1);
    p.addParamInt("doubleSided", &T::doubleSided, 1, -1);
    p.addParamInt("subdivs", &T::subdivs, 8, -1);
    p.addParamFloat("cutoff_threshold", &T::cutoffThreshold, 0.001f, -1);
    p.addParamInt("mapping_type", &T::mappingType, 0, -1,
                  "The mapping method for the flakes (0 - explicit mapping channel, 1 - triplanar projection in object "
                  "space)");
    p.addParamInt("mapping_channel", &T::mappingChannel, 0, -1, "The mapping channel when the mapping_type is 0");
  }

  explicit BRDFCarPaint(NyraPluginDesc* desc) : SimpleBSDF<CarPaintBSDF>(desc) {
    bindParameters(this);
    // The multiplier and the shadow switch are fixed for the plug-in's life and have no scene
    // parameter; frameBegin fills in the type and the textures.
    coatBumpParams.mult = 1.0f;
    coatBumpParams.bumpShadows = 0;
  }

  void renderBegin(NyraRenderer* renderer) override {
    SimpleBSDF<CarPaintBSDF>::renderBegin(renderer);
    // Clearing the flag is what makes the next frameBegin build the map with the parameters of the
    // new render.
    flakesBuilt = 0;
    subdivsNotice.reset();
  }

  void frameBegin(NyraRenderer* renderer) override {
    SimpleBSDF<CarPaintBSDF>::frameBegin(renderer);
    subdivsNotice.check(renderer, this, "subdivs", subdivs);
    // Copied ahead of the early return below, so a later frame picks up a changed bump even though
    // its flakes map stays.
    coatBumpParams.mapType = coatBumpType;
    coatBumpParams.texColor = coatBumpColor;
    coatBumpParams.texFloat = coatBumpFloat;
    coatBumpParams.multTex = coatBumpAmount;
    // From the second frame on, changes to density, size, seed, map size or filtering mode do not
    // reach the map until another render begins.
    if (flakesBuilt) return;
    flakesBuilt = 1;
    // Has to precede the build, which draws the number of flakes per cell from the table set here.
    cellParams.set(flakeDensity, flakeScale, flakeSize);
    // Without a renderer or sequence data the manager is null and the map is built on the calling
    // thread.
    NyraSequenceData* sequence = renderer ? renderer->getSequenceData() : nullptr;
    flakesMap.build(flakeSize, cellParams, sequence ? sequence->threadManager : nullptr, flakeMapSize,
                    flakeFilteringMode, flakeSeed);
  }

  // Fills the element's parameters in full before setting up its layers, since setupLayers works
  // from them.
  void initBSDF(const NyraContext& rc, Element* e, int) override {
    CarPaintParams& p = e->params;
    if (rc.rayFlags & rayFlagShadow) {
      // A shadow ray takes the default parameters and evaluates no texture. The assignment also
      // overwrites whatever values the element held before.
      p = CarPaintParams();
    } else {
      // A null texture gives the fallback. This happens, for instance, when the scene binds a
      // plug-in that is not a texture, so both helpers have to test the pointer.
      auto colour = [&](TextureInterface* t, const Color& fallback) { return t ? t->getTexColor(rc).color : fallback; };
      auto value = [&](TextureFloatInterface* t, float fallback) { return t ? t->getTexFloat(rc) : fallback; };
      p.baseColor = colour(baseColor, Color(0.5f, 0.5f, 0.5f));
      p.baseReflection = value(baseReflection, 0.5f);
      p.baseGlossiness = value(baseGlossiness, 0.6f);
      p.flakeColor = colour(flakeColor, Color(0.7f, 0.7f, 0.7f));
      p.flakeGlossiness = value(flakeGlossiness, 0.8f);
      p.flakeOrientation = value(flakeOrientation, 0.3f);
      p.coatColor = colour(coatColor, Color(1.0f, 1.0f, 1.0f));
      p.coatStrength = value(coatStrength, 0.05f);
      p.coatGlossiness = value(coatGlossiness, 1.0f);
      p.subdivs = subdivs;
      p.cutoff = cutoffThreshold;
      p.traceReflections = traceReflections;
      p.doubleSided = doubleSided;
      // Read from the member at each point, so unlike density and size the scale is not fixed by
      // the map and can change between frames.
      p.flakeScale = flakeScale;
      p.mappingType = mappingType;
      p.mappingChannel = mappingChannel;
      p.coatBump = Vector(0.0f, 0.0f, 0.0f);
      Vector offset(0.0f, 0.0f, 0.0f);
      // Only the bump vector is kept; the offset is a required argument whose result is dropped.
      // The cast is needed because the point's context arrives as const.
      computeBump(coatBumpParams, const_cast<NyraContext&>(rc), p.coatBump, offset);
      p.coatBumpType = coatBumpType;
    }
    e->setupLayers(rc, flakesMap);
  }

  // Plain pointers to the scene's textures: the plug-in does not delete them, and initBSDF checks
  // them for null before use.
  TextureInterface* baseColor = nullptr;
  TextureFloatInterface* baseReflection = nullptr;
  TextureFloatInterface* baseGlossiness = nullptr;
  TextureInterface* flakeColor = nullptr;
  TextureFloatInterface* flakeGlossiness = nullptr;
  TextureFloatInterface* flakeOrientation = nullptr;
  float flakeDensity = 0.5f, flakeScale = 0.01f, flakeSize = 0.5f;
  int flakeMapSize = 1024, flakeFilteringMode = 1, flakeSeed = 1;
  TextureInterface* coatColor = nullptr;
  TextureFloatInterface* coatStrength = nullptr;
  TextureFloatInterface* coatGlossiness = nullptr;
  TextureFloatInterface* coatBumpFloat = nullptr;
  TextureInterface* coatBumpColor = nullptr;
  TextureFloatInterface* coatBumpAmount = nullptr;
  int coatBumpType = 0;
  int traceReflections = 1, doubleSided = 1, subdivs = 8;
  SubdivsNotice subdivsNotice;
  float cutoffThreshold = 0.001f;
  int mappingType = 0, mappingChannel = 0;

  // Nonzero once the current render has its map; renderBegin resets it and frameBegin sets it.
  int flakesBuilt = 0;
  // Holds the density, scale and size as they were when the map was built, not necessarily those
  // of the current frame.
  FlakeCellParams cellParams;
  FlakesMap flakesMap;
  BumpParams coatBumpParams;
};

}  // namespace nyra_BRDFCarPaint
