// The surface of a 2D-displaced triangle: its corners displaced along their directions by the
// heights of the sample map under its uvs. Each texel cell (cu, cv) holds two planar triangles
// through its four map corners, the second measured from (cu + 1, cv + 1). These are the
// triangle's weights, points and normals at a hit that the ray walk reports.
#pragma once

#include "plugins/geometry/displacedmesh/displacement_map2d.h"
#include "raytrees/boxes.h"

namespace NUtils {

// A triangle's corners (world space) and displacement directions, with its map data (uvs in texel
// units and derivatives per texel once the map has set it up).
struct Tri2dSurface : Map2dTriangle {
  Vector p[3];
  Vector n[3];
  int mirror = 0;  // uvMirrorFlag of the raw corners
};

// A 2D-displaced triangle moving over the interval [t0, t1]: corners and directions linear in
// time (the directions are not renormalised), the map data as the static form's.
struct MovingTri2dSurface : Map2dTriangle {
  // From the corners and directions at t0 and at t1; an interval without length moves nothing.
  void init(const Vector p0[3], const Vector n0[3], const Vector p1[3], const Vector n1[3], float start, float end);
  // The static form at a time, with the same map data.
  Tri2dSurface atTime(float time) const;
  // The moving box of the prism over the interval: the box at time 0 and the box of the velocities.
  void box(MovingBox& out) const;

  float t0 = 0.0f, t1 = 1.0f;
  Vector basePosition[3], baseDirection[3];
  Vector positionVelocity[3], directionVelocity[3];
  int mirror = 0;
};

// What a ray walk reports of a hit: s and t within the cell, a 0 word, the cell's low corner in
// texels and which of the cell's two triangles (0.0 the first; anything else the second).
struct Tri2dHitData {
  float s = 0.0f, t = 0.0f, zero = 0.0f, cu = 0.0f, cv = 0.0f, flag = 0.0f;
};

// The box of the triangle's prism: its corners displaced to the lowest and the highest height of
// the map under it.
void tri2dBox(const Tri2dSurface& t, StaticBox& box);
// The prism split by the plane at position along an axis (0 to 2): the corners and the edge
// crossings on each side (on the plane: both), each box then cut at the plane.
void tri2dSplit(const Tri2dSurface& t, int axis, float position, StaticBox& lower, StaticBox& upper);

// 1 when the uv mapping of the corners runs against their geometric normal, else 0.
int uvMirrorFlag(const Vector p[3], const float u[3], const float v[3]);
// The change of position per unit u and per unit v over the corners; where their uvs have no
// area, an edge over its change of u (or v) when that is above 1e-6, else zero.
void uvDerivatives(const Vector p[3], const float u[3], const float v[3], Vector& pu, Vector& pv);

// The nine edges of a prism whose corners 0 to 2 lie at the lowest and 3 to 5 at the highest
// height (signed distances d from a plane): f(a, b, t) for each edge a-b whose ends lie strictly
// on opposite sides, t the crossing's fraction from a.
template <class F>
void forEachEdgeCrossing(const float d[6], F&& f) {
  static const int edges[9][2] = {{0, 1}, {1, 2}, {2, 0}, {3, 4}, {4, 5}, {5, 3}, {0, 3}, {1, 4}, {2, 5}};
  for (const auto& e : edges) {
    const float d0 = d[e[0]], d1 = d[e[1]];
    if (!((d0 < 0.0f && d1 > 0.0f) || (d0 > 0.0f && d1 < 0.0f))) continue;
    f(e[0], e[1], -d0 / (d1 - d0));
  }
}

// The hit's point in texel space.
void tri2dHitPoint(const Tri2dHitData& hit, float& U, float& V);

// The barycentric weights of a texel point, (0, 0, 1) for a triangle whose uvs have no area; the
// scaled form leaves them multiplied by twice the uv triangle's signed area.
void tri2dWeights(const Tri2dSurface& t, float U, float V, float w[3]);
void tri2dScaledWeights(const Tri2dSurface& t, float U, float V, float w[3]);

// The displaced surface's point at integer texel coordinates, times the scale of the weights.
Vector tri2dCornerPoint(const Tri2dSurface& t, int x, int y);

// The normal of the hit's cell triangle (its corner points' cross product, the triangle's own
// where that vanishes), negated for a mirrored mapping; not normalised.
Vector tri2dGeometricNormal(const Tri2dSurface& t, const Tri2dHitData& hit);

// The normal of the displaced surface at the hit from the map texture's gradient over a texel,
// sampled on the calling thread's context; not normalised.
Vector tri2dShadingNormal(const Tri2dSurface& t, const Tri2dHitData& hit, int thread);

// A ray walked through a triangle's prism: origin and direction in single precision, the
// interval it searches and its best hit (distance, weights, hit data and the identity of the hit
// cell; on entry the cell the ray leaves, which it never hits again).
struct Tri2dRay {
  float origin[3] = {0.0f, 0.0f, 0.0f};
  float direction[3] = {0.0f, 0.0f, 1.0f};
  double tmin = 0.0, tmax = 1e18;
  double t = 1e18;
  float w[3] = {0.0f, 0.0f, 0.0f};
  Tri2dHitData hit;
  int identity = -1;
  // The texel origin of the tile a piece is walked in.
  double oU = 0.0, oV = 0.0;
};

// The first hit of the ray with the height field over the triangle inside [tmin, tmax] and
// before its best hit: the prism's side and cap crossings, each stretch inside cut into
// `precision` straight pieces and at tile lines, every piece walked front to back through the
// map's min/max tree to the cells' two planar triangles (those below a clipping water level
// left out). False without such a hit, the ray's best hit unchanged.
bool tri2dCrossPrism(const Tri2dSurface& t, Tri2dRay& ray);

// The hit data of a texel point: the cell it lies in and which of the cell's triangles.
Tri2dHitData tri2dHitDataAt(float U, float V);

}  // namespace NUtils
