// Lambert / rough diffuse BRDFs with transparency, for regular and sub-surface-scattering materials.
#include <algorithm>
#include <cmath>

#include "plugins/framework/bsdf_plugin.h"
#include "plugins/framework/plugin_library.h"
#include "plugins/materials/brdfbases/texture_blend.h"
#include "plugins/materials/brdfdiffuse/diffuse_sampler.h"
#include "plugins/materials/brdfdiffuse/diffuse_source.h"
#include "sdk/interfaces/textures.h"

namespace NUtils {
// The sampler of the sub-surface variant; only its set-up differs.
class MyDiffuseBRDF_forSSS : public MyDiffuseBRDF {};
}  // namespace NUtils

namespace nyra_BRDFDiffuse {
using namespace NUtils;

namespace {

// Tested against rayFlags. With it set roughness() returns 0 and the sub-surface variant uses its
// plain colour without a texture lookup.
constexpr int kRayTransparencyOnly = 8;
// Tested against rayFlags by the sub-surface variant alone, which then answers with an opaque back
// colour.
constexpr int kRayBackSideColor = 0x800000;

// Declared ahead because the inline blend() below calls it before its definition.
Color blendTexture(const NyraContext& rc, const Color& base, TextureInterface* tex, float mult, float* alpha);

// base blended under the texture by the texture's alpha; alpha gives the clamped texture alpha.
// Inline: without a texture (the usual colour) it is the base itself.
[[gnu::always_inline]] inline Color blend(const NyraContext& rc, const Color& base, TextureInterface* tex, float mult,
                                          float* alpha = nullptr) {
  // mult has no effect here: it scales a texture's colour, never the base.
  if (!tex) {
    if (alpha) *alpha = 1.0f;
    return base;
  }
  return blendTexture(rc, base, tex, mult, alpha);
}

[[gnu::noinline]] Color blendTexture(const NyraContext& rc, const Color& base, TextureInterface* tex, float mult,
                                     float* alpha) {
  const AColor t = tex->getTexColor(rc);
  // Keeps the base's weight 1 - a within 0 to 1 for textures whose alpha lies outside that range.
  const float a = std::min(1.0f, std::max(0.0f, t.alpha));
  if (alpha) *alpha = a;
  const Color c(t.color.r * mult, t.color.g * mult, t.color.b * mult);
  return base * (1.0f - a) + c;
}

// The texture's colour times mult, with its alpha.
Color blendAlpha(const NyraContext& rc, const Color& base, TextureInterface* tex, float mult, float& alpha) {
  // An alpha of 1 makes the caller's transparency 1 - alpha come out as zero, so a missing texture
  // means opaque.
  if (!tex) {
    alpha = 1.0f;
    return base;
  }
  const AColor t = tex->getTexColor(rc);
  alpha = std::min(1.0f, std::max(0.0f, t.alpha));
  return Color(t.color.r * mult, t.color.g * mult, t.color.b * mult);
}

// A result of 0 makes the sampler take its Lambert path.
float roughness(const NyraContext& rc, TextureFloatInterface* tex) {
  if ((rc.rayFlags & kRayTransparencyOnly) || !tex) return 0.0f;
  return tex->getTexFloat(rc);
}

}  // namespace

// The parameters are bound to the public fields, and initBSDF() turns them into a sampler for one
// shading point. The same object also answers as the shader source writer.
class BRDFDiffuse : public SimpleBSDF<MyDiffuseBRDF>, public RTMtlInterface {
 public:
  static constexpr const char* typeName = "BRDFDiffuse";
  static constexpr PluginID pluginID = 2004101901;
  static constexpr InterfaceID mainInterface = EXT_BSDF;

  // The defaults repeat the initialisers of the fields below, so change both together. The
  // library's test also checks these rows.
  static void parameters(ParamTable<BRDFDiffuse>& p) {
    p.addParamColor("color", &BRDFDiffuse::color, Color(1.0f, 1.0f, 1.0f), -1);
    p.addParamTexture("color_tex", &BRDFDiffuse::colorTex, -1);
    p.addParamFloat("color_tex_mult", &BRDFDiffuse::colorTexMult, 1.0f, -1);
    p.addParamColor("transparency", &BRDFDiffuse::transparency, Color(0.0f, 0.0f, 0.0f), -1);
    p.addParamTexture("transparency_tex", &BRDFDiffuse::transparencyTex, -1);
    p.addParamFloat("transparency_tex_mult", &BRDFDiffuse::transparencyTexMult, 1.0f, -1);
    p.addParamTextureFloat("roughness", &BRDFDiffuse::roughnessTex, -1);
    p.addParamBool("use_irradiance_map", &BRDFDiffuse::useIrradianceMap, true, -1);
    p.addParamBool("use_color_tex_alpha_as_transparency", &BRDFDiffuse::useColorTexAlpha, false, -1);
  }

  explicit BRDFDiffuse(NyraPluginDesc* desc) : SimpleBSDF(desc) { bindParameters(this); }
  // One override serves both bases, so a caller holding the EXT_RTMTL pointer gets back the same
  // plug-in.
  PluginBase* getPlugin() override { return static_cast<Plugin*>(this); }
  PluginInterface* newInterface(InterfaceID id) override {
    // No new object is made: the cast yields the RTMtlInterface part of this instance, whose
    // address can differ from the plug-in's.
    if (id == EXT_RTMTL) return static_cast<RTMtlInterface*>(this);
    if (id == EXT_SHADOW_OPACITY) return &shadowOpacity;
    return SimpleBSDF::newInterface(id);
  }

  int getRTMtlFlags() override { return 0; }
  void updateRTMtl(void*) override {}
  // The writer is built anew on each call, so the source follows the current parameter values.
  // With the defaults the text is a diffuse line and a white colour line.
  int getRTMtlSource(const char* function, const char* resultVar, const char* sourceKind, ShaderSource& source,
                     OCLData& oclData) override {
    const DiffuseSourceWriter writer(getName(), uint32_t(getInstanceID()), color, transparency, colorTexMult,
                                     colorTex, transparencyTex);
    return writer.write(function, resultVar, sourceKind, source, oclData);
  }

  void initBSDF(const NyraContext& rc, Element* e, int flags) override {
    const float sigma = roughness(rc, roughnessTex);
    Color c, t;
    if (!useColorTexAlpha) {
      c = blend(rc, color, colorTex, colorTexMult);
      t = blend(rc, transparency, transparencyTex, transparencyTexMult);
    } else {
      // In this mode the transparency parameter and its texture are ignored. A texture alpha of
      // 0.75 gives a transparency of 0.25.
      float a = 1.0f;
      c = blendAlpha(rc, color, colorTex, colorTexMult, a);
      t = Color(1.0f - a, 1.0f - a, 1.0f - a);
    }
    // Only the colour goes through the linear workflow; the transparency is a plain fraction and
    // stays as it is. Bit 0 of flags is inverted: flags 0 sets the sampler up as two-sided, flags
    // 1 as one-sided.
    e->init(rc, linearWorkflowColor(rc, c), t, sigma, 1 - (flags & 1), useIrradianceMap);
  }

  Color color{1.0f, 1.0f, 1.0f};
  Color transparency{0.0f, 0.0f, 0.0f};
  float colorTexMult = 1.0f;
  float transparencyTexMult = 1.0f;
  // The texture pointers may stay null; blend(), blendAlpha() and roughness() each test for that.
  TextureInterface* colorTex = nullptr;
  TextureInterface* transparencyTex = nullptr;
  TextureFloatInterface* roughnessTex = nullptr;
  int useIrradianceMap = 1;
  int useColorTexAlpha = 0;

  // Opaque to shadow rays everywhere: a transparency of black without a texture.
  bool stopsEveryShadowRay() const { return !useColorTexAlpha && !transparencyTex && transparency.isBlack(); }
  // A member rather than an allocation per request, so the pointer newInterface() hands out lasts
  // only as long as the plug-in.
  OwnedShadowOpacity<BRDFDiffuse> shadowOpacity{this};
};

// Unlike BRDFDiffuse it writes no shader source and cannot take transparency from the colour
// texture's alpha, but it has a back colour.
class BRDFDiffuse_forSSS : public SimpleBSDF<MyDiffuseBRDF_forSSS> {
 public:
  static constexpr const char* typeName = "BRDFDiffuse_forSSS";
  static constexpr PluginID pluginID = 2007010103;
  static constexpr InterfaceID mainInterface = EXT_BSDF;

  static void parameters(ParamTable<BRDFDiffuse_forSSS>& p) {
    p.addParamColor("color", &BRDFDiffuse_forSSS::color, Color(1.0f, 1.0f, 1.0f), -1);
    p.addParamTexture("color_tex", &BRDFDiffuse_forSSS::colorTex, -1);
    p.addParamFloat("color_tex_mult", &BRDFDiffuse_forSSS::colorTexMult, 1.0f, -1);
    p.addParamColor("transparency", &BRDFDiffuse_forSSS::transparency, Color(0.0f, 0.0f, 0.0f), -1);
    p.addParamTexture("transparency_tex", &BRDFDiffuse_forSSS::transparencyTex, -1);
    p.addParamFloat("transparency_tex_mult", &BRDFDiffuse_forSSS::transparencyTexMult, 1.0f, -1);
    // The white default matches the white that initBSDF() uses as the base of the back colour.
    p.addParamTexture("back_color", &BRDFDiffuse_forSSS::backColorTex, AColor(1.0f, 1.0f, 1.0f, 1.0f), -1,
                      "Color on the back sides of the material");
    p.addParamTextureFloat("roughness", &BRDFDiffuse_forSSS::roughnessTex, -1);
    p.addParamBool("use_irradiance_map", &BRDFDiffuse_forSSS::useIrradianceMap, true, -1);
  }

  explicit BRDFDiffuse_forSSS(NyraPluginDesc* desc) : SimpleBSDF(desc) { bindParameters(this); }
  PluginBase* getPlugin() override { return static_cast<Plugin*>(this); }

  void initBSDF(const NyraContext& rc, Element* e, int) override {
    Color c = (rc.rayFlags & kRayTransparencyOnly) ? color : blend(rc, color, colorTex, colorTexMult);
    // Looked up on transparency-only rays as well, unlike the colour, because such rays still need
    // this value.
    Color t = blend(rc, transparency, transparencyTex, transparencyTexMult);
    Color back(1.0f, 1.0f, 1.0f);
    // White stays white without a texture; with one of alpha a the result is 1 - a plus the
    // texture's colour.
    if (rc.rayFlags & kRayBackSideColor) back = blend(rc, back, backColorTex, 1.0f);
    const float sigma = roughness(rc, roughnessTex);
    c = linearWorkflowColor(rc, c);
    // Converted before it replaces the front colour, so either colour passes through the linear
    // workflow exactly once.
    back = linearWorkflowColor(rc, back);
    if (rc.rayFlags & kRayBackSideColor) {
      c = back;
      t = Color(0.0f, 0.0f, 0.0f);
    }
    // The 0 makes the sampler one-sided: its getBRDF() answers for the front side even when the
    // back was hit, and the flags argument plays no part.
    e->init(rc, c, t, sigma, 0, useIrradianceMap);
  }

  Color color{1.0f, 1.0f, 1.0f};
  Color transparency{0.0f, 0.0f, 0.0f};
  float colorTexMult = 1.0f;
  float transparencyTexMult = 1.0f;
  TextureInterface* colorTex = nullptr;
  TextureInterface* transparencyTex = nullptr;
  TextureInterface* backColorTex = nullptr;
  TextureFloatInterface* roughnessTex = nullptr;
  int useIrradianceMap = 1;
};

}  // namespace nyra_BRDFDiffuse

// The library's test expects the enumeration to list BRDFDiffuse_forSSS first, the reverse of the
// order of these lines.
NYRA_LISTED_PLUGIN(BRDFDiffuseDesc, nyra_BRDFDiffuse::BRDFDiffuse)
NYRA_LISTED_PLUGIN(BRDFDiffuse_forSSSDesc, nyra_BRDFDiffuse::BRDFDiffuse_forSSS)
NYRA_PLUGIN_LIST_LIBRARY("BRDFDiffuse", "Diffuse BRDFs for regular and sss materials")
