/*
 * Turns the raw hits of a traced packet into the data shading reads. Two passes run in a fixed
 * order: dispatching lets the owners write points and unscaled normals back through the lane view,
 * and finishing then scales those normals and derives the back side and the differentials from
 * them. Both work on the packet's own arrays, and its noHit flag cuts either short. Distances
 * count in lengths of the lane's direction, which need not be a unit vector.
 */
#include "plugins/engines/rt/packethits.h"

#include <algorithm>
#include <cmath>

#include "core/shading/services.h"

namespace NUtils {

namespace {

// The cosine a grazing hit's differentials are carried with: 1e-4 in single precision.
constexpr double kGrazing = double(1e-4f);

float laneLength(const RayPacket& p, int i) {
  const float x = p.direction[0][i], y = p.direction[1][i], z = p.direction[2][i];
  return std::sqrt(x * x + y * y + z * z);
}

// A lane without a hit: normals back along the ray, the point at the end of its interval.
void missLane(RayPacket& p, int i) {
  const float len = laneLength(p, i);
  const float k = len > 0.0f ? 1.0f / len : 0.0f;
  const float t = static_cast<float>(p.tMax[i]);
  for (int a = 0; a < 3; a++) {
    const float d = p.direction[a][i];
    p.geomNormal[a][i] = p.shadeNormal[a][i] = 0.0f - d * k;
    p.hitPoint[a][i] = p.hitPointCopy[a][i] = p.origin[a][i] + d * t;
    p.hitDx[a][i] = p.originDx[a][i];
    p.hitDy[a][i] = p.originDy[a][i];
  }
  p.hits.hitDistance[i] = p.tMax[i];
  p.backSide[i] = 0;
}

// Makes the lane's vector of three arrays unit length (a zero one stays zero).
void normalizeLane(float (*v)[kPacketLanes], int i) {
  const float x = v[0][i], y = v[1][i], z = v[2][i];
  const float len = std::sqrt(x * x + y * y + z * z);
  // Written as a negation so that a NaN length also leaves the vector alone.
  if (!(len > 0.0f)) return;
  for (int a = 0; a < 3; a++) v[a][i] = v[a][i] / len;
}

// The differential of the hit point along one image axis: the ray's footprint carried the
// distance s and then along the ray onto the tangent plane (normal n, cosine c with the ray).
void carryDifferential(const float oD[3], const float dD[3], const float d[3], const float n[3], float s,
                       double c, float out[3]) {
  float a[3];
  for (int j = 0; j < 3; j++) a[j] = oD[j] + dD[j] * s;
  const double an = double(a[0]) * n[0] + double(a[1]) * n[1] + double(a[2]) * n[2];
  // With d = (0, 0, 1), a = (0, 0.05, 0), n = (0, 0.7071, -0.7071) and c = -0.7071, an is 0.03536
  // and k is 0.05, so a step of 0.05 along z brings the point back onto the plane. The caller must
  // keep c away from zero.
  const float k = static_cast<float>(-an / c);
  for (int j = 0; j < 3; j++) out[j] = d[j] * k + dD[j] * s + oD[j];
}

}  // namespace

void loadLaneRay(const RayPacket& p, int lane, RayQuery& ray) {
  for (int a = 0; a < 3; a++) ray.origin[a] = p.origin[a][lane];
  ray.setDirection(p.direction[0][lane], p.direction[1][lane], p.direction[2][lane]);
  ray.rayStart = ray.segStart = p.tMin[lane];
  ray.maxDistance = ray.segEnd = p.tMax[lane];
  ray.time = p.carryScalar[lane];
  ray.skipId = static_cast<int>(p.skipFaceId[lane]);
  ray.threadIndex = static_cast<int>(p.threadIndex);
  ray.rayLevel = p.rays[lane].rayLevel;
  ray.hitStamp = p.rays[lane].hitStamp;
  // Primitives that answer rays by their kind (a dome) read the lane's context.
  ray.context = static_cast<const NyraContext*>(&p.rays[lane]);
}

void PacketLaneHits::getLaneHit(int lane, RayQuery& ray, IntersectionData& data) {
  loadLaneRay(packet, lane, ray);
  ray.hit.distance = hits.hitDistance[lane];
  ray.hit.primitive = hits.hitPrim[lane];
  ray.hit.faceIndex = hits.hitFaceId[lane];
  ray.hit.hitId = hits.hitId[lane];
  ray.hit.weights[0] = hits.bary0[lane];
  ray.hit.weights[1] = hits.bary1[lane];
  ray.hit.weights[2] = hits.bary2[lane];

  // Starting from a fresh record keeps the fields of a lane read earlier out of this one.
  data = IntersectionData();
  data.primitive = ray.hit.primitive;
  data.distance = ray.hit.distance;
  data.point = TracePoint(ray.origin[0] + double(ray.direction[0]) * data.distance,
                          ray.origin[1] + double(ray.direction[1]) * data.distance,
                          ray.origin[2] + double(ray.direction[2]) * data.distance);
  data.faceIndex = ray.hit.faceIndex;
  data.hitId = ray.hit.hitId;
  for (int k = 0; k < 3; k++) data.weights[k] = ray.hit.weights[k];
  data.flags = 1;
  data.hitStamp = ray.hitStamp;
}

// The normals are stored at whatever length the owner gave them; finishPacketHits makes them unit
// length later.
void PacketLaneHits::setLaneRecord(int lane, const IntersectionData& data) {
  RayPacket& p = packet;
  const double point[3] = {data.point.x, data.point.y, data.point.z};
  for (int a = 0; a < 3; a++) {
    p.hitPoint[a][lane] = static_cast<float>(point[a]);
    p.geomNormal[a][lane] = data.gnormal[a];
    p.shadeNormal[a][lane] = data.normal[a];
  }
  p.rays[lane].isData = data;
}

uint32_t reservePacketIds(const RayPacket& p) {
  NyraThreadData* td = p.core ? p.core->getThreadData(static_cast<int>(p.threadIndex)) : nullptr;
  return td ? td->reserveIds(p.count) : 0;
}

namespace {

void setHitIds(RayPacket& p, int count) {
  const uint32_t b = reservePacketIds(p);
  // With b = 5, lanes 0 and 1 get 11 and 13. The sum is unsigned, so a large base wraps instead of
  // overflowing a signed integer.
  for (int i = 0; i < count; i++) p.hitId[i] = static_cast<int32_t>(2u * b + 1u + 2u * static_cast<uint32_t>(i));
}

}  // namespace

void preparePacketMisses(RayPacket& p) {
  const int count = static_cast<int>(std::min<uint32_t>(p.count, kPacketLanes));
  setHitIds(p, count);
  for (int i = 0; i < count; i++) missLane(p, i);
}

void dispatchHitBatches(RayPacket& p) {
  PacketHitRecord& h = p.hits;
  if (h.noHit) return;
  const int count = static_cast<int>(std::min<uint32_t>(p.count, kPacketLanes));
  uint8_t lanes[kPacketLanes];
  int m = 0;
  // A lane flagged as hit but without a primitive has no owner to ask and is left out here;
  // finishPacketHits still treats it as a hit.
  for (int i = 0; i < count; i++)
    if (h.hit[i] && h.hitPrim[i]) lanes[m++] = static_cast<uint8_t>(i);
  // The lanes start in ascending order and the stable sort keeps that order within one primitive:
  // if lanes 1 and 4 hit the larger address and 0, 2 and 5 the smaller, the result is 1, 4, 0, 2,
  // 5.
  std::stable_sort(lanes, lanes + m, [&h](uint8_t a, uint8_t b) {
    return reinterpret_cast<uintptr_t>(h.hitPrim[a]) > reinterpret_cast<uintptr_t>(h.hitPrim[b]);
  });
  PacketLaneHits view(p, h);
  for (int start = 0; start < m;) {
    RayTreePrimitive* prim = h.hitPrim[lanes[start]];
    int end = start + 1;
    while (end < m && h.hitPrim[lanes[end]] == prim) end++;
    // A primitive without a filler is skipped, and its lanes keep the point and normals they had.
    // The lane list is a local array, so a filler must not keep the pointer after the call.
    if (GeometryGenerator* filler = prim->getRecordFiller()) filler->setIntersectionDataPacket(view, lanes + start, end - start);
    start = end;
  }
}

void finishPacketHits(RayPacket& p) {
  if (p.hits.noHit) {
    preparePacketMisses(p);
    return;
  }
  const int count = static_cast<int>(std::min<uint32_t>(p.count, kPacketLanes));
  setHitIds(p, count);
  for (int i = 0; i < count; i++) {
    if (!p.hits.hit[i]) {
      missLane(p, i);
      continue;
    }
    p.rays[i].hitMark = 1;
    const float len = laneLength(p, i);
    float d[3];
    for (int a = 0; a < 3; a++) d[a] = len > 0.0f ? p.direction[a][i] / len : 0.0f;
    normalizeLane(p.geomNormal, i);
    normalizeLane(p.shadeNormal, i);
    float n[3];
    for (int a = 0; a < 3; a++) {
      p.hitPointCopy[a][i] = p.hitPoint[a][i];
      p.shadeNormalCopy[a][i] = p.shadeNormal[a][i];
      n[a] = p.geomNormal[a][i];
    }
    const float cosine = d[0] * n[0] + d[1] * n[1] + d[2] * n[2];
    // A positive cosine means the normal points along the ray, so the surface was met from behind;
    // an exact zero counts as the front.
    p.backSide[i] = cosine > 0.0f ? 1 : 0;
    double c = cosine;
    // Keeps the divisor at least kGrazing in size without changing its sign; an exact zero becomes
    // -kGrazing, matching the front side chosen above.
    if (c > -kGrazing && c < kGrazing) c = c > 0.0 ? kGrazing : -kGrazing;
    // The distance is a multiple of the direction's length: length 2 and hitDistance 2.5 give s =
    // 5.
    const float s = static_cast<float>(double(len) * p.hits.hitDistance[i]);
    float oD[3], dD[3], out[3];
    for (int a = 0; a < 3; a++) oD[a] = p.originDx[a][i], dD[a] = p.dirDx[a][i];
    carryDifferential(oD, dD, d, n, s, c, out);
    for (int a = 0; a < 3; a++) p.hitDx[a][i] = out[a];
    for (int a = 0; a < 3; a++) oD[a] = p.originDy[a][i], dD[a] = p.dirDy[a][i];
    carryDifferential(oD, dD, d, n, s, c, out);
    for (int a = 0; a < 3; a++) p.hitDy[a][i] = out[a];
  }
}

}  // namespace NUtils
