// ShRenderer: the global light manager of "SphericalHarmonicsRenderer". At render begin it reads
// an all-objects .nrsh file, matches the scene's "Node" instances to the file's objects by their
// "nodeID", switches the scene's "MayaLightDirect" lights off and projects their light and the
// environment's into spherical-harmonics light coefficients; evalDiffuse is the transfer
// interpolated over the hit triangle against that light, per channel.
#pragma once

#include <string>
#include <vector>

#include "core/renderer.h"
#include "plugins/engines/sphericalharmonics/sh_basis.h"
#include "plugins/engines/sphericalharmonics/sh_file.h"
#include "sdk/utils/rand15.h"

class PluginManager;

namespace nyra_SphericalHarmonics {
using namespace NUtils;

// A scene node as the renderer keeps it, at the place of its node key.
struct ShNodeRecord {
  int nodeID = -1;
  std::string name;
  std::string fileName;
  int distribution = -1;
  int reserved = 0;
  int numChannels = -1;
  int numCoeffs = -1;
  int numFunctions = -1;
  // The matched file object's floats (the loaded file owns them).
  const float* data = nullptr;
  std::vector<int> faces;
  std::vector<int> normalFaces;
};

struct ShDirectionalLight {
  Vector direction{0.0f, 0.0f, 1.0f};
  Color color{0.0f, 0.0f, 0.0f};
  float radius = 0.1f;
};

// Whether a node's "nrshFileName" names the loaded file: empty names any file; otherwise its
// last path component ("/" or "\" separated) is the loaded path's last component.
bool shFileNameMatches(const std::string& nodeFileName, const std::string& loadedPath);

class ShRenderer : public NyraGlobalLightManager {
 public:
  PluginInterface* newInterface(InterfaceID) override { return nullptr; }
  void renderBegin(NyraRenderer* renderer) override;
  void renderEnd(NyraRenderer* renderer) override;
  void frameBegin(NyraRenderer* renderer) override;
  // The direct light of the scene light manager beside this one on the sequence record.
  Color evalLight(const NyraContext& rc, BRDFSampler& sampler) override;
  Color evalDiffuse(const NyraContext& rc) override;
  int isGatheringPoint(const NyraContext&) override { return 0; }
  Color getRayContribution(const NyraContext&) override { return Color(1.0f, 1.0f, 1.0f); }

  // Settings, as the renderer plug-in writes them.
  std::string fileName;
  int sampleEnvironment = 1;
  int subdivs = 30;
  int isHemispherical = 1;
  int precalcLightPerFrame = 1;
  int applyFiltering = 0;
  float filterStrength = 0.5f;

  // The preparation of renderBegin once the file is read and the nodes recorded: the records
  // matched to the file's objects, the scratch blocks of the render threads, the light
  // coefficients zeroed and the filtering.
  void prepare(ShFileData&& loaded, std::vector<ShNodeRecord>&& nodes, const std::string& path, int threads);

  // What the render prepared: the light coefficients (K x 3, RGB per coefficient), the directional
  // lights, the node records and the environment directions.
  std::vector<float>& lightCoefficients() { return light; }
  const std::vector<ShDirectionalLight>& directionalLights() const { return lights; }
  const std::vector<ShNodeRecord>& nodeRecords() const { return records; }
  int environmentDirections() const { return int(directions.size()); }

 private:
  void collectNodes(PluginManager* manager);
  void collectLights(PluginManager* manager, double time);
  void switchOffLights(PluginManager* manager);
  void prepare(int threads);
  void matchRecords();
  void projectEnvironment();
  void projectLights();
  void projectAll();

  NyraPluginRenderer* renderer = nullptr;
  NyraSequenceData* sequence = nullptr;
  ProgressCallback* progress = nullptr;
  ShFileData file;
  std::string loadedPath;
  bool ready = false;
  int L = 0, K = 0, C = 0;
  Rand15 random;
  std::vector<Vector> directions;
  ShSampleTable table;
  std::vector<float> light;
  std::vector<ShNodeRecord> records;
  std::vector<ShDirectionalLight> lights;
  ShConeProjector cone;
  // One block of K x C floats per render thread.
  std::vector<std::vector<float>> scratch;
};

}  // namespace nyra_SphericalHarmonics
