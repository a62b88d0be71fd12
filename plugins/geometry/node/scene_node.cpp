// Node: puts one geometry source into the scene with a material, a volume, lights and a transform
// sampled over the motion-blur interval; other plug-ins place further copies through its
// hierarchical interface.
#include <cmath>
#include <memory>
#include <vector>

#include "core/plugin_numbers.h"
#include "core/renderer.h"
#include "core/shading/volume_multi.h"
#include "plugins/framework/plugin_library.h"
#include "plugins/geometry/meshbase/geomgen.h"
#include "plugins/geometry/meshbase/geomsource.h"
#include "plugins/geometry/meshbase/instance.h"
#include "sdk/params/charstring.h"
#include "sdk/utils/progress.h"

namespace nyra_Node {
using namespace NUtils;

// Both ways of placing geometry, compileGeometry for the node itself and compileInstance for
// copies under a parent, share compileStep. The first of them to run in a frame reads the
// parameters, and the others reuse its result.
class SceneNode : public NyraGeomGen, public NyraHierarchicalNodeInterface {
 public:
  static constexpr const char* typeName = "Node";
  static constexpr PluginID pluginID = 2004101811;
  static constexpr InterfaceID mainInterface = EXT_GEOM_GEN;

  static void parameters(ParamTable<SceneNode>& p) {
    // Entries with a null member are fetched by name in compileStep and the helpers, so a name
    // changed here has to change there too. The others are bound to the member given.
    p.addParamTransform("transform", nullptr, 1, Transform(Matrix(1), Vector(0.0f, 0.0f, 0.0f)));
    p.addParamPlugin("geometry", &SceneNode::geometry, EXT_STATIC_GEOM_SOURCE);
    p.addParamPlugin("material", &SceneNode::material, EXT_MATERIAL);
    p.addParamPlugin("volume", &SceneNode::volume, EXT_VOLUMETRIC);
    p.addParamInt("nsamples", &SceneNode::sampleCount, 0, -1, "Number of transform samples");
    p.addParamPlugin("lights", nullptr, EXT_LIGHT, 0);
    p.addParamBool("visible", nullptr, true, -1,
                   "true if the object is renderable (visible) and false otherwise; it only makes sense to use this "
                   "parameter if it is animated, or if another object depends on this node but it must not be "
                   "rendered");
    p.addParamString("user_attributes", nullptr, "", -1, "A list of user defined attributes");
    p.addParamInt("objectID", nullptr, 0, -1, "Object ID for the rendering");
    p.addParamBool("primary_visibility", nullptr, true, -1,
                   "If off shading an intersection with this mesh will not generate a gbuffer.");
  }

  explicit SceneNode(NyraPluginDesc* desc) : NyraGeomGen(desc) { bindParameters(this); }

  PluginInterface* newInterface(InterfaceID id) override {
    if (id == EXT_NYRA_HIERARCHICAL_NODE) return static_cast<NyraHierarchicalNodeInterface*>(this);
    // This interface belongs to the compiled instance, so it is available only while
    // compileGeometry's instance exists; otherwise the request goes to the base class.
    if (id == EXT_INVERT_MAPPING && plainInstance) return plainInstance->newInterface(id);
    return NyraGeomGen::newInterface(id);
  }
  PluginBase* getPlugin() override { return this; }

  // The plug-in's own operations.
  void cacheNodeParams() {
    if (NyraParameterList* list = getParameterList()) list->cacheParams(0.0, TracePoint(0.0, 0.0, 0.0));
  }
  TraceTransform& getNodeTransform(TraceTransform& tm) {
    NyraPluginParameter* p = param("transform");
    // The transform at time 0 as the parameter holds it, without the scene offset subtracted,
    // unlike staticTransform.
    tm = p ? p->getTransform(0, 0.0) : identityTraceTransform();
    return tm;
  }
  PluginBase* getNodeGeometry() { return geometry; }

  void renderBegin(NyraRenderer* renderer) override {
    NyraSequenceData* seq = renderer ? renderer->getSequenceData() : nullptr;
    // One id per render, handed to each instance and returned by getGeometry. It is 0 when there
    // is no sequence data or no ray server.
    renderID = seq && seq->rayServer ? seq->rayServer->newRayId() : 0;
    // Resetting the notice lets a node that is left out be reported again in the next render.
    leftOut.reset();
    if (NyraPluginParameter* p = param("nsamples")) p->emptyHook();
  }

  void frameBegin(NyraRenderer* renderer) override {
    NyraGeomGen::frameBegin(renderer);
    // An instance that still exists when a frame begins is given the current material, volume,
    // lights and ids without being compiled again.
    if (plainInstance) {
      plainInstance->setupInstance(interfaceOf<MaterialInterface>(material, EXT_MATERIAL),
                                   interfaceOf<BSDFInterface>(material, EXT_BSDF), renderID,
                                   interfaceOf<VolumetricInterface>(volume, EXT_VOLUMETRIC), lightTable.get(),
                                   objectID);
    }
    // Makes the next compileStep read the parameters anew for this frame.
    compiled = false;
  }

  void frameEnd(NyraRenderer*) override {
    // This drops only the pointers. Clearing and deleting the instances is clearInstance's work
    // and has to come before, as the indices it takes mean nothing afterwards.
    hierarchicalInstances.clear();
    compiled = false;
    compileResult = false;
  }

  int compileGeometry(NyraRenderer* renderer) override {
    plainInstance = nullptr;
    if (!compileStep(renderer)) return 0;
    NyraSequenceData* seq = renderer->getSequenceData();
    const int hidden = seq ? seq->options.geom_doHidden : 1;
    // An invisible node is still compiled when the option is 2. Otherwise no instance is made and
    // the option itself is the result: 0 returns 0, while 1, also used without sequence data,
    // returns 1.
    if (!visible && hidden != 2) return hidden;
    plainInstance = newInstance();
    if (!plainInstance) return 0;
    // The vectors' storage is passed as plain pointers with sampleCount as their length, so both
    // must hold that many entries.
    plainInstance->compileGeometry(renderer, sampleTransforms.data(), sampleTimes.data(), sampleCount);
    return 1;
  }

  int clearGeometry(NyraRenderer* renderer) override {
    if (plainInstance) {
      plainInstance->clearGeometry(renderer);
      // The source that made the instance also deletes it, after its compiled geometry has been
      // cleared.
      geometrySource->deleteInstance(plainInstance);
      plainInstance = nullptr;
    }
    sampleTransforms.clear();
    sampleTimes.clear();
    // compileStep fills the light table only when there is none, so this reset is what makes a
    // changed light list take effect. It follows the instance's deletion because the instance was
    // given a pointer to the table.
    lightTable.reset();
    compiled = false;
    return 0;
  }

  int getGeometry(const NyraContext&) override { return renderID; }
  int getMtlID(const NyraContext& rc) override {
    MaterialInterface* m = interfaceOf<MaterialInterface>(material, EXT_MATERIAL);
    return m ? m->getMtlID(rc) : 0;
  }
  int getObjectID(const NyraContext&) override { return objectID; }

  // Returns an index for clearInstance, or -1 on failure. A single parent transform is combined
  // with each of the node's own motion samples; several parents bring their own times, at which
  // the node's transform is read.
  int compileInstance(NyraRenderer* renderer, int count, const TraceTransform* parents,
                      const double* times) override {
    if (!compileStep(renderer)) return -1;
    const TracePoint origin = renderer->getFrameData().sceneOffset;
    std::vector<TraceTransform> table;
    if (count == 1) {
      for (int i = 0; i < sampleCount; ++i) {
        TraceTransform n = sampleTransforms[size_t(i)];
        // The samples are stored relative to the scene offset, but the parent applies to unshifted
        // coordinates, so the offset is put back first. With an offset of 100 in x and a node at
        // 5, the stored -95 becomes 5, a parent shift of 10 gives 15, and the final subtraction
        // yields -85.
        addOffset(n, origin);
        table.push_back(composeTransforms(parents[0], n));
      }
    } else {
      NyraPluginParameter* tp = param("transform");
      // These transforms come straight from the parameter and carry no offset yet, so there is
      // none to add back. A missing parameter counts as the identity.
      for (int i = 0; i < count; ++i)
        table.push_back(composeTransforms(parents[i], tp ? tp->getTransform(0, times[i]) : identityTraceTransform()));
    }
    // Both branches reach this point in unshifted coordinates, so the offset is taken off exactly
    // once.
    for (TraceTransform& tm : table) subtractOffset(tm, origin);
    NyraStaticGeometry* instance = newInstance();
    if (!instance) return -1;
    // The times must match the table: the node's sample times for a single parent, the caller's
    // times for several.
    if (count == 1) {
      instance->compileGeometry(renderer, table.data(), sampleTimes.data(), sampleCount);
    } else {
      instance->compileGeometry(renderer, table.data(), times, count);
    }
    hierarchicalInstances.push_back(instance);
    return int(hierarchicalInstances.size()) - 1;
  }

  void clearInstance(NyraRenderer* renderer, int index) override {
    if (index < 0 || index >= int(hierarchicalInstances.size())) return;
    // A reference to the slot, so that setting it to null below changes the vector. The slot is
    // kept rather than erased, which leaves the other indices valid and makes a second clear of
    // the same index do nothing.
    NyraStaticGeometry*& instance = hierarchicalInstances[size_t(index)];
    if (!instance) return;
    instance->clearGeometry(renderer);
    geometrySource->deleteInstance(instance);
    instance = nullptr;
  }

 private:
  template <class I>
  static I* interfaceOf(PluginBase* plugin, InterfaceID id) {
    return plugin ? static_cast<I*>(plugin->newInterface(id)) : nullptr;
  }
  NyraPluginParameter* param(const char* name) {
    NyraParameterList* list = getParameterList();
    return list ? list->getParam(name) : nullptr;
  }

  // Reads the parameters once per frame; later calls answer the first result.
  bool compileStep(NyraRenderer* renderer) {
    // A failure is remembered like a success, so several copies of a node that cannot compile do
    // not repeat the work or its warnings within the frame.
    if (compiled) return compileResult;
    compiled = true;
    compileResult = false;
    if (!geometry || !material) return false;
    NyraSequenceData* seq = renderer->getSequenceData();
    const NyraFrameData& frame = renderer->getFrameData();
    // Each value returns to its default before its parameter is looked up, so a missing parameter
    // does not leave the previous frame's value in place.
    objectID = 0;
    if (NyraPluginParameter* p = param("objectID")) objectID = p->getInt(0, frame.t);
    primaryVisibility = 1;
    if (NyraPluginParameter* p = param("primary_visibility")) primaryVisibility = p->getBool(0, frame.t);
    visible = 1;
    if (NyraPluginParameter* p = param("visible")) visible = p->getBool(0, frame.t);

    // From here on sampleCount is the number of transforms to sample, and both compile paths pass
    // it on as the length of the sample arrays.
    sampleCount = determineMotionBlurSamples(seq, sampleCount);
    // An unset transform is its declared default, the identity.
    NyraPluginParameter* tp = param("transform");
    // A reference (a plug-in parameter, even one naming a transform parameter) holds no transform:
    // read as one it would place the geometry nowhere.
    if (tp && isReferenceType(tp->getType(0, 0.0))) {
      leftOut.say(seq, this, "transform is a reference to a plug-in, not a transform; its geometry is left out");
      return false;
    }
    staticTransform = tp ? tp->getTransform(0, 0.0) : identityTraceTransform();
    subtractOffset(staticTransform, frame.sceneOffset);
    sampleNodeTransforms(tp, frame, sampleCount, sampleTransforms, sampleTimes);
    // A transform that is not finite places the geometry nowhere: it is left out, said once a render.
    if (const TraceTransform* bad = firstNotFinite(staticTransform, sampleTransforms)) {
      leftOut.say(seq, this, PluginNumbers::named("transform", *bad) + " is not finite; its geometry is left out");
      return false;
    }

    NyraPluginParameter* lights = param("lights");
    // Built on the first compile and kept until clearGeometry. Without a lights parameter it stays
    // null, and null is what the instances receive.
    if (!lightTable && lights) {
      lightTable = std::make_unique<NyraPluginList>();
      fillNodeLights(lights, *lightTable);
    }
    if (NyraPluginParameter* p = param("user_attributes")) userAttributes = CharString(p->getString(0, 0.0));

    ProgressCallback* progress = seq ? seq->progress : nullptr;
    geometrySource = interfaceOf<StaticGeomSourceInterface>(geometry, EXT_STATIC_GEOM_SOURCE);
    if (!geometrySource) {
      if (progress) progress->warning("No geometry source specified for node \"%s\"\n", nodeName());
      return false;
    }
    materialInterface = interfaceOf<MaterialInterface>(material, EXT_MATERIAL);
    bsdfInterface = interfaceOf<BSDFInterface>(material, EXT_BSDF);
    // Either interface is enough, so only a material plug-in that offers neither is refused; the
    // one it lacks is passed on as null.
    if (!materialInterface && !bsdfInterface) {
      if (progress) progress->warning("No material or BSDF specified for node \"%s\"\n", nodeName());
      return false;
    }
    volumeInterface = interfaceOf<VolumetricInterface>(volume, EXT_VOLUMETRIC);
    compileResult = true;
    return true;
  }

  static bool isReferenceType(int type) {
    // The second half is an inclusive range test and relies on the texture parameter types being
    // numbered consecutively from float to transform.
    return type == paramtype_object || type == paramtype_texture ||
           (type >= paramtype_texture_float && type <= paramtype_texture_transform);
  }

  // The first of the transforms with a number that is not finite, or null.
  static const TraceTransform* firstNotFinite(const TraceTransform& first, const std::vector<TraceTransform>& more) {
    auto finite = [](const TraceTransform& tm) {
      // Twelve numbers cover the nine of the matrix and the three of the offset.
      double numbers[12];
      PluginNumbers::numbersOf(tm, numbers);
      for (double v : numbers)
        if (!std::isfinite(v)) return false;
      return true;
    };
    // The result points into the arguments, so it is valid only while the transform and the vector
    // passed in are unchanged. The static transform is checked first and is the one reported if
    // several are bad.
    if (!finite(first)) return &first;
    for (const TraceTransform& tm : more)
      if (!finite(tm)) return &tm;
    return nullptr;
  }

  NyraStaticGeometry* newInstance() {
    // Call this only after compileStep has returned true, since geometrySource is used without a
    // null check. The light table is lent as a raw pointer and stays owned by the node.
    return geometrySource->newInstance(materialInterface, bsdfInterface, renderID, volumeInterface, lightTable.get(),
                                       staticTransform, objectID, userAttributes.cstr(), primaryVisibility);
  }
  const char* nodeName() {
    const char* n = getName();
    // The name is printed through %s in the warnings, so a null name is replaced by an empty
    // string.
    return n ? n : "";
  }

  TraceTransform staticTransform = identityTraceTransform();
  std::vector<TraceTransform> sampleTransforms;
  std::vector<double> sampleTimes;
  int sampleCount = 0;
  PluginBase* geometry = nullptr;
  PluginBase* material = nullptr;
  PluginBase* volume = nullptr;
  std::unique_ptr<NyraPluginList> lightTable;
  int visible = 1;
  int objectID = 0;
  int primaryVisibility = 1;
  CharString userAttributes;
  // This and the three interfaces below are fetched again by each compileStep that gets that far.
  // clearGeometry and clearInstance also use this one to delete instances, so it must still be the
  // source that made them.
  StaticGeomSourceInterface* geometrySource = nullptr;
  MaterialInterface* materialInterface = nullptr;
  BSDFInterface* bsdfInterface = nullptr;
  VolumetricInterface* volumeInterface = nullptr;
  NyraStaticGeometry* plainInstance = nullptr;
  int renderID = 0;
  bool compiled = false;
  bool compileResult = false;
  // A copy's position here is the index compileInstance returned; a null entry is a copy already
  // cleared.
  std::vector<NyraStaticGeometry*> hierarchicalInstances;
  LeftOutNotice leftOut;
};

}  // namespace nyra_Node

NYRA_PLUGIN_LIBRARY(nyra_Node::SceneNode, "Geometric node plugin for Nyra")
