// What the reflection samplers share: the evaluated parameters of a shading point, the sides they
// answer, the result at the depth limit; and GlossyReflectiveBRDF, what the glossy reflection
// samplers (Blinn, Ward, Phong) share besides their lobe: the set-up of a shading point, the
// highlight frame of eval, the reflected ray, the mirror case, the dim distance, transparency and
// channels. A glossy sampler adds its lobe through the virtual hooks.
#pragma once

#include "core/shading/samplers.h"
#include "core/shading/services.h"
#include "sdk/interfaces/context.h"
#include "sdk/math/color.h"
#include "sdk/math/vector.h"

namespace NUtils {

class IrradianceMap;

// A shading point's evaluated reflective parameters (the plug-in's textures already applied).
struct ReflectiveInputs {
  Color color{1.0f, 1.0f, 1.0f};  // the filter colour
  Color transparency{0.0f, 0.0f, 0.0f};
  Color exitColor{0.0f, 0.0f, 0.0f};
  float cutoff = 0.01f;
  int traceReflections = 1;
  int traceDepth = -1;  // -1: the global depth
  int backSide = 0;     // reflect on back-side hits
  int dimOn = 0;
  float dimDistance = 1e18f;
  float dimFalloff = 0.0f;
};

// ... and the glossy ones.
struct GlossyReflectiveInputs : ReflectiveInputs {
  float reflectionGlossiness = 0.8f;
  float hilightGlossiness = 0.8f;
  int subdivs = 8;
  float softenEdge = 0.0f;
  int glossyAsGI = 1;
  int samplerID = 0;
  // The plug-in's interpolation map for the point's render, null for none.
  IrradianceMap* interpolationMap = nullptr;
};

// The transparency (clamped to [0, 1]) and the reflection colour (the filter colour times what
// the transparency does not pass, clamped to [0, 1]) of a reflection.
void reflectiveColors(const ReflectiveInputs& in, Color& reflectionColor, Color& transparency);

// The global material switches of rc's render (the defaults outside one).
const ShadingServices::MaterialOptions& materialOptions(const NyraContext& rc);

// The side rule of the reflection samplers: answering by side, side 0 is answered on front hits
// and any other side on back hits; otherwise every side but 1.
BRDFSampler* reflectiveSide(BRDFSampler* self, int answerBySide, int contextBackSide, BSDFSide side);

// The result of a reflection that may trace no deeper: the reflection colour times the exit
// colour, the transparency (and alpha from it) as given, the reflection channels written.
void finishAtDepthLimit(NyraContext& rc, BRDFSampler& brdf, const Color& transparency, const Color& reflectionColor,
                        const Color& exitColor);

// The dim-distance blend of a reflection's colour c: where the child's ray hit beyond the start
// of the falloff (falloff x distance before the dim distance), c goes over into the environment
// along the child's ray through the child's filter. No child, no hit or no falloff: c.
Color dimDistanceBlend(NyraContext* child, float dimDistance, float dimFalloff, const Color& c);

// The depth limit of a reflection: its own depth, or the global one for -1 and while the global
// override is on.
int reflectionDepthLimit(const NyraContext& rc, int traceDepth);

class GlossyReflectiveBRDF : public BRDFSampler, public BSDFSampler {
 public:
  // Fills every shared field (the lobe's through setupLobe); flags bit 0 makes the sampler answer
  // every side but 1.
  void initGlossy(const NyraContext& rc, const GlossyReflectiveInputs& in, int flags);

  Color getDiffuseColor(Color& lightMult) override;
  Color getLightMult(Color& lightMult) override;
  Color eval(const NyraContext& rc, const Vector& dir, Color& lightColor, Color& origLightColor, float probLight,
             int flags) override;
  void traceForward(NyraContext& rc, int doDiffuse) override;
  int getNumSamples(const NyraContext& rc, int doDiffuse) override;
  Color getTransparency(const NyraContext&) override { return transparency; }
  Color adjustLightColor(const NyraContext& rc, const Color& c) override;
  NyraContext* getNewContext(const NyraContext& rc, int& samplerID, int doDiffuse) override;
  float setupContext(const NyraContext& rc, NyraContext& nrc, float uc, int doDiffuse) override;
  RenderChannelsInfo* getRenderChannels() override;

  BRDFSampler* getBRDF(BSDFSide side) override;
  NyraVolume* getVolume(const NyraContext&) override { return nullptr; }

  // The lobe: its parameter for a glossiness (negative: a mirror or no highlight), the frame of
  // the point (after the exponents and normals), the highlight value for a light direction, the
  // reflected ray's kind and axis, and one glossy sample (the child's direction and probability
  // set; 0 discards it).
  virtual float convertGlossiness(float glossiness) = 0;
  virtual void setupLobe(const NyraContext&) {}
  virtual float highlightValue(const NyraContext& rc, const Vector& lightDir) = 0;
  virtual int spawnKind() const { return 2; }
  virtual Vector spawnAxis() const { return normal; }
  virtual float sampleLobe(const NyraContext& rc, NyraContext& child, float uc) = 0;

  Color reflectionColor{0.0f, 0.0f, 0.0f};
  Color transparency{1.0f, 1.0f, 1.0f};
  Color exitColor{0.0f, 0.0f, 0.0f};
  float hilightExponent = -1.0f;
  float reflectionExponent = -1.0f;
  int numSamples = 64;
  float softenEdge = 0.0f;
  float cutoff = 0.01f;
  int glossyAsGI = 1;
  Vector normal{0.0f, 0.0f, 1.0f}, geomNormal{0.0f, 0.0f, 1.0f};
  int noTrace = 1;
  int contextBackSide = 0;
  int answerBySide = 1;
  int traceReflections = 1;
  int maxDepth = 5;
  int samplerID = 0;
  float edgeLimit = 0.0f;
  int dimOn = 0;
  float dimDistance = 1e18f, dimFalloff = 0.0f;
  NyraContext* childContext = nullptr;
  // Where set, traceForward interpolates the reflection from it.
  IrradianceMap* interpolationMap = nullptr;
};

}  // namespace NUtils
