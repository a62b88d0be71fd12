// The bidirectional mode's subpaths: their vertices, the densities with which each end of a path
// makes its first segment, and the power-heuristic weight of one way of making a path.
#pragma once

#include "core/shading/interfaces.h"
#include "core/shading/samplers.h"
#include "sdk/math/color.h"
#include "sdk/math/vector.h"

namespace NUtils {

class NyraContext;

// Vertex flags.
enum PathVertexFlags {
  vertexDiffuseFallback = 1,
  vertexEscaped = 2,
  vertexEmitterHit = 4,
  vertexDeltaOrigin = 8,
};

// A directional density above this is a delta; it is kept as 2.
constexpr float kDeltaDensity = 5e17f;

struct PathVertex {
  Vector position{0.0f, 0.0f, 0.0f};
  // The direction of the ray leaving the vertex (an origin's: the emitted or camera ray).
  Vector direction{0.0f, 0.0f, 0.0f};
  // Zero for the camera vertex and point lights.
  Vector normal{0.0f, 0.0f, 0.0f};
  Color colour{0.0f, 0.0f, 0.0f};
  Vector lightSamplePoint{0.0f, 0.0f, 0.0f};
  Vector lightSampleNormal{0.0f, 0.0f, 0.0f};
  float lightSampleAreaDensity = 0.0f, lightSampleDirDensity = 0.0f;
  uint32_t nextIgnore = 0;
  // The origin's density from its context; 1 at hits.
  float areaDensity = 0.0f;
  // The density of `direction` per solid angle over the cosine at the vertex, times the
  // continuation probability; 1e18 for escaped rays.
  float dirDensity = 0.0f;
  NyraContext* shadingContext = nullptr;
  BSDFInterface* bsdfInterface = nullptr;
  BSDFSampler* bsdf = nullptr;
  BRDFSampler* chosenBRDF = nullptr;
  BRDFSampler* brdf = nullptr;
  LightInterface* emitter = nullptr;
  Color layerWeight{0.0f, 0.0f, 0.0f};
  float inverseChoice = 0.0f;
  float choiceRandom = 0.0f;
  float transparency = 0.0f;
  LightInterface* sampleLight = nullptr;
  int flags = 0;
  NyraContext* context = nullptr;
  Color sampleWeight{0.0f, 0.0f, 0.0f};
};

struct PathRecord {
  static constexpr int kCapacity = 32;
  PathVertex vertices[kCapacity];
  int count = 0;
  // The light subpath's emission context; null for a camera subpath.
  NyraContext* originContext = nullptr;
  int valid = 1;
  LightInterface* light = nullptr;
  void reset();
};

// How likely one end of a path is to make a given first segment.
class OriginSampler {
 public:
  virtual ~OriginSampler() = default;
  // The density of the segment leaving the origin towards rc's hit; `direction` points from the
  // hit to the origin `point`, `cosine` is the cosine there.
  virtual float pdf(NyraContext& rc, const Vector& direction, float cosine, const Vector& point) = 0;
};

// A light's end: its directional density for the direction at the point, over the cosine. The
// light is asked with a ray arriving at its point with its normal there (zero for a point light).
class LightOrigin : public OriginSampler {
 public:
  explicit LightOrigin(LightInterface* light, const Vector& normal = Vector(0.0f, 0.0f, 0.0f))
      : light(light), normal(normal) {}
  float pdf(NyraContext& rc, const Vector& direction, float cosine, const Vector& point) override;

 private:
  LightInterface* light;
  Vector normal;
};

// values[0 ... a + b - 1]: the densities, vertex by vertex, of the path made of the first a
// vertices of pathA followed by the first b of pathB in reverse order, each a product of the area
// density of pathA's vertex 0 and one more edge per entry.
void pdfChain(const PathRecord& pathA, const PathRecord& pathB, int a, int b, double* values, OriginSampler& origin);

// The weight of a path made of t camera vertices and s light vertices: the power heuristic over
// every split of its vertices between the two ends. kind: 0 a connection, 1 an emitter hit of the
// camera path, 2 a direct-light sample. light: the light subpath's light; camera: the camera's end.
// lightPath's vertex 0 is changed during the call and restored.
double strategyWeight(const PathRecord& cameraPath, PathRecord& lightPath, int t, int s, int maxVertices, int kind,
                      LightInterface* light, OriginSampler& camera);

}  // namespace NUtils
