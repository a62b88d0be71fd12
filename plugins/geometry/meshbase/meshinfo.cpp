/*
 * Turns a mesh's parameters at one time into flat arrays of vertices, faces, normals and mapping
 * channels, and answers queries over them: normals, bounding boxes, uvw lookups and face ids. load
 * fills the arrays, welds, and validates last, leaving per-face flags that the geometry queries
 * test before they follow an index. A bad face therefore stays in place, keeping face numbers
 * stable, and is skipped or answered with a zero vector. Flat and smooth normals are made on first
 * request under a lock and published through an atomic flag. Queries need load to have run, since
 * the arrays are empty before it.
 */
#include "plugins/geometry/meshbase/meshinfo.h"
#include "plugins/geometry/meshbase/meshtrees.h"

#include <cmath>
#include <limits>

using namespace NUtils;


namespace {

// Keeps NaN and infinite coordinates out of the boxes and out of the faces marked usable.
bool finite(const Vector& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// A vector component as a vertex index: truncated; -1 when it is no representable index.
int toIndex(float f) {
  // Written as a negated range test so that NaN fails it too; converting such a value to int would
  // be undefined. Within the range, 2.9 gives 2 and -0.5 gives 0.
  if (!(f > -2147483648.0f && f < 2147483648.0f)) return -1;
  return int(f);
}

// A vector too short to divide by comes back unchanged, so a zero vector stays zero instead of
// turning into NaN.
Vector normalizeAbove(const Vector& v) {
  const float len = v.length();
  return len > 1e-12f ? v / len : v;
}

// A vector list: the parameter's own list when it hands one out, else a copy element by element.
int readVectors(NyraPluginParameter* p, double t, VectorRefList& list) {
  // The count can be negative (load reads -1 as a single value rather than a list), so it is
  // clamped before it sizes anything.
  int n = p->getCount(t);
  if (n < 0) n = 0;
  VectorRefList whole = p->getVectorList(t);
  if (whole.isValid()) {
    list = whole;
    // Count and list may disagree; the smaller one keeps later loops inside the list.
    return std::min(n, list.size());
  }
  list.allocate(n);
  for (int i = 0; i < n; ++i) list[i] = p->getVector(i, t);
  return n;
}

// Faces: three indices per face, as a flat integer list or one vector per face. Answers the face
// count; the list holds three indices per face.
int readFaces(NyraPluginParameter* p, double t, IntRefList& list) {
  int n = p->getCount(t);
  if (n < 0) n = 0;
  IntRefList whole = p->getIntList(t);
  if (whole.isValid()) {
    list = whole;
    // Leftover indices that do not fill a face are dropped: 11 integers make 3 faces.
    return std::min(n, list.size()) / 3;
  }
  // The type of element 0 decides for the whole list. In this form n already counts faces, so 4
  // vectors make 4 faces and 12 indices.
  if (n > 0 && p->getType(0, t) != paramtype_int) {
    list.allocate(3 * n);
    for (int i = 0; i < n; ++i) {
      const Vector v = p->getVector(i, t);
      list[3 * i] = toIndex(v.x);
      list[3 * i + 1] = toIndex(v.y);
      list[3 * i + 2] = toIndex(v.z);
    }
    return n;
  }
  const int count = n / 3;
  list.allocate(3 * count);
  for (int i = 0; i < 3 * count; ++i) list[i] = p->getInt(i, t);
  return count;
}

// Reads plain integers under the same rules as readVectors: a negative count is an empty list, and
// the answer never exceeds the list's size.
int readInts(NyraPluginParameter* p, double t, IntRefList& list) {
  int n = p->getCount(t);
  if (n < 0) n = 0;
  IntRefList whole = p->getIntList(t);
  if (whole.isValid()) {
    list = whole;
    return std::min(n, list.size());
  }
  list.allocate(n);
  for (int i = 0; i < n; ++i) list[i] = p->getInt(i, t);
  return n;
}

// In-place quicksort of idx by one coordinate: the middle element is the pivot, moved to the end;
// smaller coordinates go to the front in scan order. Equal coordinates keep this exact order, which
// decides the survivors of a weld. The larger side is sorted in the loop so the stack stays small.
void sortByAxis(int* idx, int n, const Vector* p, int axis) {
  while (n > 1) {
    std::swap(idx[(n - 1) / 2], idx[n - 1]);
    const float pivot = p[idx[n - 1]][axis];
    int store = 0;
    for (int i = 0; i < n - 1; ++i) {
      if (p[idx[i]][axis] < pivot) std::swap(idx[i], idx[store++]);
    }
    std::swap(idx[store], idx[n - 1]);
    // The pivot now sits at its final place, store, and belongs to neither side. With n = 7 and
    // store = 2, low is 2 and high is 4: the two front elements are sorted by recursion and the
    // loop goes on with the four from idx + 3. Recursing into the smaller side bounds the depth by
    // about log2(n).
    const int low = store, high = n - store - 1;
    if (low < high) {
      sortByAxis(idx, low, p, axis);
      idx += store + 1;
      n = high;
    } else {
      sortByAxis(idx + store + 1, high, p, axis);
      n = low;
    }
  }
}

// Walks the runs of idx[0..n) along an axis (each candidate within x of the run's first element)
// and calls f(first, count) for every run of more than one element.
template <class F>
void forRuns(int* idx, int n, const Vector* p, int axis, float x, F f) {
  // Distance is measured from the run's first element, not from the neighbour. With x = 0.1 and
  // coordinates 0, 0.08, 0.15, the first run is 0 and 0.08; 0.15 starts a new one although it is
  // only 0.07 from 0.08. The input must already be sorted along the axis.
  int j = 0;
  while (j < n) {
    int k = j + 1;
    while (k < n && x >= p[idx[k]][axis] - p[idx[j]][axis]) ++k;
    // The callback may reorder the elements of its run, because the next run starts at k and does
    // not look back.
    if (k - j > 1) f(idx + j, k - j);
    j = k;
  }
}

}  // namespace

// Only stores the handles and the time; load does the reading.
DefMeshInfo::DefMeshInfo(const MeshParams& p, double t) : params(p), time(t) {}

DefMeshInfo::~DefMeshInfo() { clearData(); }

// i is a position in the channel list, not the channel's own index number; findMapChannel
// translates from one to the other.
MapChannel* DefMeshInfo::getMapChannel(int i) {
  return i >= 0 && i < int(channels.size()) ? channels[size_t(i)].get() : nullptr;
}

// The raw pointers point into the lists, so each is nulled together with its list. The ready flags
// must drop as well, or the next request would answer with arrays made for the old data. No lock
// is taken, so no other thread may be using the mesh.
void DefMeshInfo::clearData() {
  vertexList.freeMem();
  vertices = nullptr;
  numVertices = 0;
  faceList.freeMem();
  faces = nullptr;
  numFaces = 0;
  normalList.freeMem();
  normals = nullptr;
  numNormals = 0;
  faceNormalList.freeMem();
  faceNormals = nullptr;
  numFaceNormalFaces = 0;
  mtlIDList.freeMem();
  mtlIDs = nullptr;
  edgeVisibilityList.freeMem();
  smoothNormalArray.clear();
  smoothNormalsReady.store(false);
  flatNormalArray.clear();
  flatNormalsReady.store(false);
  edgeTable.reset();
  vertexEdgeStart.clear();
  vertexEdges.clear();
  smoothEdges.bytes.clear();
  smoothEdges.bitCount = 0;
  edgeDataReady.store(false);
  channels.clear();
  faceOK.clear();
  normalOK.clear();
  smoothUVBorders = 1;
  box.makeEmpty();
  loaded = 0;
}

void DefMeshInfo::load(ProgressCallback* log) {
  if (loaded) return;
  clearData();
  // Set after clearData, which resets it to 0; the other way round every call would load again.
  loaded = 1;
  const double t = time;
  const char* name = params.name.c_str();

  if (params.vertices) {
    numVertices = readVectors(params.vertices, t, vertexList);
    vertices = vertexList.data();
  }
  if (params.faces) {
    numFaces = readFaces(params.faces, t, faceList);
    faces = faceList.data();
    // One bad index is enough for the warning. The face itself is kept, and validate marks it
    // unusable later.
    for (int i = 0; i < 3 * numFaces; ++i) {
      if (faces[i] < 0 || faces[i] >= numVertices) {
        if (log) log->warning("Face vertex index out of range for mesh \"%s\".\n", name);
        break;
      }
    }
  }
  if (params.normals) {
    numNormals = readVectors(params.normals, t, normalList);
    normals = normalList.data();
  }
  if (params.faceNormals) {
    numFaceNormalFaces = readFaces(params.faceNormals, t, faceNormalList);
    faceNormals = faceNormalList.data();
    bool outside = false;
    for (int i = 0; i < 3 * numFaceNormalFaces; ++i) outside |= faceNormals[i] < 0 || faceNormals[i] >= numNormals;
    if (outside && log) log->warning("There are out of range face normal vertices for mesh \"%s\"\n", name);
    if (numFaceNormalFaces != numFaces && log)
      log->warning("Face normals count (%i) doesn't match face count (%i) for mesh \"%s\"\n", numFaceNormalFaces,
                   numFaces, name);
  }

  // Three cases: a non-empty list names the channels with smooth derivatives, a single value
  // (count -1) switches all of them, and a missing or empty parameter leaves all of them smooth.
  bool allSmooth = true;
  std::vector<int> smoothIDs;
  bool listed = false;
  if (params.smoothDerivs) {
    const int c = params.smoothDerivs->getCount(t);
    if (c > 0) {
      listed = true;
      for (int i = 0; i < c; ++i) smoothIDs.push_back(params.smoothDerivs->getInt(i, t));
    } else if (c == -1) {
      allSmooth = params.smoothDerivs->getBool(0, t) != 0;
    }
  }

  if (params.mapChannels) {
    NyraPluginParameter* p = params.mapChannels;
    const int m = std::max(0, p->getCount(t));
    channels.reserve(size_t(m));
    // openList makes the following reads address the opened element, so each nested list is closed
    // before the next is opened. An element that is no list still gets a channel, with index -1
    // and no faces, which keeps channel positions equal to those in the parameter.
    for (int i = 0; i < m; ++i) {
      channels.push_back(std::make_unique<MapChannel>());
      MapChannel& ch = *channels.back();
      const int isList = p->openList(i);
      if (isList) {
        ch.index = p->getInt(0, t);
        ch.smoothDerivs = listed ? std::find(smoothIDs.begin(), smoothIDs.end(), ch.index) != smoothIDs.end()
                                 : allSmooth;
        p->openList(1);
        ch.vertexCount = readVectors(p, t, ch.vertexList);
        ch.vertices = ch.vertexList.data();
        p->closeList(1);
        p->openList(2);
        ch.faceCount = readFaces(p, t, ch.faceList);
        ch.faces = ch.faceList.data();
        if (ch.faceCount != numFaces && log)
          log->warning("Texture face count (%i) doesn't match face count (%i) for mesh \"%s\"\n", ch.faceCount,
                       numFaces, name);
        for (int k = 0; k < 3 * ch.faceCount; ++k) {
          if (ch.faces[k] < 0 || ch.faces[k] >= ch.vertexCount) {
            if (log) log->warning("Face texture vertex index out of range for mesh \"%s\".\n", name);
            break;
          }
        }
        p->closeList(2);
      }
      p->closeList(i);
      ch.validate();
    }
  }

  if (params.edgeVisibility && params.edgeVisibility->getCount(t) != 0) {
    const int n = readInts(params.edgeVisibility, t, edgeVisibilityList);
    // One integer holds the visibility bits of ten faces, so the count is rounded up: 21 faces
    // need 3 integers.
    const int needed = (numFaces + 9) / 10;
    if (n != needed && log)
      log->warning("Edge visibility count (%i) doesn't match face count (%i) for mesh \"%s\"\n", n, numFaces, name);
  }

  if (params.faceMtlIDs && params.faceMtlIDs->getCount(t) > 0) {
    const int c = readInts(params.faceMtlIDs, t, mtlIDList);
    mtlIDs = mtlIDList.size() > 0 ? mtlIDList.data() : nullptr;
    if (c != numFaces && log)
      log->warning("Face mtlIDs count (%i) doesn't match face count (%i) for mesh \"%s\"\n", c, numFaces, name);
  }

  if (normals && !faceNormals) {
    // The vertex indices as given (before any weld) address the normals.
    faceNormalList = faceList;
    faceNormals = faceNormalList.data();
    numFaceNormalFaces = numFaces;
    bool outside = false;
    for (int i = 0; i < 3 * numFaces; ++i) outside |= faceNormals[i] < 0 || faceNormals[i] >= numNormals;
    if (outside && log) log->warning("There are out of range face normal vertices for mesh \"%s\"\n", name);
  }

  // Has to follow the block above: welding replaces the vertex indices, and the normals must be
  // addressed by the original ones.
  if (params.weldThreshold) weld(params.weldThreshold->getFloat(0, t));
  if (params.smoothUVBorders) smoothUVBorders = params.smoothUVBorders->getBool(0, t) != 0;

  // The box covers every finite vertex, including those no face uses.
  box.makeEmpty();
  for (int i = 0; i < numVertices; ++i) {
    if (finite(vertices[i])) box.grow(&vertices[i].x);
  }
  // Runs last because its flags describe the final faces and normal indices, after welding and
  // after the fallback for missing face normals.
  validate(log);
}

void DefMeshInfo::validate(ProgressCallback*) {
  faceOK.assign(size_t(numFaces), 0);
  for (int f = 0; f < numFaces; ++f) {
    bool ok = true;
    for (int c = 0; c < 3; ++c) {
      const int v = faces[3 * f + c];
      // The order of the tests matters: the index is checked before it is used to read the vertex.
      ok = ok && v >= 0 && v < numVertices && finite(vertices[v]);
    }
    faceOK[size_t(f)] = ok;
  }
  // Faces beyond the end of the face normal list keep 0, so a short list is never read past its
  // end.
  normalOK.assign(size_t(numFaces), 0);
  if (normals && faceNormals) {
    for (int f = 0; f < std::min(numFaces, numFaceNormalFaces); ++f) {
      bool ok = true;
      for (int c = 0; c < 3; ++c) {
        const int n = faceNormals[3 * f + c];
        ok = ok && n >= 0 && n < numNormals;
      }
      normalOK[size_t(f)] = ok;
    }
  }
}

// Merges vertices that lie close on all three axes by splitting runs along x, then y within each,
// then z. A threshold of 0 still merges exactly equal positions; a negative one turns welding off.
// Only the face indices change: the vertex list keeps its size and the merged vertices simply go
// unused.
void DefMeshInfo::weld(float x) {
  if (x < 0.0f || numVertices == 0) return;
  const int n = numVertices;
  const Vector* p = vertices;
  std::vector<int> idx(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) idx[size_t(i)] = i;
  std::vector<int> remap;
  sortByAxis(idx.data(), n, p, 0);
  forRuns(idx.data(), n, p, 0, x, [&](int* xr, int xn) {
    sortByAxis(xr, xn, p, 1);
    forRuns(xr, xn, p, 1, x, [&](int* yr, int yn) {
      sortByAxis(yr, yn, p, 2);
      forRuns(yr, yn, p, 2, x, [&](int* zr, int zn) {
        // The identity map is made at the first merge, so an empty map afterwards means nothing
        // was welded and the faces can stay as they are.
        if (remap.empty()) {
          remap.resize(size_t(n));
          for (int i = 0; i < n; ++i) remap[size_t(i)] = i;
        }
        for (int e = 1; e < zn; ++e) remap[size_t(zr[e])] = zr[0];
      });
    });
  });
  if (remap.empty()) return;
  // Goes to a new list because faceList may be the parameter's own, which must not be altered.
  IntRefList welded;
  welded.allocate(3 * numFaces);
  for (int i = 0; i < 3 * numFaces; ++i) {
    const int v = faces[i];
    // An out-of-range index passes through unchanged, so validate still rejects its face.
    welded[i] = v >= 0 && v < n ? remap[size_t(v)] : v;
  }
  faceList = welded;
  faces = faceList.data();
}

// Gives the mesh one normal per face when either normals or their indices are missing, all three
// corners of face f pointing at normal f. The normals are raw cross products, not unit length, and
// zero for an unusable face. Members are replaced without a lock, so call it before other threads
// read the mesh.
void DefMeshInfo::ensureNormals() {
  if (normals && faceNormals) return;
  VectorRefList nl;
  nl.allocate(numFaces);
  for (int f = 0; f < numFaces; ++f) nl[f] = getFaceNormal(f);
  IntRefList fl;
  fl.allocate(3 * numFaces);
  for (int f = 0; f < numFaces; ++f) fl[3 * f] = fl[3 * f + 1] = fl[3 * f + 2] = f;
  normalList = nl;
  normals = normalList.data();
  numNormals = numFaces;
  faceNormalList = fl;
  faceNormals = faceNormalList.data();
  numFaceNormalFaces = numFaces;
  normalOK.assign(size_t(numFaces), 1);
}

// Transforms each vertex instead of the corners of the stored box, which keeps the result tight
// under rotation.
StaticBox DefMeshInfo::getTransformedBBox(const TraceTransform& tm) {
  StaticBox b;
  for (int i = 0; i < numVertices; ++i) {
    if (!finite(vertices[i])) continue;
    const Vector w = transformPoint(tm, vertices[i]);
    b.grow(&w.x);
  }
  return b;
}

// With duplicate index numbers the first channel wins.
int DefMeshInfo::findMapChannel(int channelIndex) {
  for (size_t i = 0; i < channels.size(); ++i) {
    if (channels[i]->index == channelIndex) return int(i);
  }
  return -1;
}

int DefMeshInfo::getEdgeVisibility(int face) {
  if (!edgeVisibilityList.isValid() || face < 0 || face / 10 >= edgeVisibilityList.size()) return 7;
  // The answer is not masked: bits above the lowest three belong to the following faces. Face 23
  // is read from integer 2, shifted right by 9.
  return edgeVisibilityList[face / 10] >> (3 * (face % 10));
}

int DefMeshInfo::isEdgeVisible(int face, int edge) {
  if (!edgeVisibilityList.isValid()) return 1;
  if (edge < 0 || edge > 2) return 0;
  // Any nonzero value means visible, so edge 2 answers 4 and not 1. Faces past the end of the list
  // count as fully visible.
  return getEdgeVisibility(face) & (1 << edge);
}

Vector DefMeshInfo::getFaceNormal(int face) { return flatNormal(face); }

const Vector* DefMeshInfo::makeFlatNormals() {
  std::lock_guard<std::mutex> guard(flatNormalLock);
  // Another thread may have built the array while this one waited for the lock.
  if (flatNormalsReady.load(std::memory_order_relaxed)) return flatNormalArray.data();
  std::vector<Vector> n(size_t(numFaces), Vector(0.0f, 0.0f, 0.0f));
  for (int f = 0; f < numFaces; ++f) {
    if (!faceValid(f)) continue;
    const Vector p0 = vertex(f, 0);
    // Left unnormalized, so the length is twice the face's area: edges (2,0,0) and (0,3,0) give
    // (0,0,6) for an area of 3. Unusable faces keep the zero vector from the fill.
    n[size_t(f)] = crossf(vertex(f, 1) - p0, vertex(f, 2) - p0);
  }
  flatNormalArray = std::move(n);
  // The flag is raised only after the array is in place; the release pairs with the acquire in
  // flatNormals, so a reader that sees true also sees the finished array.
  flatNormalsReady.store(true, std::memory_order_release);
  return flatNormalArray.data();
}

// Sums the unit normals of the faces around each vertex, weighted by the face's angle there, which
// makes the result independent of how a flat area is cut up: two 45 degree corners add 0.785 each,
// the same as one right angle's 1.571.
const Vector* DefMeshInfo::smoothNormals() {
  if (smoothNormalsReady.load(std::memory_order_acquire)) return smoothNormalArray.data();
  std::lock_guard<std::mutex> guard(lockA);
  if (smoothNormalsReady.load(std::memory_order_relaxed)) return smoothNormalArray.data();
  std::vector<Vector> sum(size_t(numVertices), Vector(0.0f, 0.0f, 0.0f));
  for (int f = 0; f < numFaces; ++f) {
    if (!faceValid(f)) continue;
    // getFaceNormal may take flatNormalLock while lockA is held, so code holding flatNormalLock
    // must not call this method.
    const Vector n = normalizeAbove(getFaceNormal(f));
    for (int c = 0; c < 3; ++c) {
      const Vector p = vertex(f, c);
      const Vector a = normalizeAbove(vertex(f, (c + 1) % 3) - p);
      const Vector b = normalizeAbove(vertex(f, (c + 2) % 3) - p);
      const float d = float(double(a.x) * b.x + double(a.y) * b.y + double(a.z) * b.z);
      // Rounding can push the cosine past 1, where acos gives NaN; such corners, and exactly flat
      // ones, add nothing.
      if (d > -1.0f && d < 1.0f) sum[size_t(faces[3 * f + c])] += n * std::acos(d);
    }
  }
  for (Vector& v : sum) v = normalizeAbove(v);
  smoothNormalArray = std::move(sum);
  smoothNormalsReady.store(true, std::memory_order_release);
  return smoothNormalArray.data();
}

// A nonzero smooth uses the computed normals even when the mesh has its own. Otherwise the mesh's
// own normal is returned as stored, with no fallback: a face without valid normal indices answers
// zero.
Vector DefMeshInfo::getVertexNormal(int face, int corner, int smooth) {
  if (!faceValid(face) || corner < 0 || corner > 2) return Vector(0.0f, 0.0f, 0.0f);
  if (smooth) return smoothNormals()[faces[3 * face + corner]];
  if (!faceNormalsValid(face)) return Vector(0.0f, 0.0f, 0.0f);
  return normals[faceNormals[3 * face + corner]];
}

// Neither the blend nor the flat fallback is normalized; callers that need a unit vector must do
// it themselves.
Vector DefMeshInfo::getInterpolatedNormal(int face, const Vector& w) {
  if (!normals || !faceNormals || !faceNormalsValid(face)) return flatNormal(face);
  const int* n = faceNormals + 3 * face;
  return normals[n[0]] * w.x + normals[n[1]] * w.y + normals[n[2]] * w.z;
}

Vector DefMeshInfo::getInterpolatedPoint(int face, const Vector& w) {
  if (!faceValid(face)) return Vector(0.0f, 0.0f, 0.0f);
  return vertex(face, 0) * w.x + vertex(face, 1) * w.y + vertex(face, 2) * w.z;
}

void DefMeshInfo::getUVWTransform(const NyraContext& rc, int channelIndex, const Matrix& m, Vector result[3],
                                  Vector& uvw) {
  const int i = findMapChannel(channelIndex);
  if (i < 0) {
    result[0] = Vector(1.0f, 0.0f, 0.0f);
    result[1] = Vector(0.0f, 1.0f, 0.0f);
    result[2] = Vector(0.0f, 0.0f, 1.0f);
    uvw = Vector(0.0f, 0.0f, 0.0f);
    return;
  }
  Vector a[3];
  channels[size_t(i)]->getDerivatives(rc, a, *this);
  // Matrix product with the channel derivatives as columns of the left factor; an identity m
  // returns the derivatives unchanged.
  for (int j = 0; j < 3; ++j) result[j] = a[0] * m.f[j].x + a[1] * m.f[j].y + a[2] * m.f[j].z;
  channels[size_t(i)]->getUVW(uvw, rc);
}

Vector DefMeshInfo::getUVW(const NyraContext& rc, int channelIndex) {
  const int i = findMapChannel(channelIndex);
  Vector uvw(0.0f, 0.0f, 0.0f);
  if (i >= 0) channels[size_t(i)]->getUVW(uvw, rc);
  return uvw;
}

float DefMeshInfo::getLastVertexWeight(const NyraContext& rc, int channelIndex) {
  const int i = findMapChannel(channelIndex);
  return i < 0 ? 1.0f : channels[size_t(i)]->getLastVertexWeight(rc);
}

int DefMeshInfo::getMtlID(const NyraContext& rc) {
  const int f = rc.isData.faceIndex;
  // The list may be shorter than the face count, so its own size is the limit; faces without an
  // entry get 0.
  if (!mtlIDs || f < 0 || f >= mtlIDList.size()) return 0;
  return mtlIDs[f];
}

StaticBox DefMeshInfo::getDisplacedBBox(const Vector& minDisp, const Vector& maxDisp, const TraceTransform& tm,
                                        const Matrix& normalMatrix, int smooth) {
  const Vector* sn = smooth ? smoothNormals() : nullptr;
  // Largest sideways amount in either direction: x from -0.3 to 0.2 and y from 0.1 to 0.25 give
  // 0.3. It is applied on all three axes, since the sideways direction is not worked out here.
  const float margin =
      std::max(std::max(std::fabs(minDisp.x), std::fabs(maxDisp.x)), std::max(std::fabs(minDisp.y), std::fabs(maxDisp.y)));
  const bool lateral = minDisp.x != 0.0f || maxDisp.x != 0.0f || minDisp.y != 0.0f || maxDisp.y != 0.0f;
  StaticBox b;
  auto add = [&](const Vector& q) {
    if (lateral) {
      const Vector hi = q + Vector(margin, margin, margin), lo = q - Vector(margin, margin, margin);
      b.grow(&hi.x);
      b.grow(&lo.x);
    } else {
      b.grow(&q.x);
    }
  };
  for (int f = 0; f < numFaces; ++f) {
    if (!faceValid(f)) continue;
    if (!sn && !faceNormalsValid(f)) continue;
    for (int c = 0; c < 3; ++c) {
      const Vector p = transformPoint(tm, vertex(f, c));
      const Vector n = transformVector(normalMatrix, sn ? sn[faces[3 * f + c]] : normals[faceNormals[3 * f + c]]);
      const float len = n.length();
      // Also true for a NaN length. Such a corner is left out altogether, whereas
      // getDisplacedMovingBBox keeps its undisplaced point.
      if (!(len > 1e-8f)) continue;
      add(p + n * (minDisp.z / len));
      add(p + n * (maxDisp.z / len));
    }
  }
  return b;
}

MovingBox DefMeshInfo::getMovingBBox(MeshInfo* endMesh, const TraceTransform& tm0, const TraceTransform& tm1,
                                     float t0, float t1) {
  MovingBox out;
  out.tmin = t0;
  out.tmax = t1;
  // Only the counts are compared. When they differ, the start vertices serve for both ends, and
  // the motion comes from the two transforms alone.
  const bool same = endMesh && endMesh->getNumVertices() == numVertices && endMesh->getNumFaces() == numFaces;
  const Vector* endVerts = same ? endMesh->getVertices() : vertices;
  for (int i = 0; i < numVertices; ++i) {
    if (!finite(vertices[i]) || !finite(endVerts[i])) continue;
    const Vector p0 = transformPoint(tm0, vertices[i]);
    const Vector p1 = transformPoint(tm1, endVerts[i]);
    // Each point moves as base + v * t, with base carried back to time 0. From 2 at t0 = 1 to 6 at
    // t1 = 3, v is 2 and base is 0. t0 and t1 must differ.
    const Vector v = (p1 - p0) / (t1 - t0);
    const Vector base = p0 - v * t0;
    out.base.grow(&base.x);
    out.velocity.grow(&v.x);
  }
  return out;
}

MovingBox DefMeshInfo::getDisplacedMovingBBox(const Vector& minDisp, const Vector& maxDisp, int smooth, float t0,
                                              float t1, const TraceTransform& tm0, const TraceTransform& tm1,
                                              const Matrix& nm0, const Matrix& nm1, MeshInfo* endMesh) {
  if (!endMesh || endMesh->getNumVertices() != numVertices || endMesh->getNumFaces() != numFaces) endMesh = this;
  const float margin =
      std::max(std::max(std::fabs(minDisp.x), std::fabs(maxDisp.x)), std::max(std::fabs(minDisp.y), std::fabs(maxDisp.y)));
  const bool lateral = minDisp.x != 0.0f || maxDisp.x != 0.0f || minDisp.y != 0.0f || maxDisp.y != 0.0f;
  MovingBox out;
  out.tmin = t0;
  out.tmax = t1;
  auto addPair = [&](const Vector& s, const Vector& e) {
    const Vector v = (e - s) / (t1 - t0);
    const Vector base = s - v * t0;
    out.base.grow(&base.x);
    out.velocity.grow(&v.x);
  };
  // The corner's point displaced to the smallest and the largest amount; undisplaced when the
  // transformed normal is (nearly) zero.
  auto displaced = [&](MeshInfo* m, const TraceTransform& tm, const Matrix& nm, int f, int c, Vector& lo, Vector& hi) {
    // A weight of 1 on one corner makes the interpolated point that vertex, and works through the
    // MeshInfo interface for the end mesh as well.
    Vector corner(0.0f, 0.0f, 0.0f);
    corner[c] = 1.0f;
    const Vector p = transformPoint(tm, m->getInterpolatedPoint(f, corner));
    lo = hi = p;
    const Vector n = transformVector(nm, m->getVertexNormal(f, c, smooth));
    const float len = n.length();
    if (len > 1e-8f) {
      lo = p + n * (minDisp.z / len);
      hi = p + n * (maxDisp.z / len);
    }
  };
  const Vector mv(margin, margin, margin);
  for (int f = 0; f < numFaces; ++f) {
    if (!faceValid(f)) continue;
    for (int c = 0; c < 3; ++c) {
      Vector smin, smax, emin, emax;
      displaced(this, tm0, nm0, f, c, smin, smax);
      displaced(endMesh, tm1, nm1, f, c, emin, emax);
      if (lateral) {
        // Both ends get the same offset, so the margin widens the base box and leaves the velocity
        // as it was.
        addPair(smin + mv, emin + mv);
        addPair(smax + mv, emax + mv);
        addPair(smin - mv, emin - mv);
        addPair(smax - mv, emax - mv);
      } else {
        addPair(smin, emin);
        addPair(smax, emax);
      }
    }
  }
  return out;
}


// Finds how far dir moves along the face's two edges, then applies those amounts to the
// differences between the transformed corner normals. dir is in object space; the part of it along
// the face normal has no effect.
Vector DefMeshInfo::getNormalDerivative(int face, const Vector& dir, const Matrix& normalMatrix) {
  if (!faceValid(face) || !faceNormalsValid(face)) return Vector(0.0f, 0.0f, 0.0f);
  const Vector p0 = vertex(face, 0);
  const Vector e1 = vertex(face, 1) - p0, e2 = vertex(face, 2) - p0;
  const double n[3] = {double(e1.y) * e2.z - double(e1.z) * e2.y, double(e1.z) * e2.x - double(e1.x) * e2.z,
                       double(e1.x) * e2.y - double(e1.y) * e2.x};
  // This is the squared length of n. With e1 = (2,0,0) and e2 = (0,1,0), n is (0,0,2) and det is
  // 4; dir (1,0,0) then gives du = 2 / 4 = 0.5, half of e1. A face without area has det 0 and
  // answers a zero vector.
  const double det = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
  double du = 0.0, dv = 0.0;
  if (det != 0.0) {
    // Rows of the inverse of the matrix with columns e1, e2, n: (e2 x n) / det and (n x e1) / det.
    const double a[3] = {e2.y * n[2] - e2.z * n[1], e2.z * n[0] - e2.x * n[2], e2.x * n[1] - e2.y * n[0]};
    const double b[3] = {n[1] * e1.z - n[2] * e1.y, n[2] * e1.x - n[0] * e1.z, n[0] * e1.y - n[1] * e1.x};
    du = (a[0] * dir.x + a[1] * dir.y + a[2] * dir.z) / det;
    dv = (b[0] * dir.x + b[1] * dir.y + b[2] * dir.z) / det;
  }
  Vector m[3];
  for (int c = 0; c < 3; ++c) {
    m[c] = transformVector(normalMatrix, normals[faceNormals[3 * face + c]]);
    const float len = m[c].length();
    if (len >= 1e-6f) m[c] = m[c] / len;
  }
  return (m[1] - m[0]) * float(du) + (m[2] - m[0]) * float(dv);
}

int DefMeshInfo::invertMapping(const Vector& uvw, int channelIndex, MeshSurfacePoint& result, const TraceTransform& tm,
                               const Matrix& normalMatrix, float extra) {
  result = MeshSurfacePoint();
  const int i = findMapChannel(channelIndex);
  if (i < 0) return 0;
  Vector w(0.0f, 0.0f, 0.0f);
  const int f = channels[size_t(i)]->invertMapping(uvw, w, extra);
  // The channel may have more faces than the mesh, so a face found in uvw space must be checked
  // against the mesh too.
  if (f < 0 || !faceValid(f)) return 0;
  result.face = f;
  result.weights[0] = w.x;
  result.weights[1] = w.y;
  result.weights[2] = w.z;
  // Both normals are transformed but not normalized.
  result.gnormal = transformVector(normalMatrix, getFaceNormal(f));
  result.normal = transformVector(normalMatrix, getInterpolatedNormal(f, w));
  result.point = TracePoint(transformPoint(tm, getInterpolatedPoint(f, w)));
  const Vector p0 = transformPoint(tm, vertex(f, 0));
  result.corner = p0;
  result.edge1 = transformPoint(tm, vertex(f, 1)) - p0;
  result.edge2 = transformPoint(tm, vertex(f, 2)) - p0;
  return 1;
}

// Starts from the static case and switches to the end mesh only when both meshes exist with equal
// counts; a null on either side leaves the pair static.
DefMovingMeshInfo::DefMovingMeshInfo(MeshInfo* s, MeshInfo* e) : start(s), end(e), motionEnd(s) {
  if (s && e && e->getNumVertices() == s->getNumVertices() && e->getNumFaces() == s->getNumFaces()) motionEnd = e;
}

