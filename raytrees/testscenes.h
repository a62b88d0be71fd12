// Generated scenes and a brute-force reference for the ray-tree tests and benchmarks.
#pragma once

#include <array>
#include <atomic>
#include <cmath>
#include <random>
#include <set>
#include <vector>

#include "raytrees/rayquery.h"
#include "raytrees/sdtree.h"
#include "raytrees/treehost.h"

namespace NUtils {
namespace testscenes {

using Triangle = std::array<float, 9>;

// Triangles of mixed sizes in a cube of side 20, some long and thin, some sharing a plane.
inline std::vector<Triangle> randomTriangles(int count, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> pos(-10.0f, 10.0f), off(-1.0f, 1.0f);
  std::vector<Triangle> tris;
  tris.reserve(size_t(count));
  for (int i = 0; i < count; ++i) {
    Triangle t;
    const float scale = (i % 23 == 0) ? 6.0f : (i % 5 == 0 ? 0.05f : 0.7f);
    for (int k = 0; k < 3; ++k) t[size_t(k)] = pos(rng);
    for (int k = 3; k < 9; ++k) t[size_t(k)] = t[size_t(k % 3)] + off(rng) * scale;
    if (i % 31 == 0) t[2] = t[5] = t[8] = 1.5f;  // a common plane
    tris.push_back(t);
  }
  return tris;
}

// A ray from a random point towards a random direction; some directions have zero components.
// Eight small faces with x in [0.3, 0.9] (faces 0 to 7), one flat in the plane x = 0 (face 8) and
// one far below at x = -50 (face 9): a tree cuts x at 0, the faces' minimum there, with the flat
// face's box ending at the plane.
inline std::vector<Triangle> faceAtAnEmptySpaceCut() {
  std::vector<Triangle> tris;
  for (int i = 0; i < 8; ++i) {
    const float y = float(i % 4), z = float(i / 4);
    tris.push_back({0.3f, y, z, 0.9f, y + 0.5f, z, 0.6f, y, z + 0.5f});
  }
  tris.push_back({0, 0, 0, 0, 3, 0, 0, 0, 1.5f});
  tris.push_back({-50, 0, 0, -50, 3, 0, -50, 0, 1.5f});
  return tris;
}

// The numbers (number(face)) of the faces in the leaves below a node of a face tree.
template <class Tree, class Number>
std::set<int> facesUnder(const Tree& tree, const SDNode& node, Number number) {
  std::set<int> found;
  std::vector<const SDNode*> todo{&node};
  while (!todo.empty()) {
    const SDNode* n = todo.back();
    todo.pop_back();
    if (!n->isLeaf()) {
      todo.push_back(tree.children(*n));
      todo.push_back(tree.children(*n) + 1);
    } else {
      for (int i = 0; i < n->faceCount(); ++i) found.insert(number(*tree.leafFaces(*n)[i]));
    }
  }
  return found;
}

inline RayQuery randomRay(std::mt19937& rng) {
  std::uniform_real_distribution<float> pos(-14.0f, 14.0f), dir(-1.0f, 1.0f), pick(0.0f, 1.0f);
  RayQuery ray;
  for (int k = 0; k < 3; ++k) ray.origin[k] = pos(rng);
  float d[3] = {dir(rng), dir(rng), dir(rng)};
  const float r = pick(rng);
  if (r < 0.1f) d[0] = 0;
  if (r < 0.05f) d[1] = 0;
  if (r > 0.95f) d[2] = -0.0f;
  if (d[0] == 0 && d[1] == 0 && d[2] == 0) d[2] = 1;
  ray.setDirection(d[0], d[1], d[2]);
  ray.rayStart = pick(rng) < 0.2f ? double(pick(rng)) * 3.0 : 0.0;
  ray.maxDistance = pick(rng) < 0.2f ? 5.0 + double(pick(rng)) * 10.0 : double(1e18f);
  ray.cullFlags = pick(rng) < 0.1f ? uint8_t(1 + (rng() & 1)) : 0;
  ray.resetHit();
  ray.hit.distance = ray.maxDistance;
  return ray;
}

}  // namespace testscenes
}  // namespace NUtils

namespace NUtils {
namespace testscenes {

// A moving triangle: start vertices, end vertices and its time range.
struct MovingTriangle {
  float start[9];
  float end[9];
  float t0;
  float t1;
};

// Triangles that stand still, move together, or move each vertex its own way; some exist only
// for part of the frame.
inline std::vector<MovingTriangle> randomMovingTriangles(int count, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> pos(-10.0f, 10.0f), off(-1.0f, 1.0f), unit(0.0f, 1.0f);
  std::vector<MovingTriangle> tris;
  for (int i = 0; i < count; ++i) {
    MovingTriangle t;
    for (int k = 0; k < 3; ++k) t.start[k] = pos(rng);
    for (int k = 3; k < 9; ++k) t.start[k] = t.start[k % 3] + off(rng) * 0.8f;
    const float move[3] = {off(rng) * 2.0f, off(rng) * 2.0f, off(rng) * 2.0f};
    for (int k = 0; k < 9; ++k) {
      switch (i % 4) {
        case 0: t.end[k] = t.start[k]; break;                                    // still
        case 1: t.end[k] = t.start[k] + move[k % 3]; break;                      // rigid
        default: t.end[k] = t.start[k] + move[k % 3] + off(rng) * 0.5f; break;  // deforming
      }
    }
    t.t0 = 0;
    t.t1 = 1;
    if (i % 7 == 0) {
      t.t0 = unit(rng) * 0.5f;
      t.t1 = t.t0 + 0.1f + unit(rng) * 0.4f;
    }
    tris.push_back(t);
  }
  return tris;
}

// A build's progress that records nothing and never asks to stop; a test overrides what it watches.
class QuietProgress : public TreeProgress {
 public:
  void SetTotal(int) override {}
  int GetTotal() override { return 0; }
  void SetProgress(int) override {}
  void SetProgTitle(const char*) override {}
  int CheckForAbort() override { return 0; }
  int GetAbort() override { return 0; }
  void SetAbort(int) override {}
  void ProcessMessages() override {}
  void DumpMsg(int, int, const char*, ...) override {}
  void IncMsgIndent() override {}
  void DecMsgIndent() override {}
};

// Answers abort from GetAbort once it has been asked a number of times.
class AbortingProgress : public QuietProgress {
 public:
  explicit AbortingProgress(int after) : after_(after) {}
  int GetAbort() override { return asked(); }

 protected:
  // Counts a question; true from the one after the given number on.
  bool asked() { return calls_.fetch_add(1) >= after_; }

 private:
  int after_;
  std::atomic<int> calls_{0};
};

}  // namespace testscenes
}  // namespace NUtils
