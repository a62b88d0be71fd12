/*
 * Grows the fur of a mesh in two stages: the constructor finds the box of the whole fur, and
 * expand later makes the face objects and registers them. Both stages walk the mesh through
 * enumerate and build faces through makeFace, so the box and the expanded faces agree. The mesh
 * steps and the source are held by pointer and must outlive the primitive. Ray ids survive a
 * collapse, while the faces themselves are destroyed and made again.
 */
#include "plugins/geometry/hair/fur_primitive.h"

#include <algorithm>

namespace NUtils {

namespace {

void merge(StaticBox& a, const StaticBox& b) {
  if (b.isValid()) a.grow(b);
}
void merge(MovingBox& a, const MovingBox& b) {
  // A box with an empty time span or with no valid part is skipped, so a hairless face cannot
  // widen the interval.
  if (!(b.tmin < b.tmax) || (!b.base.isValid() && !b.velocity.isValid())) return;
  a.tmin = std::min(a.tmin, b.tmin);
  a.tmax = std::max(a.tmax, b.tmax);
  a.base.grow(b.base);
  a.velocity.grow(b.velocity);
}

}  // namespace

template <class Box, class Face>
FurPrimitive<Box, Face>::FurPrimitive(FurHairSource* source_, const FurMeshStep* start_, const FurMeshStep* end_,
                                      float t0_, float t1_, std::vector<int> faceList_, std::vector<float> areaList_)
    : source(source_),
      start(start_),
      end(end_ ? end_ : start_),
      t0(t0_),
      t1(t1_),
      faceList(std::move(faceList_)),
      areaList(std::move(areaList_)) {
  this->needsPreparation = 1;
  // Each face is built only to ask for its box and is destroyed at once.
  enumerate([&](int f, int k) {
    Box b;
    makeFace(f, k)->getBBox(b);
    merge(box, b);
  });
}

template <class Box, class Face>
template <class Visit>
void FurPrimitive<Box, Face>::enumerate(Visit&& visit) const {
  const int F = start->faceCount();
  if (faceList.empty()) {
    for (int f = 0; f < F; ++f) visit(f, f);
    return;
  }
  // The position counts skipped entries too, which keeps it aligned with areaList. On a mesh of 4
  // faces the list {2, 7, -1, 0} visits face 2 at position 0 and face 0 at position 3.
  for (size_t k = 0; k < faceList.size(); ++k)
    if (faceList[k] >= 0 && faceList[k] < F) visit(faceList[k], int(k));
}

template <class Box, class Face>
FurFace FurPrimitive<Box, Face>::setupFace(const FurMeshStep& step, int f, int k) const {
  FurFace face;
  face.faceIndex = f;
  face.position = k;
  for (int c = 0; c < 3; ++c) {
    const size_t vi = size_t(step.faces[size_t(3 * f + c)]);
    const size_t ni = step.normalFaces.empty() ? vi : size_t(step.normalFaces[size_t(3 * f + c)]);
    // A negative index becomes a huge size_t, so it fails the range check as well and the corner
    // lands on the transform's offset.
    face.v[c] = vi < step.vertices.size() ? step.tm * step.vertices[vi] : step.tm.offs;
    Vector n = ni < step.normals.size() ? step.normalMatrix * step.normals[ni] : Vector(0.0f, 0.0f, 0.0f);
    const float len = n.length();
    // A normal of almost no length is kept as it is, since dividing by its length would give
    // infinities or NaN.
    face.n[c] = len > kTinyLength ? n / len : n;
  }
  return face;
}

template <class Box, class Face>
std::unique_ptr<Face> FurPrimitive<Box, Face>::makeFace(int f, int k) const {
  const FurFace a = setupFace(*start, f, k);
  // The start step alone decides the count, so moving hairs have a partner at both ends even if
  // the face's area changes.
  const int count = furHairCount(source->settings, a, areaList);
  if constexpr (kMoving) {
    // A face that the end step lacks uses its start pose twice and stands still.
    const FurFace b = f < end->faceCount() ? setupFace(*end, f, k) : a;
    return std::make_unique<Face>(source, a, &b, t0, t1, count);
  } else {
    return std::make_unique<Face>(source, a, nullptr, t0, t1, count);
  }
}

template <class Box, class Face>
int FurPrimitive<Box, Face>::expand(DynamicRaycaster<Box>* registry, int thread) {
  if (!made.empty()) return 0;
  if (faceIdBase == -1) faceIdBase = registry->reserveRayIds(start->faceCount());
  enumerate([&](int f, int k) { made.push_back(makeFace(f, k)); });
  // Only new entries become -1; bases saved by an earlier collapse stay, and they match because
  // the enumeration order is fixed.
  strandBases.resize(made.size(), -1);
  for (size_t i = 0; i < made.size(); ++i) made[i]->strandBase = strandBases[i];
  for (auto& face : made) registry->insert(thread, face.get(), this, faceIdBase + face->start.faceIndex);
  return int(made.size()) * (kMoving ? 184 : 104);
}

template <class Box, class Face>
int FurPrimitive<Box, Face>::collapse(DynamicRaycaster<Box>* registry, int thread) {
  const int count = int(made.size());
  for (size_t i = 0; i < made.size(); ++i) {
    auto& face = made[i];
    // The base must be saved before made is cleared, as it lives in the face.
    strandBases[i] = face->strandBase;
    face->collapse(registry, thread);
    registry->remove(thread, face.get());
  }
  made.clear();
  source->pool.clear();
  return count * (kMoving ? 184 : 104);
}

template class FurPrimitive<StaticBox, StaticFurFace>;
template class FurPrimitive<MovingBox, MovingFurFace>;

}  // namespace NUtils
