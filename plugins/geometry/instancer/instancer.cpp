// Instancer: places the scene nodes its instance list names, one hierarchical instance per node of
// every entry, with the entry's transforms at the frame's motion-blur sample times.
#include <algorithm>
#include <vector>

#include "core/renderer.h"
#include "plugins/framework/plugin_library.h"
#include "plugins/geometry/meshbase/geomgen.h"

namespace nyra_Instancer {
using namespace NUtils;

// One run of samples of an instance ID with one node set.
struct InstanceRecord {
  int id = 0;
  std::vector<TraceTransform> transforms;
  std::vector<double> times;
  // Sorted by address.
  std::vector<PluginBase*> nodes;
};

// One entry of the list at one sample time.
struct Entry {
  int id = 0;
  TraceTransform transform;
  std::vector<PluginBase*> nodes;
};

class Instancer : public NyraGeomGen {
 public:
  static constexpr const char* typeName = "Instancer";
  static constexpr PluginID pluginID = 2008071602;
  static constexpr InterfaceID mainInterface = EXT_GEOM_GEN;

  static void parameters(ParamTable<Instancer>& p) {
    p.addParam("instances", nullptr, paramtype_list, -1);
    p.addParamInt("nsamples", &Instancer::sampleCount, 0, -1, "Number of transform samples");
    p.addParamBool("visible", nullptr, true, -1);
  }

  explicit Instancer(NyraPluginDesc* desc) : NyraGeomGen(desc) { bindParameters(this); }

  int compileGeometry(NyraRenderer* renderer) override {
    NyraSequenceData* seq = renderer->getSequenceData();
    const NyraFrameData& frame = renderer->getFrameData();
    int visible = 1;
    if (NyraPluginParameter* p = param("visible")) visible = p->getBool(0, frame.t);
    indices.clear();
    owners.clear();
    const int hidden = seq ? seq->options.geom_doHidden : 1;
    if (!visible && hidden != 2) return 0;

    const int n = determineMotionBlurSamples(seq, sampleCount);
    std::vector<double> times(static_cast<size_t>(n), 0.0);
    for (int i = 0; i < n; ++i) times[size_t(i)] = motionSampleTime(frame, i, n);
    NyraPluginParameter* list = param("instances");
    if (!list) return 0;

    std::vector<InstanceRecord> open, finished;
    for (double t : times) mergeSample(readEntries(list, t), t, open, finished);
    for (InstanceRecord& r : open) finished.push_back(std::move(r));

    for (InstanceRecord& r : finished) {
      if (n > 1 && r.transforms.size() <= 1) continue;
      for (PluginBase* node : r.nodes) {
        auto* h = static_cast<NyraHierarchicalNodeInterface*>(node->newInterface(EXT_NYRA_HIERARCHICAL_NODE));
        if (!h) continue;
        const int index = h->compileInstance(renderer, int(r.transforms.size()), r.transforms.data(), r.times.data());
        if (index == -1) continue;
        indices.push_back(index);
        owners.push_back(h);
      }
    }
    return 1;
  }

  int clearGeometry(NyraRenderer* renderer) override {
    for (size_t i = 0; i < indices.size(); ++i) owners[i]->clearInstance(renderer, indices[i]);
    indices.clear();
    owners.clear();
    return 0;
  }

  int getGeometry(const NyraContext&) override { return -1; }
  int getMtlID(const NyraContext&) override { return -1; }
  int getObjectID(const NyraContext&) override { return 0; }

  // What compileGeometry placed: the owner and index of every instance.
  std::vector<int> indices;
  std::vector<NyraHierarchicalNodeInterface*> owners;

 private:
  NyraPluginParameter* param(const char* name) {
    NyraParameterList* l = getParameterList();
    return l ? l->getParam(name) : nullptr;
  }

  // The entries at time t: element 0 is the list's base time, each later element an instance (ID,
  // transform, velocity transform, nodes up to the first null).
  static std::vector<Entry> readEntries(NyraPluginParameter* list, double t) {
    std::vector<Entry> entries;
    const int count = list->getCount(t);
    if (count < 1) return entries;
    const double base = list->getDouble(0, t);
    const float dt = float(t - base);
    for (int j = 1; j < count; ++j) {
      const int opened = list->openList(j);
      Entry e;
      e.id = list->getInt(0, t);
      const TraceTransform tm = list->getTransform(1, t);
      const TraceTransform v = list->getTransform(2, t);
      e.transform.spare = 0.0f;
      for (int c = 0; c < 3; ++c) e.transform.m.f[c] = tm.m.f[c] + v.m.f[c] * dt;
      e.transform.offs = TracePoint(double(float(tm.offs.x) + float(v.offs.x * double(dt))),
                                    double(float(tm.offs.y) + float(v.offs.y * double(dt))),
                                    double(float(tm.offs.z) + float(v.offs.z * double(dt))));
      const int elements = list->getCount(t);
      for (int k = 3; k < elements; ++k) {
        PluginBase* node = list->getObject(k, t);
        if (!node) break;
        e.nodes.push_back(node);
      }
      list->closeList(opened);
      std::sort(e.nodes.begin(), e.nodes.end(), std::less<PluginBase*>());
      entries.push_back(std::move(e));
    }
    return entries;
  }

  // Merges the entries of one sample time into the open records. An entry extends the open record
  // of its ID when the node sets are equal, wherever the record sits in the list, so entries that
  // change order between samples keep every instance; the same ID with other nodes finishes the
  // record and starts a new one. Records whose ID is absent at this time stay open unchanged.
  static void mergeSample(std::vector<Entry> entries, double t, std::vector<InstanceRecord>& open,
                          std::vector<InstanceRecord>& finished) {
    std::vector<InstanceRecord> next;
    std::vector<bool> taken(open.size(), false);
    for (Entry& e : entries) {
      size_t match = open.size();
      for (size_t i = 0; i < open.size(); ++i) {
        if (!taken[i] && open[i].id == e.id) {
          match = i;
          break;
        }
      }
      if (match < open.size() && open[match].nodes == e.nodes) {
        taken[match] = true;
        InstanceRecord r = std::move(open[match]);
        r.transforms.push_back(e.transform);
        r.times.push_back(t);
        next.push_back(std::move(r));
        continue;
      }
      if (match < open.size()) {
        // The same ID with other nodes: the old run ends here.
        taken[match] = true;
        finished.push_back(std::move(open[match]));
      }
      InstanceRecord r;
      r.id = e.id;
      r.transforms.push_back(e.transform);
      r.times.push_back(t);
      r.nodes = std::move(e.nodes);
      next.push_back(std::move(r));
    }
    for (size_t i = 0; i < open.size(); ++i) {
      if (!taken[i]) next.push_back(std::move(open[i]));
    }
    open = std::move(next);
  }

  int sampleCount = 0;
};

}  // namespace nyra_Instancer

NYRA_PLUGIN_LIBRARY(nyra_Instancer::Instancer, "Instancer plugin for Nyra")
