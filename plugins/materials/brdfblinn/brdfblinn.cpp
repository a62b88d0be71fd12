// The glossy reflection BRDFs: a Ward and a Blinn lobe over the anisotropic reflective base.
#include "plugins/materials/brdfbases/blinn.h"
#include "plugins/materials/brdfbases/reflective.h"
#include "plugins/materials/brdfbases/reflective_source.h"

namespace nyra_BRDFBlinn {
using namespace NUtils;

// What the two types share; S is the sampler, the rest is the type's own:
//   gamma              the colour follows linear workflow
//   anisotropyOnShadow the anisotropy textures are read on shadow rays too (else isotropic there)
template <class S, bool gamma, bool anisotropyOnShadow, ReflectiveSourceWriter::Kind sourceKind>
class GlossyBRDF : public BRDFAnisoGlossyReflectiveBase<S>, public RTMtlInterface {
 public:
  using Base = BRDFAnisoGlossyReflectiveBase<S>;
  using Element = typename Base::Element;
  static constexpr InterfaceID mainInterface = EXT_BSDF;

  explicit GlossyBRDF(NyraPluginDesc* desc) : Base(desc) {}
  PluginBase* getPlugin() override { return static_cast<Plugin*>(this); }
  PluginInterface* newInterface(InterfaceID id) override {
    if (id == EXT_RTMTL) return static_cast<RTMtlInterface*>(this);
    return Base::newInterface(id);
  }

  void initBSDF(const NyraContext& rc, Element* e, int flags) override {
    const GlossyReflectiveInputs in = this->glossyInputs(rc, gamma);
    this->setAnisotropy(rc, anisotropyOnShadow, *e);
    e->initGlossy(rc, in, flags);
  }

  int getRTMtlFlags() override { return 0; }
  void updateRTMtl(void*) override {}
  int getRTMtlSource(const char* section, const char* target, const char* scope, ShaderSource& source,
                     OCLData& ocl) override {
    return ReflectiveSourceWriter(sourceKind, this->sourceValues()).write(section, target, scope, source, ocl);
  }
};

class BRDFBlinn : public GlossyBRDF<BlinnBSDF, true, true, ReflectiveSourceWriter::blinn> {
 public:
  static constexpr const char* typeName = "BRDFBlinn";
  static constexpr PluginID pluginID = 2004101903;
  static void parameters(ParamTable<BRDFBlinn>& p) { anisoParameters(p); }
  explicit BRDFBlinn(NyraPluginDesc* desc) : GlossyBRDF(desc) { bindParameters(this); }
};

class BRDFWard : public GlossyBRDF<WardBSDF, false, false, ReflectiveSourceWriter::ward> {
 public:
  static constexpr const char* typeName = "BRDFWard";
  static constexpr PluginID pluginID = 2007012601;
  static void parameters(ParamTable<BRDFWard>& p) { anisoParameters(p); }
  explicit BRDFWard(NyraPluginDesc* desc) : GlossyBRDF(desc) { bindParameters(this); }
};

}  // namespace nyra_BRDFBlinn

NYRA_LISTED_PLUGIN(BRDFBlinnDesc, nyra_BRDFBlinn::BRDFBlinn)
NYRA_LISTED_PLUGIN(BRDFWardDesc, nyra_BRDFBlinn::BRDFWard)
NYRA_PLUGIN_LIST_LIBRARY("BRDFGlossy", "Glossy BRDFs for Nyra")
