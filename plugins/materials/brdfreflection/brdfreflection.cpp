// The all-purpose reflection BRDF: Blinn, Phong or Ward lobes, or a simple mirror.
#include <algorithm>

#include "plugins/materials/brdfbases/reflection_sampler.h"
#include "plugins/materials/brdfbases/reflective.h"

namespace nyra_BRDFReflection {
using namespace NUtils;

namespace {

// Turns the material's parameters into the settings of one sampler at each shading point. The
// table in parameters() ties names to members, the constructor binds them, and initBSDF mixes the
// values with their textures, applies the render's switches and passes the result to the sampler's
// init as one Setup. initBSDF writes no member of the plugin, so what belongs to a single shading
// point travels only in that Setup.
constexpr float kTwoPi = 6.2831854820251465f;

// The texture's colour is added without being weighted by its alpha; alpha only fades the base.
// Base (1, 0, 0) under a texture (0, 0, 0.5) of alpha 0.5 with mult 1 gives (0.5, 0, 0.5). The
// clamp keeps an alpha above 1 from giving the base a negative weight, and mult does not change
// the fade.
Color blend(const NyraContext& rc, const Color& base, TextureInterface* tex, float mult) {
  if (!tex) return base;
  const AColor t = tex->getTexColor(rc);
  const float a = std::min(1.0f, std::max(0.0f, t.alpha));
  return base * (1.0f - a) + t.color * mult;
}

// A float texture has no alpha, so it replaces the base entirely: base 0.8 with a texture value
// 0.5 and mult 1.5 gives 0.75.
float blend(const NyraContext& rc, float base, TextureFloatInterface* tex, float mult) {
  return tex ? mult * tex->getTexFloat(rc) : base;
}

}  // namespace

class BRDFReflection : public BRDFAnisoGlossyReflectiveBase<ReflectionBRDF> {
 public:
  static constexpr const char* typeName = "BRDFReflection";
  static constexpr PluginID pluginID = 200906201517;
  static constexpr InterfaceID mainInterface = EXT_BSDF;

  using T = BRDFReflection;
  static void parameters(ParamTable<T>& p) {
    p.addParamColor("color", &T::color, Color(1.0f, 1.0f, 1.0f), -1);
    p.addParamTexture("color_tex", &T::colorTex, -1);
    p.addParamFloat("color_tex_mult", &T::colorTexMult, 1.0f, -1);
    p.addParamColor("transparency", &T::transparency, Color(0.0f, 0.0f, 0.0f), -1);
    p.addParamTexture("transparency_tex", &T::transparencyTex, -1);
    p.addParamFloat("transparency_tex_mult", &T::transparencyTexMult, 1.0f, -1);
    p.addParamFloat("cutoff", &T::cutoff, 0.01f, -1);
    p.addParamBool("back_side", &T::backSide, false, -1);
    p.addParamBool("trace_reflections", &T::traceReflections, true, -1);
    p.addParamFloat("hilightGlossiness", &T::hilightGlossiness, 0.8f, -1);
    p.addParamTextureFloat("hilightGlossiness_tex", &T::hilightTex, -1);
    p.addParamFloat("hilightGlossiness_tex_mult", &T::hilightTexMult, 1.0f, -1);
    p.addParamFloat("reflectionGlossiness", &T::reflectionGlossiness, 0.8f, -1);
    p.addParamTextureFloat("reflectionGlossiness_tex", &T::reflectionTex, -1);
    p.addParamFloat("reflectionGlossiness_tex_mult", &T::reflectionTexMult, 1.0f, -1);
    p.addParamInt("subdivs", &T::subdivs, 8, -1);
    p.addParamFloat("anisotropy", &T::anisotropy, 0.0f, -1, "Reflection anisotropy in the range (-1, 1)");
    p.addParamTextureFloat("anisotropy_tex", &T::anisotropyTex, -1,
                           "Reflection anisotropy float texture in the range (-1, 1)");
    p.addParamFloat("anisotropy_tex_mult", &T::anisotropyTexMult, 1.0f, -1);
    // The table fills uvwgenPlugin, while initBSDF reads uvwgen, a different inherited member.
    p.addParamPlugin("anisotropy_uvwgen", &T::uvwgenPlugin, EXT_UVWGEN, -1);
    p.addParamFloat("anisotropy_rotation", &T::anisotropyRotation, 0.0f, -1, "Anisotropy rotation in the range [0, 1]");
    p.addParamTextureFloat("anisotropy_rotation_tex", &T::rotationTex, -1,
                           "Anisotropy rotation float texture in the range [0, 1]");
    p.addParamFloat("anisotropy_rotation_tex_mult", &T::anisotropyRotationTexMult, 1.0f, -1);
    p.addParamInt("shaderType", &T::shaderType, 0, -1, "0-Blinn, 1-Phong, 2-Ward");
  }

  explicit BRDFReflection(NyraPluginDesc* desc) : BRDFAnisoGlossyReflectiveBase(desc) { bindParameters(this); }
  PluginBase* getPlugin() override { return static_cast<Plugin*>(this); }

  void initBSDF(const NyraContext& rc, Element* e, int flags) override {
    // Stands in when the context carries no services, so the set-up also works there. A local
    // static is built once, even when several threads arrive together.
    static const ShadingServices::MaterialOptions defaults;
    const ShadingServices::MaterialOptions& mtl = rc.services ? rc.services->mtl : defaults;
    const bool maps = mtl.textures != 0;
    ReflectionBRDF::Setup s;
    // Anisotropy and rotation use their textures whatever the textures switch says; the switch
    // governs only the colour, transparency and two glossiness textures.
    s.anisotropy = blend(rc, anisotropy, anisotropyTex, anisotropyTexMult);
    // The parameter counts full turns and the sampler takes radians, so 0.25 becomes about 1.571.
    // The factor comes after the blend and thus covers a texture's value too.
    s.rotation = blend(rc, anisotropyRotation, rotationTex, anisotropyRotationTexMult) * kTwoPi;
    if (mtl.glossy) {
      s.reflectionGlossiness = blend(rc, reflectionGlossiness, maps ? reflectionTex : nullptr, reflectionTexMult);
      s.hilightGlossiness = blend(rc, hilightGlossiness, maps ? hilightTex : nullptr, hilightTexMult);
    } else {
      // With glossy effects off, both lobes get glossiness 1, the mirror case, and neither
      // glossiness texture is evaluated.
      s.reflectionGlossiness = s.hilightGlossiness = 1.0f;
    }
    const Color t = blend(rc, transparency, maps ? transparencyTex : nullptr, transparencyTexMult);
    s.color = blend(rc, color, maps ? colorTex : nullptr, colorTexMult);
    // Opacity is the complement of transparency in each channel. A texture multiplier can push
    // transparency above 1: 1.5 would give -0.5, which the max turns into 0.
    s.opacity = Color(std::max(0.0f, 1.0f - t.r), std::max(0.0f, 1.0f - t.g), std::max(0.0f, 1.0f - t.b));
    s.subdivs = subdivs;
    s.cutoff = cutoff;
    s.backSideAllowed = backSide;
    s.uvwGen = uvwgen;
    // Only bit 0 of the flags counts: flags 1 gives 0, one-sided, and flags 0 or 2 give 1.
    s.twoSided = 1 - (flags & 1);
    s.traceReflections = traceReflections;
    s.samplerId = samplerID;
    s.shaderType = shaderType;
    e->init(rc, s);
  }

  float anisotropy = 0.0f;
  float anisotropyRotation = 0.0f;
  float anisotropyRotationTexMult = 1.0f;
  float anisotropyTexMult = 1.0f;
  int shaderType = 0;
};

}  // namespace nyra_BRDFReflection

NYRA_PLUGIN_LIBRARY(nyra_BRDFReflection::BRDFReflection,
                    "All purpose reflection shader that wraps Blinn, Phong, and Ward or a simple mirror")
