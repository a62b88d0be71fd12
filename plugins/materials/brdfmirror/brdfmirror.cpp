// The mirror reflection BRDF over the reflective base.
#include "plugins/materials/brdfbases/mirror.h"
#include "plugins/materials/brdfbases/reflective.h"
#include "plugins/materials/brdfbases/reflective_source.h"

namespace nyra_BRDFMirror {
using namespace NUtils;

class BRDFMirror : public BRDFReflectiveBase<MirrorBRDF>, public RTMtlInterface {
 public:
  static constexpr const char* typeName = "BRDFMirror";
  static constexpr PluginID pluginID = 2004101902;
  static constexpr InterfaceID mainInterface = EXT_BSDF;

  static void parameters(ParamTable<BRDFMirror>& p) { reflectiveParameters(p); }
  explicit BRDFMirror(NyraPluginDesc* desc) : BRDFReflectiveBase(desc) { bindParameters(this); }
  PluginBase* getPlugin() override { return static_cast<Plugin*>(this); }
  PluginInterface* newInterface(InterfaceID id) override {
    if (id == EXT_RTMTL) return static_cast<RTMtlInterface*>(this);
    return BRDFReflectiveBase::newInterface(id);
  }

  // The colour follows linear workflow.
  void initBSDF(const NyraContext& rc, Element* e, int flags) override {
    ReflectiveInputs in;
    reflectiveInputs(rc, true, in);
    e->init(rc, in, flags);
  }

  int getRTMtlFlags() override { return 0; }
  void updateRTMtl(void*) override {}
  int getRTMtlSource(const char* section, const char* target, const char* scope, ShaderSource& source,
                     OCLData& ocl) override {
    return ReflectiveSourceWriter(ReflectiveSourceWriter::mirror, sourceValues()).write(section, target, scope, source, ocl);
  }
};

}  // namespace nyra_BRDFMirror

NYRA_PLUGIN_LIBRARY(nyra_BRDFMirror::BRDFMirror, "Mirror BRDF plugin for Nyra")
