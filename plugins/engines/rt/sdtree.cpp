/*
 * Computes the normal and the clipped bounds of a stored face from vertex 0 and its two edges, and
 * holds the single explicit instantiation of the tree template that the header declares extern.
 */
#include "plugins/engines/rt/sdtree.h"

#include "plugins/geometry/meshbase/bunchtree_impl.h"

namespace NUtils {

namespace Bunch {
Vector SDFace::getGeomNormal() const {
  // The product of two floats is exact in double.
  const Vector e1 = edge1(), e2 = edge2();
  return Vector(float(double(e1.y) * e2.z - double(e1.z) * e2.y), float(double(e1.z) * e2.x - double(e1.x) * e2.z),
                float(double(e1.x) * e2.y - double(e1.y) * e2.x));
}
}  // namespace Bunch

void clipTriangle(const Bunch::SDFace& face, int axis, float split, float left[6], float right[6]) {
  const Vector A = face.copyVertex0(), e1 = face.edge1(), e2 = face.edge2();
  const float pa[3] = {A.x, A.y, A.z};
  const float p1[3] = {e1.x, e1.y, e1.z};
  const float p2[3] = {e2.x, e2.y, e2.z};
  clipTriangleEdges(pa, p1, p2, axis, split, left, right);
}

template class SDTreeBunch<Bunch::SDFace, DefaultStorage<Bunch::SDFace, 20000>, 20000, 20000>;

}  // namespace NUtils
