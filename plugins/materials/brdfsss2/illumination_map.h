// The subsurface BRDFs' illumination map: the irradiance samples of a frame's prepass gathered
// into a binary space-partition tree whose nodes sum their samples, and the hierarchical dipole
// look-up that takes a node whole when it is small as seen from the shading point.
#pragma once

#include <vector>

#include "core/shading/irradiance_map.h"
#include "plugins/materials/brdfsss2/sss_tables.h"

namespace NUtils {

class IlluminationMap : public EnumIrradianceSamplesCallback {
 public:
  struct Node {
    float weightedPosition[3] = {0.0f, 0.0f, 0.0f};  // sum of w x position
    float color[3] = {0.0f, 0.0f, 0.0f};             // sum of the irradiances
    int left = -1, right = -1;                        // children (-1 in leaves)
    float boxMin[3] = {0.0f, 0.0f, 0.0f}, boxMax[3] = {0.0f, 0.0f, 0.0f};
    int count = 0;
    float weight = 0.0f;  // sum of w, w = the irradiance's mean + 0.001
  };

  // The tree of the map's samples (the map finished first); accuracy sets how small a node must
  // look to be used whole.
  void build(IrradianceMap* map, float accuracy);
  // The tree of the given samples (positions and packed irradiances are read).
  void build(const std::vector<const IrradianceSample*>& samples, float accuracy);
  void clear();

  // The dipole sum at P: S, the colour sums by the profile, and W, the profile by the counts.
  void gather(const float P[3], const DipoleCoefficients& c, Color& S, Color& W) const;
  // S / W per channel (S where W is at most 1e-6).
  Color lookup(const float P[3], const DipoleCoefficients& c) const;

  int enumSample(IrradianceSample* sample) override;

  const std::vector<Node>& getNodes() const { return nodes; }
  int root() const { return nodes.empty() ? -1 : 0; }
  float inverseAccuracy = 1.0f;

 private:
  std::vector<Node> nodes;
  std::vector<const IrradianceSample*> collected;
};

}  // namespace NUtils
