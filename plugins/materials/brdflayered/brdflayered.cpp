// The layered BRDF: other BSDF plug-ins stacked as layers of the core's layered BSDF, each with
// an optional weight texture, under an overall transparency, its result written to render
// channels; and the layered shader text.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "core/render_channels.h"
#include "core/shading/shader_source.h"
#include "plugins/framework/bsdf_plugin.h"
#include "plugins/framework/plugin_library.h"
#include "sdk/interfaces/textures.h"

namespace nyra_BRDFLayered {
using namespace NUtils;

namespace {

template <class I>
I* interfaceOf(PluginBase* plugin, InterfaceID id) {
  return plugin ? static_cast<I*>(plugin->newInterface(id)) : nullptr;
}

// A fully transparent T (every component at least 1 - 1e-6) leaves nothing to shade.
bool passesEverything(const Color& t) {
  constexpr float kFull = 1.0f - 1e-6f;
  return t.r >= kFull && t.g >= kFull && t.b >= kFull;
}

}  // namespace

// The parameter lists are turned into interface pointers at frame begin, and newBSDF works from
// those arrays for each shading point. The shader text methods query the brdfs list directly, so
// they do not depend on a frame having begun.
class BRDFLayered : public NyraBSDF, public RTMtlInterface {
 public:
  static constexpr const char* typeName = "BRDFLayered";
  static constexpr PluginID pluginID = 2005060703;
  static constexpr InterfaceID mainInterface = EXT_BSDF;

  using T = BRDFLayered;
  static void parameters(ParamTable<T>& p) {
    p.addParamPlugin("brdfs", &T::brdfs, EXT_BSDF, 0);
    p.addParamPlugin("weights", &T::weights, EXT_TEXTURE, 0);
    p.addParamColor("transparency", &T::transparency, Color(0.0f, 0.0f, 0.0f), -1);
    p.addParamTexture("transparency_tex", &T::transparencyTex, -1);
    p.addParamFloat("transparency_tex_mult", &T::transparencyTexMult, 1.0f, -1);
    p.addParamBool("additive_mode", &T::additiveMode, false, -1);
    p.addParamPlugin("channels", &T::channels, EXT_RENDER_CHANNEL, 0,
                     "Render channels the result of this BRDF will be written to");
  }

  explicit BRDFLayered(NyraPluginDesc* desc) : NyraBSDF(desc) { bindParameters(this); }
  // Frees the pools even when no frameEnd came before; after a normal frameEnd this is a second
  // free.
  ~BRDFLayered() override { pools.free(); }
  PluginBase* getPlugin() override { return static_cast<Plugin*>(this); }
  PluginInterface* newInterface(InterfaceID id) override {
    if (id == EXT_RTMTL) return static_cast<RTMtlInterface*>(this);
    return NyraBSDF::newInterface(id);
  }

  void renderBegin(NyraRenderer*) override {
    // The parameter values have to be cached before the channel list below is read.
    if (NyraParameterList* params = getParameterList()) params->cacheParams(0.0, TracePoint(0.0, 0.0, 0.0));
    // The table is rebuilt from empty so that a second render does not append the same indices
    // again. Plug-ins that are not render channels are skipped, so a position in the table need
    // not match one in the list.
    channelTable.setCount(0);
    for (int i = 0; i < channels.count(); ++i)
      if (auto* ch = interfaceOf<RenderChannelInterface>(channels[i], EXT_RENDER_CHANNEL))
        channelTable.append(ch->getChannelIndex());
  }
  void renderEnd(NyraRenderer*) override { channelTable.setCount(0); }

  void frameBegin(NyraRenderer* renderer) override {
    NyraBSDF::frameBegin(renderer);
    // Layers that are not BSDFs keep a null entry instead of being dropped, because weights are
    // matched to layers by index.
    layerBSDFs.assign(size_t(brdfs.count()), nullptr);
    for (int i = 0; i < brdfs.count(); ++i) layerBSDFs[size_t(i)] = interfaceOf<BSDFInterface>(brdfs[i], EXT_BSDF);
    weightTextures.assign(size_t(weights.count()), nullptr);
    for (int i = 0; i < weights.count(); ++i)
      weightTextures[size_t(i)] = interfaceOf<TextureInterface>(weights[i], EXT_TEXTURE);
    pools.size(renderer);
  }
  void frameEnd(NyraRenderer*) override {
    pools.free();
    layerBSDFs.clear();
    weightTextures.clear();
  }

  // Returns null when there is nothing to shade or the pool has no element to give. Otherwise the
  // caller hands the result to deleteBSDF before the frame ends, since that call still needs the
  // layer array.
  BSDFSampler* newBSDF(const NyraContext& crc, int flags) override {
    NyraContext& rc = const_cast<NyraContext&>(crc);
    const Color w = rc.rayWeight;
    Color t = transparency;
    if (transparencyTex && transparencyTexMult >= 1e-12f) {
      // The ray weight is lowered to the texture's share only while the texture is evaluated, then
      // put back, so the context leaves this block as it came in.
      rc.rayWeight = w * transparencyTexMult;
      AColor c = transparencyTex->getTexColor(rc);
      rc.rayWeight = w;
      const float a = std::clamp(c.alpha, 0.0f, 1.0f) * transparencyTexMult;
      c.color.clampMin(0.0f);
      // The texture covers the plain colour by its alpha. With transparency 0.2, a texture of 0.5
      // with alpha 1 and a multiplier of 0.5, a is 0.5 and t is 0.1 + 0.25 = 0.35.
      t = transparency * (1.0f - a) + c.color * transparencyTexMult;
    }
    if (passesEverything(t)) return nullptr;
    LayeredPools<>::Element* e = pools.take(rc);
    if (!e) return nullptr;
    const int n = int(layerBSDFs.size());
    e->setRenderChannels(&channelTable);
    e->setNumBSDFs(rc, n, additiveMode);
    e->setTransparency(t);
    // Layers and weight textures are evaluated with only the share of the ray that the overall
    // transparency does not let through. The clamp at 0 matters because a bright texture can push
    // t above 1.
    rc.rayWeight = w * Color(std::max(0.0f, 1.0f - t.r), std::max(0.0f, 1.0f - t.g), std::max(0.0f, 1.0f - t.b));
    for (int i = 0; i < n; ++i) {
      BSDFInterface* layer = layerBSDFs[size_t(i)];
      if (!layer) {
        // A layer without a BSDF passes all the light, so the layers below it are shaded as if it
        // were not there.
        e->setBSDF(i, nullptr, Color(1.0f, 1.0f, 1.0f), 0);
        continue;
      }
      BSDFSampler* s = layer->newBSDF(rc, flags);
      // Black means the layer passes nothing on, which is what a layer without a weight texture
      // gets. A weight of 0.25 gives 0.75 to the layers below.
      Color pass(0.0f, 0.0f, 0.0f);
      if (i < int(weightTextures.size()) && weightTextures[size_t(i)]) {
        const Color c = weightTextures[size_t(i)]->getTexColor(rc).color;
        pass = Color(1.0f - c.r, 1.0f - c.g, 1.0f - c.b);
      }
      e->setBSDF(i, s, pass, 0);
    }
    // The caller's context is borrowed through a const_cast, so its weight must be restored before
    // returning.
    rc.rayWeight = w;
    return static_cast<BSDFSampler*>(e);
  }

  // Every layer's sampler goes back to its layer's plug-in (a layer without a BSDF has none).
  void deleteBSDF(const NyraContext& rc, BSDFSampler* sampler) override { pools.giveBack(rc, sampler, layerBSDFs.data()); }

  int getRTMtlFlags() override { return 0; }
  void updateRTMtl(void*) override {}
  int getRTMtlSource(const char* function, const char* resultVar, const char* sourceKind, ShaderSource& source,
                     OCLData& oclData) override;

  NyraPluginList brdfs;
  NyraPluginList weights;
  Color transparency{0.0f, 0.0f, 0.0f};
  TextureInterface* transparencyTex = nullptr;
  float transparencyTexMult = 1.0f;
  int additiveMode = 0;
  NyraPluginList channels;

  // Parallel to brdfs, with null for entries that are not BSDFs; valid between frameBegin and
  // frameEnd.
  std::vector<BSDFInterface*> layerBSDFs;
  // May be shorter than layerBSDFs, so newBSDF checks the index before reading it.
  std::vector<TextureInterface*> weightTextures;
  // Each layered sampler is given the address of this table, so it must not change while samplers
  // are in use.
  Table<int> channelTable{100};
  LayeredPools<> pools;

 private:
  RTMtlInterface* layerSource(int i) { return interfaceOf<RTMtlInterface>(brdfs[i], EXT_RTMTL); }
  bool hasLayerBSDF(int i) { return interfaceOf<BSDFInterface>(brdfs[i], EXT_BSDF) != nullptr; }
  void writeChain(int k, const char* resultVar, const char* sourceKind, ShaderSource& source, OCLData& oclData);
};

// Writes layer k and, nested inside it, the layers after it. A result of 2 means the path passed
// through the layer, so the next layer's text sits in the branch taken for 2.
void BRDFLayered::writeChain(int k, const char* var, const char* kind, ShaderSource& s, OCLData& ocl) {
  int j = k;
  while (j < brdfs.count() && !hasLayerBSDF(j)) ++j;
  // The recursion ends here: no BSDF is left to take the path, so the result becomes 0.
  if (j >= brdfs.count()) {
    s.printf("%s=0;\n", var);
    return;
  }
  s.append("{\n");
  s.indent(1);
  if (RTMtlInterface* l = layerSource(j)) l->getRTMtlSource("traceForward", var, kind, s, ocl);
  s.deindent(1);
  s.printf("  if (%s==2) {\n", var);
  s.indent(2);
  writeChain(j + 1, var, kind, s, ocl);
  s.deindent(2);
  s.append("  }\n");
  s.append("}\n");
}

// Returns 1 when the request is handled and 0 for an empty stack or an unknown function name.
int BRDFLayered::getRTMtlSource(const char* function, const char* var, const char* kind, ShaderSource& s,
                                OCLData& ocl) {
  const int n = brdfs.count();
  if (n == 0) return 0;
  const int N = int(getInstanceID());
  const char* name = getName() ? getName() : "(null)";
  char P[64];
  // The instance number goes into the variable name to keep it apart from that of another layered
  // BRDF used as a layer.
  std::snprintf(P, sizeof(P), "brdf_transpColor_%d", N);
  const std::string fn = function ? function : "";
  // Tested before the function name, so for this kind every request goes straight to the layers
  // without any text from the stack itself.
  if (kind && std::string(kind) == "MaterialDescriptor") {
    for (int i = 0; i < n; ++i)
      if (RTMtlInterface* l = layerSource(i)) l->getRTMtlSource(function, var, kind, s, ocl);
    return 1;
  }
  if (fn == "initBRDF") {
    s.printf("// Initialize BRDF for plugin %s\n", name);
    for (int i = 0; i < n; ++i) {
      RTMtlInterface* l = layerSource(i);
      if (!l || !hasLayerBSDF(i)) continue;
      s.indent(1);
      l->getRTMtlSource("initBRDF", "", kind, s, ocl);
      s.deindent(1);
    }
    // Declared outside any block, because the evalBRDF and traceForward texts refer to this
    // variable later. The call below fills it in.
    s.printf("float4 %s=(float4) (0.f,0.f,0.f,1.f);\n", P);
    return getRTMtlSource("getTransparencyColor", P, kind, s, ocl);
  }
  if (fn == "evalBRDF") {
    s.printf("// BRDFLayered: Eval BRDF for plugin %s\n", name);
    s.append("{\n");
    s.printf("  float4 lightAmount_%i=lightAmount;\n", N);
    // What the layers share is the light left after the overall transparency; the untouched amount
    // is saved above for the final sum.
    s.printf("  float4 lorig_%i=lightAmount*((float4)(1.0f, 1.0f, 1.0f, 1.0f)-brdf_transpColor_%i);\n", N, N);
    for (int i = 0; i < n; ++i) {
      if (!hasLayerBSDF(i)) continue;
      s.append("  {\n");
      s.printf("    float4 localTransp_%i=(float4)(0.0f, 0.0f, 0.0f, 0.0f);\n", i);
      s.printf("    float4 borig_%i=lorig_%i*((float4)(1.0f, 1.0f, 1.0f, 1.0f)-localTransp_%i);\n", N, N, i);
      if (RTMtlInterface* l = layerSource(i)) {
        char C[64];
        std::snprintf(C, sizeof(C), "brdfContrib_%i", i);
        s.printf("    float4 %s=(float4)(0.0f, 0.0f, 0.0f, 0.0f);\n", C);
        // The layer's text reads and changes lightAmount, so it is set to the light reaching this
        // layer and read back afterwards. What remains becomes the input of the next layer.
        s.printf("    lightAmount=borig_%i;\n", N);
        s.indent(2);
        l->getRTMtlSource("evalBRDF", C, kind, s, ocl);
        s.deindent(2);
        s.printf("    borig_%i=lightAmount;\n", N);
        s.printf("    lorig_%i=(lorig_%i*localTransp_%i)+borig_%i;\n", N, N, i, N);
        s.printf("    brdfContrib+=brdfContrib_%i;\n", i);
      }
      s.append("  }\n");
    }
    // Adds the light that went through the overall transparency to what the layers left. For light
    // 1 and transparency 0.25, the layers start with 0.75; if they halve it, the result is 0.25 +
    // 0.375 = 0.625.
    s.printf("  lightAmount=lightAmount_%i*brdf_transpColor_%i+lorig_%i;\n", N, N, N);
    s.append("}\n");
    return 1;
  }
  if (fn == "traceForward") {
    s.printf("// Generate rays for plugin %s\n", name);
    s.append("{\n");
    // The average of the three components is the chance that the path goes straight through.
    s.printf("  float transpProb=(%s.x+%s.y+%s.z)/3.0f;\n", P, P, P);
    s.append("  float t=RAY_STATE_PATH_CHOOSER;\n");
    s.append("  if (t<transpProb) {\n");
    s.append("    RAY_STATE_PATH_CHOOSER=t/transpProb;\n");
    // Dividing by the probability makes up for choosing this branch only part of the time. A
    // transparency of (0.5, 0.25, 0) has probability 0.25 and multiplies the ray by (2, 1, 0).
    s.printf("    rayState->rayMultResult*=%s/transpProb;\n", P);
    s.printf("    %s=2;\n", var);
    s.append("  } else {\n");
    // Stretches the rest of the interval back to 0..1 so the layers can use the same number for
    // their own choices: t = 0.4 with probability 0.25 becomes 0.15 / 0.75 = 0.2.
    s.append("    RAY_STATE_PATH_CHOOSER=(t-transpProb)/(1.0f-transpProb);\n");
    s.printf("    rayState->rayMultResult*=((float4)(1.0f, 1.0f, 1.0f, 1.0f)-%s)/(1.0f-transpProb);\n", P);
    s.indent(2);
    writeChain(0, var, kind, s, ocl);
    s.deindent(2);
    s.append("  }\n");
    s.append("}\n");
    return 1;
  }
  if (fn == "getTransparencyColor") {
    s.printf("// Compute transparency for plugin %s\n", name);
    // The braces keep transpColor and transpTex local, so the text can appear more than once in a
    // shader without clashing names.
    s.append("{\n");
    s.printf("float4 transpColor=(float4)(%f, %f, %f, 0.0f);\n", transparency.r, transparency.g, transparency.b);
    RTTexInterface* tex = transparencyTex ? interfaceOf<RTTexInterface>(transparencyTex->getPlugin(), EXT_RTTEX) : nullptr;
    if (tex && transparencyTexMult != 0.0f) {
      s.append("float4 transpTex=(float4)(0.0f, 0.0f, 0.0f, 0.0f);\n");
      s.indent(1);
      tex->getRTTexSource("color", "transpTex", kind, s, ocl);
      s.deindent(1);
      s.printf("transpColor=transpColor*(1.0f-%f)+transpTex*%f;\n", transparencyTexMult, transparencyTexMult);
    }
    s.printf("%s=transpColor;\n", var);
    s.append("}\n");
    return 1;
  }
  return 0;
}

}  // namespace nyra_BRDFLayered

NYRA_PLUGIN_LIBRARY(nyra_BRDFLayered::BRDFLayered, "Layered BRDF plugin for Nyra")
