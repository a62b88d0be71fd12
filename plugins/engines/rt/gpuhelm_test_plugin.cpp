// The test GPU module: a plug-in "GpuHelm" whose hook answers the active flag and thread count of
// its parameters and traces batches on the processor, over its own copy of the ray server's
// static tree read through the export operations (in place of a device).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "plugins/engines/rt/imagetask.h"
#include "plugins/engines/rt/rayserver.h"
#include "core/renderer.h"
#include "plugins/framework/plugin_library.h"
#include "sdk/utils/progress.h"

namespace nyra_GpuHelm {
using namespace NUtils;

// The static tree as the module holds it: nodes by index, leaf references, faces by index.
struct DeviceTree {
  struct Node {
    int leaf = 1;
    int count = 0;
    int first = 0;
    int axis = 0;
    float split = 0.0f;
    int children = -1;
  };
  const RTRayserver* server = nullptr;
  int faceCount = -1;
  int nodeCount = -1;
  std::vector<Node> nodes;
  std::vector<int> leafRefs;
  std::vector<float> vertices;
  std::vector<int32_t> faceIds;

  void copy(RTRayserver& s) {
    server = &s;
    faceCount = s.getNumFaces();
    nodeCount = s.getNumNodes();
    nodes.assign(size_t(nodeCount), Node());
    for (int i = 0; i < nodeCount; i++) {
      const SDNode* n = s.getNodeAddress(i);
      Node& d = nodes[size_t(i)];
      d.leaf = s.isLeafNode(n);
      if (d.leaf) {
        d.count = s.getLeafFaceCount(n);
        d.first = s.getLeafFirstFace(n);
      } else {
        d.axis = s.getSplitAxis(n);
        d.split = s.getSplitPosition(n);
        d.children = s.getNodeIndex(s.getChildren(n));
      }
    }
    leafRefs.resize(size_t(s.getNumLeafFaceRefs()));
    for (size_t i = 0; i < leafRefs.size(); i++) leafRefs[i] = s.getLeafFaceIndex(int(i));
    vertices.resize(9 * size_t(faceCount));
    for (int f = 0; f < faceCount; f++) s.getFaceVertices(f, &vertices[9 * size_t(f)]);
    GpuSceneDesc* scene = s.buildGpuScene();
    faceIds = scene ? scene->faceIds : std::vector<int32_t>();
    s.deleteGpuScene(scene);
  }
};

struct Hit {
  double t;
  double u = 0.0, v = 0.0;  // the weights of vertices 1 and 2
  int face = -1;
};

// The face's hit along the ray inside (tmin, best.t), taken into best.
void testFace(const DeviceTree& tree, int f, const double o[3], const double d[3], double tmin, int skip, Hit& best) {
  if (f < 0 || f >= tree.faceCount) return;
  if (size_t(f) < tree.faceIds.size() && tree.faceIds[size_t(f)] == skip) return;
  const float* p = &tree.vertices[9 * size_t(f)];
  const double e1[3] = {double(p[3]) - p[0], double(p[4]) - p[1], double(p[5]) - p[2]};
  const double e2[3] = {double(p[6]) - p[0], double(p[7]) - p[1], double(p[8]) - p[2]};
  const double q[3] = {d[1] * e2[2] - d[2] * e2[1], d[2] * e2[0] - d[0] * e2[2], d[0] * e2[1] - d[1] * e2[0]};
  const double det = e1[0] * q[0] + e1[1] * q[1] + e1[2] * q[2];
  if (det == 0.0) return;
  const double s[3] = {o[0] - p[0], o[1] - p[1], o[2] - p[2]};
  const double u = (s[0] * q[0] + s[1] * q[1] + s[2] * q[2]) / det;
  if (u < 0.0 || u > 1.0) return;
  const double r[3] = {s[1] * e1[2] - s[2] * e1[1], s[2] * e1[0] - s[0] * e1[2], s[0] * e1[1] - s[1] * e1[0]};
  const double v = (d[0] * r[0] + d[1] * r[1] + d[2] * r[2]) / det;
  if (v < 0.0 || u + v > 1.0) return;
  const double t = (e2[0] * r[0] + e2[1] * r[1] + e2[2] * r[2]) / det;
  if (!(t > tmin && t < best.t)) return;
  best = {t, u, v, f};
}

// The nearest face along one ray: the tree walked front to back, every node whose interval the
// ray crosses (widened a little at the split planes).
Hit traceRay(const DeviceTree& tree, const double o[3], const double d[3], double tmin, double tmax, int skip) {
  Hit best{tmax};
  if (tree.nodes.empty()) return best;
  struct Entry {
    int node;
    double t0, t1;
  };
  std::vector<Entry> stack{{0, tmin, tmax}};
  while (!stack.empty()) {
    const Entry e = stack.back();
    stack.pop_back();
    if (e.t0 > best.t || e.node < 0 || size_t(e.node) >= tree.nodes.size()) continue;
    const DeviceTree::Node& n = tree.nodes[size_t(e.node)];
    if (n.leaf) {
      for (int k = n.first; k < n.first + n.count && size_t(k) < tree.leafRefs.size(); k++)
        testFace(tree, tree.leafRefs[size_t(k)], o, d, tmin, skip, best);
      continue;
    }
    const int left = n.children, right = n.children + 1;
    const double oa = o[n.axis], da = d[n.axis], s = n.split;
    if (da == 0.0) {
      if (oa <= s) stack.push_back({left, e.t0, e.t1});
      if (oa >= s) stack.push_back({right, e.t0, e.t1});
      continue;
    }
    const double t = (s - oa) / da;
    const double slack = 1e-6 * (std::fabs(t) + 1.0);
    // A ray that starts on the plane is on the left side before it (at t < 0) when it goes right.
    const bool leftFirst = oa < s || (oa == s && da > 0.0);
    const int nearNode = leftFirst ? left : right, farNode = leftFirst ? right : left;
    if (t + slack >= e.t0 && t - slack <= e.t1) {
      stack.push_back({farNode, std::max(e.t0, t - slack), e.t1});
      stack.push_back({nearNode, e.t0, std::min(e.t1, t + slack)});
    } else if (t < e.t0) {
      stack.push_back({t < 0.0 ? nearNode : farNode, e.t0, e.t1});
    } else {
      stack.push_back({nearNode, e.t0, e.t1});
    }
  }
  return best;
}

class GpuHelm : public NyraPlugin, public RTGpuHook, public RTGpuSampleSink {
 public:
  static constexpr const char* typeName = "GpuHelm";
  static constexpr PluginID pluginID = 2009111301;
  static constexpr InterfaceID mainInterface = EXT_GPUHELM;

  static void parameters(ParamTable<GpuHelm>& p) {
    p.addParamBool("active", &GpuHelm::active, true, -1, "Whether the module traces the packets of render threads");
    p.addParamInt("threads", &GpuHelm::threads, 1, -1, "How many render threads' packets the module traces");
    p.addParamInt("devices", &GpuHelm::devices, 2, -1, "How many devices a render starts on");
  }

  explicit GpuHelm(NyraPluginDesc* desc) : NyraPlugin(desc) { bindParameters(this); }

  PluginInterface* newInterface(InterfaceID id) override {
    if (id == EXT_GPUHELM) return static_cast<RTGpuHook*>(this);
    if (id == EXT_GPUHELM_SAMPLES) return static_cast<RTGpuSampleSink*>(this);
    return NyraPlugin::newInterface(id);
  }
  PluginBase* getPlugin() override { return this; }

  // The renderer's calls are written to the render's log, so that tests see them.
  int start(NyraRenderer* core, int useGpu) override {
    note(core, "GpuHelm start " + std::to_string(useGpu) + ", texture size " + std::to_string(textureSize) +
                   ", mixed mode " + std::to_string(mixedMode));
    return devices;
  }
  void stop(NyraRenderer* core) override { note(core, "GpuHelm stop"); }
  void updateGeometry(RayServerInterface* server) override { geometryServer = server; }
  void updateLights(NyraRenderer* core) override {
    note(core, geometryServer ? "GpuHelm lights after the geometry" : "GpuHelm lights without geometry");
  }
  void setTextureSize(int size) override { textureSize = size; }
  void setMixedMode(int mode) override { mixedMode = mode; }

  bool isActive() override { return active; }
  int threadCount() override { return threads; }

  void traceBatch(RTGpuBatch& batch) override {
    if (!batch.server || !batch.results || batch.count <= 0) return;
    const std::shared_ptr<const DeviceTree> tree = deviceTree(*batch.server);
    const size_t n = size_t(batch.count);
    uint32_t* distance = batch.results;
    uint32_t* u = distance + n;
    uint32_t* v = u + n;
    uint32_t* face = v + n;
    for (size_t i = 0; i < n; i++) {
      const double o[3] = {batch.origins[4 * i], batch.origins[4 * i + 1], batch.origins[4 * i + 2]};
      const double d[3] = {batch.directions[4 * i], batch.directions[4 * i + 1], batch.directions[4 * i + 2]};
      const Hit h = traceRay(*tree, o, d, batch.tMin[i], batch.tMax[i], batch.skipFaceIds[i]);
      const float t = float(h.t), wu = float(h.v), wv = float(h.u);
      std::memcpy(&distance[i], &t, sizeof t);
      std::memcpy(&u[i], &wu, sizeof wu);
      std::memcpy(&v[i], &wv, sizeof wv);
      face[i] = uint32_t(h.face);
    }
  }

  // Takes up to 64 samples a call and gives each the module's own colour, its blue the device.
  uint32_t submitSamples(const RenderDataPacket&, ImageSample* samples, uint32_t count, int device) override {
    const uint32_t n = std::min<uint32_t>(count, 64);
    for (uint32_t i = 0; i < n; i++) samples[i].colour = Color(0.125f, 0.25f, float(device));
    return n;
  }

 private:
  // The copy of the server's tree, made again when the server or its counts change; batches
  // still tracing keep the copy they took.
  std::shared_ptr<const DeviceTree> deviceTree(RTRayserver& server) {
    std::lock_guard<std::mutex> hold(lock);
    if (!tree || tree->server != &server || tree->faceCount != server.getNumFaces() ||
        tree->nodeCount != server.getNumNodes()) {
      auto fresh = std::make_shared<DeviceTree>();
      fresh->copy(server);
      tree = std::move(fresh);
    }
    return tree;
  }

  static void note(NyraRenderer* core, const std::string& text) {
    NyraSequenceData* sequence = core ? core->getSequenceData() : nullptr;
    if (sequence && sequence->progress) sequence->progress->logInfo("%s", text.c_str());
  }

  bool active = true;
  int threads = 1;
  int devices = 2;
  int textureSize = 0;
  int mixedMode = -1;
  RayServerInterface* geometryServer = nullptr;
  std::mutex lock;
  std::shared_ptr<const DeviceTree> tree;
};

}  // namespace nyra_GpuHelm

NYRA_PLUGIN_LIBRARY(nyra_GpuHelm::GpuHelm, "The test GPU module: traces batches on the processor")
