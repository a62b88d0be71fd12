/*
 * Turns a finished irradiance map, or a plain list of samples, into a flat array of tree nodes and
 * evaluates dipole sums over it. Building first goes down, splitting ranges of a reordered pointer
 * list until a leaf holds one sample, and then up, adding children into parents. A look-up starts
 * at node 0 and opens the nodes that contain the point or look too large from it. Nodes hold
 * values and indices, not sample pointers, so the samples must live only until build returns. The
 * look-ups are const and keep their stack locally.
 */
#include "plugins/materials/brdfsss2/illumination_map.h"

#include <algorithm>
#include <cmath>

namespace NUtils {

void IlluminationMap::clear() {
  nodes.clear();
  collected.clear();
}

// Called back by the map's enumeration in build. It keeps the bare pointer, so the sample must
// stay in place until the tree is built.
int IlluminationMap::enumSample(IrradianceSample* sample) {
  collected.push_back(sample);
  return 1;
}

void IlluminationMap::build(IrradianceMap* map, float accuracy) {
  clear();
  if (!map) return;
  map->finish(0x7FFF);
  // This pass has no callback and supplies the count for the reservation; the next one passes this
  // object and fills collected.
  const int n = map->enumSamples(0, nullptr);
  collected.reserve(size_t(std::max(n, 0)));
  map->enumSamples(0, this);
  std::vector<const IrradianceSample*> samples;
  // The swap empties the member, so no sample pointers outlive this call.
  samples.swap(collected);
  build(samples, accuracy);
}

void IlluminationMap::build(const std::vector<const IrradianceSample*>& input, float accuracy) {
  nodes.clear();
  // gather multiplies by the reciprocal: accuracy 4 gives 0.25 and opens more nodes, while 0 gives
  // 1e18 and lets practically any node be taken whole once the point is outside its box.
  inverseAccuracy = accuracy != 0.0f ? 1.0f / accuracy : 1e18f;
  std::vector<const IrradianceSample*> s(input);
  const int n = int(s.size());
  if (n == 0) return;
  float lo[3] = {1e20f, 1e20f, 1e20f}, hi[3] = {-1e20f, -1e20f, -1e20f};
  for (const IrradianceSample* p : s)
    for (int k = 0; k < 3; ++k) {
      lo[k] = std::min(lo[k], p->position[k]);
      hi[k] = std::max(hi[k], p->position[k]);
    }
  // A tree of n leaves has 2n - 1 nodes; children come after their parent, so the sums are
  // gathered bottom-up by one backward walk. The ranges wait on an explicit stack: coincident
  // samples would otherwise make the depth their count.
  nodes.reserve(size_t(2 * n - 1));
  struct Range {
    int node, begin, end;
  };
  std::vector<Range> work;
  nodes.emplace_back();
  std::copy(lo, lo + 3, nodes[0].boxMin);
  std::copy(hi, hi + 3, nodes[0].boxMax);
  work.push_back({0, 0, n});
  while (!work.empty()) {
    const Range r = work.back();
    work.pop_back();
    // At least 1: the first range is not empty and each split leaves a sample on both sides, which
    // is also what ends the loop.
    const int size = r.end - r.begin;
    if (size == 1) {
      Node& leaf = nodes[size_t(r.node)];
      const IrradianceSample* p = s[size_t(r.begin)];
      const Color c = unpackIrradiance(p->irradiance);
      const float w = (c.r + c.g + c.b) / 3.0f + 0.001f;
      leaf.color[0] = c.r, leaf.color[1] = c.g, leaf.color[2] = c.b;
      for (int k = 0; k < 3; ++k) leaf.weightedPosition[k] = w * p->position[k];
      leaf.count = 1;
      leaf.weight = w;
      continue;
    }
    const Node box = nodes[size_t(r.node)];
    int axis = 0;
    float extent[3];
    for (int k = 0; k < 3; ++k) extent[k] = box.boxMax[k] - box.boxMin[k];
    if (extent[1] > extent[axis]) axis = 1;
    if (extent[2] > extent[axis]) axis = 2;
    // With samples at 0, 0.01, 0.02 and 1 the split is 0.5 and k = 3. The left box then ends at
    // 0.5, its split is 0.25, all three samples fall left, and k is set to 2.
    const float split = 0.5f * (box.boxMin[axis] + box.boxMax[axis]);
    int front = r.begin, back = r.end;
    while (front < back) {
      if (s[size_t(front)]->position[axis] <= split) {
        ++front;
      } else {
        std::swap(s[size_t(front)], s[size_t(back - 1)]);
        --back;
      }
    }
    int k = front - r.begin;
    if (k == 0 || k == size) {
      // All on one side: samples at one place are halved by count (a chain of n - 1 and 1
      // splits would cost n levels); otherwise one sample moves across.
      bool together = true;
      for (int i = r.begin + 1; i < r.end && together; ++i)
        for (int a = 0; a < 3; ++a)
          if (s[size_t(i)]->position[a] != s[size_t(r.begin)]->position[a]) together = false;
      k = together ? size / 2 : (k == 0 ? 1 : size - 1);
    }
    const int left = int(nodes.size()), right = left + 1;
    nodes.emplace_back();
    nodes.emplace_back();
    // The references are taken after both nodes are appended, since an append may move the array.
    Node& l = nodes[size_t(left)];
    Node& rt = nodes[size_t(right)];
    std::copy(box.boxMin, box.boxMin + 3, l.boxMin);
    std::copy(box.boxMax, box.boxMax + 3, l.boxMax);
    std::copy(box.boxMin, box.boxMin + 3, rt.boxMin);
    std::copy(box.boxMax, box.boxMax + 3, rt.boxMax);
    // Child boxes are halves of the parent's box and are not fitted to the samples in them.
    l.boxMax[axis] = split;
    rt.boxMin[axis] = split;
    nodes[size_t(r.node)].left = left;
    nodes[size_t(r.node)].right = right;
    work.push_back({right, r.begin + k, r.end});
    work.push_back({left, r.begin, r.begin + k});
  }
  for (size_t i = nodes.size(); i-- > 0;) {
    Node& p = nodes[i];
    if (p.left < 0) continue;
    const Node& a = nodes[size_t(p.left)];
    const Node& b = nodes[size_t(p.right)];
    for (int k = 0; k < 3; ++k) {
      p.weightedPosition[k] = a.weightedPosition[k] + b.weightedPosition[k];
      p.color[k] = a.color[k] + b.color[k];
    }
    p.count = a.count + b.count;
    p.weight = a.weight + b.weight;
  }
}

// Adds to S and W without clearing them, so the caller must zero both first.
void IlluminationMap::gather(const float P[3], const DipoleCoefficients& c, Color& S, Color& W) const {
  if (nodes.empty()) return;
  std::vector<int> stack;
  stack.reserve(64);
  stack.push_back(0);
  while (!stack.empty()) {
    const Node& node = nodes[size_t(stack.back())];
    stack.pop_back();
    const bool inner = node.left >= 0;
    if (inner) {
      // An inner node around the point is opened whatever its size. Leaves skip this test and are
      // evaluated even from inside their box.
      bool inside = true;
      for (int k = 0; k < 3; ++k) inside = inside && P[k] >= node.boxMin[k] && P[k] <= node.boxMax[k];
      if (inside) {
        stack.push_back(node.right);
        stack.push_back(node.left);
        continue;
      }
    }
    float d2 = 0.0f, diag2 = 0.0f;
    for (int k = 0; k < 3; ++k) {
      const float centre = node.weightedPosition[k] / node.weight;
      d2 += (centre - P[k]) * (centre - P[k]);
      const float e = node.boxMax[k] - node.boxMin[k];
      diag2 += e * e;
    }
    // A node with squared diagonal 1 at squared distance 4 is used whole at accuracy 1 (1 < 4) but
    // opened at accuracy 4 (1 < 1 fails).
    if (inner && !(diag2 < inverseAccuracy * d2)) {
      stack.push_back(node.right);
      stack.push_back(node.left);
      continue;
    }
    for (int ch = 0; ch < 3; ++ch) {
      const float R = c.profile(ch, d2);
      channel(S, ch) += node.color[ch] * R;
      channel(W, ch) += R * float(node.count);
    }
  }
}

Color IlluminationMap::lookup(const float P[3], const DipoleCoefficients& c) const {
  Color S(0.0f, 0.0f, 0.0f), W(0.0f, 0.0f, 0.0f);
  gather(P, c, S, W);
  Color out;
  for (int ch = 0; ch < 3; ++ch) channel(out, ch) = channel(W, ch) > 1e-6f ? channel(S, ch) / channel(W, ch) : channel(S, ch);
  return out;
}

}  // namespace NUtils
