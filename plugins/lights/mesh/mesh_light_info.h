// What a mesh light knows of its emitting surface: per motion sample a world-space copy of the
// mesh, the table of face areas by which points are chosen, and the face tree of the distance
// cut-off; the cached textures of a textured emitter.
#pragma once

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "raytrees/sdtree.h"
#include "sdk/math/color.h"
#include "sdk/math/vector.h"
#include "sdk/utils/multithreaded_for.h"

namespace NUtils {

class ThreadManager;
struct MeshLightAtTime;

// A face of the cut-off tree: its index into the record whose vertices it reads.
struct MeshLightAtTimeFace {
  int face = 0;
  void getVertices(const void* record, float v[9]) const;
};

class MeshLightAtTimeTree : public SDTree<MeshLightAtTimeFace, 1000, 1000> {};

// One entry of the area table: the face's area, the total of the faces before it, the face and
// the inverse of the table's step to the next entry (0 for none), which places a point in it.
struct MeshLightArea {
  float area = 0.0f;
  double before = 0.0;
  int face = 0;
  double inverse = 0.0;
};

// The emitter at one motion sample, in world space.
struct MeshLightAtTime {
  std::vector<Vector> vertices;
  std::vector<int> faces;  // three vertex indices per face
  // One entry per face, then one whose `before` is the total.
  std::vector<MeshLightArea> areas;
  double totalArea = 0.0;
  std::unique_ptr<MeshLightAtTimeTree> tree;
  // Per face, for choosing points: its corners and the unit normal of its winding (zero for a
  // degenerate face).
  struct FaceFrame {
    Vector corner[3];
    Vector normal;
  };
  std::vector<FaceFrame> frames;

  int faceCount() const { return int(faces.size() / 3); }
  const Vector& vertex(int face, int corner) const { return vertices[size_t(faces[size_t(3 * face + corner)])]; }
  // The face of the area a (0 <= a): the last face when a reaches the total; 0 without faces.
  int faceAt(double a) const;
  // Whether some face lies within squared distance r2 of p (vertices, edges and interiors).
  bool withinRange(const Vector& p, float r2) const;
  // The unit normal of the winding of a face's corners; zero for a degenerate face. Inline, so
  // that corners worked out in a caller's registers stay there.
  static Vector windingNormal(const Vector& a, const Vector& b, const Vector& c) {
    const Vector n = crossProduct(b - a, c - a);
    const float len = n.length();
    return len > 1e-6f ? n / len : Vector(0.0f, 0.0f, 0.0f);
  }
};

// The emitter texture sampled over the sample space: r x r texels, texel (i, j) at
// u = (i + 0.5) / r, v = (j + 0.5) / r.
struct CachedTexture {
  int side = 0;
  std::vector<AColor> texels;
  const AColor& at(float u, float v) const;
};

// A point chosen on the emitter.
struct MeshLightPoint {
  Vector point{0.0f, 0.0f, 0.0f};
  Color color{0.0f, 0.0f, 0.0f};
  float area = 0.0f;
  Vector normal{0.0f, 0.0f, 0.0f};
  // 1 - the emitter's alpha there.
  float transparency = 0.0f;
  // The face and the barycentrics of the point (-1 on an emitter without faces).
  int face = -1;
  Vector bary{0.0f, 0.0f, 0.0f};
};

// The emitter at a time of the frame: its record, the following motion sample's when points are
// blended between the two (same faces), the fraction of the way to it, the record's index and
// whether the normals are flipped.
struct MeshLightTime {
  const MeshLightAtTime* record = nullptr;
  const MeshLightAtTime* next = nullptr;
  float fraction = 0.0f;
  int index = 0;
  bool flips = false;

  // A corner of a face of the record at the time (blended towards the next record's).
  Vector corner(int face, int k) const {
    const Vector& c = record->frames[size_t(face)].corner[k];
    return next ? c * (1.0f - fraction) + next->vertex(face, k) * fraction : c;
  }
  void corners(int face, Vector p[3]) const {
    for (int k = 0; k < 3; ++k) p[k] = corner(face, k);
  }
};

// Where a ray first meets the emitter: its distance along the unit direction and the face's
// normal of the winding (not flipped).
struct MeshLightHit {
  bool found = false;
  double distance = 0.0;
  Vector normal{0.0f, 0.0f, 0.0f};
};

// The first face of the record that the ray from p along the unit dir meets; with `next` (the
// following motion sample, of the same faces) and a fraction above 0 the faces in between.
MeshLightHit nearestHit(const MeshLightAtTime& record, const MeshLightAtTime* next, float fraction, const Vector& p,
                        const Vector& dir);

class MeshLightInfo {
public:
  virtual ~MeshLightInfo() = default;

  virtual int getNumTimeSamples() = 0;
  virtual int getNumVertices(int timeIndex) = 0;
  virtual Vector getVertex(int vertex, int timeIndex) = 0;
  virtual int getNumFaces(int timeIndex) = 0;
  virtual void getFace(int face, int& i0, int& i1, int& i2, int timeIndex) = 0;
  virtual bool flipsNormals() { return false; }
  virtual AColor getCachedColor(double /*time*/, float /*u*/, float /*v*/) { return AColor(0.0f, 0.0f, 0.0f, 1.0f); }
  virtual AColor evalColor(double time, int face, const Vector& bary, int thread) = 0;

  // Makes one record per motion sample (the trees on the manager's threads when given).
  void build(ThreadManager* threads);
  void clearRecords() { records.clear(); }
  // The record at a time of the frame (a fraction in [0, 1]), its index and the fraction of the
  // way to the next one; null without records.
  const MeshLightAtTime* getRecord(double time, int& index, float& fraction) const;
  // The records serving a time of the frame.
  MeshLightTime timeAt(double time);
  // A point of the emitter chosen uniformly by area: u picks the face (its remainder and v the
  // point in it). A record without faces gives zeros.
  MeshLightPoint samplePoint(double time, float u, float v, int thread);
  // samplePoint at the records of a time without the colour and the transparency.
  MeshLightPoint placePoint(const MeshLightTime& at, float u, float v) const;
  // The emitter's colour and alpha at the point of the face and barycentrics placed at the time
  // by u and v.
  AColor emitterColor(double time, int face, const Vector& bary, float u, float v, int thread) {
    return cacheReady ? getCachedColor(float(time), u, v) : evalColor(float(time), face, bary, thread);
  }

  int numSamples = 0;
  std::vector<std::unique_ptr<MeshLightAtTime>> records;
  bool cacheReady = false;
};

inline int MeshLightAtTime::faceAt(double a) const {
  // The last face whose area before it is not above a (face 0's is 0): [first, first + count)
  // holds it, halved by one comparison a step, so a face count of 1 compares nothing. A value at or
  // past the total also ends at the last face.
  int first = 0, count = faceCount();
  while (count > 1) {
    const int half = count / 2;
    if (a >= areas[size_t(first + half)].before) first += half;
    count -= half;
  }
  return first;
}

// Inline in the sampler's loop, which reads few of the point's fields.
[[gnu::always_inline]] inline MeshLightPoint MeshLightInfo::placePoint(const MeshLightTime& at, float u,
                                                                       float v) const {
  MeshLightPoint out;
  const MeshLightAtTime* r = at.record;
  if (!r || r->faceCount() == 0) return out;
  const double a = std::max(0.0, double(u) * r->totalArea);
  const int face = r->faceAt(a);
  const MeshLightArea& entry = r->areas[size_t(face)];
  const float b2 = 1.0f - std::sqrt(v);
  const float s = float(std::clamp((a - entry.before) * entry.inverse, 0.0, 1.0));
  const float b1 = s * (1.0f - b2);
  const float b0 = 1.0f - b2 - b1;
  // The corners one by one, not as an array: they stay in registers.
  const Vector p0 = at.corner(face, 0), p1 = at.corner(face, 1), p2 = at.corner(face, 2);
  out.point = p0 * b0 + p1 * b1 + p2 * b2;
  // Between two motion samples the face's normal is that of where it is at the time.
  out.normal = at.next ? MeshLightAtTime::windingNormal(p0, p1, p2) : r->frames[size_t(face)].normal;
  if (at.flips) out.normal = -out.normal;
  out.area = float(r->totalArea);
  out.face = face;
  out.bary = Vector(b0, b1, b2);
  return out;
}

// The parallel loop that fills a cached texture row by row, summing each worker's texels.
class CachedTextureBuildLoop : public MultiThreadedFor {
public:
  // The emitter colour at a point of the sample space on a worker thread.
  using Sampler = AColor (*)(void* owner, float u, float v, int thread);
  CachedTextureBuildLoop(CachedTexture& target, int side, Sampler sampler, void* owner, int threads);
  void body(int row, int thread) override;
  // The average of every texel after the run.
  AColor average() const;

private:
  CachedTexture& target;
  Sampler sampler;
  void* owner;
  std::vector<AColor> sums;
};

}  // namespace NUtils
