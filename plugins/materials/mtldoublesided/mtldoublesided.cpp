// MtlDoubleSided: a base material whose back is shaded exactly as its front. The core hands a
// back-face hit with its normals already turned to face the ray, so turning the context around
// for the base material is clearing its back-face flag: around the base material's shading, its
// BSDF set-up and each light evaluation and forward trace of its BRDF.
#include "core/renderer.h"
#include "plugins/framework/bsdf_plugin.h"
#include "plugins/framework/plugin_library.h"

namespace nyra_MtlDoubleSided {

using namespace NUtils;

namespace {

// Turning twice restores the flag as a truth value.
void turnAround(NyraContext& rc) { rc.backSide = rc.backSide == 0 ? 1 : 0; }

// Turns the context around for the scope when `turn` is set.
class Turned {
 public:
  Turned(const NyraContext& rc, bool turn) : rc(const_cast<NyraContext&>(rc)), turn(turn) {
    if (turn) turnAround(this->rc);
  }
  ~Turned() {
    if (turn) turnAround(rc);
  }
  Turned(const Turned&) = delete;
  Turned& operator=(const Turned&) = delete;

 private:
  NyraContext& rc;
  bool turn;
};

}  // namespace

// The base material's BSDF behind the turn of a back-face hit.
class BackSideBSDF : public BRDFSampler, public BSDFSampler {
 public:
  // BSDFSampler.
  BRDFSampler* getBRDF(BSDFSide side) override {
    current = base ? base->getBRDF(side) : nullptr;
    return current ? static_cast<BRDFSampler*>(this) : nullptr;
  }
  NyraVolume* getVolume(const NyraContext&) override { return nullptr; }

  // BRDFSampler: the current BRDF's, the light evaluation and forward trace turned.
  Color getDiffuseColor(Color& lightMult) override { return current->getDiffuseColor(lightMult); }
  Vector getDiffuseNormal(const NyraContext& rc) override { return rc.normal; }
  Color getLightMult(Color& lightMult) override { return current->getLightMult(lightMult); }
  Color eval(const NyraContext& rc, const Vector& dir, Color& lightColor, Color& origLightColor, float probLight,
             int flags) override {
    const Turned t(rc, turned != 0);
    return current->eval(rc, dir, lightColor, origLightColor, probLight, flags);
  }
  void multiplyLight(float k) override { current->multiplyLight(k); }
  void lightFinished(int last) override { current->lightFinished(last); }
  bool useIrradianceMap() override { return current->useIrradianceMap(); }
  void traceForward(NyraContext& rc, int doDiffuse) override {
    const Turned t(rc, turned != 0);
    current->traceForward(rc, doDiffuse);
  }
  int getNumSamples(const NyraContext& rc, int doDiffuse) override { return current->getNumSamples(rc, doDiffuse); }
  Color getTransparency(const NyraContext& rc) override { return current->getTransparency(rc); }
  NyraContext* getNewContext(const NyraContext& rc, int& samplerID, int doDiffuse) override {
    return current->getNewContext(rc, samplerID, doDiffuse);
  }
  float setupContext(const NyraContext& rc, NyraContext& nrc, float uc, int doDiffuse) override {
    return current->setupContext(rc, nrc, uc, doDiffuse);
  }

  int turned = 0;
  BRDFSampler* current = nullptr;
  BSDFSampler* base = nullptr;
};

class MtlDoubleSided : public NyraMaterial {
 public:
  static constexpr const char* typeName = "MtlDoubleSided";
  static constexpr PluginID pluginID = 2005073001;
  static constexpr InterfaceID mainInterface = EXT_MATERIAL;

  using T = MtlDoubleSided;
  static void parameters(ParamTable<T>& p) { p.addParamPlugin("base_mtl", nullptr, EXT_MATERIAL, -1, "Base material"); }

  explicit MtlDoubleSided(NyraPluginDesc* desc) : NyraMaterial(desc) { bindParameters(this); }
  ~MtlDoubleSided() override { pools.free(); }

  void frameBegin(NyraRenderer* renderer) override {
    NyraMaterial::frameBegin(renderer);
    const double t = renderer ? renderer->getFrameData().t : 0.0;
    baseMtl = parameterInterface<MaterialInterface>(this, "base_mtl", EXT_MATERIAL, t);
    baseBSDF = parameterInterface<BSDFInterface>(this, "base_mtl", EXT_BSDF, t);
    pools.free();
    pools.init(getRenderThreadCount(renderer));
  }
  void frameEnd(NyraRenderer*) override { pools.free(); }

  void shade(NyraContext& rc) override {
    if (!baseMtl) {
      shadeOpaqueBlack(rc);
      return;
    }
    const Turned t(rc, rc.backSide != 0);
    baseMtl->shade(rc);
  }

  BSDFSampler* newBSDF(const NyraContext& rc, int flags) override {
    if (!baseBSDF) return nullptr;
    const int back = rc.backSide;
    BSDFSampler* sampler;
    {
      const Turned t(rc, back != 0);
      sampler = baseBSDF->newBSDF(rc, flags);
    }
    if (!sampler) return nullptr;
    BlockPool<Element>* pool = pools.get(rc.threadIndex);
    if (!pool) {
      // Outside a frame: no pool to hold the wrapper.
      baseBSDF->deleteBSDF(rc, sampler);
      return nullptr;
    }
    Element* e = pool->take();
    e->turned = back;
    e->current = nullptr;
    e->base = sampler;
    return static_cast<BSDFSampler*>(e);
  }

  void deleteBSDF(const NyraContext& rc, BSDFSampler* sampler) override {
    if (!baseBSDF || !sampler) return;
    Element* e = static_cast<Element*>(static_cast<BackSideBSDF*>(sampler));
    baseBSDF->deleteBSDF(rc, e->base);
    if (BlockPool<Element>* pool = pools.get(rc.threadIndex)) pool->giveBack(e);
  }

 private:
  using Element = PoolElement<BackSideBSDF>;
  MaterialInterface* baseMtl = nullptr;
  BSDFInterface* baseBSDF = nullptr;
  PerThreadPools<Element> pools;
};

}  // namespace nyra_MtlDoubleSided

NYRA_PLUGIN_LIBRARY(nyra_MtlDoubleSided::MtlDoubleSided, "Double-sided material plugin for Nyra")
