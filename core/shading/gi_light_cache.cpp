#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory_resource>
#include <mutex>
#include <utility>
#include <vector>

#include "core/shading/gi.h"
#include "sdk/utils/input_file.h"

namespace NUtils {

namespace {

constexpr char kMagic[8] = {'N', 'Y', 'L', 'C', 'A', 'C', 'H', 'E'};
constexpr uint32_t kVersion = 1;
constexpr size_t kHeaderSize = 8 + 4 + 4 + 4 + 4 + 24 + 8;
constexpr size_t kPointSize = LightCache::kPointBytes;
constexpr int kMinLevel = LightCache::kMinLevel, kMaxLevel = LightCache::kMinLevel + LightCache::kLevels - 1;
// Points facing the same way: the cosine between their normals is above this.
constexpr float kSameFacing = 0.7f;
// The most cells a search spans along an axis (reach at most two cells' widths, with the rounding),
// and in all.
constexpr int kAxisCells = 6, kSearchCells = kAxisCells * kAxisCells * kAxisCells;

double dist2(const double a[3], const double b[3]) {
  const double x = a[0] - b[0], y = a[1] - b[1], z = a[2] - b[2];
  return x * x + y * y + z * z;
}

float facing(const float a[3], const Vector& n) { return a[0] * n.x + a[1] * n.y + a[2] * n.z; }

bool finite3(const float v[3]) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

// floor(x) as a whole number, for a cell's coordinate (x finite; beyond +-2^62 it saturates): the
// library's floor is a call through the dynamic linker on the baseline instruction set.
int64_t floorOf(double x) {
  x = std::clamp(x, -4.6e18, 4.6e18);
  const int64_t i = int64_t(x);
  return i - int64_t(double(i) > x);
}

// Bricks of cells found through an open-addressed table by their key (bricks far apart can share
// one: their cells then hold the points of both, which the searches' distances tell apart).
template <class Brick>
class BrickTable {
 public:
  void clear() {
    slots.clear();
    bricks.clear();
    mask = 0;
  }
  const std::vector<Brick>& all() const { return bricks; }
  const Brick* find(uint64_t key) const {
    if (slots.empty()) return nullptr;
    for (size_t i = hash(key) & mask;; i = (i + 1) & mask) {
      const Slot& s = slots[i];
      if (s.brick == 0) return nullptr;
      if (s.key == key) return &bricks[s.brick - 1];
    }
  }
  // The brick with that key, made (empty) when it is new.
  Brick& at(uint64_t key) {
    if (2 * (bricks.size() + 1) > slots.size()) grow();
    for (size_t i = hash(key) & mask;; i = (i + 1) & mask) {
      Slot& s = slots[i];
      if (s.brick != 0 && s.key == key) return bricks[s.brick - 1];
      if (s.brick == 0) {
        bricks.emplace_back();
        s = Slot{key, uint32_t(bricks.size())};
        return bricks.back();
      }
    }
  }

 private:
  struct Slot {
    uint64_t key;
    uint32_t brick;  // 1 + the brick's index; 0: empty
  };

  static size_t hash(uint64_t key) { return size_t((key * 0x9E3779B97F4A7C15ull) >> 32); }

  void grow() {
    std::vector<Slot> old;
    old.swap(slots);
    slots.assign(std::max<size_t>(64, old.size() * 2), Slot{0, 0});
    mask = slots.size() - 1;
    for (const Slot& s : old) {
      if (s.brick == 0) continue;
      size_t i = hash(s.key) & mask;
      while (slots[i].brick != 0) i = (i + 1) & mask;
      slots[i] = s;
    }
  }

  std::vector<Slot> slots;
  std::vector<Brick> bricks;
  size_t mask = 0;
};

}  // namespace

// What a look-up reads of a point, for one side (outgoing or incoming light) of it.
struct LightCache::Lit {
  double p[3];
  float n[3];
  float sum[3];
  uint32_t count;
  uint32_t index;  // the point's
};

// The points' cells in bricks of 4 x 4 x 4 cells, found through an open-addressed table by the
// brick's key: a look-up (up to 160 cells, most of them empty) probes the table once per brick.
struct LightCache::Grid {
  static constexpr int kBrickShift = 2, kBrickSide = 1 << kBrickShift;
  static constexpr int kBrickCells = kBrickSide * kBrickSide * kBrickSide;
  struct Brick {
    uint32_t cell[kBrickCells] = {};  // 1 + the cell's index; 0: empty
  };

  static int local(const int64_t c[3]) {
    const int64_t m = kBrickSide - 1;
    return int(((c[0] & m) << (2 * kBrickShift)) | ((c[1] & m) << kBrickShift) | (c[2] & m));
  }

  void clear() {
    table.clear();
    seeks.clear();
    arena.release();
    changed();
  }

  const Brick* findBrick(uint64_t key) const { return table.find(key); }

  // A cell's point: its index and what a merge's search reads of it, so that the search does not
  // reach into the points themselves.
  struct Seek {
    double p[3];
    float n[3];
    uint32_t index;
  };
  const std::pmr::vector<Seek>& seeksOf(uint32_t cell) const { return seeks[cell - 1]; }

  // Look-ups read, for each side, the points lit on that side with only what a look-up needs of
  // them, brick by brick and in cell order within a brick, so that a look-up's neighbouring cells
  // lie together: copies made by the first look-up after a change.
  void changed() { packed.store(false, std::memory_order_relaxed); }
  // finish() runs once the copies are made, before any look-up reads them.
  template <class F>
  void pack(const std::vector<Point>& points, F&& finish) {
    if (packed.load(std::memory_order_acquire)) return;
    std::lock_guard<std::mutex> guard(packing);
    if (packed.load(std::memory_order_relaxed)) return;
    const std::vector<Brick>& bricks = table.all();
    // The cells hold the points in no order of their indices: their indices in the order they are
    // copied first, so that the reads of the points run ahead of the copies, both sides at once.
    std::vector<uint32_t> order;
    order.reserve(points.size());
    for (const Brick& brick : bricks)
      for (const uint32_t cell : brick.cell)
        if (cell != 0)
          for (const Seek& seek : seeks[cell - 1]) order.push_back(seek.index);
    for (Side& side : sides) {
      side.lit.clear();
      side.lit.reserve(order.size());
      side.bricks.resize(bricks.size());
    }
    directions.clear();
    directions.reserve(order.size());
    constexpr size_t kAhead = 16;
    size_t at = 0;
    for (size_t b = 0; b < bricks.size(); ++b) {
      for (int l = 0; l <= kBrickCells; ++l) {
        for (Side& side : sides) side.bricks[b].start[l] = uint32_t(side.lit.size());
        if (l == kBrickCells || bricks[b].cell[l] == 0) continue;
        for (size_t end = at + seeks[bricks[b].cell[l] - 1].size(); at < end; ++at) {
          if (at + kAhead < order.size()) {
            const char* ahead = reinterpret_cast<const char*>(&points[order[at + kAhead]]);
            __builtin_prefetch(ahead);
            __builtin_prefetch(ahead + sizeof(Point) - 1);
          }
          const Point& pt = points[order[at]];
          for (int incoming = 0; incoming < 2; ++incoming) {
            const uint32_t count = incoming ? pt.inCount : pt.outCount;
            if (count == 0) continue;
            const float* sum = incoming ? pt.in : pt.out;
            sides[incoming].lit.push_back(Lit{{pt.p[0], pt.p[1], pt.p[2]}, {pt.n[0], pt.n[1], pt.n[2]},
                                              {sum[0], sum[1], sum[2]}, count, order[at]});
            if (incoming) directions.push_back(Directions{{pt.dir[0], pt.dir[1], pt.dir[2]}, pt.dirWeight});
          }
        }
      }
    }
    finish();
    packed.store(true, std::memory_order_release);
  }
  // Summed directions and the sum of their weights.
  struct Directions {
    float sum[3];
    float weight;
  };
  // A point lit on the incoming side (one of litIn's): its own directions.
  const Directions& directionsOf(const Lit* incoming) const { return directions[indexOf(incoming)]; }
  // The steering's directions of a point, made by `make` the first time they are asked for (only the
  // points nearest the gathers' hits are): whoever makes them first keeps them, and a look-up that
  // finds them in the making makes its own, the same.
  template <class F>
  Directions steeringOf(const Lit* incoming, F&& make) const {
    const size_t i = indexOf(incoming);
    if (steeringMade[i].load(std::memory_order_acquire) == kMade) return steering[i];
    const Directions d = make();
    uint8_t none = kNotMade;
    if (steeringMade[i].compare_exchange_strong(none, kMaking, std::memory_order_acquire)) {
      steering[i] = d;
      steeringMade[i].store(kMade, std::memory_order_release);
    }
    return d;
  }
  // Room for the steering's directions of the incoming side's points, none made (or none at all).
  void clearSteering(bool steers) {
    const size_t n = steers ? sides[1].lit.size() : 0;
    steering.assign(n, Directions{});
    steeringMade.reset(n ? new std::atomic<uint8_t>[n] : nullptr);
    for (size_t i = 0; i < n; ++i) steeringMade[i].store(kNotMade, std::memory_order_relaxed);
  }
  // The points of the cell at `place` in brick b lit on one side.
  std::pair<const Lit*, const Lit*> litIn(const Brick* b, int place, bool incoming) const {
    const Side& side = sides[incoming];
    const uint32_t* start = side.bricks[size_t(b - table.all().data())].start + place;
    return {side.lit.data() + start[0], side.lit.data() + start[1]};
  }

  // 1 + the index of the cell c of the brick with key brickKey, made empty when it is new.
  uint32_t cellAt(uint64_t brickKey, const int64_t c[3]) {
    Brick& b = table.at(brickKey);
    uint32_t& i = b.cell[local(c)];
    if (i == 0) {
      seeks.emplace_back(&arena);
      i = uint32_t(seeks.size());
    }
    return i;
  }
  // The point of that index goes into the cell c of the brick with key brickKey.
  void insert(uint64_t brickKey, const int64_t c[3], uint32_t index, const Point& pt) {
    const uint32_t cell = cellAt(brickKey, c) - 1;
    seeks[cell].push_back(Seek{{pt.p[0], pt.p[1], pt.p[2]}, {pt.n[0], pt.n[1], pt.n[2]}, index});
  }

 private:
  BrickTable<Brick> table;
  // Each cell's points, in the order they came, in arrays from one arena: the cells' thousands of
  // small arrays are made without a call to the heap each and go at once with the cache.
  std::pmr::monotonic_buffer_resource arena;
  std::vector<std::pmr::vector<Seek>> seeks;
  std::atomic<bool> packed{false};
  std::mutex packing;
  struct Side {
    std::vector<Lit> lit;
    struct BrickStart {
      uint32_t start[kBrickCells + 1];  // per cell of the brick, and the end
    };
    std::vector<BrickStart> bricks;
  };
  size_t indexOf(const Lit* incoming) const { return size_t(incoming - sides[1].lit.data()); }
  Side sides[2];  // outgoing, incoming
  // Beside the incoming side's points, in their order.
  std::vector<Directions> directions;
  mutable std::vector<Directions> steering;
  static constexpr uint8_t kNotMade = 0, kMaking = 1, kMade = 2;
  mutable std::unique_ptr<std::atomic<uint8_t>[]> steeringMade;
};

// A batch's own points by the cells they lie in, in bricks of cells as the grid has them, found
// through an open-addressed table by the brick's key: a merge's search (up to eight cells, most in
// one brick) probes the table about once. Each cell lists its points in the order they came, with
// what a search reads of them kept apart from the points.
struct LightCache::Fresh {
  struct Entry {
    double p[3];
    float n[3];
    uint32_t next;  // the cell's next point, or kNone
  };
  struct Brick {
    Brick() { std::fill(std::begin(head), std::end(head), kNone); }
    uint32_t head[Grid::kBrickCells];
  };

  void clear(uint32_t start) {
    table.clear();
    near.clear();
    first = start;
  }

  // The brick with that key, or null; a cell's first point is its head (kNone: none).
  const Brick* findBrick(uint64_t key) const { return table.find(key); }
  const Entry& at(uint32_t index) const { return near[index - first]; }

  // Point `index`, the batch's newest, lies in cell c of the brick with key brickKey.
  void insert(uint64_t brickKey, const int64_t c[3], uint32_t index, const Point& pt) {
    near.push_back(Entry{{pt.p[0], pt.p[1], pt.p[2]}, {pt.n[0], pt.n[1], pt.n[2]}, kNone});
    uint32_t* link = &table.at(brickKey).head[Grid::local(c)];
    while (*link != kNone) link = &near[*link - first].next;
    *link = index;
  }

 private:
  BrickTable<Brick> table;
  std::vector<Entry> near;  // the batch's points from `first` on
  uint32_t first = 0;
};

LightCache::LightCache(float size, bool world, const Vector& e, float f)
    : sampleSize(size),
      worldScale(world),
      eye{e.x, e.y, e.z},
      fov(f),
      grid(std::make_unique<Grid>()),
      fresh(std::make_unique<Fresh>()) {
  setView(e, f);
}

LightCache::~LightCache() = default;

void LightCache::setMinSamples(uint32_t count) {
  if (count == minSamples) return;
  minSamples = count;
  // The steering's directions sum only the points of enough samples.
  grid->changed();
}

void LightCache::steerRays(bool on) {
  if (on == steers) return;
  steers = on;
  grid->changed();
}

void LightCache::clear() {
  lastPoint = kNone;
  points.clear();
  grid->clear();
  fresh->clear(0);
  batchStart = kNone;
}

void LightCache::assign(const std::vector<Point>& from) {
  clear();
  points.reserve(from.size());
  for (const Point& pt : from) insertPoint(pt);
  grid->changed();
}

bool LightCache::holdsUngathered() const {
  return std::any_of(points.begin(), points.end(), [](const Point& pt) { return pt.outCount > 0 && pt.inCount == 0; });
}

bool LightCache::validPoint(const Point& pt) {
  const double nl = double(pt.n[0]) * pt.n[0] + double(pt.n[1]) * pt.n[1] + double(pt.n[2]) * pt.n[2];
  return std::isfinite(pt.p[0]) && std::isfinite(pt.p[1]) && std::isfinite(pt.p[2]) && finite3(pt.n) &&
         nl > 0.25 && nl < 4.0 && finite3(pt.out) && finite3(pt.in) && pt.level >= kMinLevel && pt.level <= kMaxLevel;
}

void LightCache::setView(const Vector& e, float f) {
  eye[0] = e.x;
  eye[1] = e.y;
  eye[2] = e.z;
  fov = f;
  // World scale: one level, points of the sample size. Screen scale: the sample size is a share
  // of the view's width at the point's distance; the levels are the powers of two of that
  // distance, so points of one level have one radius.
  const double viewUnit = double(sampleSize) * 2.0 * std::tan(std::clamp(double(fov), 1e-3, 3.1) * 0.5);
  for (int i = 0; i < kLevels; ++i) units[i] = worldScale ? double(sampleSize) : std::ldexp(viewUnit, i + kMinLevel);
}

int LightCache::levelAt(const double p[3]) const {
  if (worldScale) return 0;
  const double d2 = dist2(p, eye);
  if (!(d2 > 0.0) || !std::isfinite(d2)) return kMinLevel;
  // floor(log2 of the distance) is half the squared distance's binary exponent, rounded down.
  return std::clamp(std::ilogb(d2) >> 1, int(kMinLevel), kMaxLevel);
}

namespace {

uint64_t keyOf(int level, const int64_t c[3]) {
  uint64_t key = uint64_t(level - kMinLevel) & 0x7F;
  for (int k = 0; k < 3; ++k) key = key << 19 | (uint64_t(c[k]) & 0x7FFFF);
  return key;
}

}  // namespace

// Cells are twice a level's point radius wide.
void LightCache::cellOf(int level, const double p[3], int64_t c[3]) const {
  const double cell = 2.0 * unitOf(level);
  for (int k = 0; k < 3; ++k) c[k] = floorOf(p[k] / cell);
}

namespace {

uint64_t brickKeyOf(int level, const int64_t c[3]) {
  int64_t b[3];
  for (int k = 0; k < 3; ++k) b[k] = c[k] >> 2;
  return keyOf(level, b);
}

}  // namespace

// The cells of a level that a ball of `reach` around p touches (reach at most twice the cell's
// width), in the order of their coordinates: f(brick, place of the cell in the brick) for each such
// cell of a brick that has points.
template <class F>
void LightCache::forCells(const Grid& cells, int level, const double p[3], double reach, F&& f) const {
  const double cell = 2.0 * unitOf(level);
  reach = std::min(reach, 2.0 * cell);
  // Per axis, once: the cells the ball spans (at most six, with the rounding), each one's squared
  // distance from p along the axis (a cell farther than reach holds no point within it), its brick
  // among the ball's and its place in the brick. Six cells lie in at most three bricks.
  constexpr int kAxisBricks = 3;
  int count[3];
  int64_t firstBrick[3];
  double gap[3][kAxisCells];
  int brickOf[3][kAxisCells], placeOf[3][kAxisCells];
  for (int k = 0; k < 3; ++k) {
    const int64_t lo = floorOf((p[k] - reach) / cell), hi = floorOf((p[k] + reach) / cell);
    count[k] = int(std::min<int64_t>(hi - lo + 1, kAxisCells));
    firstBrick[k] = lo >> Grid::kBrickShift;
    for (int i = 0; i < count[k]; ++i) {
      const int64_t ck = lo + i;
      const double below = double(ck) * cell - p[k], above = p[k] - double(ck + 1) * cell;
      const double g = std::max(0.0, std::max(below, above));
      gap[k][i] = g * g;
      brickOf[k][i] = int((ck >> Grid::kBrickShift) - firstBrick[k]);
      placeOf[k][i] = int(ck & (Grid::kBrickSide - 1)) << ((2 - k) * Grid::kBrickShift);
    }
  }
  // The bricks the cells lie in, each found once.
  const Grid::Brick* bricks[kAxisBricks][kAxisBricks][kAxisBricks];
  int64_t b[3];
  for (int i = 0; i <= brickOf[0][count[0] - 1]; ++i)
    for (int j = 0; j <= brickOf[1][count[1] - 1]; ++j)
      for (int k = 0; k <= brickOf[2][count[2] - 1]; ++k) {
        b[0] = firstBrick[0] + i;
        b[1] = firstBrick[1] + j;
        b[2] = firstBrick[2] + k;
        bricks[i][j][k] = cells.findBrick(keyOf(level, b));
      }
  const double reach2 = reach * reach;
  for (int i = 0; i < count[0]; ++i) {
    const double gx = gap[0][i];
    if (gx >= reach2) continue;
    for (int j = 0; j < count[1]; ++j) {
      const double gxy = gx + gap[1][j];
      if (gxy >= reach2) continue;
      for (int k = 0; k < count[2]; ++k) {
        if (gxy + gap[2][k] >= reach2) continue;
        if (const Grid::Brick* brick = bricks[brickOf[0][i]][brickOf[1][j]][brickOf[2][k]])
          f(brick, placeOf[0][i] | placeOf[1][j] | placeOf[2][k]);
      }
    }
  }
}

// The cells a merge's search walks: those a ball of the level's radius around p spans (one to three
// a side), in the order of their coordinates, as forCells walks them: f(brick, place of the cell
// in the brick) for each such cell of a brick of the table (the grid's or the open batch's). The
// cells beyond the ball hold no point within the radius: walked unpruned, they cost less than the
// pruning. The bricks of the last row (at most two along z) are kept for the next.
template <class Table, class F>
[[gnu::always_inline]] inline void LightCache::forRadiusCells(const Table& cells, int level, const double p[3],
                                                               F&& f) const {
  const double r = unitOf(level), cell = 2.0 * r;
  int64_t lo[3], hi[3];
  for (int k = 0; k < 3; ++k) {
    lo[k] = floorOf((p[k] - r) / cell);
    // The ball is one cell wide: rounding makes it span one cell more at most.
    hi[k] = std::min(floorOf((p[k] + r) / cell), lo[k] + 2);
  }
  constexpr int shift = Grid::kBrickShift;
  constexpr int64_t side = Grid::kBrickSide - 1;
  const int64_t firstBz = lo[2] >> shift;
  uint64_t rowKey = ~0ull;
  const typename Table::Brick* row[2] = {nullptr, nullptr};
  for (int64_t x = lo[0]; x <= hi[0]; ++x)
    for (int64_t y = lo[1]; y <= hi[1]; ++y) {
      // The key of the row's bricks but for their z, which fills its low bits.
      const int64_t b[3] = {x >> shift, y >> shift, 0};
      const uint64_t key = keyOf(level, b);
      if (key != rowKey) {
        rowKey = key;
        // Three cells lie in at most two bricks.
        for (int64_t bz = firstBz; bz <= (hi[2] >> shift); ++bz)
          row[bz - firstBz] = cells.findBrick(key | (uint64_t(bz) & 0x7FFFF));
      }
      const int placeXY = int(((x & side) << (2 * shift)) | ((y & side) << shift));
      for (int64_t z = lo[2]; z <= hi[2]; ++z)
        if (const typename Table::Brick* brick = row[(z >> shift) - firstBz]) f(brick, placeXY | int(z & side));
    }
}

// The points lit on one side among those, from the copies look-ups read (pack first).
template <class F>
void LightCache::forNearLit(int level, bool incoming, const double p[3], double reach, F&& f) const {
  // The cells' ranges first, their points read ahead, then the points: the reads of the cells'
  // starts and of their points overlap instead of waiting one after another. (Plain pairs of
  // pointers: the table is not cleared before it is filled.)
  struct Range {
    const Lit* begin;
    const Lit* end;
  } ranges[kSearchCells];
  int count = 0;
  forCells(*grid, level, p, reach, [&](const Grid::Brick* brick, int place) {
    const auto range = grid->litIn(brick, place, incoming);
    if (range.first == range.second) return;
    __builtin_prefetch(range.first);
    ranges[count++] = Range{range.first, range.second};
  });
  for (int i = 0; i < count; ++i)
    for (const Lit* q = ranges[i].begin; q != ranges[i].end; ++q) f(*q);
}

uint32_t LightCache::nearestAt(const Grid& cells, int level, const Sample& s, double& bestD) const {
  const Vector n(s.n[0], s.n[1], s.n[2]);
  // The cells of the level hold only points of the level.
  // As a look-up: the cells first, their points read ahead, then the points.
  const std::pmr::vector<Grid::Seek>* found[kSearchCells];
  int count = 0;
  forRadiusCells(cells, level, s.p, [&](const Grid::Brick* brick, int place) {
    if (const uint32_t cell = brick->cell[place]) {
      found[count] = &cells.seeksOf(cell);
      __builtin_prefetch(found[count++]->data());
    }
  });
  uint32_t best = kNone;
  for (int i = 0; i < count; ++i)
    for (const Grid::Seek& pt : *found[i]) {
      const double d = dist2(pt.p, s.p);
      if (d < bestD && facing(pt.n, n) > kSameFacing) {
        bestD = d;
        best = pt.index;
      }
    }
  return best;
}

void LightCache::accumulate(Point& pt, const Sample& s) {
  float* sum = s.incoming ? pt.in : pt.out;
  for (int k = 0; k < 3; ++k) sum[k] += s.color[k];
  ++(s.incoming ? pt.inCount : pt.outCount);
  if (!s.incoming || (s.dir[0] == 0.0f && s.dir[1] == 0.0f && s.dir[2] == 0.0f)) return;
  const float w = std::max(0.0f, (s.color[0] + s.color[1] + s.color[2]) / 3.0f);
  for (int k = 0; k < 3; ++k) pt.dir[k] += s.dir[k] * w;
  pt.dirWeight += w;
}

namespace {

bool validSample(const LightCache::Sample& s) {
  return finite3(s.color) && finite3(s.dir) && std::isfinite(s.p[0]) && std::isfinite(s.p[1]) && std::isfinite(s.p[2]);
}

LightCache::Point pointAt(const LightCache::Sample& s, int level) {
  LightCache::Point pt{};
  for (int k = 0; k < 3; ++k) {
    pt.p[k] = s.p[k];
    pt.n[k] = s.n[k];
  }
  pt.level = level;
  return pt;
}

}  // namespace

void LightCache::placeInGrid(uint32_t index) {
  const Point& pt = points[index];
  int64_t c[3];
  cellOf(pt.level, pt.p, c);
  grid->insert(brickKeyOf(pt.level, c), c, index, pt);
}

void LightCache::insertPoint(const Point& pt) {
  points.push_back(pt);
  const uint32_t index = uint32_t(points.size() - 1);
  if (batchStart == kNone) return placeInGrid(index);
  int64_t c[3];
  cellOf(pt.level, pt.p, c);
  fresh->insert(brickKeyOf(pt.level, c), c, index, pt);
}

// A sample that follows the last one skips the search: addFound takes the last one's point.
void LightCache::add(const Sample& s) { addFound(s, followsLast(s) ? kNone : nearest(s)); }

// The search of a sample at the last one's place and facing meets the points the last one's met,
// and the point that one went into among them, nearest: a point of its own it made, at distance 0,
// or else the nearest before it.
bool LightCache::followsLast(const Sample& s) const {
  return lastPoint != kNone && samePlace(s, last) && validSample(s);
}

void LightCache::mergeInto(uint32_t point, const Sample& s) {
  grid->changed();
  accumulate(points[point], s);
  lastPoint = point;
  last = s;
}

void LightCache::openBatch() {
  batchStart = uint32_t(points.size());
  fresh->clear(batchStart);
}

uint32_t LightCache::nearestFresh(int level, const Sample& s, double& bestD) const {
  const Vector n(s.n[0], s.n[1], s.n[2]);
  // The cells in the order a grid search walks them; within a cell its points in their order.
  uint32_t best = kNone;
  forRadiusCells(*fresh, level, s.p, [&](const Fresh::Brick* brick, int place) {
    for (uint32_t i = brick->head[place]; i != kNone;) {
      const Fresh::Entry& pt = fresh->at(i);
      const double d = dist2(pt.p, s.p);
      if (d < bestD && facing(pt.n, n) > kSameFacing) {
        bestD = d;
        best = i;
      }
      i = pt.next;
    }
  });
  return best;
}

uint32_t LightCache::nearest(const Sample& s) const {
  if (!validSample(s)) return kNone;
  const int level = levelAt(s.p);
  const double r = unitOf(level);
  double d = r * r;
  return nearestAt(*grid, level, s, d);
}

void LightCache::addFound(const Sample& s, uint32_t found) {
  if (followsLast(s)) return mergeInto(lastPoint, s);
  if (!validSample(s)) return;
  const int level = levelAt(s.p);
  const double r = unitOf(level);
  if (batchStart != kNone) {
    // The batch's own points: a nearer one wins, and so does one as near in an earlier cell (a
    // search walks the cells in the order of their coordinates; within a cell the older points
    // come first).
    double d = r * r;
    const uint32_t own = nearestFresh(level, s, d);
    if (own != kNone) {
      const double before = found == kNone ? d : dist2(points[found].p, s.p);
      bool nearer = found == kNone || d < before;
      if (!nearer && d == before) {
        int64_t a[3], b[3];
        cellOf(level, points[own].p, a);
        cellOf(level, points[found].p, b);
        nearer = std::lexicographical_compare(a, a + 3, b, b + 3);
      }
      if (nearer) found = own;
    }
  }
  if (found == kNone) {
    found = uint32_t(points.size());
    insertPoint(pointAt(s, level));
  }
  mergeInto(found, s);
}

void LightCache::addFound(const Sample* s, const uint32_t* found, size_t count) {
  // The points the samples further on fall in are read ahead: they lie anywhere in the cache.
  constexpr size_t kAhead = 8;
  for (size_t i = 0; i < count; ++i) {
    if (i + kAhead < count && found[i + kAhead] != kNone) __builtin_prefetch(&points[found[i + kAhead]], 1);
    addFound(s[i], found[i]);
  }
}

void LightCache::closeBatch() {
  if (batchStart == kNone) return;
  const uint32_t first = batchStart;
  batchStart = kNone;
  fresh->clear(0);
  for (uint32_t i = first; i < points.size(); ++i) placeInGrid(i);
  grid->changed();
}

void LightCache::packLookUps() const { grid->pack(points, [this] { grid->clearSteering(steers); }); }

template <class F>
void LightCache::forLookedUp(const double p[3], const Vector& n, bool incoming, double reach, F&& f) const {
  packLookUps();
  forPackedLookedUp(p, n, incoming, reach, f);
}

template <class F>
void LightCache::forPackedLookedUp(const double p[3], const Vector& n, bool incoming, double reach, F&& f) const {
  const int level = levelAt(p);
  const double r = unitOf(level);
  const uint32_t least = minSamples;
  auto visit = [&](const Lit& pt) {
    if (pt.count < least || facing(pt.n, n) <= kSameFacing) return;
    const double d = dist2(pt.p, p);
    if (d >= reach * reach) return;
    // Not across a thin wall: the point's plane passes near p.
    const double off = (p[0] - pt.p[0]) * pt.n[0] + (p[1] - pt.p[1]) * pt.n[1] + (p[2] - pt.p[2]) * pt.n[2];
    if (std::fabs(off) > r) return;
    f(pt, d);
  };
  forNearLit(level, incoming, p, reach, visit);
  if (!worldScale) {
    // Points of the neighbouring levels (the sample size changes at each power of two of the
    // distance) are within reach too where p lies within reach of the level's bounds: a point of
    // the level below is nearer the eye than 2^level, one of the level above no nearer than
    // 2^(level + 1). (The bounds are widened by a hair, for the rounding of the distances.)
    const double distance = std::sqrt(dist2(p, eye)), bound = std::ldexp(1.0, level);
    if (level > kMinLevel) {
      const double below = std::min(reach, 4.0 * unitOf(level - 1));
      if (distance - below < bound * (1.0 + 1e-9)) forNearLit(level - 1, incoming, p, below, visit);
    }
    if (level < kMaxLevel && distance + reach > 2.0 * bound * (1.0 - 1e-9)) forNearLit(level + 1, incoming, p, reach, visit);
  }
}

bool LightCache::meanDirection(const double p[3], const Vector& n, Vector& mean) const {
  if (points.empty() || !steers) return false;
  packLookUps();
  const int level = levelAt(p);
  const double r = unitOf(level);
  int64_t c[3];
  cellOf(level, p, c);
  const Grid::Brick* brick = grid->findBrick(brickKeyOf(level, c));
  if (!brick) return false;
  const auto range = grid->litIn(brick, Grid::local(c), true);
  // The steering's directions of the nearest point of p's cell that a look-up there may use (the
  // cell is two radii wide, its diagonal sqrt(12) radii: a point farther lies in another brick of
  // the same key).
  const Lit* nearest = nullptr;
  double best = 12.0 * r * r;
  for (const Lit* q = range.first; q != range.second; ++q) {
    if (q->count < minSamples || facing(q->n, n) <= kSameFacing) continue;
    const double d = dist2(q->p, p);
    if (d >= best) continue;
    const double off = (p[0] - q->p[0]) * q->n[0] + (p[1] - q->p[1]) * q->n[1] + (p[2] - q->p[2]) * q->n[2];
    if (std::fabs(off) > r) continue;
    best = d;
    nearest = q;
  }
  if (!nearest) return false;
  // Its directions summed with those of the points within two radii that a look-up there may use.
  const Grid::Directions d = grid->steeringOf(nearest, [&] {
    Grid::Directions sum{{0.0f, 0.0f, 0.0f}, 0.0f};
    forPackedLookedUp(nearest->p, Vector(nearest->n[0], nearest->n[1], nearest->n[2]), true,
                      2.0 * unitOf(levelAt(nearest->p)), [&](const Lit& near, double) {
                        const Grid::Directions& own = grid->directionsOf(&near);
                        for (int k = 0; k < 3; ++k) sum.sum[k] += own.sum[k];
                        sum.weight += own.weight;
                      });
    return sum;
  });
  if (!(d.weight > 0.0f)) return false;
  mean = Vector(d.sum[0] / d.weight, d.sum[1] / d.weight, d.sum[2] / d.weight);
  return true;
}

bool LightCache::lookup(const double p[3], const Vector& n, bool incoming, int filterType, int samples, float size,
                        Color& result, bool notThroughUngathered) const {
  if (points.empty()) return false;
  const double r = unitOf(levelAt(p));
  // The fixed filter's radius scales like the sample size.
  const double fixedR = filterType == 2 ? r * double(size) / double(sampleSize) : 0.0;
  const double reach = filterType == 2 ? std::min(fixedR, 2.0 * r) : 2.0 * r;
  struct Near {
    double d;
    const Lit* pt;
  };
  Near found[64];
  const int want = filterType == 1 ? std::clamp(samples, 1, 64) : 1;
  int count = 0;
  Color weighted(0.0f, 0.0f, 0.0f);
  double weightSum = 0.0;
  // The fixed filter's nearest point.
  Near nearest{std::numeric_limits<double>::infinity(), nullptr};
  forLookedUp(p, n, incoming, reach, [&](const Lit& pt, double d) {
    if (filterType == 2) {
      if (d < nearest.d) nearest = Near{d, &pt};
      const double w = 1.0 - std::sqrt(d) / reach;
      weighted += Color(pt.sum[0], pt.sum[1], pt.sum[2]) * float(w / pt.count);
      weightSum += w;
      return;
    }
    // Keeps the `want` nearest, sorted by distance.
    int at = count < want ? count++ : want;
    if (at == want && d >= found[want - 1].d) return;
    if (at == want) at = want - 1;
    while (at > 0 && found[at - 1].d > d) {
      found[at] = found[at - 1];
      --at;
    }
    found[at] = Near{d, &pt};
  });
  // Outgoing light where the nearest point gathered none is a surface's that depends on where it
  // is seen from (what glass lets through, what a mirror shows): a point holds its mean over the
  // directions paths came from, so the hit is shaded instead.
  const Lit* first = filterType == 2 ? nearest.pt : count > 0 ? found[0].pt : nullptr;
  if (notThroughUngathered && !incoming && first && points[first->index].inCount == 0) return false;
  if (filterType == 2) {
    if (!(weightSum > 0.0)) return false;
    result = weighted * float(1.0 / weightSum);
    return true;
  }
  if (count == 0) return false;
  Color sum(0.0f, 0.0f, 0.0f);
  for (int i = 0; i < count; ++i) {
    const Lit& pt = *found[i].pt;
    const float c = float(pt.count);
    sum += Color(pt.sum[0] / c, pt.sum[1] / c, pt.sum[2] / c);
  }
  result = sum * (1.0f / float(count));
  return true;
}

void LightCache::prefilter(int count) {
  std::vector<Point> filtered = points;
  for (size_t i = 0; i < points.size(); ++i) {
    const Point& pt = points[i];
    const Vector n(pt.n[0], pt.n[1], pt.n[2]);
    for (int incoming = 0; incoming < 2; ++incoming) {
      const uint32_t c = incoming ? pt.inCount : pt.outCount;
      if (c == 0) continue;
      Color mean;
      if (!lookup(pt.p, n, incoming != 0, 1, count, 0.0f, mean)) continue;
      float* s = incoming ? filtered[i].in : filtered[i].out;
      s[0] = mean.r * float(c);
      s[1] = mean.g * float(c);
      s[2] = mean.b * float(c);
    }
  }
  points.swap(filtered);
  lastPoint = kNone;
  grid->changed();
}

void LightCache::putPoint(std::string& out, const Point& pt) {
  for (double v : pt.p) putFileValue(out, v);
  for (float v : pt.n) putFileValue(out, v);
  putFileValue(out, int32_t(pt.level));
  for (float v : pt.out) putFileValue(out, v);
  putFileValue(out, pt.outCount);
  for (float v : pt.in) putFileValue(out, v);
  putFileValue(out, pt.inCount);
}

LightCache::Point LightCache::takePoint(const char*& p) {
  Point pt{};
  for (double& v : pt.p) v = takeFileValue<double>(p);
  for (float& v : pt.n) v = takeFileValue<float>(p);
  pt.level = takeFileValue<int32_t>(p);
  for (float& v : pt.out) v = takeFileValue<float>(p);
  pt.outCount = takeFileValue<uint32_t>(p);
  for (float& v : pt.in) v = takeFileValue<float>(p);
  pt.inCount = takeFileValue<uint32_t>(p);
  return pt;
}

void LightCache::putSample(std::string& out, const Sample& s) {
  for (double v : s.p) putFileValue(out, v);
  for (float v : s.n) putFileValue(out, v);
  for (float v : s.color) putFileValue(out, v);
  putFileValue(out, int32_t(s.incoming));
}

LightCache::Sample LightCache::takeSample(const char*& p) {
  Sample s{};
  for (double& v : s.p) v = takeFileValue<double>(p);
  for (float& v : s.n) v = takeFileValue<float>(p);
  for (float& v : s.color) v = takeFileValue<float>(p);
  s.incoming = takeFileValue<int32_t>(p);
  return s;
}

bool LightCache::save(const std::string& path) const {
  std::string out;
  out.reserve(kHeaderSize + points.size() * kPointSize);
  out.append(kMagic, 8);
  putFileValue(out, kVersion);
  putFileValue(out, uint32_t(worldScale ? 1 : 0));
  putFileValue(out, sampleSize);
  putFileValue(out, fov);
  for (double e : eye) putFileValue(out, e);
  putFileValue(out, uint64_t(points.size()));
  putFileValue(out, uint32_t(0));  // reserved
  for (const Point& pt : points) putPoint(out, pt);
  return writeFileReplacing(path, out.data(), out.size());
}

bool writeFileReplacing(const std::string& path, const char* data, size_t size) {
  const std::string temp = path + ".part";
  {
    std::ofstream f(temp, std::ios::binary | std::ios::trunc);
    if (!f) return false;
    f.write(data, std::streamsize(size));
    if (!f.good()) {
      f.close();
      std::remove(temp.c_str());
      return false;
    }
  }
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    std::remove(temp.c_str());
    return false;
  }
  return true;
}

bool LightCache::load(const std::string& path, std::string& error) {
  std::string data;
  if (const int failure = NUtils::readInputFile(path.c_str(), data)) {
    error = "cannot open \"" + path + "\": " + NUtils::inputFileErrorText(failure);
    return false;
  }
  const size_t size = data.size();
  const std::string damaged = "\"" + path + "\" is damaged";
  if (size < size_t(kHeaderSize + 4)) {
    const bool light = size >= 8 && std::memcmp(data.data(), kMagic, 8) == 0;
    error = light ? damaged : "\"" + path + "\" is not a light cache file";
    return false;
  }
  if (std::memcmp(data.data(), kMagic, 8) != 0) {
    error = "\"" + path + "\" is not a light cache file";
    return false;
  }
  const char* p = data.data() + 8;
  const uint32_t version = takeFileValue<uint32_t>(p);
  if (version != kVersion) {
    error = "\"" + path + "\" has version " + std::to_string(version) + ", which this renderer does not read";
    return false;
  }
  const uint32_t world = takeFileValue<uint32_t>(p);
  const float size0 = takeFileValue<float>(p), fov0 = takeFileValue<float>(p);
  double eye0[3];
  for (double& e : eye0) e = takeFileValue<double>(p);
  const uint64_t count = takeFileValue<uint64_t>(p);
  // The reserved word is written 0; any other value is no file this renderer wrote.
  const uint32_t reserved = takeFileValue<uint32_t>(p);
  const uint64_t body = uint64_t(size) - (kHeaderSize + 4);
  if (reserved != 0 || world > 1 || !(size0 > 0.0f) || !std::isfinite(size0) || !std::isfinite(fov0) || !std::isfinite(eye0[0]) ||
      !std::isfinite(eye0[1]) || !std::isfinite(eye0[2]) || body % kPointSize != 0 || count != body / kPointSize) {
    error = damaged;
    return false;
  }
  std::vector<Point> read(static_cast<size_t>(count));
  for (Point& pt : read) {
    pt = takePoint(p);
    if (!validPoint(pt) || (world && pt.level != 0)) {
      error = damaged;
      return false;
    }
  }
  sampleSize = size0;
  worldScale = world != 0;
  // The points' radii are the file's, of its sample size, scale and view.
  setView(Vector(float(eye0[0]), float(eye0[1]), float(eye0[2])), fov0);
  for (int k = 0; k < 3; ++k) eye[k] = eye0[k];
  assign(read);
  return true;
}

}  // namespace NUtils
