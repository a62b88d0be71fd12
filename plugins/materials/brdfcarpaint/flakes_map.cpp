/*
 * Draws random flakes from a seed and turns them into bitmaps that repeat without a seam.
 * FlakesMap::build scatters the points, sorts them into a tree with buildTree and runs body once
 * per band of rows; body asks nearest for the flake closest to each pixel and writes the result
 * under a lock. The tree's nodes refer to ranges of the point array, so its order must not change
 * once the tree stands. Points and nodes live only during a build, and later lookups read the
 * buffers alone.
 */
#include "plugins/materials/brdfcarpaint/flakes_map.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "imagelib/buffers.h"
#include "imagelib/mipmap.h"
#include "sdk/math/poisson.h"

namespace NUtils {

void FlakeCellParams::set(float d, float sc, float sz) {
  density = d;
  scale = sc;
  invScale = sc > 1e-9f ? 1.0f / sc : 0.0f;
  size = sz;
  invSize = sz > 1e-9f ? 1.0f / sz : 0.0f;
  flag = 1;
  // Fills the table that build compares a random number with to get a cell's flake count.
  cumulativePoisson(double(d), poisson);
}

// Hashes the cell's indices and the seed with wrapping unsigned arithmetic. Each cell starts its
// own stream, so its flakes do not depend on the order of the cells or on how many flakes the
// others hold.
FlakeRandom FlakeRandom::cell(uint32_t a, uint32_t b, uint32_t c) {
  const uint32_t h = ((a ^ b ^ (a << 3) ^ (b >> 2)) * 131779u - b + 3u * c + 1299689u) * 19394489u;
  return FlakeRandom{h ^ ((c ^ h) * 2u)};
}

// Maps the square to a disk by concentric squares, then lifts the disk to the hemisphere. For
// (0.75, 0.5), E = 0.5 and F = 0, so r = 0.5, phi = 0 and z = 0.75, giving about (0.661, 0, 0.75).
Vector flakeClassDirection(float x, float y) {
  const float E = 2.0f * x - 1.0f, F = 2.0f * y - 1.0f;
  float r = 0.0f, phi = 0.0f;
  // At the centre E and F are both 0 and the ratio would be 0 / 0; skipping the branches leaves r
  // = 0, which is +z.
  if (!(std::fabs(E) < 1e-6f && std::fabs(F) < 1e-16f)) {
    // Each branch takes one triangle of the square and divides by the coordinate of larger
    // magnitude, so the ratio stays within -1 and 1. Until the scaling below, phi counts eighths
    // of a turn.
    if (E >= -F && E >= F) {
      r = E;
      phi = F / E;
    } else if (F > E && E >= -F) {
      r = F;
      phi = 2.0f - E / F;
    } else if (-F > E && E >= F) {
      r = -F;
      phi = 6.0f - E / F;
    } else {
      r = -E;
      phi = 4.0f + F / E;
    }
    phi *= 0.7853982f;
  }
  const float px = r * std::cos(phi), py = r * std::sin(phi), z = 1.0f - r * r;
  // With this factor x² + y² = r²(2 - r²), which together with z² = (1 - r²)² adds up to 1.
  const float s = std::sqrt(1.0f + z);
  return Vector(px * s, py * s, z);
}

FlakesMap::FlakesMap() = default;
FlakesMap::~FlakesMap() { freeBuffers(); }

int FlakesMap::bufferSide(int b) const {
  return b >= 0 && b < bufferCount() ? buffers[size_t(b)]->getWidth() : 0;
}

// Only the buffer index is checked, an invalid one giving transparent black; x and y go to the
// buffer as they are.
AColor FlakesMap::texel(int b, int x, int y) const {
  return b >= 0 && b < bufferCount() ? buffers[size_t(b)]->getPixel(x, y) : AColor(0.0f, 0.0f, 0.0f, 0.0f);
}

AColor FlakesMap::lookup(int b, const float uv[2], const float footprint[2]) const {
  return b >= 0 && b < bufferCount() ? buffers[size_t(b)]->lookupMip(uv, footprint, 1) : AColor(0.0f, 0.0f, 0.0f, 0.0f);
}

void FlakesMap::freeBuffers() { buffers.clear(); }

// Frees the old buffers first, so no lookup may run during a build. The order matters: scatter,
// tree, pixels, then mip levels.
void FlakesMap::build(float size, const FlakeCellParams& cells, ThreadManager* manager, int requestedSize, int mode,
                      int seed, int threadCount) {
  freeBuffers();
  flakeSize = size;
  filteringMode = mode;
  // A cell is 4 by 4 pixels, so the requested size is rounded down to a multiple of four: 1023
  // gives 255 cells and a side of 1020.
  cellsPerSide = requestedSize > 0 ? requestedSize / 4 : 0;
  mapSize = cellsPerSide * 4;
  classCount = mode != 0 ? kClasses : 0;
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 6; ++j) {
      classCentres[6 * i + j][0] = (float(i) + 0.5f) / 6.0f;
      classCentres[6 * i + j][1] = (float(j) + 0.5f) / 6.0f;
    }
  if (mapSize == 0) return;
  const int count = classCount ? classCount / 4 + 1 : 1;
  for (int i = 0; i < count; ++i) {
    buffers.emplace_back(newBitmapBufferByKind(nullptr, nullptr, 0));
    buffers.back()->setSize(mapSize, mapSize);
  }

  points.clear();
  nodes.clear();
  if (cells.density > 1e-6f) {
    for (int b = 0; b < cellsPerSide; ++b)
      for (int a = 0; a < cellsPerSide; ++a) {
        FlakeRandom r = FlakeRandom::cell(uint32_t(a), uint32_t(b), uint32_t(seed));
        const double u = r.uniform();
        int n = 0;
        // The count is how many table entries u exceeds, at most nine. With entries 0.61, 0.91 and
        // 0.99, u = 0.8 gives one flake.
        for (int k = 1; k <= 9; ++k)
          if (u > cells.poisson[k]) ++n;
        for (int f = 0; f < n; ++f) {
          const float x = float(double(a) + r.uniform()) / float(cellsPerSide);
          const float y = float(double(b) + r.uniform()) / float(cellsPerSide);
          // The id later seeds the flake's orientation in body.
          const int id = int(r.nextInt());
          // Nine copies with one id, one per neighbouring tile, let a flake reach across the
          // border: one at x = 0.99 also lies at -0.01 and covers pixels in column 0.
          for (int dx = -1; dx <= 1; ++dx)
            for (int dy = -1; dy <= 1; ++dy) points.push_back(Point{x + float(dx), y + float(dy), id});
        }
      }
  }
  if (!points.empty()) buildTree(0, int(points.size()));
  pointMemory = int(points.size()) * 32 + int(nodes.size()) * 44;
  // Skipped without points, as body starts from node 0, which would not exist.
  if (!points.empty()) MultiThreadedFor::run(manager, mapSize / 4, threadCount);
  points.clear();
  points.shrink_to_fit();
  nodes.clear();
  nodes.shrink_to_fit();
  // The mip levels derive from the finished pixels, so they come last.
  for (auto& buffer : buffers) buffer->initMipLevels();
}

int FlakesMap::buildTree(int first, int count) {
  const int index = int(nodes.size());
  // The slot is taken before the children are built, which puts the root at index 0. The node is
  // filled as a local copy and stored by index because the recursion can reallocate the array.
  nodes.emplace_back();
  Node node;
  node.first = first;
  node.count = count;
  node.lo[0] = node.lo[1] = 1e30f;
  node.hi[0] = node.hi[1] = -1e30f;
  for (int i = first; i < first + count; ++i) {
    const float c[2] = {points[size_t(i)].x, points[size_t(i)].y};
    for (int k = 0; k < 2; ++k) {
      node.lo[k] = std::min(node.lo[k], c[k]);
      node.hi[k] = std::max(node.hi[k], c[k]);
    }
  }
  // A handful of points, or points that all coincide, make a leaf; otherwise the points are split
  // at their median along the box's longer side, so the depth stays near log2 of the count.
  const int axis = (node.hi[0] - node.lo[0]) >= (node.hi[1] - node.lo[1]) ? 0 : 1;
  if (count > 8 && node.hi[axis] > node.lo[axis]) {
    auto begin = points.begin() + first;
    const int below = count / 2;
    // Points that share the split coordinate can land on either side; nearest stays correct
    // because it discards nodes by their boxes, not by the split.
    std::nth_element(begin, begin + below, begin + count, [axis](const Point& p, const Point& q) {
      return axis == 0 ? (p.x < q.x || (p.x == q.x && p.y < q.y)) : (p.y < q.y || (p.y == q.y && p.x < q.x));
    });
    node.axis = axis;
    node.split = axis == 0 ? points[size_t(first + below)].x : points[size_t(first + below)].y;
    nodes[size_t(index)] = node;
    const int left = buildTree(first, below);
    const int right = buildTree(first + below, count - below);
    nodes[size_t(index)].children[0] = left;
    nodes[size_t(index)].children[1] = right;
    return index;
  }
  nodes[size_t(index)] = node;
  return index;
}

// best is a squared distance, both the starting limit and the result; bestIndex is left alone if
// no point is closer.
void FlakesMap::nearest(int start, float qx, float qy, double& best, int& bestIndex) const {
  // Median splits keep the depth below 64 for any count that fits in an int: each level of the
  // walk leaves at most one node waiting.
  int stack[128];
  int top = 0;
  stack[top++] = start;
  while (top > 0) {
    const Node& n = nodes[size_t(stack[--top])];
    // The distance to the box along one axis, 0 within it: for a box from 0.2 to 0.4 and qx = 0.5
    // it is 0.1.
    const double ex = std::max({double(n.lo[0]) - qx, double(qx) - n.hi[0], 0.0});
    const double ey = std::max({double(n.lo[1]) - qy, double(qy) - n.hi[1], 0.0});
    if (ex * ex + ey * ey >= best) continue;
    if (n.axis < 0) {
      for (int i = n.first; i < n.first + n.count; ++i) {
        const Point& p = points[size_t(i)];
        const double dx = double(p.x) - qx, dy = double(p.y) - qy;
        const double d = dx * dx + dy * dy;
        if (d < best) {
          best = d;
          bestIndex = i;
        }
      }
      continue;
    }
    // The nearer child last, so that it is taken first.
    const float q = n.axis == 0 ? qx : qy;
    const int nearChild = q < n.split ? n.children[0] : n.children[1];
    const int farChild = q < n.split ? n.children[1] : n.children[0];
    stack[top++] = farChild;
    stack[top++] = nearChild;
  }
}

void FlakesMap::body(int band, int) {
  // The band's nearest flakes first; then its pixels are written under the lock, since every
  // pixel written widens the colour range its buffer shares between the threads.
  struct Texel {
    int x, y, k;
    bool inside;
  };
  std::vector<Texel> texels;
  texels.reserve(size_t(4) * size_t(mapSize));
  const float N = float(mapSize);
  for (int row = 4 * band; row < 4 * band + 4 && row < mapSize; ++row)
    for (int i = 0; i < mapSize; ++i) {
      double best = 1e18;
      int index = -1;
      nearest(0, float(i) / N, float(row) / N, best, index);
      if (index < 0) continue;
      // Reseeding from the id gives all copies of a flake the same orientation class.
      FlakeRandom r{uint32_t(points[size_t(index)].id)};
      const double u1 = r.uniform(), u2 = r.uniform();
      // For u1 = 0.4 and u2 = 0.9 this gives I = 2, J = 5 and class 17.
      const int I = std::min(int(std::floor(6.0 * u1)), 5), J = std::min(int(std::floor(6.0 * u2)), 5);
      // The distance is converted to cells and flakeSize is a diameter in cells: 0.5 means a
      // radius of 0.25 cells, or one pixel. As only the nearest flake counts, overlapping flakes
      // meet halfway between their centres.
      const bool inside = flakeSize > 0.0f && std::sqrt(best) * double(cellsPerSide) < 0.5 * double(flakeSize);
      texels.push_back(Texel{i, row, 6 * I + J, inside});
    }
  std::lock_guard<std::mutex> guard(writeLock);
  for (const Texel& t : texels) {
    if (classCount == 0) {
      const Vector h = flakeClassDirection(classCentres[t.k][0], classCentres[t.k][1]);
      // Pixels outside a flake also get its normal, with alpha 0. The x and y components are moved
      // from -1..1 to 0..1, so +z is stored as (0.5, 0.5, 1).
      buffers[0]->setPixel(t.x, t.y, AColor(0.5f * h.x + 0.5f, 0.5f * h.y + 0.5f, h.z, t.inside ? 1.0f : 0.0f));
    } else if (t.inside) {
      // Class 17 goes to buffer 4, green channel; the pixel is read first so that its other
      // channels survive.
      BmpFloatBuf& b = *buffers[size_t(t.k / 4)];
      AColor c = b.getPixel(t.x, t.y);
      float* channel[4] = {&c.color.r, &c.color.g, &c.color.b, &c.alpha};
      *channel[t.k % 4] = 1.0f;
      b.setPixel(t.x, t.y, c);
      // The last buffer marks pixels covered by a flake of any class.
      buffers.back()->setPixel(t.x, t.y, AColor(1.0f, 1.0f, 1.0f, 1.0f));
    }
  }
}

}  // namespace NUtils
