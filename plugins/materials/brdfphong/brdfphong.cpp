// The Phong glossy reflection BRDF over the glossy reflective base.
#include "plugins/materials/brdfbases/phong.h"
#include "plugins/materials/brdfbases/reflective.h"
#include "plugins/materials/brdfbases/reflective_source.h"

namespace nyra_BRDFPhong {
using namespace NUtils;

// Wires one lobe type into its base class: the constructor binds the table that glossyParameters
// fills, initBSDF hands the gathered glossy inputs to the sampler, and getRTMtlSource passes the
// material's values to a writer of shader source. The class holds no data of its own, so both
// outputs depend on what the base and its helpers supply.
class BRDFPhong : public BRDFGlossyReflectiveBase<PhongBSDF>, public RTMtlInterface {
 public:
  static constexpr const char* typeName = "BRDFPhong";
  static constexpr PluginID pluginID = 2004101933;
  static constexpr InterfaceID mainInterface = EXT_BSDF;

  static void parameters(ParamTable<BRDFPhong>& p) { glossyParameters(p); }
  explicit BRDFPhong(NyraPluginDesc* desc) : BRDFGlossyReflectiveBase(desc) { bindParameters(this); }
  PluginBase* getPlugin() override { return static_cast<Plugin*>(this); }
  PluginInterface* newInterface(InterfaceID id) override {
    // RTMtlInterface is a second base class, so the cast yields the address of that part of the
    // object; other ids go on to the base.
    if (id == EXT_RTMTL) return static_cast<RTMtlInterface*>(this);
    return BRDFGlossyReflectiveBase::newInterface(id);
  }

  // The colour follows linear workflow.
  void initBSDF(const NyraContext& rc, Element* e, int flags) override { e->initGlossy(rc, glossyInputs(rc, true), flags); }

  // Only the material description.
  int getRTMtlFlags() override { return 0; }
  void updateRTMtl(void*) override {}
  int getRTMtlSource(const char* section, const char* target, const char* scope, ShaderSource& source,
                     OCLData& ocl) override {
    return ReflectiveSourceWriter(ReflectiveSourceWriter::phong, sourceValues()).write(section, target, scope, source, ocl);
  }
};

}  // namespace nyra_BRDFPhong

NYRA_PLUGIN_LIBRARY(nyra_BRDFPhong::BRDFPhong, "Phong BRDF plugin for Nyra")
