// The bump BRDF: a base BSDF shaded with a normal perturbed by a texture, through the shared bump
// module; its shader text is the base's with a "modifyNormal" routine of its own.
#include <cstdio>
#include <cstring>

#include "core/renderer.h"
#include "core/shading/shader_source.h"
#include "plugins/framework/bsdf_plugin.h"
#include "plugins/framework/plugin_library.h"
#include "plugins/materials/bump/bump.h"
#include "sdk/interfaces/textures.h"

namespace nyra_BRDFBump {
using namespace NUtils;

namespace {

template <class I>
I* interfaceOf(PluginBase* plugin, InterfaceID id) {
  return plugin ? static_cast<I*>(plugin->newInterface(id)) : nullptr;
}

}  // namespace

// Holds the parameters and the per-frame state, and leaves the shading to the bump module's pools.
// Shader text is a separate path that asks the base BRDF and the texture for their own text.
class BRDFBump : public NyraBSDF, public RTMtlInterface, public BumpInputs {
 public:
  static constexpr const char* typeName = "BRDFBump";
  static constexpr PluginID pluginID = 2005060602;
  static constexpr InterfaceID mainInterface = EXT_BSDF;

  using T = BRDFBump;
  static void parameters(ParamTable<T>& p) {
    p.addParamPlugin("base_brdf", &T::baseBRDF, EXT_BSDF, -1, "Base BRDF");
    bumpTextureParameters(p);
    p.addParamPlugin("bump_tex", &T::bumpTex, 0, -1,
                     "Bump texture; this is deprecated, use bump_tex_color or bump_tex_float");
    p.addParamBool("bump_shadows", &T::bumpShadows, false, -1,
                   "true to offset the surface shading point, in addition to the normal");
    p.addParamInt("map_type", &T::mapType, 0, -1,
                  "The type of the map (0 - from regular texture output, 1 - normal map in tangent space, 2 - normal map "
                  "in object space, 3 - normal map in camera space, 4 - normal map in world space, 5 - from texture bump "
                  "output, 6 - explicit normal)");
    p.addParamPlugin("normal_uvwgen", &T::normalUVWGen, EXT_UVWGEN, -1,
                     "The uvw generator for the normal map texture when map_type is 1.");
    p.addParamBool("maya_compatible", &T::mayaCompatible, false, -1,
                   "When this is true the BRDFBump will try to match the Maya bump/normal mapping");
    p.addParamBool("compute_bump_for_shadows", &T::computeBumpForShadows, true, -1,
                   "true to compute bump mapping for shadow rays in case the material is transparent; false to skip the "
                   "bump map for shadow rays (faster rendering)");
  }

  explicit BRDFBump(NyraPluginDesc* desc) : NyraBSDF(desc) { bindParameters(this); }
  // Frees the pools here as well, for a plug-in destroyed without a closing frameEnd.
  ~BRDFBump() override { pools.free(); }
  PluginBase* getPlugin() override { return static_cast<Plugin*>(this); }
  PluginInterface* newInterface(InterfaceID id) override {
    // The shader-text interface is answered here and every other id goes to the base class.
    if (id == EXT_RTMTL) return static_cast<RTMtlInterface*>(this);
    return NyraBSDF::newInterface(id);
  }

  void renderBegin(NyraRenderer*) override {}
  void renderEnd(NyraRenderer*) override {}

  void frameBegin(NyraRenderer* renderer) override {
    // The base class goes first, before the parameter members are read into params.
    NyraBSDF::frameBegin(renderer);
    // A missing base BRDF is passed on as null.
    params = frameParams(baseBRDF ? static_cast<BSDFInterface*>(baseBRDF->newInterface(EXT_BSDF)) : nullptr, renderer);
    // Freed before sizing, so a frame that begins without the previous frameEnd does not build on
    // old pools.
    pools.free();
    pools.size(renderer);
  }
  void frameEnd(NyraRenderer*) override { pools.free(); }

  // Samplers come from the pools and return to them with the same params, so each has to be
  // deleted before frameEnd frees the pools.
  BSDFSampler* newBSDF(const NyraContext& rc, int flags) override { return pools.newBSDF(params, rc, flags); }
  void deleteBSDF(const NyraContext& rc, BSDFSampler* sampler) override { pools.deleteBSDF(params, rc, sampler); }

  int getRTMtlFlags() override { return 0; }
  void updateRTMtl(void*) override {}
  int getRTMtlSource(const char* function, const char* resultVar, const char* sourceKind, ShaderSource& source,
                     OCLData& oclData) override;

  PluginBase* baseBRDF = nullptr;

  // Filled by frameBegin and read by newBSDF and deleteBSDF, so no sampler may be asked for before
  // the first frame.
  BumpParams params;
  BumpPools pools;

 private:
  // The plug-in a parameter refers to now, and the int it holds now (not the frame's values).
  PluginBase* currentObject(const char* name) {
    NyraParameterList* list = getParameterList();
    NyraPluginParameter* param = list ? list->getParam(name) : nullptr;
    return param ? param->getObject(0, 0.0) : nullptr;
  }
  int currentInt(const char* name) {
    NyraParameterList* list = getParameterList();
    NyraPluginParameter* param = list ? list->getParam(name) : nullptr;
    return param ? param->getInt(0, 0.0) : 0;
  }
  void writeModifyNormal(RTTexInterface* tex, const char* var, const char* kind, ShaderSource& s, OCLData& ocl);
};

// Handles two requests itself, the material descriptor and "modifyNormal", and passes the rest to
// the base BRDF. Without a base that can write shader text nothing is written, not even the bump
// part, and the answer is 0.
int BRDFBump::getRTMtlSource(const char* function, const char* var, const char* kind, ShaderSource& s,
                             OCLData& ocl) {
  RTMtlInterface* base = interfaceOf<RTMtlInterface>(baseBRDF, EXT_RTMTL);
  if (!base) return 0;
  if (kind && std::strcmp(kind, "MaterialDescriptor") == 0) {
    // The base's description comes first and the bump lines follow it. The base's return value is
    // not looked at: the answer is 1 either way.
    base->getRTMtlSource(function, var, kind, s, ocl);
    s.append("bump\n");
    s.printf("bitmap_mult %f\n", bumpTexMult);
    // The colour and the float texture are described independently, so both appear when both are
    // set. The "modifyNormal" path below picks a single one.
    if (auto* tex = interfaceOf<RTTexInterface>(bumpTexColor ? bumpTexColor->getPlugin() : nullptr, EXT_RTTEX))
      tex->getRTTexSource("color", "", kind, s, ocl);
    if (auto* tex = interfaceOf<RTTexInterface>(bumpTexFloat ? bumpTexFloat->getPlugin() : nullptr, EXT_RTTEX))
      tex->getRTTexSource("float", "", kind, s, ocl);
    if (currentInt("map_type") == bumpTangentNormal) s.append("bumpIsNormalMap\n");
    return 1;
  }
  // A null function name also goes to the base, and the null test has to come before strcmp.
  if (!function || std::strcmp(function, "modifyNormal") != 0) return base->getRTMtlSource(function, var, kind, s, ocl);
  PluginBase* texPlugin = nullptr;
  // The first texture found wins: colour before float, and the deprecated bump_tex only when both
  // are empty.
  for (const char* name : {"bump_tex_color", "bump_tex_float", "bump_tex"})
    if (!texPlugin) texPlugin = currentObject(name);
  RTTexInterface* tex = interfaceOf<RTTexInterface>(texPlugin, EXT_RTTEX);
  // A texture that cannot write shader text counts as no texture at all.
  if (!tex) return 0;
  writeModifyNormal(tex, var ? var : "", kind, s, ocl);
  return 1;
}

// Writes statements that leave the offset of the normal in the caller's variable var, which must
// already be declared in the shader. The tangent-space map goes through a UVW matrix; every other
// map type uses the texture's own bump vector.
void BRDFBump::writeModifyNormal(RTTexInterface* tex, const char* var, const char* kind, ShaderSource& s,
                                 OCLData& ocl) {
  const int N = int(getInstanceID());
  char V[32];
  // The instance number keeps this name apart from that of another bump BRDF in the same shader.
  // 32 characters suffice: the prefix takes 7, a 32-bit int at most 11 and the terminator 1.
  std::snprintf(V, sizeof(V), "bumpVec%d", N);
  s.printf("// BRDFBump %d: BEGIN \"modifyNormal\"\n", N);
  // Starts from the hit normal, so in the bump-vector branch a texture that writes nothing yields
  // a zero offset for a unit normal.
  s.printf("float4 %s = rayState->rayHitNormal;\n", V);
  if (currentInt("map_type") == bumpTangentNormal) {
    char U[32];
    std::snprintf(U, sizeof(U), "uvwMat%d", N);
    s.printf("// BRDFBump %d: BEGIN get normalmap vector\n", N);
    // The braces keep the texture's local names out of the surrounding shader, while the result
    // survives in the variable declared before them.
    s.append("{\n");
    tex->getRTTexSource("color", V, kind, s, ocl);
    s.append("}\n");
    // Both matrices start as identity, so the text below still works when there is no
    // normal_uvwgen or it cannot write shader text.
    s.printf("Matrix43 %s;\nMatrix43 inverseUVWTransform;\nmatMakeIdentity43( &%s );\n"
             "matMakeIdentity43( &inverseUVWTransform );\n",
             U, U);
    if (auto* uvw = interfaceOf<RTTexInterface>(currentObject("normal_uvwgen"), EXT_RTTEX)) {
      s.append("{\n");
      uvw->getRTTexSource("uvwMat", U, kind, s, ocl);
      uvw->getRTTexSource("uvwTransform", "inverseUVWTransform", kind, s, ocl);
      s.append("}\n");
    }
    s.printf("// BRDFBump %d: END get normalmap vector\n", N);
    // The columns are normalized after the inversion, because inverting also inverts scale: an
    // axis of length 2 comes out with length 0.5. Only the directions are meant to remain.
    s.printf("float4 bumpVec;\nmatInvertSelf43( &%s);\n%s.col1 = normalize( %s.col1 );\n"
             "%s.col2 = normalize( %s.col2 );\n%s.col3 = normalize( %s.col3 );\n",
             U, U, U, U, U, U, U);
    // Maps the stored colour from [0, 1] to [-1, 1]: (0.5, 0.5, 1) becomes (0, 0, 1), the
    // unperturbed direction. The fourth component has nothing subtracted.
    s.printf("bumpVec = matPostMultVec43MtxOnly( &%s, 2.0f * %s/*bumpVecInverted*/ - (float4)(1.f,1.f,1.f,0.0f) );\n",
             U, V);
  } else {
    s.append("{\n");
    tex->getRTTexSource("bumpVector", V, kind, s, ocl);
    s.append("}\n");
    s.printf("float4 bumpVec;\nbumpVec = %s;\n", V);
  }
  // The result is a difference from the hit normal, not a normal: the caller's variable gets 0
  // where the two agree. The multiplier is written into the text as a number, so changing it needs
  // the text written again.
  s.printf("%s = (normalize(bumpVec) - rayState->rayHitNormal) * %f;\n", var, bumpTexMult);
  s.printf("// BRDFBump %d: END \"modifyNormal\"\n", N);
}

}  // namespace nyra_BRDFBump

NYRA_PLUGIN_LIBRARY(nyra_BRDFBump::BRDFBump, "Bump-map BRDF plugin for Nyra")
