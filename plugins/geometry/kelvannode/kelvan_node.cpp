// KelvanNode: the integration's scene node. It places its geometry like Node and, for the
// integration's layered material, wraps the geometry in a displaced mesh when the material
// displaces and takes the material's volume in place of its own.
#include <memory>
#include <vector>

#include "core/renderer.h"
#include "core/shading/rayserver.h"
#include "core/shading/volume_multi.h"
#include "plugins/framework/plugin_library.h"
#include "plugins/geometry/kelvannode/kelvan_material_seams.h"
#include "plugins/geometry/meshbase/geomgen.h"
#include "plugins/geometry/meshbase/geomsource.h"
#include "plugins/materials/brdfbases/material_interfaces.h"
#include "sdk/params/params.h"
#include "sdk/plugman/plugin_manager.h"
#include "sdk/utils/progress.h"

namespace nyra_KelvanNode {
using namespace NUtils;

// Resolves at render begin which geometry and volume a frame uses, then has the geometry source
// build one instance at compile. renderBegin leaves the effective geometry and volume null unless
// the material supplies them, and compileGeometry fills the gaps from the node's own links. The
// displaced mesh and its parameters live from renderBegin to renderEnd, while the instance,
// samples and light list live from compileGeometry to clearGeometry. Clearing has to come before
// renderEnd, because the instance goes back to the source that made it, which may be the displaced
// mesh.
class KelvanSceneNode : public NyraGeomGen {
 public:
  static constexpr const char* typeName = "KelvanNode";
  static constexpr PluginID pluginID = 200910051608ULL;
  static constexpr InterfaceID mainInterface = EXT_GEOM_GEN;

  // Parameters given a member are bound to it through bindParameters. The ones given nullptr
  // (transform, lights, visible) have no member behind them here, so compileGeometry looks them up
  // by name.
  static void parameters(ParamTable<KelvanSceneNode>& p) {
    p.addParamTransform("transform", nullptr, 1, Transform(Matrix(1), Vector(0.0f, 0.0f, 0.0f)));
    p.addParamPlugin("geometry", &KelvanSceneNode::geometry, EXT_STATIC_GEOM_SOURCE);
    p.addParamPlugin("material", &KelvanSceneNode::material, EXT_MATERIAL);
    p.addParamPlugin("volume", &KelvanSceneNode::volume, EXT_VOLUMETRIC);
    p.addParamInt("nsamples", &KelvanSceneNode::sampleCount, 0, -1, "Number of transform samples");
    p.addParamPlugin("lights", nullptr, EXT_LIGHT, 0);
    p.addParamBool("visible", nullptr, true, -1,
                   "true if the object is renderable (visible) and false otherwise; it only makes sense to use this "
                   "parameter if it is animated, or if another object depends on this node but it must not be "
                   "rendered");
    p.addParamInt("objectID", &KelvanSceneNode::objectID, -1, -1,
                  "This can be used to give instances of nodes an identifier - if -1 is provided then a unique "
                  "runtime render id will be calculated");
  }

  explicit KelvanSceneNode(NyraPluginDesc* desc) : NyraGeomGen(desc) { bindParameters(this); }

  // Null between renderBegin and the first compile unless a displaced mesh was set up, since the
  // fallback to the node's own geometry happens in compileGeometry.
  PluginBase* getNodeGeometry() { return effectiveGeometry; }

  void renderBegin(NyraRenderer* renderer) override {
    NyraSequenceData* seq = renderer ? renderer->getSequenceData() : nullptr;
    // Without sequence data or a ray server the id is 0.
    renderID = seq && seq->rayServer ? seq->rayServer->newRayId() : 0;
    if (NyraParameterList* list = getParameterList()) list->cacheParams(0.0, TracePoint(0.0, 0.0, 0.0));
    // compileGeometry only fills these when they are null, so a value left from the previous
    // render would outlive a change of the material's displacement or volume.
    effectiveGeometry = nullptr;
    effectiveVolume = nullptr;
    ProgressCallback* progress = seq ? seq->progress : nullptr;
    auto* access =
        seq ? static_cast<NyraRendererSceneAccess*>(seq->newInterface(EXT_NYRARENDERER_SCENEACCESS)) : nullptr;
    // Returning here leaves both effective pointers null, so the node still renders, with its own
    // geometry and volume.
    if (!access) {
      if (progress)
        progress->warning("%s", "EXT_NYRARENDERER_SCENEACCESS is not supported - custom KelvanNode functionality is "
                                "not supported.");
      return;
    }
    NyraScene* scene = access->getScene();
    manager = scene ? scene->getPluginManager() : nullptr;
    if (material && manager) makeDisplacedMesh(progress);
    if (material) {
      // Asked independently of displacement: a material may supply a volume and no displacement.
      // One that has the interface but reports no volume leaves the node's own volume in use.
      auto* provider = static_cast<KavVolumeProviderInterface*>(material->newInterface(EXT_KAV_VOLUME_PROVIDER));
      if (provider && provider->hasVolume()) effectiveVolume = provider->getVolume();
    }
  }

  void renderEnd(NyraRenderer* renderer) override {
    // Also covers a mesh that was created but refused a parameter: it was never rendered, yet it
    // still has to be ended and deleted.
    if (displacedMesh) {
      if (auto* p = static_cast<NyraPluginInterface*>(displacedMesh->newInterface(EXT_NYRA_PLUGIN))) p->renderEnd(renderer);
      if (manager) manager->deletePlugin(displacedMesh);
    }
    // The mesh received these parameters as raw pointers, so they are destroyed only after it is
    // gone.
    createdParams.clear();
    displacedMesh = nullptr;
    manager = nullptr;
  }

  int compileGeometry(NyraRenderer* renderer) override {
    plainInstance = nullptr;
    // A missing link is no error: the node yields no instance and gives no warning. An interface
    // missing from a linked plugin does warn, further down.
    if (!geometry || !material) return 0;
    if (!effectiveGeometry) effectiveGeometry = geometry;
    if (!effectiveVolume) effectiveVolume = volume;
    NyraSequenceData* seq = renderer->getSequenceData();
    const NyraFrameData& frame = renderer->getFrameData();
    visible = 1;
    // Read at the frame's own time rather than at the time 0 used for caching in renderBegin, so
    // an animated value takes effect per frame.
    if (NyraPluginParameter* p = param("visible")) visible = p->getBool(0, frame.t);
    if (!visible) return 0;
    // An explicit nsamples wins even with motion blur off. With nsamples 0, blur on and
    // geom_samples 3 give 3 samples, and blur off gives 1. The result is stored in the bound
    // member, so it stays until the parameters are cached again.
    if (sampleCount == 0) {
      if (seq && seq->motionBlur.on) sampleCount = seq->motionBlur.geom_samples;
      if (sampleCount == 0) sampleCount = 1;
    }
    sampleNodeTransforms(param("transform"), frame, sampleCount, sampleTransforms, sampleTimes);
    NyraPluginParameter* lights = param("lights");
    // Built once and kept over repeated compiles until clearGeometry, because instances are handed
    // a raw pointer to it.
    if (!lightTable && lights) {
      lightTable = std::make_unique<NyraPluginList>();
      fillNodeLights(lights, *lightTable);
    }
    ProgressCallback* progress = seq ? seq->progress : nullptr;
    auto* source = static_cast<StaticGeomSourceInterface*>(effectiveGeometry->newInterface(EXT_STATIC_GEOM_SOURCE));
    if (!source) {
      if (progress) progress->warning("No geometry source specified for node \"%s\"\n", nodeName());
      return 0;
    }
    auto* mtl = static_cast<MaterialInterface*>(material->newInterface(EXT_MATERIAL));
    auto* bsdf = static_cast<BSDFInterface*>(material->newInterface(EXT_BSDF));
    // Either interface is enough; the absent one is passed to the instance as null.
    if (!mtl && !bsdf) {
      if (progress) progress->warning("No material or BSDF specified for node \"%s\"\n", nodeName());
      return 0;
    }
    auto* vol = effectiveVolume ? static_cast<VolumetricInterface*>(effectiveVolume->newInterface(EXT_VOLUMETRIC))
                                : nullptr;
    // Replaces the -1 in the member, so later compiles and getObjectID give the same id.
    if (objectID == -1 && seq && seq->rayServer) objectID = seq->rayServer->newRayId();
    // The base transform is identity because the node's placement comes in through the sampled
    // transforms passed to compileGeometry below.
    plainInstance = source->newInstance(mtl, bsdf, renderID, vol, lightTable.get(), identityTraceTransform(), objectID,
                                        nullptr, 1);
    if (!plainInstance) return 0;
    plainInstance->compileGeometry(renderer, sampleTransforms.data(), sampleTimes.data(), sampleCount);
    return 1;
  }

  int clearGeometry(NyraRenderer* renderer) override {
    if (plainInstance) {
      plainInstance->clearGeometry(renderer);
      // Must be the same source that made the instance, hence effectiveGeometry and not geometry.
      auto* source = effectiveGeometry
                         ? static_cast<StaticGeomSourceInterface*>(effectiveGeometry->newInterface(EXT_STATIC_GEOM_SOURCE))
                         : nullptr;
      if (source) source->deleteInstance(plainInstance);
      plainInstance = nullptr;
    }
    sampleTransforms.clear();
    sampleTimes.clear();
    // Released after the instance that points to it.
    lightTable.reset();
    return 0;
  }

  int getGeometry(const NyraContext&) override { return renderID; }
  // Falls back to 0 when there is no material or it offers only a BSDF.
  int getMtlID(const NyraContext& rc) override {
    auto* m = material ? static_cast<MaterialInterface*>(material->newInterface(EXT_MATERIAL)) : nullptr;
    return m ? m->getMtlID(rc) : 0;
  }
  int getObjectID(const NyraContext&) override { return objectID; }

 private:
  NyraPluginParameter* param(const char* name) {
    NyraParameterList* list = getParameterList();
    return list ? list->getParam(name) : nullptr;
  }
  const char* nodeName() {
    const char* n = getName();
    return n ? n : "";
  }

  // Wraps the geometry in a displaced mesh when the material displaces; the mesh is rendered only
  // when it takes every parameter.
  void makeDisplacedMesh(ProgressCallback* progress) {
    auto* provider = static_cast<KavDisplacementProviderInterface*>(material->newInterface(EXT_KAV_DISPLACEMENT_PROVIDER));
    // Nothing is created in this case, so effectiveGeometry stays null and the plain geometry is
    // used.
    if (!provider || !provider->isDisplacementOn()) return;
    KavDisplacementSettings d;
    provider->getDisplacementSettings(d);
    displacedMesh = manager->newPlugin("GeomDisplacedMesh", nullptr, 0);
    if (!displacedMesh) {
      if (progress) progress->warning("%s", "[KelvanSceneNode - failed to create displaced mesh");
      return;
    }
    auto* meshPart = geometry ? static_cast<NyraPluginInterface*>(geometry->newInterface(EXT_NYRA_PLUGIN)) : nullptr;
    // An absent geometry still yields a "mesh" parameter, holding null.
    createdParams.push_back(std::make_unique<DefPluginParam>("mesh", meshPart ? meshPart->getPlugin() : nullptr));
    // The colour texture takes precedence when both are set. With neither, no texture parameter is
    // passed at all.
    if (d.texColor) {
      createdParams.push_back(std::make_unique<DefPluginParam>("displacement_tex_color", d.texColor->getPlugin()));
    } else if (d.texFloat) {
      createdParams.push_back(std::make_unique<DefPluginParam>("displacement_tex_float", d.texFloat->getPlugin()));
    }
    createdParams.push_back(std::make_unique<DefRealParam>("displacement_amount", d.amount));
    createdParams.push_back(std::make_unique<DefRealParam>("displacement_shift", d.shift));
    createdParams.push_back(std::make_unique<DefIntParam>("use_globals", d.useGlobals));
    createdParams.push_back(std::make_unique<DefIntParam>("view_dep", d.viewDependent));
    createdParams.push_back(std::make_unique<DefRealParam>("edge_length", d.edgeLength));
    createdParams.push_back(std::make_unique<DefIntParam>("max_subdivs", d.maxSubdivs));
    createdParams.push_back(std::make_unique<DefIntParam>("keep_continuity", d.continuity));
    // The material's "no clipping" (its default 1e30) is the displaced mesh's -1e30: passed as it
    // is, every displaced point would lie below the water.
    createdParams.push_back(std::make_unique<DefRealParam>("water_level", d.waterLevel >= 1e29f ? -1e30f : d.waterLevel));
    auto* target = static_cast<NyraPluginInterface*>(displacedMesh->newInterface(EXT_NYRA_PLUGIN));
    if (!target) return;
    for (auto& p : createdParams) {
      // The first refusal abandons the wrapping: effectiveGeometry is assigned only after the
      // loop, so compileGeometry falls back to the plain geometry.
      if (!target->setParameter(p.get())) return;
    }
    effectiveGeometry = target->getPlugin();
  }

  std::vector<TraceTransform> sampleTransforms;
  std::vector<double> sampleTimes;
  // Holds nsamples as cached, then the resolved count once compileGeometry has run; 0 means not
  // resolved yet.
  int sampleCount = 0;
  PluginBase* geometry = nullptr;
  PluginBase* material = nullptr;
  PluginBase* volume = nullptr;
  PluginBase* effectiveGeometry = nullptr;
  PluginBase* effectiveVolume = nullptr;
  std::unique_ptr<NyraPluginList> lightTable;
  int visible = 1;
  // Owns the displaced mesh's parameters, which must outlive that mesh.
  std::vector<std::unique_ptr<NyraPluginParameter>> createdParams;
  NyraStaticGeometry* plainInstance = nullptr;
  // Owned through the plugin manager: created by newPlugin and given back with deletePlugin, so
  // manager is kept beside it until renderEnd.
  Plugin* displacedMesh = nullptr;
  PluginManager* manager = nullptr;
  int renderID = 0;
  int objectID = -1;
};

}  // namespace nyra_KelvanNode

NYRA_PLUGIN_LIBRARY(nyra_KelvanNode::KelvanSceneNode, "Geometric node plugin for Nyra")
