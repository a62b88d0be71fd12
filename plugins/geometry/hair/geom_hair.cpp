/*
 * Grows hair on another plug-in's mesh and reports ray hits on it as hits on the mesh surface at
 * the hair's root. At frame begin the plug-in copies its lists and builds one texture context per
 * render thread; the instances compiled afterwards rely on those contexts. Compiling an instance
 * runs the base mesh compile first, then builds one FurInterval per motion interval, or a single
 * static one, and hands its primitive to the ray server. A FurInterval snapshots the mesh steps
 * and settings and wires mapper, hair source and primitive together by raw pointers into itself.
 * Texture lookups fake a surface hit at the root in the thread's context, overwriting the one
 * before. On a real hit, setIntersectionData stores the root's face and weights plus the position
 * along the segment, which the shade data and shade instance read back later.
 */
#include "plugins/geometry/hair/geom_hair.h"

#include <cmath>

#include "core/records.h"
#include "core/renderer.h"
#include "core/shading/services.h"
#include "plugins/framework/list_reader.h"

namespace nyra_GeomHair {

namespace {

// Normalises v only when its length is strictly above limit and otherwise returns it unchanged, so
// with a limit of 0 a zero vector comes back as zero instead of being divided by zero. With limit
// 0, (0, 3, 4) has length 5 and becomes (0, 0.6, 0.8).
Vector unitAbove(const Vector& v, float limit) {
  const float len = v.length();
  return len > limit ? v / len : v;
}

// The mesh of one step as fur generation reads it: object-space vertices, the faces' corners, one
// normal per face corner (the mesh's own where its face has valid normals, else the face normal),
// and the step's transform and normal matrix.
void readMeshStep(MeshInfo* mesh, const TraceTransform& tm, const Matrix& normalMatrix, FurMeshStep& step) {
  // Resetting first and storing the transforms before the checks means that a null or empty mesh
  // still leaves a valid step: no vertices or faces, but usable matrices.
  step = FurMeshStep();
  step.tm = tm.toTransform();
  step.normalMatrix = normalMatrix;
  if (!mesh) return;
  const int nv = mesh->getNumVertices(), nf = mesh->getNumFaces();
  const Vector* v = mesh->getVertices();
  const int* f = mesh->getFaces();
  if (nv <= 0 || nf <= 0 || !v || !f) return;
  step.vertices.assign(v, v + nv);
  step.faces.assign(f, f + size_t(3) * size_t(nf));
  step.normals.resize(size_t(3) * size_t(nf));
  step.normalFaces.resize(size_t(3) * size_t(nf));
  for (int i = 0; i < nf; ++i) {
    const Vector faceNormal = mesh->getFaceNormal(i);
    for (int c = 0; c < 3; ++c) {
      // Normals are stored unshared, one per corner, so the normal index list is simply the
      // identity: corner 1 of face 2 has k = 7 and normalFaces[7] = 7.
      const size_t k = size_t(3 * i + c);
      const Vector n = mesh->getVertexNormal(i, c, 0);
      // A zero vertex normal fails this test and the corner takes the face normal; a NaN length
      // fails it too.
      step.normals[k] = n.lengthSqr() > 0.0f ? n : faceNormal;
      step.normalFaces[k] = int(k);
    }
  }
}

// Copies the list so that the plug-in owns the values independently of the parameter list. data()
// is read only when there are elements.
template <class T>
std::vector<T> toVector(const RefList<T>& list) {
  std::vector<T> out;
  if (list.size() > 0) out.assign(list.data(), list.data() + list.size());
  return out;
}

}  // namespace

// Times {10, 10.5, 12} give 0, 0.25 and 1. Fewer than two steps give 0, and i must be a valid
// index into times.
float normalisedStepTime(const std::vector<double>& times, int i) {
  const size_t n = times.size();
  if (n < 2) return 0.0f;
  const double span = times[n - 1] - times[0];
  // The negated comparison catches a zero, negative or NaN span. The steps are then spread evenly,
  // so three equal times give 0, 0.5 and 1 and the intervals between them keep a width.
  if (!(span > 0.0)) return float(i) / float(n - 1);
  return float((times[size_t(i)] - times[0]) / span);
}

// ---- the plug-in ----

void GeomHairPlugin::parameters(ParamTable<GeomHairPlugin>& p) {
  using S = GeomHairPlugin;
  p.addParamPlugin("mesh", &S::mesh, EXT_STATIC_GEOM_SOURCE, -1,
                   "The triangle mesh that will have hairs generated on it.", nullptr);
  p.addParamFloat("length_base", &S::length_base, 100.0f, -1, "The base hair length.", nullptr);
  p.addParamFloat("thickness_base", &S::thickness_base, 0.01f, -1, "The base hair thickness.", nullptr);
  p.addParamFloat("gravity_base", &S::gravity_base, 10.0f, -1, "The base gravity.", nullptr);
  p.addParamVector("gravity_vector", &S::gravity_vector, Vector(0.0f, 1.0f, 0.0f), -1,
                   "The gravity force direction vector.", nullptr);
  p.addParamFloat("dir_var", &S::dir_var, 0.0f, -1, "The direction variation.", nullptr);
  p.addParamFloat("length_var", &S::length_var, 0.0f, -1, "The hair length variation.", nullptr);
  p.addParamFloat("thickness_var", &S::thickness_var, 0.0f, -1, "The hair thickness variation.", nullptr);
  p.addParamFloat("gravity_var", &S::gravity_var, 0.0f, -1, "The gravity variation.", nullptr);
  p.addParamFloat("bend", &S::bend, 0.0f, -1, "The amount of hair bending.", nullptr);
  p.addParamFloat("taper", &S::taper, 0.0f, -1, "The amount of taper applied to hairs.", nullptr);
  p.addParamInt("hair_sides", &S::hair_sides, 3, -1, "Number of segments along the circumference of a single hair.",
                nullptr);
  p.addParamInt("hair_knots", &S::hair_knots, 8, -1, "Number of segments along the length of a single hair.",
                nullptr);
  // The two lists, this one and areaList, are declared without a member to bind to; frameBegin
  // reads them from the parameter list and copies them into the vectors of the same names.
  p.addParamInt("faceList", nullptr, 0, 0,
                "A list of face indices that will have hair generated on them. If NULL all faces will have hair on "
                "them.",
                nullptr);
  p.addParamInt("fixed_areas", &S::fixed_areas, 0, -1,
                "True if areaList should be used to determine the number of hairs when distribution is 'per area'.",
                nullptr);
  p.addParamFloat("areaList", nullptr, 0.0f, 0,
                  "A list of triangle surface areas. An element here corresponds to an element in faceList, if "
                  "faceList is not NULL. ",
                  nullptr);
  p.addParamInt("distribution", &S::distribution, 0, -1, "0 : per face; 1 : per area", nullptr);
  p.addParamInt("perFace", &S::perFace, 10, -1, "Number of hairs per face if distribution==0", nullptr);
  p.addParamFloat("perArea", &S::perArea, 10.0f, -1, "Number of hairs per unit area if distribution==1", nullptr);
  p.addParamInt("flat_normals", &S::flat_normals, 0, -1, nullptr, nullptr);
  p.addParamInt("map_channel", &S::map_channel, 0, -1, "Map channel to derive the uv space from.", nullptr);
  // Declared without a value: a texture the scene leaves unset binds null and changes nothing.
  p.addParamTexture("bend_direction_tex", &S::bend_direction_tex, -1,
                    "A texture for the bend direction of hair strands.", nullptr);
  p.addParamTexture("initial_direction_tex", &S::initial_direction_tex, -1,
                    "A texture for the initial direction of hair strands.", nullptr);
  p.addParamTextureFloat("length_tex", &S::length_tex, -1, "A texture for the length.", nullptr);
  p.addParamTextureFloat("thickness_tex", &S::thickness_tex, -1, "A texture for the thickness.", nullptr);
  p.addParamTextureFloat("gravity_tex", &S::gravity_tex, -1, "A texture for the gravity.", nullptr);
  p.addParamTextureFloat("bend_tex", &S::bend_tex, -1, "A texture for the bend.", nullptr);
  p.addParamTextureFloat("density_tex", &S::density_tex, -1, "A texture for the density.", nullptr);
}

void GeomHairPlugin::frameBegin(NyraRenderer* renderer_) {
  NyraPluginInterface::frameBegin(renderer_);
  renderer = renderer_;
  // A plug-in that names itself as its mesh is treated as having none; newInstance applies the
  // same test.
  meshInfo = mesh && mesh != this ? static_cast<MeshInfoInterface*>(mesh->newInterface(EXT_MESH_INFO)) : nullptr;
  NyraParameterList* list = getParameterList();
  const double time = renderer ? renderer->getFrameData().t : 0.0;
  IntRefList faces;
  FloatRefList areas;
  readSharedList(faces, list ? list->getParam("faceList") : nullptr, time);
  readSharedList(areas, list ? list->getParam("areaList") : nullptr, time);
  faceList = toVector(faces);
  areaList = toVector(areas);
  // Dropping the old contexts before the loop keeps index i equal to thread i even when a frame
  // begins without the previous one having ended; threadContext relies on that match.
  releaseContexts();
  NyraSequenceData* sd = renderer ? renderer->getSequenceData() : nullptr;
  const int threads = sd ? sd->renderThreadCount() : 0;
  for (int i = 0; i < threads; ++i) {
    contexts.push_back(std::make_unique<ThreadShadingContext>(renderer, i));
    NyraContext& rc = contexts.back()->context();
    // Root lookups happen without a ray of their own, so the context gets a fixed one: from the
    // origin along +z, over the range 0 to 1e18.
    rc.setRay(TracePoint(0.0, 0.0, 0.0), Vector(0.0f, 0.0f, 1.0f), 0.0, 1e18);
    rc.isData = IntersectionData();
  }
}

void GeomHairPlugin::frameEnd(NyraRenderer*) {
  // From here until the next frameBegin threadContext returns null, and texture lookups yield
  // their fallback values.
  releaseContexts();
  renderer = nullptr;
}

// Any index outside the vector falls back to the first context. With four contexts, 2 gives the
// third, while -1 and 7 both give the first.
NyraContext* GeomHairPlugin::threadContext(int thread) {
  if (contexts.empty()) return nullptr;
  const size_t i = thread >= 0 && size_t(thread) < contexts.size() ? size_t(thread) : 0;
  return &contexts[i]->context();
}

NyraStaticGeometry* GeomHairPlugin::newInstance(MaterialInterface* material, BSDFInterface* bsdf, int nodeKey,
                                                VolumetricInterface* volume, NyraPluginList* lights,
                                                const TraceTransform& base, int objectID, const char* userAttributes,
                                                int primaryVisibility) {
  // Tests the mesh itself rather than the cached meshInfo. Callers must expect null, both for an
  // unsuitable mesh and, through nothrow, when the instance's memory cannot be allocated.
  PluginBase* m = mesh && mesh != this ? mesh : nullptr;
  if (!m || !m->newInterface(EXT_MESH_INFO)) return nullptr;
  return new (std::nothrow)
      GeomHairInstance(m, this, material, bsdf, nodeKey, volume, lights, base, objectID, userAttributes,
                       primaryVisibility);
}

// Returns a copy taken when a FurInterval is built, so later changes to these fields do not reach
// fur that already exists. Textures and the map channel are not part of it, since the mapper reads
// them from the plug-in; the face and area lists go straight to the primitive.
FurSettings GeomHairPlugin::settings() const {
  FurSettings s;
  s.lengthBase = length_base;
  s.thicknessBase = thickness_base;
  s.gravityBase = gravity_base;
  s.gravityVector = gravity_vector;
  s.dirVar = dir_var;
  s.lengthVar = length_var;
  s.thicknessVar = thickness_var;
  s.gravityVar = gravity_var;
  s.bend = bend;
  s.taper = taper;
  s.hairSides = hair_sides;
  s.hairKnots = hair_knots;
  s.distribution = distribution;
  s.perFace = perFace;
  s.perArea = perArea;
  s.fixedAreas = fixed_areas;
  s.flatNormals = flat_normals;
  return s;
}

// ---- texture values at the roots ----

NyraContext* FurTextureMapper::rootContext(const FurFace& face, const Vector& bary, const Vector& root,
                                           const Vector& normal) const {
  // The context belongs to the thread and is reused, so the returned pointer describes this root
  // only until the next lookup on the same context.
  NyraContext* rc = plugin->threadContext(thread);
  if (!rc) return nullptr;
  IntersectionData& d = rc->isData;
  // Clears whatever the previous lookup left, so that only the fields set below describe this
  // root.
  d = IntersectionData();
  d.flags = 1;
  d.faceIndex = face.faceIndex;
  d.weights[0] = bary.x;
  d.weights[1] = bary.y;
  d.weights[2] = bary.z;
  d.shadeData = shadeable;
  d.shadeDataInterface = shadeData;
  d.shadeInstance = shadeInstance;
  d.point = TracePoint(root);
  d.normal = normal;
  // Without a mesh the shading normal stands in for the geometric one. The record keeps g at the
  // length the matrix gives it, while the context below gets it at unit length.
  const Vector g = mesh ? step->normalMatrix * mesh->getFaceNormal(face.faceIndex) : normal;
  d.gnormal = g;
  d.triangle[0] = face.v[0];
  // The triangle is stored as its first vertex and two edges, not three vertices: v0 = (1, 0, 0)
  // and v1 = (3, 0, 0) put (2, 0, 0) here. setIntersectionData uses the same layout.
  d.triangle[1] = face.v[1] - face.v[0];
  d.triangle[2] = face.v[2] - face.v[0];
  rc->hasHit = true;
  rc->point = rc->refPoint = d.point;
  rc->normal = normal;
  rc->gnormal = unitAbove(g, 0.0f);
  // Every lookup takes a new stamp, so two roots evaluated in the same context do not pass for the
  // same hit.
  rc->hitStamp = NyraThreadData::newHitStamp();
  return rc;
}

float FurTextureMapper::floatValue(TextureFloatInterface* tex, float none, const FurFace& face, const Vector& bary,
                                   const Vector& root, const Vector& normal) const {
  // The fallback covers two cases, no texture and no context. The map functions below pass 1 for
  // it.
  if (!tex) return none;
  NyraContext* rc = rootContext(face, bary, root, normal);
  return rc ? tex->getTexFloat(*rc) : none;
}

Vector FurTextureMapper::direction(TextureInterface* tex, const FurFace& face, const Vector& bary,
                                   const Vector& root, const Vector& normal) const {
  if (!tex) return normal;
  NyraContext* rc = rootContext(face, bary, root, normal);
  if (!rc) return normal;
  const AColor c = tex->getTexColor(*rc);
  Vector u, v;
  uvDirections(face.faceIndex, u, v);
  // Red and green are offsets around 0.5 along u and v, and blue scales the normal. The colour
  // (0.5, 0.5, 1) gives the normal itself and (1, 0.5, 1) gives normal + 0.5 u. The sum is not
  // normalised, and where uvDirections finds no directions only the blue term remains.
  return normal * c.color.b + u * (c.color.r - 0.5f) + v * (c.color.g - 0.5f);
}

void FurTextureMapper::uvDirections(int f, Vector& u, Vector& v) const {
  // Zeroing the results first lets every early return below mean "no direction".
  u = v = Vector(0.0f, 0.0f, 0.0f);
  if (!mesh || f < 0 || f >= mesh->getNumFaces()) return;
  int channel = mesh->findMapChannel(plugin->map_channel);
  // When the requested channel is not found, the first one is used if the mesh has any.
  if (channel < 0 && mesh->getNumMapChannels() > 0) channel = 0;
  ::MapChannel* ch = channel >= 0 ? mesh->getMapChannel(channel) : nullptr;
  const int* faces = mesh->getFaces();
  const Vector* verts = mesh->getVertices();
  if (!ch || !ch->faceValid(f) || !faces || !verts) return;
  double t[3][3], p[3][3];
  for (int c = 0; c < 3; ++c) {
    const int vi = faces[3 * f + c];
    if (vi < 0 || vi >= mesh->getNumVertices()) return;
    // Map vertices have a face list of their own, so the same corner can index different entries
    // in position and in map space.
    const Vector uvw = ch->vertices[ch->faces[3 * f + c]];
    for (int k = 0; k < 3; ++k) {
      t[c][k] = uvw[k];
      p[c][k] = verts[vi][k];
    }
  }
  // The rows of x = t^-1 p are the object-space growth of position with u, v and w. Coordinates
  // without a third dimension (w the same at every corner) make t singular; the growth along the
  // face's edges then gives u and v: [du1 dv1; du2 dv2] x = [e1; e2].
  double du[3], dv[3];
  // Determinant of the corners' uvw rows, expanded along the first row. Corners (0,0,0), (1,0,0)
  // and (0,1,0) give 0 and take the edge branch.
  const double det = t[0][0] * (t[1][1] * t[2][2] - t[1][2] * t[2][1]) -
                     t[0][1] * (t[1][0] * t[2][2] - t[1][2] * t[2][0]) +
                     t[0][2] * (t[1][0] * t[2][1] - t[1][1] * t[2][0]);
  if (std::fabs(det) > 1e-12) {
    double inv[3][3];
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) {
        // The inverse is the transposed cofactor matrix over det, which is why the rows to read
        // come from c and the columns from r. Stepping cyclically supplies the cofactor signs: r =
        // 0, c = 1 gives (t21 t02 - t22 t01) / det, with no separate minus.
        const int r1 = (c + 1) % 3, r2 = (c + 2) % 3, c1 = (r + 1) % 3, c2 = (r + 2) % 3;
        inv[r][c] = (t[r1][c1] * t[r2][c2] - t[r1][c2] * t[r2][c1]) / det;
      }
    // Only the first two rows of x are formed, because the growth with w is not asked for.
    for (int k = 0; k < 3; ++k) {
      du[k] = inv[0][0] * p[0][k] + inv[0][1] * p[1][k] + inv[0][2] * p[2][k];
      dv[k] = inv[1][0] * p[0][k] + inv[1][1] * p[1][k] + inv[1][2] * p[2][k];
    }
  } else {
    const double a = t[1][0] - t[0][0], b = t[1][1] - t[0][1], c = t[2][0] - t[0][0], d = t[2][1] - t[0][1];
    // Twice the signed area of the face in uv space. When it is practically zero the uv triangle
    // has collapsed and u and v stay zero. With a = 2, b = c = 0 and d = 1, den is 2, du is e1 / 2
    // and dv is e2.
    const double den = a * d - b * c;
    if (std::fabs(den) <= 1e-12) return;
    for (int k = 0; k < 3; ++k) {
      const double e1 = p[1][k] - p[0][k], e2 = p[2][k] - p[0][k];
      du[k] = (d * e1 - b * e2) / den;
      dv[k] = (a * e2 - c * e1) / den;
    }
  }
  // Only the matrix part of the step's transform applies, as these are directions and translation
  // must not affect them. Normalising then drops the growth rate and keeps the direction.
  const Matrix& m = step->tm.m;
  u = unitAbove(m * Vector(float(du[0]), float(du[1]), float(du[2])), 1e-12f);
  v = unitAbove(m * Vector(float(dv[0]), float(dv[1]), float(dv[2])), 1e-12f);
}

// This and the other map functions only choose the texture and its fallback: the scalar ones yield
// 1 and the two directions yield the normal.
float FurTextureMapper::mapLength(const FurFace& f, const Vector& b, const Vector& r, const Vector& n) const {
  return floatValue(plugin->length_tex, 1.0f, f, b, r, n);
}
Vector FurTextureMapper::mapBendDirection(const FurFace& f, const Vector& b, const Vector& r, const Vector& n) const {
  return direction(plugin->bend_direction_tex, f, b, r, n);
}
Vector FurTextureMapper::mapInitialDirection(const FurFace& f, const Vector& b, const Vector& r,
                                             const Vector& n) const {
  return direction(plugin->initial_direction_tex, f, b, r, n);
}
float FurTextureMapper::mapBend(const FurFace& f, const Vector& b, const Vector& r, const Vector& n) const {
  return floatValue(plugin->bend_tex, 1.0f, f, b, r, n);
}
float FurTextureMapper::mapGravity(const FurFace& f, const Vector& b, const Vector& r, const Vector& n) const {
  return floatValue(plugin->gravity_tex, 1.0f, f, b, r, n);
}
float FurTextureMapper::mapDensity(const FurFace& f, const Vector& b, const Vector& r, const Vector& n) const {
  return floatValue(plugin->density_tex, 1.0f, f, b, r, n);
}
float FurTextureMapper::mapThickness(const FurFace& f, const Vector& b, const Vector& r, const Vector& n) const {
  return floatValue(plugin->thickness_tex, 1.0f, f, b, r, n);
}

// The per-thread mappers have no perThread list themselves, so calling this on one of them returns
// that same mapper.
const HairMapper& FurTextureMapper::forThread(int t) const {
  if (!perThread || t < 0 || size_t(t) >= perThread->size()) return *this;
  return *(*perThread)[size_t(t)];
}

// ---- shade data and shade instance ----

template <int N>
float NyraFurShadeData<N>::getDistanceAlongStrand(const NyraContext& rc) {
  using Segment = typename FurInterval<N>::Segment;
  // The cast below is valid only for a segment of this fur, so the record must name this shade
  // data before its primitive is interpreted.
  if (rc.isData.shadeData != this->asShadeable() || !rc.isData.primitive) return 0.0f;
  auto* segment = static_cast<Segment*>(rc.isData.primitive);
  return segment->hairCoordinateAt(rc.isData.hitId, rc.isData.hitParameter);
}

template <int N>
void NyraFurShadeInstance<N>::getBasePoint(Vector& result, const NyraContext& rc, int flag) {
  using Segment = typename FurInterval<N>::Segment;
  // Without a primitive there is no strand to measure on, and the mesh's own base point is used.
  if (!rc.isData.primitive) {
    BaseMeshShadeInstance<N>::getBasePoint(result, rc, flag);
    return;
  }
  auto* segment = static_cast<Segment*>(rc.isData.primitive);
  const RibbonEnds e = segment->endsAt(rc.isData.hitId, float(rc.timeFraction));
  const float v = rc.isData.hitParameter;
  // hitParameter runs from 0 at p0 to 1 at p1: 0.25 gives 0.75 p0 + 0.25 p1. The ends are taken at
  // the context's time, so the point follows moving hair.
  const Vector axis = e.p0 * (1.0f - v) + e.p1 * v;
  if (flag == 1) {
    result = axis;
    return;
  }
  Vector object;
  // For flags other than 1 the world point goes back to object space first and then through the
  // frame the flag selects.
  this->worldToObjectPoint(object, rc, axis);
  result = transformPoint(this->frame(flag), object);
}

// ---- the fur of an interval ----

template <int N>
FurInterval<N>::FurInterval(GeomHairInstance* instance_, int step_, float t0, float t1)
    : instance(instance_), step(step_), shadeData(step_, instance_), shadeInstance(step_, instance_) {
  // The objects built here keep pointers to this interval's members, so an interval must stay at
  // one address; the instance holds it through a unique_ptr for that reason.
  GeomHairPlugin* plugin = instance->hairPlugin;
  const size_t i = size_t(step);
  MeshInfo* mesh = instance->meshes[i];
  readMeshStep(mesh, instance->transforms[i], instance->normalMatrices[i], start);
  // Step i + 1 exists only for moving fur. Static fur leaves end empty and passes null for it to
  // the primitive.
  if (N) readMeshStep(instance->nextMeshes[i], instance->transforms[i + 1], instance->normalMatrices[i + 1], end);
  PluginBase* shadeable = shadeData.asShadeable();
  PluginBase* shadePart = shadeData.asShadeData();
  PluginBase* instancePart = static_cast<NyraShadeInstance*>(&shadeInstance);
  // The mapper sees only the start step, so a moving hair's texture values are taken from the mesh
  // at the beginning of its interval.
  mapper = std::make_unique<FurTextureMapper>(plugin, &start, mesh, shadeable, shadePart, instancePart);
  // One mapper is made per context existing now, which is why the plug-in's frameBegin has to come
  // before the compile. A thread beyond that count uses the general mapper.
  for (int t = 0; t < plugin->contextCount(); ++t)
    threadMappers.push_back(
        std::make_unique<FurTextureMapper>(plugin, &start, mesh, shadeable, shadePart, instancePart, t));
  mapper->perThread = &threadMappers;
  source = std::make_unique<FurHairSource>(plugin->settings(), mapper.get(), N != 0);
  // The primitive points to source, and source to mapper. Members are destroyed in reverse order
  // of declaration, so the primitive goes first; keep that order in the class.
  primitive = std::make_unique<HitPrimitive>(this, source.get(), &start, N ? &end : nullptr, t0, t1,
                                             plugin->faceList, plugin->areaList);
}

template <int N>
void FurInterval<N>::HitPrimitive::setIntersectionData(const RayQuery& ray, IntersectionData& data) {
  FurInterval& fur = *interval;
  auto* segment = static_cast<Segment*>(ray.hit.primitive);
  auto* strand = segment->strand;
  // The strand's owner is held as a RayTreePrimitive, so the cast goes through that base to reach
  // the face type belonging to this N.
  auto* face = static_cast<Face*>(static_cast<RayTreePrimitive*>(strand->owner));
  fillInstanceHit(ray, data, *fur.instance, fur.shadeData.asShadeable(), fur.shadeData.asShadeData(),
                  static_cast<NyraShadeInstance*>(&fur.shadeInstance));
  data.flags |= NyraFurShadeData<N>::kHairHitFlag;
  data.faceIndex = face->start.faceIndex;
  // The root's weights are worked out again from the face index and the hair's index on it.
  // Shading thus sees the mesh at the root wherever along the hair the ray struck.
  const Vector root = hairRootBarycentrics(face->start.faceIndex, face->hairIndexOf(*strand));
  data.weights[0] = root.x;
  data.weights[1] = root.y;
  data.weights[2] = root.z;
  const float time = N ? ray.time : 0.0f;
  const RibbonEnds e = segment->endsAt(ray.hit.hitId, time);
  // Position along the segment's axis where it comes closest to the ray. getDistanceAlongStrand
  // and getBasePoint read it later, so it has to refer to the same p0 and p1 order.
  data.hitParameter = closestApproach(e.p0, e.p1, ray.origin, Vector(ray.direction[0], ray.direction[1], ray.direction[2]));
  // The ribbon faces the ray, but its normals point along it: the record turns them towards the
  // ray, so that the hit is seen from the front.
  data.normal = -segment->shadingNormal(ray);
  data.gnormal = -segment->geometricNormal(ray);
  Vector v[3] = {face->start.v[0], face->start.v[1], face->start.v[2]};
  // Blends the root face to the ray's time; the test also avoids dividing by an empty interval.
  // For t0 = 0.25, t1 = 0.75 and time 0.375, w is 0.25, giving three quarters start and one
  // quarter end.
  if (N && face->t1 > face->t0) {
    const float w = (time - face->t0) / (face->t1 - face->t0);
    for (int c = 0; c < 3; ++c) v[c] = face->start.v[c] * (1.0f - w) + face->end.v[c] * w;
  }
  data.triangle[0] = v[0];
  data.triangle[1] = v[1] - v[0];
  data.triangle[2] = v[2] - v[0];
}

// The template members are defined in this source file, so other files can link only against the
// instantiations listed here: 0 for static and 1 for moving fur.
template class FurInterval<0>;
template class FurInterval<1>;
template class NyraFurShadeData<0>;
template class NyraFurShadeData<1>;
template class NyraFurShadeInstance<0>;
template class NyraFurShadeInstance<1>;

// ---- the instance ----

GeomHairInstance::GeomHairInstance(PluginBase* mesh, GeomHairPlugin* plugin, MaterialInterface* material,
                                   BSDFInterface* bsdf, int nodeKey, VolumetricInterface* volume,
                                   NyraPluginList* lights, const TraceTransform& base, int objectID,
                                   const char* userAttributes, int primaryVisibility)
    : BaseMeshInstance(mesh, material, bsdf, nodeKey, volume, lights, base, objectID, userAttributes,
                       primaryVisibility),
      hairPlugin(plugin) {}

// The fur goes before the base part is destroyed, because it holds pointers to this instance and
// its meshes.
GeomHairInstance::~GeomHairInstance() { deleteFur(); }

void GeomHairInstance::deleteFur() {
  staticFur.reset();
  movingFur.clear();
}

void GeomHairInstance::compileGeometry(NyraRenderer* renderer_, const TraceTransform* tms, const double* times_,
                                       int count) {
  // A compile without a clear first drops the previous frame's fur.
  deleteFur();
  // The base compile has to come first: it provides the sample count, meshes, transforms and times
  // that the checks below and the FurInterval constructor read.
  BaseMeshInstance::compileGeometry(renderer_, tms, times_, count);
  // A missing first mesh means no hair at all, even with several steps; a missing mesh at a later
  // step skips only the interval that starts there.
  if (!meshInfoInterface || sampleCount < 1 || meshes.empty() || !meshes[0]) return;
  NyraSequenceData* sd = renderer_ ? renderer_->getSequenceData() : nullptr;
  RayServerInterface* server = sd ? sd->rayServer : nullptr;
  if (!server) return;
  // One sample makes static fur. Three evenly spaced samples make two moving intervals, 0 to 0.5
  // and 0.5 to 1.
  addHairIntervals(
      *server, sampleCount, staticFur, movingFur, [&] { return std::make_unique<FurInterval<0>>(this, 0, 0.0f, 0.0f); },
      [&](int i) {
        return meshes[size_t(i)] ? std::make_unique<FurInterval<1>>(this, i, normalisedStepTime(times, i),
                                                                    normalisedStepTime(times, i + 1))
                                 : nullptr;
      });
}

int GeomHairInstance::clearGeometry(NyraRenderer* renderer_) {
  // Same order as in the destructor: the fur's mesh pointers must be gone before the base class
  // clears its geometry.
  deleteFur();
  return BaseMeshInstance::clearGeometry(renderer_);
}

}  // namespace nyra_GeomHair
