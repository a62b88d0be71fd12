// Leaf triangles: single-ray and bunch intersection in double precision over single-precision
// corners, normals, boxes and splits, and their block pool.
#include "plugins/geometry/meshbase/leaftriangles.h"

#include <algorithm>
#include <new>

namespace NUtils {

// ---- BlockPool ----

struct BlockPool::Block {
  int capacity;
  int used;
  // Index of the most recently released slot, or -1 when there is none; each released slot stores
  // the index of the next in its first word.
  intptr_t freeHead;
  // Slots from this index on have never been handed out.
  int nextFresh;
  Block* prev;
  Block* next;
  // Links of a second list, which holds only blocks with at least one slot to give; prev and next
  // link every block of the pool.
  Block* prevFree;
  Block* nextFree;
  BlockPool* pool;

  // Slots start right behind the block header, in the same piece of memory.
  unsigned char* slot(size_t size, intptr_t k) {
    return reinterpret_cast<unsigned char*>(this) + sizeof(Block) + size * size_t(k);
  }
};

namespace {
constexpr size_t kWord = sizeof(void*);
}

// Each slot has one word in front of the object, and the sum is rounded up to whole words. With
// 8-byte words a 20-byte object needs 28 bytes and gets a 32-byte slot.
BlockPool::BlockPool(size_t objectSize, bool threadSafe)
    : m_slotSize((objectSize + kWord + kWord - 1) / kWord * kWord), m_threadSafe(threadSafe) {}

// Frees whole blocks even when slots are still in use and runs no destructors of the objects in
// them, so no object may be used after its pool is gone.
BlockPool::~BlockPool() {
  CriticalSectionLock lock(m_lock);
  while (m_blocks) {
    Block* next = m_blocks->next;
    ::operator delete(m_blocks);
    m_blocks = next;
  }
  m_freeBlocks = nullptr;
}

int BlockPool::capacity() const { return int((kBlockBytes - sizeof(Block)) / m_slotSize); }

int BlockPool::blockCount() {
  CriticalSectionLock lock(m_lock);
  int n = 0;
  for (Block* b = m_blocks; b; b = b->next) n++;
  return n;
}

// Takes a block out of one list only, the free list or the list of all blocks; a block about to be
// deleted needs both calls.
void BlockPool::unlink(Block* b, bool fromFree) {
  if (fromFree) {
    if (b->prevFree) b->prevFree->nextFree = b->nextFree;
    if (b->nextFree) b->nextFree->prevFree = b->prevFree;
    if (m_freeBlocks == b) m_freeBlocks = b->nextFree;
    b->prevFree = b->nextFree = nullptr;
    return;
  }
  if (b->prev) b->prev->next = b->next;
  if (b->next) b->next->prev = b->prev;
  if (m_blocks == b) m_blocks = b->next;
  b->prev = b->next = nullptr;
}

// Takes a slot from the first block of the free list, which is never full, and makes a new block
// only when that list is empty. The pointer returned lies one word into the slot, behind the block
// pointer that release reads.
void* BlockPool::allocate() {
  if (m_threadSafe) m_lock.enter();
  if (!m_freeBlocks) {
    void* memory;
    try {
      memory = ::operator new(kBlockBytes);
    } catch (...) {
      // The lock is entered by hand, so it must be left before the exception goes on, or the next
      // caller would wait forever.
      if (m_threadSafe) m_lock.leave();
      throw;
    }
    Block* b = static_cast<Block*>(memory);
    *b = Block{capacity(), 0, -1, 0, nullptr, m_blocks, nullptr, nullptr, this};
    if (m_blocks) m_blocks->prev = b;
    m_blocks = b;
    m_freeBlocks = b;
  }
  Block* b = m_freeBlocks;
  unsigned char* slot;
  // Released slots are used again before fresh ones. The next index has to be read out first,
  // because the block pointer then overwrites that word.
  if (b->freeHead >= 0) {
    slot = b->slot(m_slotSize, b->freeHead);
    intptr_t next;
    std::copy(slot, slot + kWord, reinterpret_cast<unsigned char*>(&next));
    b->freeHead = next;
  } else {
    slot = b->slot(m_slotSize, b->nextFresh++);
  }
  b->used++;
  *reinterpret_cast<Block**>(slot) = b;
  // A full block leaves the free list but stays in the list of all blocks, where the destructor
  // finds it.
  if (b->used == b->capacity) unlink(b, true);
  if (m_threadSafe) m_lock.leave();
  return slot + kWord;
}

// Finds the block from the word before the object, and the pool from the block. After slots 2 and
// 5 are released in that order, freeHead is 5, slot 5 holds 2, and the next two allocations from
// the block get 5 and then 2.
void BlockPool::release(void* object) {
  if (!object) return;
  unsigned char* slot = static_cast<unsigned char*>(object) - kWord;
  Block* b = *reinterpret_cast<Block**>(slot);
  BlockPool* pool = b->pool;
  if (pool->m_threadSafe) pool->m_lock.enter();
  // Must be tested before used goes down: only a block that was full is missing from the free
  // list, and linking any other would enter it twice.
  if (b->used == b->capacity) {
    b->prevFree = nullptr;
    b->nextFree = pool->m_freeBlocks;
    if (pool->m_freeBlocks) pool->m_freeBlocks->prevFree = b;
    pool->m_freeBlocks = b;
  }
  const intptr_t index = intptr_t((slot - b->slot(pool->m_slotSize, 0)) / intptr_t(pool->m_slotSize));
  *reinterpret_cast<intptr_t*>(slot) = b->freeHead;
  b->freeHead = index;
  // An empty block is given back at once. It is in both lists at this point, even with a capacity
  // of one, because the step above has linked it again.
  if (--b->used == 0) {
    pool->unlink(b, true);
    pool->unlink(b, false);
    ::operator delete(b);
  }
  if (pool->m_threadSafe) pool->m_lock.leave();
}

// ---- Intersection ----

void recordTriangleHit(RayQuery& ray, RayTreePrimitive* primitive, int id, const TriangleHit& h) {
  ray.hit.distance = h.t;
  // u and v belong to corners 1 and 2, and corner 0 gets the rest: u = 0.25 and v = 0.5 give the
  // weights 0.25, 0.25 and 0.5.
  ray.hit.weights[0] = float(1.0 - h.u - h.v);
  ray.hit.weights[1] = float(h.u);
  ray.hit.weights[2] = float(h.v);
  ray.hit.primitive = primitive;
  ray.hit.hitId = id;
}

void recordTriangleHit(HitBunch& hits, int lane, RayTreePrimitive* primitive, int id, const TriangleHit& h) {
  hits.hit[lane] = 1;
  hits.distance[lane] = h.t;
  hits.primitive[lane] = primitive;
  hits.hitId[lane] = id;
  hits.weight0[lane] = float(1.0 - h.u - h.v);
  hits.weight1[lane] = float(h.u);
  hits.weight2[lane] = float(h.v);
}

namespace {

void grow(StaticBox& box, const Vector& p) {
  const float c[3] = {p.x, p.y, p.z};
  box.grow(c);
}

Vector lerp(const Vector& a, const Vector& b, float s) {
  return Vector((b.x - a.x) * s + a.x, (b.y - a.y) * s + a.y, (b.z - a.z) * s + a.z);
}

}  // namespace

// ---- StaticTriangle ----

int StaticTriangle::intersect(RayQuery& ray) {
  // Leaves out the triangle the ray is starting from and any with the id to skip; the ray's hit is
  // not touched.
  if (id == ray.skipId || ray.leaving == this) return 0;
  const double d[3] = {ray.direction[0], ray.direction[1], ray.direction[2]};
  TriangleHit h;
  if (!hitTriangle(p[0], p[1], p[2], ray.origin, d, ray.segStart, ray.segEnd, ray.hit.distance, h)) return 0;
  recordTriangleHit(ray, this, id, h);
  return 1;
}

int StaticTriangle::intersectBunch(const RayBunch& rays, HitBunch& hits, const double* intervalA,
                                   const double* intervalB, const uint8_t* lanes, int count) {
  return hitTriangleBunch(p, this, id, rays, hits, intervalA, intervalB, lanes, count);
}

// lanes lists the lanes to test, while the intervals are indexed by lane, not by position in the
// list: with lanes {0, 3} the second pass reads intervalA[3]. The result is 1 when at least one
// lane got a hit.
int hitTriangleBunch(const Vector p[3], RayTreePrimitive* primitive, int id, const RayBunch& rays, HitBunch& hits,
                     const double* intervalA, const double* intervalB, const uint8_t* lanes, int count) {
  int any = 0;
  for (int k = 0; k < count; ++k) {
    const int r = lanes[k];
    if (r >= kBunchLanes || id == rays.skipId[r]) continue;
    const double o[3] = {rays.originX[r], rays.originY[r], rays.originZ[r]};
    const double d[3] = {rays.directionX[r], rays.directionY[r], rays.directionZ[r]};
    TriangleHit h;
    // hits.distance goes in as well as out, so a lane needs a starting distance before its first
    // triangle.
    if (!hitTriangle(p[0], p[1], p[2], o, d, intervalA[r], intervalB[r], hits.distance[r], h)) continue;
    recordTriangleHit(hits, r, primitive, id, h);
    any = 1;
  }
  return any;
}

// Not normalised: the length is twice the area. Corners (0, 0, 0), (2, 0, 0) and (0, 3, 0) give
// (0, 0, 6), and a triangle without area gives zero.
void StaticTriangle::getGNormal(Vector& normal, const RayQuery&) {
  const Vector e1(p[1].x - p[0].x, p[1].y - p[0].y, p[1].z - p[0].z);
  const Vector e2(p[2].x - p[0].x, p[2].y - p[0].y, p[2].z - p[0].z);
  normal = Vector(e1.y * e2.z - e2.y * e1.z, e1.z * e2.x - e2.z * e1.x, e1.x * e2.y - e2.x * e1.y);
}

void StaticTriangle::getGNormalBunch(Vector& normal, const RayBunch&, const HitBunch&, uint8_t) {
  // The normal of a triangle at rest does not depend on the ray, so an empty query will do.
  RayQuery unused;
  getGNormal(normal, unused);
}

void StaticTriangle::getBBox(StaticBox& box) {
  box.makeEmpty();
  for (const Vector& c : p) grow(box, c);
}

void StaticTriangle::splitBBox(int axisCode, float position, StaticBox& left, StaticBox& right) {
  splitTriangleBox(p, axisCode, position, left, right);
}

// Bounds the parts of the triangle on each side of the plane, not just its box cut in two, so the
// boxes can be tighter on the other axes too.
void splitTriangleBox(const Vector p[3], int axisCode, float position, StaticBox& left, StaticBox& right) {
  const int axis = axisCode & 3;
  left.makeEmpty();
  right.makeEmpty();
  float d[3];
  for (int i = 0; i < 3; ++i) {
    d[i] = p[i][axis] - position;
    // A corner exactly on the plane goes into both boxes.
    if (d[i] <= 0.0f) grow(left, p[i]);
    if (d[i] >= 0.0f) grow(right, p[i]);
  }
  for (int e = 0; e < 3; ++e) {
    const int a = e, b = (e + 1) % 3;
    // Only an edge with ends strictly on opposite sides adds a cut point. For x from 1 to 5 and
    // position 2, d is -1 and 3, s is 0.25 and the cut is at x = 2.
    if (d[a] * d[b] < 0.0f) {
      const Vector q = lerp(p[a], p[b], (0.0f - d[a]) / (d[b] - d[a]));
      grow(left, q);
      grow(right, q);
    }
  }
  // Interpolation may round the cut point slightly off the plane; setting the face makes both
  // boxes meet exactly at position.
  left.pmax[axis] = position;
  right.pmin[axis] = position;
}

// ---- MovingTriangle ----

void MovingTriangle::set(const Vector start[3], const Vector end[3], float t0_, float t1_) {
  t0 = t0_;
  t1 = t1_;
  // The two times must differ, since the span is a divisor.
  const float span = t1 - t0;
  for (int i = 0; i < 3; ++i) {
    velocity[i] = Vector((end[i].x - start[i].x) / span, (end[i].y - start[i].y) / span, (end[i].z - start[i].z) / span);
    // The corner's place carried back to time 0, so that cornerAt needs no t0. A corner at x = 3
    // at time 1 and x = 7 at time 3 has velocity 2 and base 1.
    base[i] = Vector(start[i].x - velocity[i].x * t0, start[i].y - velocity[i].y * t0, start[i].z - velocity[i].z * t0);
  }
}

Vector MovingTriangle::cornerAt(int i, float time) const {
  return Vector(velocity[i].x * time + base[i].x, velocity[i].y * time + base[i].y, velocity[i].z * time + base[i].z);
}

int MovingTriangle::intersect(RayQuery& ray) {
  if (id == ray.skipId || ray.leaving == this) return 0;
  const float time = ray.time;
  // Both ends count as inside, so a ray at the exact time where one segment ends and another
  // begins is tested against both.
  if (time < t0 || time > t1) return 0;
  const Vector c0 = cornerAt(0, time), c1 = cornerAt(1, time), c2 = cornerAt(2, time);
  const double d[3] = {ray.direction[0], ray.direction[1], ray.direction[2]};
  TriangleHit h;
  if (!hitTriangle(c0, c1, c2, ray.origin, d, ray.segStart, ray.segEnd, ray.hit.distance, h)) return 0;
  recordTriangleHit(ray, this, id, h);
  return 1;
}

namespace {
Vector movingNormal(const MovingTriangle& t, float time) {
  const Vector c0 = t.cornerAt(0, time), c1 = t.cornerAt(1, time), c2 = t.cornerAt(2, time);
  const double e1[3] = {double(c1.x - c0.x), double(c1.y - c0.y), double(c1.z - c0.z)};
  const double e2[3] = {double(c2.x - c0.x), double(c2.y - c0.y), double(c2.z - c0.z)};
  return Vector(e1[1] * e2[2] - e2[1] * e1[2], e1[2] * e2[0] - e2[2] * e1[0], e1[0] * e2[1] - e2[0] * e1[1]);
}
}  // namespace

void MovingTriangle::getGNormal(Vector& normal, const RayQuery& ray) { normal = movingNormal(*this, ray.time); }

void MovingTriangle::getGNormalBunch(Vector& normal, const RayBunch& rays, const HitBunch&, uint8_t lane) {
  // A lane out of range falls back to lane 0, which keeps the index inside the array.
  normal = movingNormal(*this, rays.time[lane < kBunchLanes ? lane : 0]);
}

// Base and velocity are bounded separately, each over the three corners; together with the time
// range they bound the triangle throughout its motion.
void MovingTriangle::getBBox(MovingBox& box) {
  box = MovingBox();
  box.tmin = t0;
  box.tmax = t1;
  for (int i = 0; i < 3; ++i) {
    grow(box.base, base[i]);
    grow(box.velocity, velocity[i]);
  }
}

void MovingTriangle::splitBBox(int axisCode, float position, MovingBox& left, MovingBox& right) {
  splitMovingTriangleBox(base, velocity, t0, t1, axisCode, position, left, right);
}

void splitMovingTriangleBox(const Vector base[3], const Vector velocity[3], float t0, float t1, int axisCode,
                            float position, MovingBox& left, MovingBox& right) {
  // The low two bits name the axis and the bits above choose the quantity: code 1 splits base y,
  // code 6 splits velocity z.
  const bool onVelocity = (axisCode >> 2) != 0;
  const int axis = axisCode & 3;
  left = MovingBox();
  right = MovingBox();
  auto extend = [&](MovingBox& box, const Vector& b, const Vector& v) {
    grow(box.base, b);
    grow(box.velocity, v);
    box.tmin = std::min(box.tmin, t0);
    box.tmax = std::max(box.tmax, t1);
  };
  float d[3];
  for (int i = 0; i < 3; ++i) {
    d[i] = (onVelocity ? velocity[i] : base[i])[axis] - position;
    if (d[i] <= 0.0f) extend(left, base[i], velocity[i]);
    if (d[i] >= 0.0f) extend(right, base[i], velocity[i]);
  }
  for (int e = 0; e < 3; ++e) {
    const int a = e, b = (e + 1) % 3;
    if (d[a] * d[b] < 0.0f) {
      // One s serves base and velocity alike, because a point at a fixed fraction of an edge moves
      // linearly with the values interpolated at that fraction.
      const float s = (0.0f - d[a]) / (d[b] - d[a]);
      const Vector qb = lerp(base[a], base[b], s), qv = lerp(velocity[a], velocity[b], s);
      extend(left, qb, qv);
      extend(right, qb, qv);
    }
  }
  (onVelocity ? left.velocity : left.base).pmax[axis] = position;
  (onVelocity ? right.velocity : right.base).pmin[axis] = position;
}

// ---- Lists ----

namespace {
// Sets only the links, owner and id; the corners or the motion are for the caller to fill in.
template <class T>
T* pushNew(TriangleList<T>& list, RayTreePrimitive* owner, int renderId) {
  T* t = new T;
  t->next = list.head;
  // New triangles go in at the head, so last is set once, by the first one. After A, B and C the
  // list runs C, B, A, and last is A.
  if (!list.head) list.last = t;
  list.head = t;
  t->owner = owner;
  t->id = renderId;
  return t;
}
}  // namespace

StaticTriangle* newStaticTriangle(TriangleList<StaticTriangle>& list, RayTreePrimitive* owner, int renderId) {
  return pushNew(list, owner, renderId);
}

MovingTriangle* newMovingTriangle(TriangleList<MovingTriangle>& list, RayTreePrimitive* owner, int renderId) {
  return pushNew(list, owner, renderId);
}

}  // namespace NUtils
