// The two instance kinds of the particle system. ParticleDynamicInstance hands the ray server one
// top primitive per motion interval (points and streaks), whose leaves are made when a ray reaches
// it; ParticleInstance copies the mesh to every particle (spheres and sprites) as world triangles.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "plugins/geometry/meshbase/instance.h"
#include "plugins/geometry/meshbase/shadedata.h"
#include "plugins/geometry/particles/particle_leaves.h"
#include "plugins/geometry/particles/particle_shade.h"
#include "plugins/geometry/particles/particle_system.h"

namespace nyra_GeomParticleInstance {

// The random sequence that places a particle's satellites, seeded by the particle's id, so that
// they keep their places in every frame and at every key.
class ParticleRandom {
 public:
  explicit ParticleRandom(int id);
  // In [0, 1] (the rounding to float can give 1).
  float next();

 private:
  void advance();
  uint64_t state = 0;
};

// Which of a moving sample's particles continues each particle of the sample before it: the list
// position in the next sample, or 0 when it has no match. Matched by id in any order (the first
// position of an id counts); without a whole id list in either sample, by list position.
std::vector<int> matchParticles(const ParticleData& from, const ParticleData& to);

class ParticleDynamicInstance;

// The leaves of one top primitive and the key data they are built from.
template <class Leaf>
struct LeafKind;
template <>
struct LeafKind<StaticDisk> {
  using Box = StaticBox;
  static constexpr bool moving = false, streak = false;
};
template <>
struct LeafKind<MovingDisk> {
  using Box = MovingBox;
  static constexpr bool moving = true, streak = false;
};
template <>
struct LeafKind<StaticStreak> {
  using Box = StaticBox;
  static constexpr bool moving = false, streak = true;
};
template <>
struct LeafKind<MovingStreak> {
  using Box = MovingBox;
  static constexpr bool moving = true, streak = true;
};

// One particle (or satellite) at one key, in world space: its position, velocity and the camera.
struct ParticleKey {
  Vector position;
  Vector velocity;
  Vector camera;
};

template <class Leaf>
class ParticleTopPrimitive : public DynamicPrimitive<typename LeafKind<Leaf>::Box> {
 public:
  using Box = typename LeafKind<Leaf>::Box;
  static constexpr bool kMoving = LeafKind<Leaf>::moving;
  static constexpr bool kStreak = LeafKind<Leaf>::streak;
  using ShadeInstance = ParticleShadeInstance<kMoving ? 1 : 0>;

  // The primitive of the instance's sample k (moving: of the interval from k to k + 1).
  ParticleTopPrimitive(ParticleDynamicInstance* instance, int k);
  ~ParticleTopPrimitive() override { freeLeaves(); }

  int isExpandable() override { return 1; }
  int intersect(RayQuery&) override { return 0; }
  int getTypeCode() override { return 0; }
  void setIntersectionData(const RayQuery& ray, IntersectionData& data) override;
  // Computed once, by a pass that builds every leaf without keeping it.
  void getBBox(Box& box) override;
  void splitBBox(int axisCode, float position, Box& left, Box& right) override;
  // Makes the leaves and inserts them; their ids are the same at every expansion. Both answer the
  // bytes of the leaves.
  int expand(DynamicRaycaster<Box>* registry, int thread) override;
  int collapse(DynamicRaycaster<Box>* registry, int thread) override;

  int leafCount() const { return liveLeaves; }
  Leaf* firstLeaf() const { return leaves; }
  int baseId() const { return baseRenderId; }
  float keyTime(int key) const { return keyTimes[key]; }

  ParticleDynamicInstance* const instance;
  const int sample;
  BaseShadeData shadeData;
  ShadeInstance shadeInstance;

 private:
  // Visits every leaf of the build pass with its id offset and its keys; answers the ids used
  // (a particle without a match in the next sample keeps its block).
  template <class Visit>
  int buildPass(Visit&& visit);
  void setupLeaf(Leaf& leaf, const ParticleKey* keys) const;
  void freeLeaves();

  NyraRenderer* renderer;
  int renderType;
  int multiCount;
  ParticleRenderParams params[2];
  float keyTimes[2] = {0.0f, 0.0f};
  bool boundsKnown = false;
  Box box;
  int baseRenderId = -1;
  Leaf* leaves = nullptr;
  int liveLeaves = 0;
};

using StaticDiskTop = ParticleTopPrimitive<StaticDisk>;
using MovingDiskTop = ParticleTopPrimitive<MovingDisk>;
using StaticStreakTop = ParticleTopPrimitive<StaticStreak>;
using MovingStreakTop = ParticleTopPrimitive<MovingStreak>;

class ParticleDynamicInstance : public BaseInstance {
 public:
  ParticleDynamicInstance(GeomParticleSystem* system, MaterialInterface* material, BSDFInterface* bsdf, int nodeKey,
                          VolumetricInterface* volume, NyraPluginList* lights, const TraceTransform& base,
                          int objectID, const char* userAttributes, int primaryVisibility);
  ~ParticleDynamicInstance() override;

  // Without a ray server nothing at all; otherwise the samples, then one static top primitive
  // (one sample) or one moving one per interval, of disks or streaks by the render type.
  void compileGeometry(NyraRenderer* renderer, const TraceTransform* tms, const double* times, int count) override;
  int clearGeometry(NyraRenderer* renderer) override;

  GeomParticleSystem* const system;
  std::unique_ptr<StaticDiskTop> staticDisks;
  std::vector<std::unique_ptr<MovingDiskTop>> movingDisks;
  std::unique_ptr<StaticStreakTop> staticStreaks;
  std::vector<std::unique_ptr<MovingStreakTop>> movingStreaks;

 private:
  void deletePrimitives();
};

class ParticleInstance;

// The triangles of the mesh copies of one sample (N = 0) or one motion interval (N = 1), and the
// owner that fills the record of their hits: triangle f of the particle at list position j has
// the id base + (j - 1) F + f, F the mesh's face count.
template <int N>
class ParticleGeomGen : public GeometryGenerator {
 public:
  ParticleGeomGen(ParticleInstance* instance, int interval);

  // Hands the triangles to the ray server.
  void build(RayServerInterface* server);
  void setIntersectionData(const RayQuery& ray, IntersectionData& data) override;

  int baseId() const { return base; }
  int faces() const { return faceCount; }

  ParticleInstance* const instance;
  const int interval;
  BaseMeshShadeData<N> shadeData;
  ParticleShadeInstance<N> shadeInstance;

 private:
  // The world corners of face f of the mesh copy at a key: spheres the mesh scaled by the radius
  // at the particle, sprites the sprite axes' image of the mesh at the particle.
  void corners(int key, int f, const Vector& p, float r, Vector out[3]) const;

  MeshInfo* meshes[2] = {nullptr, nullptr};
  Matrix sprite[2];
  float times[2] = {0.0f, 0.0f};
  int faceCount = 0;
  int base = 0;
  int renderId = 0;
  bool sprites = false;
  // Per particle (list position) of the first key: its position and radius at each key.
  std::vector<Vector> positions[2];
  std::vector<float> radii[2];
};

using StaticParticleGeomGen = ParticleGeomGen<0>;
using MovingParticleGeomGen = ParticleGeomGen<1>;

class ParticleInstance : public BaseMeshInstance {
 public:
  ParticleInstance(GeomParticleSystem* system, MaterialInterface* material, BSDFInterface* bsdf, int nodeKey,
                   VolumetricInterface* volume, NyraPluginList* lights, const TraceTransform& base, int objectID,
                   const char* userAttributes, int primaryVisibility);
  ~ParticleInstance() override;

  // The samples and their meshes, then one generator (one sample) or one per interval. Without
  // mesh information at compile time it makes nothing.
  void compileGeometry(NyraRenderer* renderer, const TraceTransform* tms, const double* times, int count) override;
  int clearGeometry(NyraRenderer* renderer) override;

  GeomParticleSystem* const system;
  std::unique_ptr<StaticParticleGeomGen> staticGen;
  std::vector<std::unique_ptr<MovingParticleGeomGen>> movingGens;

 private:
  void deleteGenerators();
};

}  // namespace nyra_GeomParticleInstance
