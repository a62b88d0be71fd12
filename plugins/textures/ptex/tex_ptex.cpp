/*
 * Colours a surface from a Ptex file by finding which Ptex face a hit point lies in and where.
 * frameBegin opens the texture, makes the filter, and has readLists check the original mesh's
 * lists before a mesh object is built over them. For each hit, getTexColor takes the point to
 * object space, faceFrame picks the face and a local frame, planarCoords turns the point and its
 * differentials into face coordinates, and the filter's channels go through selectColor. A setup
 * that fails, or a hit that cannot be placed, gives white. frameEnd drops everything that
 * frameBegin made.
 */
#include "plugins/textures/ptex/tex_ptex.h"

#include <algorithm>
#include <cmath>

#include "core/mapped_surface.h"
#include "core/renderer.h"
#include "plugins/textures/base/frame_lists.h"
#include "sdk/utils/progress.h"

namespace nyra_TexPtex {

// Solves d = u * e1 + v * e2 by Cramer's rule on the first pair of axes whose determinant is not
// nearly zero. The third axis is ignored, so d should lie in the plane of the edges. For e1 = (2,
// 0, 0), e2 = (0, 4, 0) and d = (1, 1, 0), det is 8, u 0.5 and v 0.25. When it returns false, u
// and v are left unset.
bool planarCoords(const Vector& d, const Vector& e1, const Vector& e2, float& u, float& v) {
  static constexpr int pairs[3][2] = {{0, 1}, {1, 2}, {2, 0}};
  for (const auto& pr : pairs) {
    const int a = pr[0], b = pr[1];
    const float det = e1[a] * e2[b] - e1[b] * e2[a];
    if (std::fabs(double(det)) > 1e-6) {
      u = (e2[b] * d[a] - d[b] * e2[a]) / det;
      v = (e1[a] * d[b] - e1[b] * d[a]) / det;
      return true;
    }
  }
  return false;
}

// Points on the edges count as inside, so triangles that share an edge both accept it; a collapsed
// triangle contains nothing.
bool inTriangle(const Vector& p, const Vector& o, const Vector& a, const Vector& b) {
  float u, v;
  return planarCoords(p - o, a - o, b - o, u, v) && u >= 0.0f && v >= 0.0f && u + v <= 1.0f;
}

// ---- the face meshes ----

void OrigMesh::readDegrees(const IntRefList&) {}

// The list is kept along with the pointer into it, because readLists passes a local one.
void OrigPolyMesh::readDegrees(const IntRefList& list) {
  degreeList = list;
  degrees = degreeList.data();
}

// Gives each polygon its first Ptex face id and each render triangle its polygon. Degrees 4, 5, 3
// get first ids 0, 1, 6, and triangleFace becomes 0 0 1 1 1 2. Degrees must be at least 3, as
// readLists checks, for n - 2 to be a usable count.
void OrigPolyMesh::build() {
  faces.assign(size_t(polygonCount), OrigFace());
  triangleFace.clear();
  int offset = 0, faceId = 0;
  for (int k = 0; k < polygonCount; ++k) {
    const int n = degrees[k];
    OrigFace& f = faces[size_t(k)];
    f.first = faceIndices + offset;
    Vector sum(0.0f, 0.0f, 0.0f);
    for (int j = 0; j < n; ++j) sum += vertices[f.first[j]];
    f.centre = Vector(sum.x / float(n), sum.y / float(n), sum.z / float(n));
    f.firstFaceId = faceId;
    // A quad is one Ptex face, any other polygon one sub-face a corner.
    faceId += n == 4 ? 1 : n;
    triangleFace.insert(triangleFace.end(), size_t(n - 2), k);
    offset += n;
  }
  triangleCount = int(triangleFace.size());
}

Vector OrigPolyMesh::getVertex(int t, int corner) const {
  const int f = triangleFace[size_t(t)];
  const int n = degrees[f];
  // Reversal keeps corner 0 and runs the others backwards: for n = 4, corners 0 1 2 3 read stored
  // corners 0 3 2 1.
  return vertices[faces[size_t(f)].first[reversed ? (n - corner) % n : corner]];
}

// The mapping is its own inverse, so it serves in both directions between stored and reversed
// numbering.
int OrigPolyMesh::reverseCorner(int t, int corner) const {
  const int n = degrees[triangleFace[size_t(t)]];
  return reversed ? (n - corner) % n : corner;
}

void OrigTriMesh::build() {
  corners.resize(size_t(polygonCount));
  for (int i = 0; i < polygonCount; ++i) corners[size_t(i)] = faceIndices + 3 * i;
  triangleCount = polygonCount;
}

Vector OrigTriMesh::getVertex(int t, int corner) const {
  return vertices[corners[size_t(t)][reversed ? (3 - corner) % 3 : corner]];
}

int OrigTriMesh::reverseCorner(int, int corner) const { return reversed ? (3 - corner) % 3 : corner; }

// ---- the texture ----

void TexPtex::parameters(ParamTable<TexPtex>& p) {
  p.addParamString("ptex_file", &TexPtex::ptex_file, "", -1, "The Ptex texture file");
  p.addParamInt("filter_type", &TexPtex::filter_type, 0, -1, "Type of filter used for the texture");
  p.addParamFloat("width", &TexPtex::width, 1.0f, -1, "width parameter used for filtering");
  p.addParamFloat("blur", &TexPtex::blur, 0.0f, -1, "blur parameter used for filtering");
  p.addParamFloat("sharpness", &TexPtex::sharpness, 0.0f, -1, "Sharpness parameter for the general bicubic filter");
  p.addParamBool("lerp", &TexPtex::lerp, false, -1, "Interpolation between mipmap levels");
  p.addParamBool("reverse_vertices", &TexPtex::reverse_vertices, false, -1, "Reverses the order of vertices");
  p.addParamInt("r_channel", &TexPtex::r_channel, 0, -1, "The index of the channel which will be used as a red channel.");
  p.addParamInt("g_channel", &TexPtex::g_channel, 1, -1,
                "The index of the channel which will be used as a green channel.");
  p.addParamInt("b_channel", &TexPtex::b_channel, 2, -1, "The index of the channel which will be used as a blue channel.");
  p.addParamInt("a_channel", &TexPtex::a_channel, -1, -1,
                "The index of the channel which will be used as a alpha channel.");
  p.addParamBool("auto_color", &TexPtex::auto_color, true, -1, "Use automatic color channel selection.");
  p.addParamBool("auto_alpha", &TexPtex::auto_alpha, true, -1, "Use automatic alpha channel selection.");
  p.addParamInt("alpha_type", &TexPtex::alpha_type, -1, -1, "Where to take the alpha from.");
  // The mesh lists have no member behind them; readLists fetches them by name.
  p.addParam("vertices", nullptr, paramtype_vector, 0);
  p.addParam("origFaces", nullptr, paramtype_int, 0);
  p.addParam("faces", nullptr, paramtype_int, 0);
  p.addParam("origFacesDegree", nullptr, paramtype_int, 0);
  p.addOutputParamTexture("color", nullptr, "The final texture color");
}

void TexPtex::getTexColorBounds(AColor& low, AColor& high) {
  low = AColor(0.0f, 0.0f, 0.0f, 0.0f);
  high = AColor(1.0f, 1.0f, 1.0f, 1.0f);
}

void TexPtex::renderBegin(NyraRenderer* renderer) {
  NyraTexture::renderBegin(renderer);
  cache.create(renderer);
}

void TexPtex::renderEnd(NyraRenderer* renderer) {
  cache.free();
  NyraTexture::renderEnd(renderer);
}

// Fetches the four lists and points `mesh`, which must already exist, into them once every check
// has passed. Later code relies on these checks and indexes the lists without tests. A missing
// parameter gives false without a warning; the other failures name the list at fault.
bool TexPtex::readLists(NyraRenderer* renderer) {
  const double time = renderer ? renderer->getFrameData().t : 0.0;
  NyraPluginParameter* verts = getParameter("vertices");
  NyraPluginParameter* orig = getParameter("origFaces");
  NyraPluginParameter* degreesParam = getParameter("origFacesDegree");
  NyraPluginParameter* tris = getParameter("faces");
  if (!verts || !orig || !degreesParam || !tris) return false;
  vertexList = frameList(verts, time, verts->getVectorList(time), [&](int i) { return verts->getVector(i, time); });
  faceIndexList = frameList(orig, time, orig->getIntList(time), [&](int i) { return orig->getInt(i, time); });
  triangleList = frameList(tris, time, tris->getIntList(time), [&](int i) { return tris->getInt(i, time); });
  const IntRefList degrees =
      frameList(degreesParam, time, degreesParam->getIntList(time), [&](int i) { return degreesParam->getInt(i, time); });

  // The lists must describe one mesh: corners and triangles within the vertices, polygons of at
  // least three corners whose degrees add up to the corner list, three triangle entries for each
  // triangle the polygons are cut into.
  auto warn = [&](const char* list, const char* what) {
    NyraSequenceData* sequence = renderer ? renderer->getSequenceData() : nullptr;
    if (sequence && sequence->progress)
      sequence->progress->warning("TexPtex: the \"%s\" list %s; the texture is white.\n", list, what);
    return false;
  };
  const int vertexCount = vertexList.size();
  // The sums are wide so that many degrees cannot overflow them. A quad and a pentagon need 9
  // corners and 2 + 3 = 5 triangles, so 15 entries in "faces".
  long long cornerSum = 0, triangleSum = 0;
  for (int d : degrees) {
    if (d < 3) return warn("origFacesDegree", "has a polygon of fewer than three corners");
    cornerSum += d;
    triangleSum += d - 2;
  }
  if (cornerSum != faceIndexList.size()) return warn("origFacesDegree", "does not add up to the length of \"origFaces\"");
  for (int i : faceIndexList)
    if (i < 0 || i >= vertexCount) return warn("origFaces", "has a vertex index out of range");
  if (triangleSum * 3 != triangleList.size())
    return warn("faces", "does not hold three entries for each triangle the polygons make");
  for (int i : triangleList)
    if (i < 0 || i >= vertexCount) return warn("faces", "has a vertex index out of range");

  // The mesh holds plain pointers from here on, so the member lists must stay as they are until
  // frameEnd has dropped the mesh.
  mesh->vertices = vertexList.data();
  mesh->faceIndices = faceIndexList.data();
  mesh->readDegrees(degrees);
  mesh->polygonCount = degrees.size();
  renderTriangles = triangleList.data();
  return true;
}

// Each step needs the one before: the filter takes the texture, and the texture's mesh type
// decides the mesh class that readLists fills. An early return leaves `ready` false, which
// getTexColor tests.
void TexPtex::frameBegin(NyraRenderer* renderer) {
  NyraTexture::frameBegin(renderer);
  if (cache.empty()) cache.create(renderer);
  cache.clearKeys();
  std::string error;
  texture = NPtex::openTexture(ptex_file.cstr(), error);
  if (!texture) {
    NyraSequenceData* sequence = renderer ? renderer->getSequenceData() : nullptr;
    if (sequence && sequence->progress)
      sequence->progress->logWarning("TexPtex: cannot load the texture file (%s); the texture is white.", error.c_str());
    return;
  }
  NPtex::FilterOptions options;
  options.filter = filter_type;
  options.lerp = lerp != 0;
  options.sharpness = sharpness;
  filter = NPtex::Filter::make(texture.get(), options);
  if (!filter) return;
  if (texture->meshType() == NPtex::MeshType::quad)
    mesh = std::make_unique<OrigPolyMesh>();
  else
    mesh = std::make_unique<OrigTriMesh>();
  if (!readLists(renderer)) return;
  ready = true;
  mesh->reversed = reverse_vertices;
  mesh->build();
}

void TexPtex::frameEnd(NyraRenderer* renderer) {
  // The filter was made from the raw texture pointer and the mesh points into the lists, so each
  // goes before what it refers to.
  filter.reset();
  texture.reset();
  mesh.reset();
  vertexList.freeMem();
  faceIndexList.freeMem();
  triangleList.freeMem();
  renderTriangles = nullptr;
  ready = false;
  NyraTexture::frameEnd(renderer);
}

// Finds the Ptex face under point p of render triangle t, with an origin and two edges to measure
// it by. `corner` records which corner of that face the origin is, so that getTexColor can turn
// the result back to corner 0.
bool TexPtex::faceFrame(int t, const Vector& p, FaceFrame& frame) const {
  if (texture->meshType() != NPtex::MeshType::quad) {
    frame.origin = mesh->getVertex(t, 0);
    frame.edge1 = mesh->getVertex(t, 1) - frame.origin;
    frame.edge2 = mesh->getVertex(t, 2) - frame.origin;
    frame.faceId = t;
    frame.corner = 0;
    return true;
  }
  const auto& poly = static_cast<const OrigPolyMesh&>(*mesh);
  const OrigFace& face = poly.getFace(t);
  const int n = poly.getDegree(t);
  if (n == 4) {
    // The triangle's corner opposite the cut diagonal: two after the quad corner it lacks.
    const int* tri = renderTriangles + 3 * t;
    // With quad corners 10 11 12 13 and triangle 10 11 12, corner 3 is missing and the opposite
    // one is 1, whose neighbours 2 and 0 complete the triangle. reverseCorner restates it so that
    // getVertex reaches the same vertex. `missing` stays -1 if a quad repeats a vertex and the
    // triangle holds all its indices.
    int missing = -1;
    for (int j = 0; j < 4 && missing < 0; ++j)
      if (face.first[j] != tri[0] && face.first[j] != tri[1] && face.first[j] != tri[2]) missing = j;
    if (missing < 0) return false;
    const int k = poly.reverseCorner(t, (missing + 2) % 4);
    frame.faceId = face.firstFaceId;
    frame.corner = k;
    frame.origin = poly.getVertex(t, k);
    frame.edge1 = poly.getVertex(t, (k + 1) % 4) - frame.origin;
    frame.edge2 = poly.getVertex(t, (k + 3) % 4) - frame.origin;
    return true;
  }
  // A polygon of n corners is n sub-quads: corner i, the midpoints of its two edges and the centre.
  const Vector centre = face.centre ? *face.centre : Vector(0.0f, 0.0f, 0.0f);
  Vector q[4];
  auto subQuad = [&](int i) {
    const Vector c = poly.getVertex(t, i);
    q[0] = c;
    q[1] = (c + poly.getVertex(t, (i + 1) % n)) * 0.5f;
    q[2] = centre;
    q[3] = (c + poly.getVertex(t, (i + n - 1) % n)) * 0.5f;
  };
  int i = 0;
  // The last sub-quad is not tested but taken as the fallback, so a point that rounding puts
  // outside all the others still gets a face.
  for (; i < n - 1; ++i) {
    subQuad(i);
    if (inTriangle(p, q[0], q[1], q[2]) || inTriangle(p, q[2], q[3], q[0])) break;
  }
  if (i == n - 1) subQuad(i);
  frame.faceId = face.firstFaceId + i;
  // Each half of the sub-quad is measured from its own corner, which keeps the mapping exact at
  // all four corners even when the sub-quad is not a parallelogram.
  if (inTriangle(p, q[0], q[1], q[3])) {
    frame.corner = 0;
    frame.origin = q[0];
    frame.edge1 = q[1] - q[0];
    frame.edge2 = q[3] - q[0];
  } else {
    frame.corner = 2;
    frame.origin = q[2];
    frame.edge1 = q[3] - q[2];
    frame.edge2 = q[1] - q[2];
  }
  return true;
}

AColor TexPtex::selectColor(const float* c, int nch, int alphaChannel) const {
  Color rgb(1.0f, 1.0f, 1.0f);
  // With channels chosen by hand, an index outside the range leaves that component at 1.
  if (!auto_color) {
    const int index[3] = {r_channel, g_channel, b_channel};
    float* out[3] = {&rgb.r, &rgb.g, &rgb.b};
    for (int i = 0; i < 3; ++i)
      if (index[i] >= 0 && index[i] < nch) *out[i] = c[index[i]];
  } else if (alphaChannel == -1) {
    rgb = nch == 3 ? Color(c[0], c[1], c[2]) : Color(c[0], c[0], c[0]);
  } else if (nch == 4) {
    // An alpha channel in second or third place leaves no run of three colour channels and gives
    // black.
    rgb = alphaChannel == 0 ? Color(c[1], c[2], c[3]) : alphaChannel == 3 ? Color(c[0], c[1], c[2]) : Color(0.0f, 0.0f, 0.0f);
  } else if (nch == 2 && (alphaChannel == 0 || alphaChannel == 1)) {
    rgb = alphaChannel == 0 ? Color(c[1], c[1], c[1]) : Color(c[0], c[0], c[0]);
  } else {
    rgb = Color(0.0f, 0.0f, 0.0f);
  }
  const float luminance = 0.3f * rgb.r + 0.59f * rgb.g + 0.11f * rgb.b;
  // Luminance stands for every alpha_type other than 0 and 1, the default -1 included, and also
  // when the chosen channel does not exist.
  float alpha = luminance;
  if (alpha_type == 0) {
    alpha = 0.0f;
  } else if (alpha_type == 1) {
    if (!auto_alpha)
      alpha = a_channel >= 0 && a_channel < nch ? c[a_channel] : luminance;
    else
      alpha = alphaChannel >= 0 && alphaChannel < nch ? c[alphaChannel] : luminance;
  }
  return AColor(rgb, alpha);
}

// Turns coordinates measured from `corner` into those measured from corner 0. Corner 1 sits at (1,
// 0) with its first edge along v and its second back along u, so (0.25, 0.5) becomes (0.5, 0.25).
// The copies are needed because u is overwritten before v is worked out.
void turnCoords(int corner, float& u, float& v) {
  const float a = u, b = v;
  switch (corner) {
    case 1: u = 1.0f - b; v = a; break;
    case 2: u = 1.0f - a; v = 1.0f - b; break;
    case 3: u = b; v = 1.0f - a; break;
    default: break;
  }
}

// The same rotation without the offsets, as a difference does not depend on the origin.
void turnFootprint(int corner, float& du, float& dv) {
  const float a = du, b = dv;
  switch (corner) {
    case 1: du = -b; dv = a; break;
    case 2: du = -a; dv = -b; break;
    case 3: du = b; dv = -a; break;
    default: break;
  }
}

AColor TexPtex::getTexColor(const NyraContext& rc) {
  const AColor white(1.0f, 1.0f, 1.0f, 1.0f);
  if (!texture || !ready) return white;
  const bool cached = !cache.empty() && (rc.rayFlags & rayFlagNoCaches) == 0;
  if (cached)
    if (const CacheEntry* e = cache.find(rc)) return e->color;

  // The hit point in the object's own space.
  const Vector* tri = rc.isData.triangle;
  const Vector world = tri[0] + tri[1] * rc.isData.weights[1] + tri[2] * rc.isData.weights[2];
  PluginBase* instance = rc.isData.shadeInstance;
  auto* object = instance ? static_cast<ObjectShadeInstance*>(instance->newInterface(EXT_OBJECT_SHADE_INSTANCE)) : nullptr;
  Vector p = world;
  if (object) object->worldToObjectPoint(p, rc, world);

  const int t = rc.isData.faceIndex;
  if (t < 0 || t >= mesh->triangleCount) return white;
  FaceFrame frame;
  if (!faceFrame(t, p, frame)) return white;
  float u, v;
  if (!planarCoords(p - frame.origin, frame.edge1, frame.edge2, u, v)) return white;

  // The footprint: each position differential, taken to object space and projected into the
  // face's plane along its normal, in face coordinates.
  float d[2][2] = {{0.0f, 0.0f}, {0.0f, 0.0f}};
  if (filter_type != 0) {
    const Vector normal = crossProduct(frame.edge1, frame.edge2);
    const float nn = float(dot(normal, normal));
    const Vector* differentials[2] = {&rc.dPdx, &rc.dPdy};
    for (int a = 0; a < 2; ++a) {
      Vector delta = *differentials[a];
      if (object) object->worldToObjectVector(delta, rc, *differentials[a]);
      // planarCoords looks at only two axes, so a part of the vector along the normal would
      // distort the result and is taken out first. For a collapsed face nn is 0, the division is
      // skipped and planarCoords fails, which gives a zero footprint.
      const Vector projected = nn > 0.0f ? delta - normal * (float(dot(delta, normal)) / nn) : delta;
      if (!planarCoords(projected, frame.edge1, frame.edge2, d[a][0], d[a][1])) d[a][0] = d[a][1] = 0.0f;
    }
  }
  if (texture->meshType() == NPtex::MeshType::quad) {
    // Into the Ptex corner numbering: coordinates and footprint turn by the frame's corner.
    turnCoords(frame.corner, u, v);
    turnFootprint(frame.corner, d[0][0], d[0][1]);
    turnFootprint(frame.corner, d[1][0], d[1][1]);
  }

  float channels[256];
  int nch;
  {
    // Only one thread at a time evaluates the filter; the values land in a local array, so
    // selectColor can run after the lock is released.
    std::lock_guard<std::mutex> hold(lock);
    // The cap matches the size of `channels`; further channels of the file are not read.
    nch = std::min(texture->numChannels(), 256);
    filter->eval(channels, 0, nch, frame.faceId, u, v, d[0][0], d[0][1], d[1][0], d[1][1], width, blur);
  }
  const AColor result = selectColor(channels, nch, texture->alphaChannel());
  if (cached)
    if (CacheEntry* e = cache.store(rc)) e->color = result;
  return result;
}

}  // namespace nyra_TexPtex
