/*
 * Bounds the hairs of one key pair and turns them into strand objects while they are needed. The
 * box is worked out straight from the keys and cached, so it can be asked for before expansion.
 * Expansion fills the shared vertex lists and hands every strand pointers into them; collapse
 * deletes the strands first and frees the lists after. Moving data is stored as a value at time 0
 * plus a rate, the same form in the box and in the strands.
 */
#include "plugins/geometry/hair/maya_hair_primitive.h"

namespace NUtils {

// Quarter turns: the pairs come out close to (1, 0), (0, 1), (-1, 0) and (0, -1).
HairSideTables mayaHairSideTables() {
  HairSideTables t(0);
  for (int i = 0; i < 4; ++i) {
    t.cosTable.push_back(std::cos(float(i) * 1.5707964f));
    t.sinTable.push_back(std::sin(float(i) * 1.5707964f));
  }
  return t;
}

// a_ must not be null, but b_ may be. When b falls back to a, tb still applies at t1, so the
// strands can move by transform alone.
template <class Box, class Strand>
MayaHairPrimitive<Box, Strand>::MayaHairPrimitive(const MayaHairKey* a_, const TraceTransform& ta_,
                                                  const MayaHairKey* b_, const TraceTransform& tb_, float t0_,
                                                  float t1_, const HairSideTables* tables_)
    : a(a_), b(b_ && b_->sameStructure(*a_) ? b_ : a_), ta(ta_), tb(tb_), t0(t0_), t1(t1_), tables(tables_) {
  this->needsPreparation = 1;
}

// Deletes strands still expanded without telling a registry; collapse is the way to take them out
// of one.
template <class Box, class Strand>
MayaHairPrimitive<Box, Strand>::~MayaHairPrimitive() {
  while (Strand* s = strands) {
    strands = static_cast<Strand*>(s->next);
    delete s;
  }
}

// Gives 0 for an id outside this primitive's range.
template <class Box, class Strand>
int MayaHairPrimitive<Box, Strand>::getNumKnots(int strandId) {
  const int s = strandId - strandBase;
  return s >= 0 && s < a->strandCount() ? a->counts[size_t(s)] : 0;
}

template <class Box, class Strand>
int MayaHairPrimitive<Box, Strand>::memory(int strandCount, size_t vertices) const {
  return kMoving ? 64 * strandCount + 72 * int(vertices) : 44 * strandCount + 36 * int(vertices);
}

template <class Box, class Strand>
void MayaHairPrimitive<Box, Strand>::getBBox(Box& box) {
  if (!boxKnown) {
    cachedBox = Box();
    const float span = t1 - t0;
    const float inv = span > 0.0f ? 1.0f / span : 0.0f;
    for (int s = 0; s < a->strandCount(); ++s) {
      const size_t o = size_t(a->offsets[size_t(s)]);
      for (int j = 0; j < a->counts[size_t(s)]; ++j) {
        const size_t i = o + size_t(j);
        const Vector p0 = (ta * TracePoint(a->vertices[i])).toVector();
        const float w0 = a->widths[i];
        if constexpr (kMoving) {
          // With t0 = 0.25, t1 = 0.75 and a height going from 0 to 4, v is 8 and base is -2, which
          // gives 0 at t0 and 4 at t1. An empty interval has inv = 0 and stays at key a.
          const Vector v = ((tb * TracePoint(b->vertices[i])).toVector() - p0) * inv;
          const float u = (b->widths[i] - w0) * inv;
          const Vector base = p0 - v * t0;
          const float w = w0 - t0 * u;
          growAround(cachedBox.base, base, w);
          growAround(cachedBox.velocity, v, u);
          cachedBox.tmin = t0;
          cachedBox.tmax = t1;
        } else {
          growAround(cachedBox, p0, w0);
        }
      }
    }
    boxKnown = true;
  }
  box = cachedBox;
}

template <class Box, class Strand>
int MayaHairPrimitive<Box, Strand>::expand(DynamicRaycaster<Box>* registry, int thread) {
  const int n = a->strandCount();
  // A second call while expanded, or a key without strands, changes nothing and reports 0.
  if (strands || n == 0) return 0;
  if (strandBase == -1) strandBase = registry->reserveRayIds(n);
  prepareMayaStrands(*a, ta, p, r1, r2);
  if constexpr (kMoving) {
    // The rate lists first hold the values at t1; the loop then turns them into rates and moves
    // the start values back to time 0.
    prepareMayaStrands(*b, tb, pRate, r1Rate, r2Rate);
    const float span = t1 - t0;
    const float inv = span > 0.0f ? 1.0f / span : 0.0f;
    for (size_t i = 0; i < p.size(); ++i) {
      for (auto [x, rate] : {std::pair{&p[i], &pRate[i]}, std::pair{&r1[i], &r1Rate[i]}, std::pair{&r2[i], &r2Rate[i]}}) {
        *rate = (*rate - *x) * inv;
        *x = *x - *rate * t0;
      }
    }
  }
  for (int s = 0; s < n; ++s) {
    auto* strand = new Strand();
    const size_t o = size_t(a->offsets[size_t(s)]);
    strand->generator = this;
    // These pointers hold only while the lists keep their size, so nothing may resize them before
    // collapse.
    strand->knots.p = p.data() + o;
    strand->knots.r1 = r1.data() + o;
    strand->knots.r2 = r2.data() + o;
    if constexpr (kMoving) {
      strand->knots.pRate = pRate.data() + o;
      strand->knots.r1Rate = r1Rate.data() + o;
      strand->knots.r2Rate = r2Rate.data() + o;
      strand->knots.t0 = t0;
      strand->knots.t1 = t1;
    }
    strand->next = strands;
    strands = strand;
    registry->insert(thread, strand, this, strandBase + s);
  }
  return memory(n, p.size());
}

template <class Box, class Strand>
int MayaHairPrimitive<Box, Strand>::collapse(DynamicRaycaster<Box>* registry, int thread) {
  int n = 0;
  while (Strand* s = strands) {
    strands = static_cast<Strand*>(s->next);
    s->collapse(registry, thread);
    registry->remove(thread, s);
    delete s;
    ++n;
  }
  // Taken before the lists are emptied, so the figure equals the one expand reported.
  const size_t vertices = p.size();
  for (auto* v : {&p, &r1, &r2, &pRate, &r1Rate, &r2Rate}) std::vector<Vector>().swap(*v);
  return memory(n, vertices);
}

template class MayaHairPrimitive<StaticBox, StaticHairStrand>;
template class MayaHairPrimitive<MovingBox, MovingHairStrand>;

}  // namespace NUtils
