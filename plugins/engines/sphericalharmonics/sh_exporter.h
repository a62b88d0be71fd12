// ShExporter: the global light manager of "SphericalHarmonicsExporter". Its frame begin bakes, for
// the sample points of the selected mesh or of every scene node's mesh, the cosine-weighted
// visibility of the sky (occlusion) and optionally the light after diffuse interreflections, as
// spherical-harmonics coefficients, on the core's render threads, and saves them as .nrsh and XML.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "core/renderer.h"
#include "plugins/engines/sphericalharmonics/sh_basis.h"
#include "plugins/engines/sphericalharmonics/sh_mesh.h"
#include "plugins/geometry/meshbase/meshinfo.h"
#include "sdk/utils/rand15.h"

namespace nyra_SphericalHarmonics {
using namespace NUtils;

class ShExporter : public NyraGlobalLightManager {
 public:
  ShExporter() = default;
  ShExporter(const ShExporter&) = delete;
  ShExporter& operator=(const ShExporter&) = delete;
  ~ShExporter() override;

  PluginInterface* newInterface(InterfaceID) override { return nullptr; }
  // Lets go of the selected mesh.
  void renderEnd(NyraRenderer*) override { setMesh(nullptr, nullptr); }
  // The bake and the save.
  void frameBegin(NyraRenderer* renderer) override;
  // Frees the frame's arrays.
  void frameEnd(NyraRenderer* renderer) override;
  Color evalLight(const NyraContext&, BRDFSampler&) override { return Color(0.0f, 0.0f, 0.0f); }
  // 1/255 in each channel.
  Color evalDiffuse(const NyraContext&) override;
  int isGatheringPoint(const NyraContext&) override { return 0; }
  Color getRayContribution(const NyraContext&) override { return Color(1.0f, 1.0f, 1.0f); }

  // The mesh of the selected node, taken from its geometry's mesh information (released through
  // source when replaced).
  void setMesh(MeshInfoInterface* source, MeshInfo* mesh);

  // Settings, as the exporter plug-in writes them.
  int mode = 1;
  int highestBand = 3;
  int subdivs = 50;
  int bounces = 0;
  float rayBias = 0.001f;
  bool perNormal = false;
  bool hitRecording = false;
  bool objectSpace = false;
  std::string fileName;
  int fileFormat = 0;
  std::string nodeName;
  // The selected node itself: the collected object it made is the selected one (by name only
  // without it, since instances made by name in a scene may carry no name of their own).
  PluginBase* nodePlugin = nullptr;
  TraceTransform nodeTransform = TraceTransform(Transform(Matrix(1), Vector(0.0f, 0.0f, 0.0f)));

  // The passes of one render thread (t of T).
  void occlusionPass(int t, int T);
  void bouncePass(int t, int T);
  void recordedBouncePass(int t, int T);

 private:
  class Pass;
  bool bakeSelected();
  bool bakeAll();
  void collectNodes();
  // Runs one pass over the working object into its output on T threads.
  void runPass(int kind, const char* title, ShMeshObject& object, float* output);
  void save();
  int findObject(int nodeKey) const;
  // Adds a thread's contribution to point i of the pass output.
  void addToOutput(int i, const float* values, int count);
  bool stopped();
  // Thread 0's progress after sample point i, and the abort poll: the other threads see an abort
  // through the shared flag only.
  void reportPoint(int i);

  NyraPluginRenderer* renderer = nullptr;
  NyraSequenceData* sequence = nullptr;
  ProgressCallback* progress = nullptr;
  MeshInfoInterface* meshSource = nullptr;
  MeshInfo* mesh = nullptr;
  Rand15 random;

  TracePoint sceneOffset{0.0, 0.0, 0.0};
  int K = 16, N = 0, T = 1;
  float weight = 0.0f;
  std::vector<Vector> directions;
  ShSampleTable table;

  // The selected mesh of mode 0, and the collected objects (sorted by node key) of modes 1 to 3.
  ShMeshObject single;
  std::vector<ShMeshObject> objects;
  int selected = -1;

  // The pass under way.
  ShMeshObject* work = nullptr;
  float* output = nullptr;
  std::vector<size_t> cursors;
  std::mutex outputLock;
  std::atomic<int> abortFlag{0};
};

}  // namespace nyra_SphericalHarmonics
