/*
 * Generates the hairs of one mesh face on demand and hands them to the raycaster as strands.
 * Expanding builds each hair in a scratch buffer, copies the surviving ones into elements of the
 * source's pool and links them into the face's list; collapsing walks that list and gives the
 * elements back. The bounding methods store nothing and generate the hairs again, relying on a
 * hair index giving the same hair each time. Faces borrow their source and its pool, so the source
 * must outlive them.
 */
#include "plugins/geometry/hair/fur_faces.h"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace NUtils {

namespace {

void merge(StaticBox& a, const StaticBox& b) { a.grow(b); }
void merge(MovingBox& a, const MovingBox& b) {
  // Skipping an invalid box keeps its time bounds out of a's interval.
  if (!b.isValid()) return;
  a.tmin = std::min(a.tmin, b.tmin);
  a.tmax = std::max(a.tmax, b.tmax);
  a.base.grow(b.base);
  a.velocity.grow(b.velocity);
}

void clampTo(StaticBox& a, const StaticBox& b) { a.intersect(b); }
// Cuts only the position and velocity bounds; the time interval of a stays as it was.
void clampTo(MovingBox& a, const MovingBox& b) {
  a.base.intersect(b.base);
  a.velocity.intersect(b.velocity);
}

}  // namespace

// ---- the pool ----

// Elements are rounded up to a whole number of pointers, so the free list's links are aligned.
HairDataPool::HairDataPool(size_t elementSize)
    : size((std::max(elementSize, sizeof(void*)) + sizeof(void*) - 1) / sizeof(void*) * sizeof(void*)) {}

void* HairDataPool::allocate() {
  // A released element keeps the link to the next one in its first bytes, so the link must be read
  // before the caller overwrites it.
  if (freeList) {
    void* e = freeList;
    freeList = *static_cast<void**>(e);
    return e;
  }
  // Only the newest block, at the head, can have room: without releases, the 1001st allocation
  // opens a second block.
  if (!blocks || blocks->used == kBlockElements) {
    auto* b = static_cast<Block*>(std::malloc(sizeof(Block) + size * kBlockElements));
    if (!b) throw std::bad_alloc();
    b->next = blocks;
    b->used = 0;
    blocks = b;
  }
  // Elements start right behind the block header, so element 7 lies 7 * size bytes after blocks +
  // 1.
  return reinterpret_cast<char*>(blocks + 1) + size * size_t(blocks->used++);
}

// The link overwrites the start of the element. Releasing an element twice would make the list
// hand it out twice.
void HairDataPool::release(void* element) {
  if (!element) return;
  *static_cast<void**>(element) = freeList;
  freeList = element;
}

void HairDataPool::clear() {
  while (Block* b = blocks) {
    blocks = b->next;
    std::free(b);
  }
  // The links lie inside the blocks just freed, so the list must not survive them.
  freeList = nullptr;
}

// ---- the hair source ----

FurHairSource::FurHairSource(const FurSettings& s, const HairMapper* m, bool moving_)
    : settings(s),
      mapper(m),
      tables(s.sides()),
      pool(size_t(s.knots()) * (moving_ ? 6 : 3) * sizeof(Vector)),
      moving(moving_) {}

// With 5 knots this gives 224 for a static hair and 424 for a moving one.
int FurHairSource::bytesPerHair() const {
  return moving ? 64 + 72 * settings.knots() : 44 + 36 * settings.knots();
}

// ---- fur faces ----

template <class Box, class Strand>
FurFacePrimitive<Box, Strand>::FurFacePrimitive(FurHairSource* source_, const FurFace& start_, const FurFace* end_,
                                                float t0_, float t1_, int hairCount_)
    : source(source_), start(start_), end(end_ ? *end_ : start_), t0(t0_), t1(t1_), hairCount(hairCount_) {
  this->needsPreparation = 1;
}

template <class Box, class Strand>
FurFacePrimitive<Box, Strand>::~FurFacePrimitive() {
  while (Strand* s = strands) {
    strands = static_cast<Strand*>(s->next);
    source->pool.release(const_cast<Vector*>(s->knots.p));
    delete s;
  }
}

// The arrays lie in a row, K vectors each: knots, two radii, then their rates when moving. With K
// = 5 the knot rates start at data + 15. The pointers set in expand and splitBBox follow the same
// layout.
template <class Box, class Strand>
bool FurFacePrimitive<Box, Strand>::generate(int i, Vector* data, const HairMapper& m) const {
  const int K = source->settings.knots();
  if constexpr (kMoving) {
    return generateMovingFurHair(source->settings, m, start, end, t0, t1, i, data, data + K, data + 2 * K,
                                 data + 3 * K, data + 4 * K, data + 5 * K);
  } else {
    return generateFurHair(source->settings, m, start, i, data, data + K, data + 2 * K);
  }
}

template <class Box, class Strand>
int FurFacePrimitive<Box, Strand>::expand(DynamicRaycaster<Box>* registry, int thread) {
  const int K = source->settings.knots();
  // A face that already holds strands reports 0, so its hairs are not inserted or counted twice.
  if (strands || K == 0 || hairCount <= 0) return 0;
  if (strandBase == -1) strandBase = registry->reserveRayIds(hairCount);
  // Generating here first means that a culled hair takes no pool element.
  std::vector<Vector> buffer(size_t(K) * (kMoving ? 6 : 3));
  const HairMapper& mapper = source->mapper->forThread(thread);
  for (int i = 0; i < hairCount; ++i) {
    if (!generate(i, buffer.data(), mapper)) continue;
    auto* data = static_cast<Vector*>(source->pool.allocate());
    std::copy(buffer.begin(), buffer.end(), data);
    auto* s = new Strand();
    s->generator = source;
    s->knots.p = data;
    s->knots.r1 = data + K;
    s->knots.r2 = data + 2 * K;
    if constexpr (kMoving) {
      s->knots.pRate = data + 3 * K;
      s->knots.r1Rate = data + 4 * K;
      s->knots.r2Rate = data + 5 * K;
      s->knots.t0 = t0;
      s->knots.t1 = t1;
    }
    // Culled hairs leave gaps: with base 1000 and hair 1 dropped, hairs 0 and 2 get 1000 and 1002.
    s->id = strandBase + i;
    s->next = strands;
    strands = s;
    ++strandCount;
  }
  for (Strand* s = strands; s; s = static_cast<Strand*>(s->next)) registry->insert(thread, s, this, s->id);
  return strandCount * source->bytesPerHair();
}

template <class Box, class Strand>
int FurFacePrimitive<Box, Strand>::collapse(DynamicRaycaster<Box>* registry, int thread) {
  const int count = strandCount;
  while (Strand* s = strands) {
    strands = static_cast<Strand*>(s->next);
    // The strand collapses and leaves the registry while its knots still exist; only then do they
    // return to the pool.
    s->collapse(registry, thread);
    registry->remove(thread, s);
    source->pool.release(const_cast<Vector*>(s->knots.p));
    delete s;
  }
  strandCount = 0;
  return count * source->bytesPerHair();
}

template <class Box, class Strand>
void FurFacePrimitive<Box, Strand>::getBBox(Box& box) {
  box = Box();
  if constexpr (kMoving) {
    const int K = source->settings.knots();
    if (K == 0) return;
    std::vector<Vector> p(static_cast<size_t>(K)), rate(static_cast<size_t>(K));
    const float m = source->settings.thicknessBase;
    for (int i = 0; i < hairCount; ++i) {
      // Null radii limit the work to the knots; the margin m stands in for the thickness.
      if (!generateMovingFurHair(source->settings, *source->mapper, start, end, t0, t1, i, p.data(), nullptr,
                                 nullptr, rate.data(), nullptr, nullptr))
        continue;
      for (int k = 0; k < K; ++k) {
        // Knots are positions at time 0 and rates are per unit of time, so each gets its own
        // bounds. The margin belongs to the positions alone.
        growAround(box.base, p[k], m);
        growAround(box.velocity, rate[k], 0.0f);
      }
      box.tmin = t0;
      box.tmax = t1;
    }
  } else {
    box = furFaceBox(source->settings, *source->mapper, start, hairCount);
  }
}

template <class Box, class Strand>
void FurFacePrimitive<Box, Strand>::splitBBox(int axisCode, float position, Box& left, Box& right) {
  left = Box();
  right = Box();
  const int K = source->settings.knots();
  if (K > 0) {
    std::vector<Vector> buffer(size_t(K) * (kMoving ? 6 : 3));
    // One temporary strand serves all hairs: its pointers look into buffer, which generate refills
    // on each pass.
    Strand hair;
    hair.generator = source;
    hair.knots.p = buffer.data();
    hair.knots.r1 = buffer.data() + K;
    hair.knots.r2 = buffer.data() + 2 * K;
    if constexpr (kMoving) {
      hair.knots.pRate = buffer.data() + 3 * K;
      hair.knots.r1Rate = buffer.data() + 4 * K;
      hair.knots.r2Rate = buffer.data() + 5 * K;
      hair.knots.t0 = t0;
      hair.knots.t1 = t1;
    }
    for (int i = 0; i < hairCount; ++i) {
      if (!generate(i, buffer.data(), *source->mapper)) continue;
      Box l, r;
      hair.splitBBox(axisCode, position, l, r);
      merge(left, l);
      merge(right, r);
    }
    // Both halves lie within the face's box, which holds every ribbon.
    Box whole;
    getBBox(whole);
    clampTo(left, whole);
    clampTo(right, whole);
  }
  cutBox(left, right, axisCode, position);
}

// The method bodies are visible only here, so other units link against these two instantiations.
template class FurFacePrimitive<StaticBox, StaticHairStrand>;
template class FurFacePrimitive<MovingBox, MovingHairStrand>;

}  // namespace NUtils
