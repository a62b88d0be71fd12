// Primitives that expand when a ray first reaches them, for the dynamic-tree and ray-server tests:
// a cluster of spheres inserted into the registry on expansion and removed on collapse.
#pragma once

#include <algorithm>
#include <atomic>
#include <memory>
#include <functional>
#include <random>
#include <type_traits>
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

// A square sheet of small spheres in the plane z = 0 (`Part`s: static spheres built from a centre
// and radius, moving ones from a centre, velocity and radius) that a ray reaching its box expands
// into its spheres, as a tessellated face expands into its triangles. A moving sheet's row j moves
// along x at speed(j).
template <class Box, class Part>
class ExpandingSheet : public DynamicPrimitive<Box> {
 public:
  ExpandingSheet(int side, double spacing, double radius, const std::function<double(int)>& speed = {}) {
    this->needsPreparation = 1;
    for (int j = 0; j < side; ++j)
      for (int i = 0; i < side; ++i) {
        const double c[3] = {(i - side / 2) * spacing, (j - side / 2) * spacing, 0.0};
        if constexpr (std::is_same_v<Box, StaticBox>) {
          parts.push_back(std::make_unique<Part>(c[0], c[1], c[2], radius));
        } else {
          const double v[3] = {speed ? speed(j) : 0.0, 0.0, 0.0};
          parts.push_back(std::make_unique<Part>(c, v, radius));
        }
      }
  }
  void getBBox(Box& box) override {
    Box b;
    box = Box();
    for (auto& p : parts) {
      p->getBBox(b);
      if constexpr (std::is_same_v<Box, StaticBox>) {
        box.grow(b);
      } else {
        box.tmin = std::min(box.tmin, b.tmin);
        box.tmax = std::max(box.tmax, b.tmax);
        box.base.grow(b.base);
        box.velocity.grow(b.velocity);
      }
    }
  }
  void splitBBox(int, float, Box& lo, Box& hi) override {
    getBBox(lo);
    hi = lo;
  }
  int expand(DynamicRaycaster<Box>* registry, int thread) override {
    const int first = registry->reserveRayIds(int(parts.size()));
    for (size_t i = 0; i < parts.size(); ++i) registry->insert(thread, parts[i].get(), this, first + int(i));
    return 0;
  }
  int collapse(DynamicRaycaster<Box>* registry, int thread) override {
    for (auto& p : parts) registry->remove(thread, p.get());
    return 0;
  }
  std::vector<std::unique_ptr<Part>> parts;
};

}  // namespace testprims
}  // namespace NUtils
