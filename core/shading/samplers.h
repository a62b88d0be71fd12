// The sampler interfaces of a shading point: a BRDF answers one side of a surface, a BSDF gives the
// BRDF of each side, and the layered BSDF combines the BSDFs of several plug-ins.
#pragma once

#include "sdk/interfaces/nyra_api.h"
#include "sdk/math/color.h"
#include "sdk/math/matrix.h"
#include "sdk/math/vector.h"
#include "sdk/utils/table.h"

namespace NUtils {

class NyraContext;
class NyraVolume;

// The channels a BRDF writes its reflection and refraction parts to, each as result, filter and raw
// colour; -1 skips one.
struct RenderChannelsInfo {
  int reflection[3] = {-1, -1, -1};
  int refraction[3] = {-1, -1, -1};
};

// Adds result, filter and raw to the channels ids names (-1 skipped) of rc's channel sink, when it
// has one.
NYRA_API void writeRenderChannels(NyraContext& rc, const int ids[3], const Color& result, const Color& filter,
                                  const Color& raw);

enum BSDFSide { bsdfSideFront = 0, bsdfSideBack = 1 };

// The normal frame of a unit normal: columns u, v, n, orthonormal and right-handed.
NYRA_API Matrix makeNormalMatrix(const Vector& n);

// The ray differentials of a child context whose ray leaves rc's hit along dir (the child's
// direction itself is the caller's to set). The position differentials are the pixel's footprint
// at rc's hit (NyraContext::hitDerivatives); the direction differentials by kind: 0 a mirror reflection about
// rc's shading normal, 1 parallel rays (a light at infinity: none), 2 rays that meet at a point
// `length` along dir (a point on a light). Any other kind, or kind 2 without a positive length,
// leaves the direction differentials at zero.
NYRA_API void setReflectDerivs(const NyraContext& rc, NyraContext& child, const Vector& dir, int kind, float length);

// A light's sample of value v weighted against a BRDF's own sampling by the light's probability p
// (the power heuristic): v p^2 / (p^2 + v^2), in double so that a point light's p of 1e18
// overflows nothing.
inline float lightSampleWeight(float v, float probLight) {
  const double p2 = double(probLight) * double(probLight), d = double(v);
  return float(d * p2 / (p2 + d * d));
}

// What a reflection or refraction passes on to a caustic photon at rc (ray flag 0x20): the
// generateCaustics multiplier of the surface properties rc carries, 1 without them.
NYRA_API float getCausticsMultiplier(const NyraContext& rc);

// Continues rc's ray (not a shadow ray) through its surface by the transparency t and adds what
// it sees behind, times t, to rc's result; the result's transparency becomes t times what lies
// behind lets through, its alpha the rest (or, when the BRDF set shadingFlagOwnAlpha, the
// result's own alpha laid over the alpha behind by its alpha transparency). The continuation is
// the same ray (newSameContext): its density, sample and depths stay rc's. It passes any number
// of lights' own surfaces that let light through, one after another; a material's surfaces that
// continue it in turn nest, and past 64 of those along one ray nothing more is added. Defined in
// context.cpp.
NYRA_API void traceThrough(NyraContext& rc, const Color& t);

class NYRA_API BRDFSampler {
 public:
  virtual ~BRDFSampler() = default;
  virtual Color getDiffuseColor(Color& lightMult) = 0;
  virtual Vector getDiffuseNormal(const NyraContext& rc);
  virtual Color getLightMult(Color& lightMult) = 0;
  // The light arriving from dir (towards the light) as the BRDF reflects it to the viewer.
  virtual Color eval(const NyraContext& rc, const Vector& dir, Color& lightColor, Color& origLightColor,
                     float probLight, int flags) = 0;
  virtual void multiplyLight(float) {}
  virtual void lightFinished(int) {}
  virtual bool useIrradianceMap() { return true; }
  // Traces the rays of getNewContext/setupContext and adds what they see to rc's result; with a
  // channel sink on rc, also to the channels of getRenderChannels: what was added, the mean filter
  // and the mean traced colour before the filter.
  virtual void traceForward(NyraContext& rc, int doDiffuse);
  virtual int getNumSamples(const NyraContext&, int) { return 0; }
  virtual Color getTransparency(const NyraContext&) { return Color(0.0f, 0.0f, 0.0f); }
  virtual Color adjustLightColor(const NyraContext&, const Color& c) { return c; }
  virtual Color getAlpha(const NyraContext& rc, int);
  virtual NyraContext* getNewContext(const NyraContext&, int& /*samplerID*/, int /*doDiffuse*/) { return nullptr; }
  // Sets nrc up for the sample at uc; the weight of the sample, 0 to skip it.
  virtual float setupContext(const NyraContext&, NyraContext& /*nrc*/, float /*uc*/, int /*doDiffuse*/) { return 0.0f; }
  virtual RenderChannelsInfo* getRenderChannels() { return nullptr; }
  virtual int getNumSubBRDFs() { return 0; }
  virtual BRDFSampler* getSubBRDF(int, Color&) { return nullptr; }
  virtual Color getSelfIllumination(const NyraContext&) { return Color(0.0f, 0.0f, 0.0f); }
  // True for a BRDF that is lit from the far side of the surface (translucency): on a back-side
  // hit the core shades it with the normals as the geometry gave them, facing away from the ray,
  // so that lights on the geometry's side reach it.
  virtual bool lightsFarSide() { return false; }
  // True when the alpha of the share of the surface the BRDF refracts is what its rays see (a
  // glass's affect_alpha) rather than opaque: traceForward marks it shadingFlagOwnAlpha; an
  // engine that traces the rays itself asks here.
  virtual bool passesAlpha(const NyraContext&) const { return false; }

  // The next value in [0, 1) of the context's sample sequence in the given dimension.
  float getDMCParam(const NyraContext& rc, int dimension) const;

 protected:
  // traceForward's work; with alphaSeen, also the mean alpha of what its rays saw (their weights as
  // the colour's) there. False when the BRDF gave no context: nothing was traced, alphaSeen is
  // left alone.
  bool traceSamples(NyraContext& rc, int doDiffuse, Color* alphaSeen);
};

class NYRA_API BSDFSampler {
 public:
  virtual ~BSDFSampler() = default;
  virtual BRDFSampler* getBRDF(BSDFSide side) = 0;
  // Traces the BRDF of the side that rc sees, then what the BSDF lets through.
  virtual void traceBSDFForward(NyraContext& rc, int doDiffuse);
  // The volume behind the surface (the context's own volume when the hit has none).
  virtual NyraVolume* getVolume(const NyraContext& rc);

  // What the whole BSDF lets through at rc: the transparency of the side's BRDF, white when the
  // side has none.
  Color getBSDFTransparency(const NyraContext& rc);

  // The BRDF a layered BSDF shades a layer's side with: getBRDF(side), and for the back side of
  // a BSDF that has none there (a one-sided one, whose getBRDF answers side 0 only) its front
  // BRDF, which shades both sides with the surface's own normals.
  BRDFSampler* sideBRDF(BSDFSide side);
};

// A medium that rays travel through.
class NyraVolume {
 public:
  virtual ~NyraVolume() = default;
  // Writes into the context's cleared result (colour 0, transparency 1, alpha 0) what the medium
  // does along the segment from rc.segmentStart to rc.segmentEnd; the core lays it over what lies
  // behind the segment, so a volume that leaves the result alone changes nothing.
  virtual void sampleVolume(NyraContext& rc) = 0;
  virtual float getIOR(const NyraContext& rc) = 0;
  virtual float getMaxDensity(const NyraContext&) { return 0.0f; }
};

// Layers in order: each layer's BRDF answers for the light that the layers before it let through
// and its own layer transparency does not pass by.
class NYRA_API LayeredBSDF : public BRDFSampler, public BSDFSampler {
 public:
  static constexpr int kMaxLayers = 16;

  LayeredBSDF() = default;
  ~LayeredBSDF() override = default;

  // n is limited to kMaxLayers; every layer starts empty and transparent. With additive set every
  // layer receives all the light: a layer's transparency does not hide the layers after it.
  void setNumBSDFs(const NyraContext& rc, int n, int additive);
  // The channels (indices of the output-channel table the context's region fragment takes) the
  // layered result of traceForward is written to; null: none. The table stays the caller's.
  void setRenderChannels(const Table<int>* table) { renderChannels = table; }
  void setTransparency(const Color& c) { transparency = c; }
  void setBSDF(int i, BSDFSampler* sampler, const Color& layerTransparency, int side);
  int getNumBSDFs() const { return numLayers; }
  BSDFSampler* getBSDF(int i) const { return (i >= 0 && i < numLayers) ? layers[i].bsdf : nullptr; }

  Color getDiffuseColor(Color& lightMult) override;
  Vector getDiffuseNormal(const NyraContext& rc) override;
  Color getLightMult(Color& lightMult) override;
  Color eval(const NyraContext& rc, const Vector& dir, Color& lightColor, Color& origLightColor, float probLight,
             int flags) override;
  void multiplyLight(float m) override;
  void lightFinished(int i) override;
  void traceForward(NyraContext& rc, int doDiffuse) override;
  Color getTransparency(const NyraContext& rc) override;
  NyraContext* getNewContext(const NyraContext& rc, int& samplerID, int doDiffuse) override;
  float setupContext(const NyraContext& rc, NyraContext& nrc, float uc, int doDiffuse) override;
  int getNumSubBRDFs() override;
  // The weight is what the stack weighs the layer's answers by.
  BRDFSampler* getSubBRDF(int i, Color& weight) override;
  // The layer transparency of getSubBRDF's layer i; white for an index past them.
  Color getSubLayerTransparency(int i) const;
  Color getSelfIllumination(const NyraContext& rc) override;
  // True when every layer that has a BRDF for the prepared side is lit from the far side.
  bool lightsFarSide() override;

  BRDFSampler* getBRDF(BSDFSide side) override;
  void traceBSDFForward(NyraContext& rc, int doDiffuse) override;
  NyraVolume* getVolume(const NyraContext& rc) override;

 protected:
  struct Layer {
    BSDFSampler* bsdf = nullptr;
    BRDFSampler* brdf = nullptr;  // the BRDF of the side picked
    Color transparency{1.0f, 1.0f, 1.0f};
    // The weight of the layer's answers: the share of light that reaches the layer times 1 minus
    // its layer transparency; what reaches it [0] by the layer transparencies alone, [1] as
    // weighed with the BRDFs' transparencies for weighedFor.
    Color weight[2] = {Color(0.0f, 0.0f, 0.0f), Color(0.0f, 0.0f, 0.0f)};
    int side = 0;
  };
  // Picks each layer's BRDF for the side rc sees and the share of light each layer gets there
  // (getBRDF alone, without a context, weighs by the layer transparencies only).
  void prepare(const NyraContext& rc);
  // prepare's work when the layers hold no weights for rc yet.
  void weigh(const NyraContext& rc);
  // A stack of one layer already picked for the side rc sees (the usual material at every light
  // sample but its first): takes the weights by layer transparency, all that prepare would set,
  // so that the caller answers from the layer without the loop.
  bool onePickedLayer(const NyraContext& rc);
  // Asks each layer's BSDF for the BRDF of the side and weighs the layers by their transparencies.
  void pickSide(int side);
  // What the layers' BRDFs let through the whole stack (not additive) at rc, prepared for it: the
  // share that reaches the last layer times what that layer passes, less what every layer's
  // transparency alone passes.
  Color transmitted(const NyraContext& rc);

  Layer layers[kMaxLayers];
  int numLayers = 0;
  Color transparency{0.0f, 0.0f, 0.0f};
  // The side whose BRDFs the layers hold (-1: none yet). The layers' BSDFs are asked again only
  // for another side or a changed stack.
  int pickedSide = -1;
  // 1 while the layers' weights are those weighed for weighedFor, 0 while by the layer
  // transparencies alone.
  int weighed = 0;
  // Whether a context weighs the layers at all: only a BRDF above the last layer changes a layer's
  // share, so a stack of one layer, as an additive one, keeps its weights by layer transparency.
  int weighsByBRDFs = 0;
  // What weight[1] and reachLast were found for: the side (-1: none), the context, its hit stamp
  // and its normal. A later prepare for the same hit takes them again instead of asking the BRDFs
  // once more.
  struct WeighedFor {
    int side = -1;
    const NyraContext* context = nullptr;
    int hitStamp = 0;
    Vector normal{0.0f, 0.0f, 0.0f};
  } weighedFor;
  // The share of light that reaches the last layer as weighed for weighedFor (two layers or more).
  Color reachLast{1.0f, 1.0f, 1.0f};
  // What every layer's transparency alone lets through (not additive), for the side picked.
  Color bareThrough{1.0f, 1.0f, 1.0f};
  int additive = 0;
  const Table<int>* renderChannels = nullptr;
};

// Inline: a material sets its stack up at every hit.
inline void LayeredBSDF::setNumBSDFs(const NyraContext&, int n, int additiveMode) {
  numLayers = n < 0 ? 0 : (n > kMaxLayers ? kMaxLayers : n);
  additive = additiveMode ? 1 : 0;
  weighsByBRDFs = !additive && numLayers > 1;
  // Only the layers below numLayers are ever read; their weights are set when a side is picked.
  for (int i = 0; i < numLayers; ++i) {
    Layer& l = layers[i];
    l.bsdf = nullptr;
    l.brdf = nullptr;
    l.transparency = Color(1.0f, 1.0f, 1.0f);
    l.side = 0;
  }
  transparency.makeZero();
  pickedSide = weighedFor.side = -1;
  weighed = 0;
}

inline void LayeredBSDF::setBSDF(int i, BSDFSampler* sampler, const Color& layerTransparency, int side) {
  if (i < 0 || i >= numLayers) return;
  layers[i].bsdf = sampler;
  layers[i].transparency = layerTransparency;
  layers[i].side = side ? 1 : 0;
  pickedSide = weighedFor.side = -1;
}

}  // namespace NUtils
