// Primitives that expand when a ray first reaches them, for the dynamic-tree and ray-server tests:
// a cluster of spheres inserted into the registry on expansion and removed on collapse.
#pragma once

#include <algorithm>
#include <atomic>
#include <memory>
#include <random>
#include <vector>

#include "core/shading/primitives.h"
#include "raytrees/testprims.h"

namespace NUtils {
namespace testprims {

// A sphere that a cluster inserts when it expands; it hands its hits to the cluster.
using LeafSphere = SphereOver<DynamicPrimitive<StaticBox>>;

// Spheres around a centre, inserted into the tree only when a ray reaches the cluster's box.
class Cluster : public DynamicPrimitive<StaticBox> {
 public:
  Cluster(int index, double x, double y, double z, std::mt19937& rng) : index(index) {
    needsPreparation = 1;
    std::uniform_real_distribution<double> off(-1.5, 1.5), size(0.05, 0.5);
    for (int i = 0; i < 12; ++i)
      spheres.push_back(std::make_unique<LeafSphere>(x + off(rng), y + off(rng), z + off(rng), size(rng)));
  }
  void getBBox(StaticBox& box) override {
    StaticBox b;
    for (auto& s : spheres) {
      s->getBBox(b);
      for (int k = 0; k < 3; ++k) {
        box.pmin[k] = std::min(box.pmin[k], b.pmin[k]);
        box.pmax[k] = std::max(box.pmax[k], b.pmax[k]);
      }
    }
  }
  void splitBBox(int axis, float pos, StaticBox& lo, StaticBox& hi) override {
    getBBox(lo);
    hi = lo;
    lo.pmax[axis & 3] = pos;
    hi.pmin[axis & 3] = pos;
  }
  int expand(DynamicRaycaster<StaticBox>* registry, int thread) override {
    ++expansions;
    if (firstId < 0) firstId = registry->reserveRayIds(int(spheres.size()));
    for (size_t i = 0; i < spheres.size(); ++i) registry->insert(thread, spheres[i].get(), this, firstId + int(i));
    return int(spheres.size() * sizeof(LeafSphere));
  }
  int collapse(DynamicRaycaster<StaticBox>* registry, int thread) override {
    ++collapses;
    for (auto& s : spheres) registry->remove(thread, s.get());
    return int(spheres.size() * sizeof(LeafSphere));
  }
  void setIntersectionData(const RayQuery&, IntersectionData& data) override { data.objectId = index; }

  int index;
  std::vector<std::unique_ptr<LeafSphere>> spheres;
  int firstId = -1;
  std::atomic<int> expansions{0};
  std::atomic<int> collapses{0};
};

// Forty clusters placed at random, with copies of every sphere (which threads never share with a
// tree) as the brute-force reference and the leaf primitive each copy stands for.
struct ClusterScene {
  explicit ClusterScene(std::mt19937& rng) {
    std::uniform_real_distribution<double> pos(-8, 8);
    for (int i = 0; i < 40; ++i) clusters.push_back(std::make_unique<Cluster>(i, pos(rng), pos(rng), pos(rng), rng));
    for (auto& c : clusters) {
      for (auto& s : c->spheres) {
        reference.emplace_back(s->c[0], s->c[1], s->c[2], s->radius);
        leafOf.push_back(s.get());
      }
    }
  }
  // The leaf of the ray's nearest hit over its whole interval, by testing every copy (null for
  // none); the hit is left in the ray.
  RayTreePrimitive* nearestLeaf(RayQuery& ray) const {
    ray.segStart = ray.rayStart;
    ray.segEnd = ray.maxDistance;
    RayTreePrimitive* leaf = nullptr;
    for (size_t k = 0; k < reference.size(); ++k) {
      Sphere copy = reference[k];
      if (copy.intersect(ray)) leaf = leafOf[k];
    }
    return leaf;
  }

  std::vector<std::unique_ptr<Cluster>> clusters;
  std::vector<Sphere> reference;
  std::vector<RayTreePrimitive*> leafOf;
};

}  // namespace testprims
}  // namespace NUtils
