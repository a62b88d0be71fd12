/*
 * Splits a pixel area into a grid of rectangular regions, puts them in a visiting order and hands
 * them out one at a time. init() lays out the grid and allocates blank regions, a subclass's
 * generate() fills them in its own order, and reset() clears the taken marks and places the cursor
 * for getNext(). An index is therefore a place in the visiting order, not a grid position. The
 * orders differ only in how they choose cells; the rectangles themselves come from cell().
 */
#include "core/regions.h"

#include <cstring>
#include <utility>
#include <vector>

namespace NUtils {

RegsGen::~RegsGen() { delete[] regions; }

int RegsGen::init(int areaLeft, int areaTop, int areaW, int areaH, int sizeX, int sizeY, int mode) {
  // Sizes below one are refused before any member changes, so an earlier layout stays usable.
  if ((mode == 0 || mode == 1) && (sizeX < 1 || sizeY < 1)) return -1;
  left = areaLeft;
  top = areaTop;
  W = areaW;
  H = areaH;
  if (regions) {
    freeRegions();
    cursor = 0;
  }
  if (W < 1 || H < 1) {
    count = 0;
    return -1;
  }
  if (mode == 0) {
    // Rounds up so that a narrower last column covers the rest: W = 100 and sizeX = 48 give 147 /
    // 48 = 3 columns.
    nx = (W + sizeX - 1) / sizeX;
    ny = (H + sizeY - 1) / sizeY;
    w = sizeX;
    h = sizeY;
  } else if (mode == 1) {
    nx = sizeX;
    ny = sizeY;
    // Rounds down and leaves the remainder to the last column: 100 / 3 gives 33, and cell() makes
    // column 2 34 wide.
    w = W / sizeX;
    h = H / sizeY;
  } else {
    count = 0;
    return -1;
  }
  count = nx * ny;
  regions = new Region[static_cast<size_t>(count)]();
  return 0;
}

int RegsGen::freeRegions() {
  if (!regions) return -1;
  delete[] regions;
  regions = nullptr;
  return 0;
}

int RegsGen::copyName(const char* name, char* buffer, int length) {
  if (buffer && length > 0) {
    std::strncpy(buffer, name, static_cast<size_t>(length));
    // strncpy writes no terminator when the name fills the buffer.
    buffer[length - 1] = '\0';
  }
  return 0;
}

Region RegsGen::cell(int c, int r) const {
  const int l = c * w, t = r * h;
  const int width = (l + w > W || c == nx - 1) ? W - l : w;
  const int height = (t + h > H || r == ny - 1) ? H - t : h;
  Region g{};
  g.x0 = left + l;
  g.y0 = top + t;
  g.x1 = g.x0 + width;
  g.y1 = g.y0 + height;
  g.width = width;
  g.height = height;
  return g;
}

int RegsGen::reset(int rev) {
  for (int i = 0; i < count; i++) regions[i].taken = 0;
  reverse = rev;
  cursor = rev ? count - 1 : 0;
  return 0;
}

// The cursor stays on the region just handed out; the next call finds it taken and steps on.
// Without a layout the index is left untouched, while an exhausted order sets it to -1.
Region* RegsGen::getNext(int* index) {
  if (count <= 0 || !regions) return nullptr;
  if (followPoint && followPoint->isFollowing()) return getNearest(index);
  if (cursor >= 0) {
    if (!reverse) {
      for (; cursor < count; cursor++)
        if (!regions[cursor].taken) {
          regions[cursor].taken = 1;
          *index = cursor;
          return &regions[cursor];
        }
    } else {
      for (; cursor >= 0; cursor--)
        if (!regions[cursor].taken) {
          regions[cursor].taken = 1;
          *index = cursor;
          return &regions[cursor];
        }
    }
  }
  *index = -1;
  return nullptr;
}

Region* RegsGen::getNearest(int* index) {
  if (count <= 0 || !regions) return nullptr;
  int best = -1;
  float bestDistance = 1e10f;
  // Scanning downwards with a strict comparison gives ties to the higher index.
  for (int i = count - 1; i >= 0; i--) {
    if (regions[i].taken) continue;
    int px = 0, py = 0;
    if (followPoint) followPoint->getPoint(px, py);
    const float dx = static_cast<float>(regions[i].x0 + regions[i].x1) * 0.5f - static_cast<float>(px);
    const float dy = static_cast<float>(regions[i].y0 + regions[i].y1) * 0.5f - static_cast<float>(py);
    const float d = dx * dx + dy * dy;
    if (d < bestDistance) {
      bestDistance = d;
      best = i;
    }
  }
  *index = best;
  if (best < 0) return nullptr;
  regions[best].taken = 1;
  return &regions[best];
}

// Ignores the taken marks. Passing the last index found as the new start continues the search; a
// negative one starts at 0.
Region* RegsGen::findNext(int key, int* index, int after) {
  if (count <= 0 || !regions) return nullptr;
  for (int i = after + 1 < 0 ? 0 : after + 1; i < count; i++)
    if (regions[i].key == key) {
      *index = i;
      return &regions[i];
    }
  *index = -1;
  return nullptr;
}

Region* RegsGen::getRegion(int index) {
  if (index < 0 || index >= count || !regions) return nullptr;
  return &regions[index];
}

int TBRegsGen::generate() {
  for (int i = 0; i < count; i++) regions[i] = cell(i % nx, i / nx);
  return 0;
}

int LRRegsGen::generate() {
  for (int i = 0; i < count; i++) regions[i] = cell(i / ny, i % ny);
  return 0;
}

// Takes the cells with an even column + row sum first, then the others. Each run of nx indices
// covers two rows: a cells from one and half from the other.
int TBCheckerRegsGen::generate() {
  const int half = nx / 2, a = nx - half;
  for (int i = 0; i < count; i++) {
    int r = i % nx, q = i / nx;
    int c, row;
    if (r < a) {
      c = 2 * r;
      row = 2 * q;
    } else {
      c = 2 * (r - a) + 1;
      row = 2 * q + 1;
    }
    if (row >= ny) {
      // Restarts the count for the second colour by subtracting the size of the first. On a 3x3
      // grid that is 3 * 1 + 2 = 5, so i = 5 gives j = 0 and cell (1, 0).
      const int j = i - (nx * (ny / 2) + (ny % 2 ? a : 0));
      r = j % nx;
      q = j / nx;
      if (r < half) {
        c = 2 * r + 1;
        row = 2 * q;
      } else {
        c = 2 * (r - half);
        row = 2 * q + 1;
      }
    }
    regions[i] = cell(c, row);
  }
  return 0;
}

// Walks outwards from the middle, starting downwards, and turns whenever a step leaves the
// bounding box walked so far, which then grows by one on that side.
int SpiralRegsGen::generate() {
  int x = (nx - 1) / 2, y = (ny - 1) / 2;
  int minX = x, maxX = x, minY = y, maxY = y, dx = 0, dy = 1;
  for (int i = 0; i < count; i++) {
    regions[i] = cell(x, y);
    // Once the last cell is placed, the loop below would find no further cell inside the grid and
    // would not end.
    if (i == count - 1) break;
    // Keeps walking through positions outside the grid: on 4x3 the path goes from (0, 2) below the
    // grid and re-enters at (3, 2).
    do {
      if (x > maxX) {
        maxX++;
        dx = 0;
        dy = -1;
      } else if (y > maxY) {
        maxY++;
        dx = 1;
        dy = 0;
      } else if (x >= minX) {
        if (y < minY) {
          minY--;
          dx = -1;
          dy = 0;
        }
      } else {
        minX--;
        dx = 0;
        dy = 1;
      }
      x += dx;
      y += dy;
    } while (x < 0 || y < 0 || x >= nx || y >= ny);
  }
  return 0;
}

// Tests the region's top-left corner against the triangle, edges included. u and v are the weights
// of a and c scaled by d, which avoids a division; flipping the signs for a negative d makes
// either winding work.
bool TriangleRegsGen::inside(const Region& r, Point a, Point c, Point m) const {
  const float px = static_cast<float>(r.x0), py = static_cast<float>(r.y0);
  float d = (a.x - m.x) * (c.y - m.y) - (a.y - m.y) * (c.x - m.x);
  float u = (c.y - m.y) * (px - m.x) - (c.x - m.x) * (py - m.y);
  float v = (py - m.y) * (a.x - m.x) - (px - m.x) * (a.y - m.y);
  if (d < 0.0f) {
    d = -d;
    u = -u;
    v = -v;
  }
  return u >= 0.0f && u <= d && v >= 0.0f && u + v <= d;
}

// Gathers the regions inside the triangle at the front of lo..hi. Afterwards k is their number and
// j the index of the last one, so the others start at j + 1. A region swapped in from the back is
// tested next, as i doesn't move.
void TriangleRegsGen::partition(int lo, int hi, Point a, Point c, Point m, int& k, int& j) {
  int i = lo;
  j = hi;
  k = 0;
  while (i <= j) {
    if (inside(regions[i], a, c, m)) {
      k++;
      i++;
    } else {
      std::swap(regions[i], regions[j]);
      j--;
    }
  }
}

// Halves the triangle at the middle of side a-b, recursing into the half at a and looping on the
// half at b, so the order runs from a past c to b.
void TriangleRegsGen::refine(int lo, int hi, Point a, Point b, Point c) {
  for (;;) {
    if (hi <= lo) return;
    const Point m{(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f};
    int k, j;
    partition(lo, hi, a, c, m, k, j);
    // A split that separates nothing ends the refinement, so each further range is smaller than
    // the last.
    if (j == hi || k == 0) return;
    refine(lo, lo + k - 1, a, c, m);
    lo = j + 1;
    const Point na = c, nc = m;
    a = na;
    c = nc;
  }
}

// Starts from row order and only swaps regions, so no cell is lost or doubled. The area is cut
// along its falling diagonal, then into quarters visited left, bottom, right and top.
int TriangleRegsGen::generate() {
  for (int i = 0; i < count; i++) regions[i] = cell(i % nx, i / nx);
  if (count <= 0) return 0;
  const float L = static_cast<float>(left), T = static_cast<float>(top);
  const float R = L + static_cast<float>(W), B = T + static_cast<float>(H);
  const Point lt{L, T}, lb{L, B}, rb{R, B}, rt{R, T}, c{(L + R) * 0.5f, (T + B) * 0.5f};
  int k, j;
  partition(0, count - 1, lt, lb, rb, k, j);
  const int h = k;
  if (h >= 2) {
    partition(0, h - 1, lt, lb, c, k, j);
    if (k > 0 && j < h - 1) {
      refine(0, k - 1, lt, lb, c);
      refine(j + 1, h - 1, lb, rb, c);
    }
  }
  if (h < count - 1) {
    partition(h, count - 1, rb, rt, c, k, j);
    if (k > 0 && j < count - 1) {
      refine(h, h + k - 1, rb, rt, c);
      refine(j + 1, count - 1, rt, lt, c);
    }
  }
  return 0;
}

namespace {

// Steps of the Hilbert direction codes, as (column, row).
constexpr int kStepX[4] = {0, 1, 0, -1};
// Rows grow downwards, so 0 is up, 1 right, 2 down and 3 left; adding 1 turns clockwise and adding
// 2 reverses, modulo 4.
constexpr int kStepY[4] = {-1, 0, 1, 0};

}  // namespace

// Stores in each cell the direction of the next step and doubles the square k times. Every stage
// keeps a path from the top-left to the top-right corner.
int HilbertRegsGen::generate() {
  int k = 0;
  while ((1 << k) < nx || (1 << k) < ny) k++;
  int s = 2;
  std::vector<int> grid = {2, 1, 1, 0};  // index row * s + column
  for (int step = 0; step < k; step++) {
    const int S = 2 * s;
    std::vector<int> next(static_cast<size_t>(S) * S, 0);
    auto at = [&](int c, int r) -> int& { return next[static_cast<size_t>(r) * S + c]; };
    for (int r = 0; r < s; r++)
      for (int c = 0; c < s; c++) {
        const int e = grid[static_cast<size_t>(r) * s + c];
        // The lower quadrants are plain copies. The upper right is turned clockwise and the upper
        // left mirrored about its diagonal, with the codes changed to match.
        at(c, r + s) = e;
        at(c + s, r + s) = e;
        const int e1 = (e + 1) % 4;
        at(S - 1 - r, c) = e1;
        at(r, c) = (4 - e1) % 4;
      }
    // The turned quadrant runs from the top corner down, but the path must climb through it. This
    // walk points each cell back to the one before, reading the old code before overwriting it.
    int ax = S - 1, ay = 0;
    int d = at(ax, ay);
    int dx = kStepX[d], dy = kStepY[d];
    if (ax + dx < S) {
      do {
        if (ay + dy >= s) break;
        ax += dx;
        ay += dy;
        const int hcode = at(ax, ay);
        dx = kStepX[hcode];
        dy = kStepY[hcode];
        at(ax, ay) = (d + 2) % 4;
        d = hcode;
      } while (ax + dx < S);
      // Sends the end of the lower-right copy up into the reversed quadrant.
      if (ax + dx >= 0 && ax + dx < S && ay + dy >= 0 && ay + dy < S) at(ax + dx, ay + dy) = (d + 2) % 4;
    }
    // The new end points right, which joins it to the next copy or takes the final walk off the
    // square.
    at(S - 1, 0) = 1;
    grid.swap(next);
    s = S;
  }
  const int size = k >= 1 ? s : 1;
  int x = 0, y = 0, written = 0;
  while (x >= 0 && y >= 0 && x < size && y < size) {
    // The square is larger than the grid, so path cells outside the grid are skipped.
    if (x < nx && y < ny && written < count) regions[written++] = cell(x, y);
    const int code = grid[static_cast<size_t>(y) * s + x];
    x += kStepX[code];
    y += kStepY[code];
  }
  return 0;
}

}  // namespace NUtils
