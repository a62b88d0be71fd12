// Refinement, limit points, limit tangents and displaced limits of subdivision patch corners.
#include "plugins/geometry/meshbase/subdivrules.h"

#include <cmath>

namespace NUtils {

namespace {

constexpr float kPi = 3.14159265358979f;

const PointPair& at(const ControlRing& r, int i) {
  const int l = r.lastIndex;
  return r.ring[((i % l) + l) % l].point;
}
bool isDiagonal(const ControlRing& r, int i) {
  const int l = r.lastIndex;
  return !r.ring[((i % l) + l) % l].isEdgeNeighbour;
}

// A point pair summed in double. Sums of a few floats are exact in double, so a rule gives the
// same float whatever order its terms come in: the faces on either side of an edge (each with the
// rings in its own order) make the same points along it, and their leaf triangles meet without a
// crack.
struct Sum {
  double v[3] = {0.0, 0.0, 0.0}, s[3] = {0.0, 0.0, 0.0};
  Sum() = default;
  Sum(const PointPair& p) {
    for (int k = 0; k < 3; ++k) {
      v[k] = (&p.value.x)[k];
      s[k] = (&p.second.x)[k];
    }
  }
  Sum operator+(const Sum& b) const {
    Sum r;
    for (int k = 0; k < 3; ++k) {
      r.v[k] = v[k] + b.v[k];
      r.s[k] = s[k] + b.s[k];
    }
    return r;
  }
  Sum operator*(double w) const {
    Sum r;
    for (int k = 0; k < 3; ++k) {
      r.v[k] = v[k] * w;
      r.s[k] = s[k] * w;
    }
    return r;
  }
  PointPair point() const {
    return {Vector(float(v[0]), float(v[1]), float(v[2])), Vector(float(s[0]), float(s[1]), float(s[2]))};
  }
};

// The sums of the edge and diagonal neighbours of a closed ring (the quad patch's opposite corner
// among the diagonals), n = edges + diagonals / 2 and the vertex weight alpha.
struct InteriorSums {
  Sum edges, diagonals;
  float n = 0.0f, alpha = 0.0f;
};
InteriorSums interiorSums(const ControlRing& r, const PointPair* opposite) {
  InteriorSums s;
  int nE = 0, nD = 0;
  for (int i = 0; i < r.lastIndex; ++i) {
    if (r.ring[i].isEdgeNeighbour) {
      s.edges = s.edges + r.ring[i].point;
      nE++;
    } else {
      s.diagonals = s.diagonals + r.ring[i].point;
      nD++;
    }
  }
  if (opposite) {
    s.diagonals = s.diagonals + *opposite;
    nD++;
  }
  s.n = float(nE) + 0.5f * float(nD);
  if (s.n > 0.0f) {
    const float t = 3.0f + 2.0f * std::cos(2.0f * kPi / s.n);
    s.alpha = (40.0f - t * t) * 0.015625f;
  }
  return s;
}

// The centre weighed w against the neighbours' sums.
PointPair weighCentre(const PointPair& v, const InteriorSums& s, float w) {
  return (Sum(v) * double(1.0f - w) + (s.edges + s.diagonals * 0.5) * double(w / s.n)).point();
}

Vector cross(const Vector& a, const Vector& b) {
  return Vector(float(double(a.y) * b.z - double(a.z) * b.y), float(double(a.z) * b.x - double(a.x) * b.z),
                float(double(a.x) * b.y - double(a.y) * b.x));
}
Vector unitOrAsIs(const Vector& n) {
  const float len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
  return len < 0.000001f ? n : Vector(n.x / len, n.y / len, n.z / len);
}

}  // namespace

void edgePoint(PointPair& out, const PointPair& centre, const PointPair& neighbour, const PointPair& wingB,
               const PointPair& wingA) {
  out = (((Sum(centre) + neighbour) * 3.0 + (Sum(wingB) + wingA)) * 0.125).point();
}

void quadCentroid(PointPair& out, const PointPair& c0, const PointPair& c1, const PointPair& c2, const PointPair& c3) {
  out = (((Sum(c0) + c1) + (Sum(c2) + c3)) * 0.25).point();
}

void refineCornerRing(const ControlRing& parent, const PointPair* opposite, ControlRing& child) {
  const int l = parent.lastIndex, c = parent.gap;
  child.lastIndex = l;
  child.gap = c;
  const PointPair& v = parent.ring[l].point;
  const bool centreSmooth = parent.smooth[l] != 0;
  // A ring without neighbours has nothing to weigh: its centre stays.
  if (!centreSmooth || l == 0) {
    child.ring[l] = parent.ring[l];
  } else {
    if (c != -1) {
      child.ring[l].point = ((Sum(v) * 6.0 + (Sum(at(parent, c - 1)) + at(parent, c))) * 0.125).point();
    } else {
      const InteriorSums s = interiorSums(parent, opposite);
      child.ring[l].point = weighCentre(v, s, s.alpha);
    }
    child.ring[l].isEdgeNeighbour = 0;
  }
  child.smooth[l] = parent.smooth[l];
  for (int i = 0; i < l; ++i) {
    const PointPair& p = parent.ring[i].point;
    const bool smooth = centreSmooth || parent.smooth[i];
    Sum out;
    if ((c != -1 && (i == c || i == c - 1)) || (parent.ring[i].isEdgeNeighbour && !smooth) ||
        (!parent.ring[i].isEdgeNeighbour && !smooth)) {
      out = (Sum(v) + p) * 0.5;
    } else if (!parent.ring[i].isEdgeNeighbour) {
      // The face point of the quad across the diagonal.
      out = ((Sum(v) + p) + (Sum(at(parent, i + 1)) + at(parent, i - 1))) * 0.25;
    } else {
      // The edge point: the wings are the far corners of the faces beside the edge, a quad's its
      // two far corners' mean.
      Sum a = at(parent, i - 1), b = at(parent, i + 1);
      if (isDiagonal(parent, i - 1)) a = (a + at(parent, i - 2)) * 0.5;
      if (isDiagonal(parent, i + 1)) b = (b + at(parent, i + 2)) * 0.5;
      if (opposite && i == 0) a = (a + *opposite) * 0.5;
      if (opposite && i == l - 1) b = (b + *opposite) * 0.5;
      out = ((Sum(v) + p) * 3.0 + (a + b)) * 0.125;
    }
    child.ring[i].point = out.point();
    child.ring[i].isEdgeNeighbour = parent.ring[i].isEdgeNeighbour;
    child.smooth[i] = smooth ? 1 : 0;
  }
}

PointPair cornerLimit(const ControlRing& r, const PointPair* opposite) {
  const int l = r.lastIndex, c = r.gap;
  const PointPair& v = r.ring[l].point;
  if (!r.smooth[l] || l == 0) return v;
  if (c != -1) return ((Sum(v) * 4.0 + (Sum(at(r, c)) + at(r, c - 1))) * (1.0 / 6.0)).point();
  const InteriorSums s = interiorSums(r, opposite);
  return weighCentre(v, s, 8.0f * s.alpha / (3.0f + 8.0f * s.alpha));
}

void cornerTangents(const ControlRing& r, const PointPair* opposite, PointPair& u, PointPair& v) {
  const int l = r.lastIndex, c = r.gap;
  const PointPair zero{Vector(0.0f, 0.0f, 0.0f), Vector(0.0f, 0.0f, 0.0f)};
  u = v = zero;
  if (l == 0) return;
  const PointPair& centre = r.ring[l].point;
  if (c == -1) {
    const int n = opposite ? l + 1 : l;
    for (int j = 0; j < n; ++j) {
      const PointPair& p = opposite ? (j == 0 ? *opposite : r.ring[j - 1].point) : r.ring[j].point;
      const float theta = 2.0f * kPi * float(j) / float(n);
      u = u + p * std::cos(theta);
      v = v + p * std::sin(theta);
    }
    return;
  }
  u = at(r, c) - at(r, c - 1);
  if (l == 2) {
    v = r.ring[0].point + r.ring[1].point - centre * 2.0f;
  } else if (l == 3) {
    v = at(r, c + 1) - centre;
  } else {
    const float theta = kPi / float(opposite ? l : l - 1);
    PointPair w = zero;
    int k = 1;
    for (int i = 0; i < l; ++i) {
      if (i == c || i == c - 1) continue;
      w = w + r.ring[i].point * std::sin(float(k++) * theta);
    }
    if (opposite) w = w + *opposite * std::sin(float(k) * theta);
    v = (((at(r, c) + at(r, c - 1)) * std::sin(theta)) + w * (2.0f * std::cos(theta) - 2.0f)) * -1.0f;
  }
}

void displaceLimit(PointPair& limit, const PointPair& u, const PointPair& v, float displacement) {
  if (displacement == 0.0f) return;
  const Vector nv = unitOrAsIs(cross(u.value, v.value));
  const Vector ns = unitOrAsIs(cross(u.second, v.second));
  limit.value = Vector(limit.value.x + nv.x * displacement, limit.value.y + nv.y * displacement,
                       limit.value.z + nv.z * displacement);
  limit.second = Vector(limit.second.x + ns.x * displacement, limit.second.y + ns.y * displacement,
                        limit.second.z + ns.z * displacement);
}

}  // namespace NUtils
