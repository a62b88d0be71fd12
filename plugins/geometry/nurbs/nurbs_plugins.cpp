/*
 * Reads NURBS surfaces, trimming curves and trimming regions from plug-in parameters into plain
 * data that is kept for one frame. The curve and region plug-ins load their parameters in
 * frameBegin. The surface waits until compileGeometry is asked for a time, then builds a key for
 * it and, on the first request of a frame, also pulls in the trims and settings. Curve and region
 * plug-ins must therefore have run frameBegin for the frame before the first compileGeometry call.
 * Per-thread caches belong to the surface plug-in, live from renderBegin to renderEnd and are
 * shared with the instances it creates.
 */
#include "plugins/geometry/nurbs/nurbs_plugins.h"

#include <algorithm>
#include <cstdio>

#include "core/renderer.h"
#include "core/shading/services.h"
#include "plugins/geometry/nurbs/nurbs_instance.h"
#include "plugins/geometry/nurbs/packed_trims.h"
#include "plugins/geometry/nurbs/trim_predicates.h"
#include "sdk/utils/debug.h"

namespace NUtils {

namespace {

double frameTimeOf(NyraRenderer* renderer) { return renderer ? renderer->getFrameData().t : 0.0; }

// The curve plug-in an element of a plug-in list refers to, or null.
NURBSCurvePlugin* curveAt(NyraPluginParameter& p, int index, double t) {
  PluginBase* object = p.getObject(index, t);
  if (!object) return nullptr;
  PluginInterface* itf = object->newInterface(NURBS_CURVE_INTERFACE_ID);
  // The two casts retrace in reverse the path that NURBSCurvePlugin::newInterface takes when it
  // returns itself as a NyraPluginInterface, so the two places have to change together.
  return itf ? static_cast<NURBSCurvePlugin*>(static_cast<NyraPluginInterface*>(itf)) : nullptr;
}

// The elements of a parameter that may be a list or a single reference (count not a list).
int elementCount(NyraPluginParameter& p, double t) {
  const int n = p.getCount(t);
  // A negative count marks a parameter that is not a list, which is read as one element at index
  // 0. An empty list gives 0 and so no elements.
  return n < 0 ? 1 : n;
}

int intSetting(NyraParameterList* params, const char* name, int declared) {
  NyraPluginParameter* p = params ? params->getParam(name) : nullptr;
  // Reads element 0 at time 0, so an animated value contributes only its state at that time.
  return p ? p->getInt(0, 0.0) : declared;
}

}  // namespace

// ---- NURBSCurve

PluginInterface* NURBSCurvePlugin::newInterface(InterfaceID id) {
  if (id == NURBS_CURVE_INTERFACE_ID || id == EXT_NYRA_PLUGIN) return static_cast<NyraPluginInterface*>(this);
  return PluginBase::newInterface(id);
}

void NURBSCurvePlugin::frameBegin(NyraRenderer* renderer) {
  const double t = frameTimeOf(renderer);
  NyraParameterList* params = paramList;
  // The degree and the island flag do not animate; unset, they keep the declared defaults.
  NyraPluginParameter* p = params ? params->getParam("degree") : nullptr;
  curve.degree = p ? p->getInt(0, 0.0) : 3;
  curve.cvs.clear();
  if ((p = params ? params->getParam("cvs") : nullptr))
    for (int i = 0; i < p->getCount(t); ++i) {
      const Vector v = p->getVector(i, t);
      // The first two components trade places: a parameter value of (0.25, 0.75, 1) is stored as
      // 0.75, 0.25, 1. Code that compares stored points with the parameter has to allow for this.
      curve.cvs.emplace_back(v.y, v.x, v.z);
    }
  curve.knots.clear();
  if ((p = params ? params->getParam("knotVector") : nullptr))
    for (int i = 0; i < p->getCount(t); ++i) curve.knots.push_back(double(p->getFloat(i, t)));
  p = params ? params->getParam("boundary") : nullptr;
  curve.boundary = p ? p->getBool(0, 0.0) != 0 : true;
}

// Tests control polygons, not the evaluated curves: the answer is true when each control polygon
// point of the other curve lies inside this curve's polygon. One point outside is enough for
// false, so curves that partly overlap do not enclose each other. A curve whose polygon has no
// points counts as enclosed.
bool NURBSCurvePlugin::encloses(const NURBSCurvePlugin& other) const {
  const UVPolygon outer = controlPolygon(curve);
  for (const UVPoint& point : controlPolygon(other.curve))
    if (!pointInPolygon(&outer, &point)) return false;
  return true;
}

// ---- TrimmingRegion

PluginInterface* NURBSTrimmingRegionPlugin::newInterface(InterfaceID id) {
  if (id == NURBS_TRIMMING_REGION_INTERFACE_ID || id == EXT_NYRA_PLUGIN) return static_cast<NyraPluginInterface*>(this);
  return PluginBase::newInterface(id);
}

void NURBSTrimmingRegionPlugin::frameBegin(NyraRenderer* renderer) {
  const double t = frameTimeOf(renderer);
  NyraParameterList* params = paramList;
  if (NyraPluginParameter* p = params ? params->getParam("innerCurves") : nullptr) {
    const int n = std::max(0, p->getCount(t));
    // Gives each inner loop a fresh empty list, so curves from the previous frame do not pile up.
    // A loop whose elements are all unusable stays as an empty list, which keeps loop indices
    // equal to those of the parameter.
    innerCurves.assign(size_t(n), {});
    for (int i = 0; i < n; ++i) {
      // Between openList and closeList, getCount and getObject address the i-th sublist instead of
      // the outer list. That is why the outer count was taken into n beforehand, and why each open
      // needs its matching close.
      const int handle = p->openList(i);
      for (int j = 0; j < p->getCount(t); ++j)
        if (NURBSCurvePlugin* c = curveAt(*p, j, t)) innerCurves[size_t(i)].push_back(c);
      p->closeList(handle);
    }
  }
  outerCurves.clear();
  if (NyraPluginParameter* q = params ? params->getParam("outerCurve") : nullptr)
    for (int j = 0; j < elementCount(*q, t); ++j)
      if (NURBSCurvePlugin* c = curveAt(*q, j, t)) outerCurves.push_back(c);
}

// ---- TrimmingRegionsComplex

PluginInterface* TrimsComplexPlugin::newInterface(InterfaceID id) {
  // The two ids return different base subobjects. The caller casts the result straight back to the
  // interface it asked for, so each id has to go through its own base class.
  if (id == NURBS_TRIMS_COMPLEX_INTERFACE_ID) return static_cast<TrimsComplexInterface*>(this);
  if (id == EXT_NYRA_PLUGIN) return static_cast<NyraPluginInterface*>(this);
  return PluginBase::newInterface(id);
}

void TrimsComplexPlugin::getTrimRegions(std::vector<TrimRegion>& regions, double time) {
  regions.clear();
  NyraPluginParameter* count = paramList ? paramList->getParam("count") : nullptr;
  NyraPluginParameter* cvs = paramList ? paramList->getParam("cvs") : nullptr;
  NyraPluginParameter* knots = paramList ? paramList->getParam("knots") : nullptr;
  // All three arrays are required. With one missing, the caller gets an empty region list, and
  // readStaticParameters still treats the trims as read.
  if (!count || !cvs || !knots) return;
  const IntRefList c = count->getIntList(time);
  const FloatRefList v = cvs->getFloatList(time);
  const FloatRefList k = knots->getFloatList(time);
  // The lists are held in locals so that the raw pointers passed here stay valid while the decoder
  // runs.
  decodePackedTrims(c.data(), c.size(), v.data(), v.size(), k.data(), k.size(), regions);
}

// ---- Surface keys

void NurbsSurfaceKey::read(double t, NyraParameterList& params) {
  time = t;
  NyraPluginParameter* p = params.getParam("cvs");
  const int rows = p ? std::max(0, p->getCount(t)) : 0;
  cvs.resize(size_t(rows));
  for (int i = 0; i < rows; ++i) {
    const int handle = p->openList(i);
    const int m = std::max(0, p->getCount(t));
    std::vector<Vector>& row = cvs[size_t(i)];
    row.resize(size_t(m));
    for (int j = 0; j < m; ++j) row[size_t(j)] = p->getVector(j, t);
    p->closeList(handle);
  }
  p = params.getParam("weights");
  const int weightRows = p ? std::max(0, p->getCount(t)) : 0;
  weights.resize(size_t(weightRows));
  for (int i = 0; i < weightRows; ++i) {
    const int handle = p->openList(i);
    const int m = std::max(0, p->getCount(t));
    std::vector<double>& row = weights[size_t(i)];
    row.assign(size_t(m), 0.0);
    for (int j = 0; j < m; ++j) row[size_t(j)] = double(p->getFloat(j, t));
    p->closeList(handle);
  }
  // The control points must form a full rectangle and the weights must match it row by row. For
  // example, 4 rows of 4 points with weight rows of 4, 4, 4 and 3 fail at the last row. Missing
  // weights fail too, unless there are no control points either. On failure both grids are
  // emptied, so later code sees an empty surface rather than a ragged one, while the knots are
  // still read.
  bool bad = weights.size() != cvs.size();
  for (size_t i = 0; !bad && i < cvs.size(); ++i)
    bad = cvs[i].size() != cvs[0].size() || weights[i].size() != cvs[0].size();
  if (bad) {
    std::printf("Mistake in NURBS.\n");
    std::fflush(stdout);
    cvs.clear();
    weights.clear();
  }
  uKnots.clear();
  if ((p = params.getParam("uKnots")))
    for (int j = 0; j < p->getCount(t); ++j) uKnots.push_back(double(p->getFloat(j, t)));
  vKnots.clear();
  if ((p = params.getParam("vKnots")))
    for (int j = 0; j < p->getCount(t); ++j) vKnots.push_back(double(p->getFloat(j, t)));
}

// ---- The surface

void GeomStaticNURBS::parameters(ParamTable<GeomStaticNURBS>& p) {
  // Entries declared with nullptr have no member bound to them; NurbsSurfaceKey::read and
  // readStaticParameters fetch them by name. For the settings, the defaults given here are
  // repeated in readStaticParameters, so a changed default has to be changed in both places.
  p.addParamVector("cvs", nullptr, Vector(0.0f, 0.0f, 0.0f), 0, "List of lists with the CVs of the NURBS.");
  p.addParamFloat("weights", nullptr, 0.0f, 0, "List of lists with the weights for the NURBS's CVs.");
  p.addParamPlugin("trims", nullptr, 0, 0,
                   "List of TrimmingRegion objects. The orientation is used to determine whether the trim will "
                   "generate geometry inside of it or outside of it");
  p.addParamPlugin("listTrimCurves", nullptr, 0, 0, "List of NURBSCurve objects - the trimming curves");
  p.addParamPlugin("trimsComplex", nullptr, NURBS_TRIMS_COMPLEX_INTERFACE_ID, -1,
                   "A single plug-in containing all the trim information.");
  p.addParamFloat("uKnots", nullptr, 0.0f, 0, "U direction knot values");
  p.addParamFloat("vKnots", nullptr, 0.0f, 0, "V direction knot values");
  p.addParamInt("maxSubdivDepth", nullptr, 5, -1);
  p.addParamFloat("flatnessCoef", nullptr, 0.01f, -1);
  p.addParamBool("regularSubdiv", nullptr, false, -1);
  p.addParamInt("regularUSteps", &GeomStaticNURBS::regularUSteps, 20, -1);
  p.addParamInt("regularVSteps", &GeomStaticNURBS::regularVSteps, 20, -1);
  p.addParamInt("uDirectionType", nullptr, 0, -1);
  p.addParamInt("vDirectionType", nullptr, 0, -1);
  p.addParamInt("uDegree", nullptr, 3, -1);
  p.addParamInt("vDegree", nullptr, 3, -1);
  p.addParamBool("flipNormals", nullptr, false, -1);
  p.addParamBool("generateStatic", &GeomStaticNURBS::generateStatic, false, -1);
  p.addParamBool("primary_visibility", &GeomStaticNURBS::primary_visibility, true, -1);
}

// Covers the case where the plug-in is destroyed without a preceding renderEnd; after renderEnd
// the list is already empty and this does nothing.
GeomStaticNURBS::~GeomStaticNURBS() { deleteCaches(); }

void GeomStaticNURBS::deleteCaches() {
  for (NurbsThreadCache* c : threadCaches) delete c;
  threadCaches.clear();
}

// Only ever adds caches: with 4 present, a count of 8 creates 4 more and a count of 2 changes
// nothing. Existing caches keep their addresses.
void GeomStaticNURBS::makeCaches(int count) {
  while (int(threadCaches.size()) < count) threadCaches.push_back(new NurbsThreadCache);
}

void GeomStaticNURBS::renderBegin(NyraRenderer* renderer) {
  threadCount = getRenderThreadCount(renderer);
  deleteCaches();
  makeCaches(threadCount);
}

void GeomStaticNURBS::renderEnd(NyraRenderer*) { deleteCaches(); }

void GeomStaticNURBS::frameBegin(NyraRenderer* renderer) {
  NyraStaticGeomSource::frameBegin(renderer);
  // Makes the next compileGeometry call read trims and settings again, using the frameTime set
  // below.
  staticParamsRead = false;
  frameTime = frameTimeOf(renderer);
  // A renderer that reports more threads than at render begin gets caches for all of them.
  makeCaches(getRenderThreadCount(renderer));
  // Caches outlive a frame, so the stamps left in their entries by the previous one are reset to 0
  // here.
  for (NurbsThreadCache* c : threadCaches)
    for (int i = 0; i < c->entries.count(); ++i) c->entries[i].stamp = 0;
}

// Keys are looked up by time alone, so they are dropped at the end of each frame. Pointers
// returned by compileGeometry must not be used after this.
void GeomStaticNURBS::frameEnd(NyraRenderer*) { surfaceKeys.setCount(0); }

NyraStaticGeometry* GeomStaticNURBS::newInstance(MaterialInterface* material, BSDFInterface* bsdf, int nodeKey,
                                                 VolumetricInterface* volume, NyraPluginList* lights,
                                                 const TraceTransform&, int objectID, const char* userAttributes,
                                                 int primaryVisibility) {
  // The instance receives the address of the cache list, not caches of its own; ownership stays
  // with this plug-in. The transform argument is not used.
  return new StaticNurbsInstance(this, material, bsdf, nodeKey, threadCount, volume, lights, objectID, userAttributes,
                                 &threadCaches, primaryVisibility);
}

// Returns the key for the given time, building it on the first request. Times are compared
// exactly: requests for 1.0, 1.5 and 1.0 build two keys, and the third returns the first again.
NurbsSurfaceKey* GeomStaticNURBS::compileGeometry(double time) {
  debugPrintf("Compiling geometry\n");
  for (int i = 0; i < surfaceKeys.count(); ++i)
    if (surfaceKeys[i].time == time) return &surfaceKeys[i];
  surfaceKeys.setCount(surfaceKeys.count() + 1);
  NurbsSurfaceKey* key = &surfaceKeys[surfaceKeys.count() - 1];
  if (paramList) key->read(time, *paramList);
  if (!staticParamsRead) {
    staticParamsRead = true;
    readStaticParameters();
  }
  return key;
}

// Picks one source of trims by priority: trimsComplex if its object offers the interface, else
// trims, else listTrimCurves. The mere presence of trims is enough to ignore listTrimCurves, even
// when its list is empty. Trims are evaluated at frameTime rather than at a key's time, so all
// keys of a frame share them.
void GeomStaticNURBS::readStaticParameters() {
  NyraParameterList* params = paramList;
  bool read = false;
  if (NyraPluginParameter* p = params ? params->getParam("trimsComplex") : nullptr)
    if (PluginBase* object = p->getObject(0, frameTime))
      if (PluginInterface* itf = object->newInterface(NURBS_TRIMS_COMPLEX_INTERFACE_ID)) {
        static_cast<TrimsComplexInterface*>(itf)->getTrimRegions(trimRegions, frameTime);
        read = true;
      }
  if (!read) {
    if (NyraPluginParameter* p = params ? params->getParam("trims") : nullptr)
      readTrimRegions(p);
    else
      readTrimCurveList(params ? params->getParam("listTrimCurves") : nullptr);
  }
  // Settings do not animate: read at time 0; unset, they take the declared defaults.
  maxSubdivDepth = intSetting(params, "maxSubdivDepth", 5);
  NyraPluginParameter* f = params ? params->getParam("flatnessCoef") : nullptr;
  flatnessCoef = f ? f->getFloat(0, 0.0) : 0.01f;
  NyraPluginParameter* r = params ? params->getParam("regularSubdiv") : nullptr;
  regularSubdiv = r ? r->getBool(0, 0.0) != 0 : false;
  uDirectionType = intSetting(params, "uDirectionType", 0);
  vDirectionType = intSetting(params, "vDirectionType", 0);
  uDegree = intSetting(params, "uDegree", 3);
  vDegree = intSetting(params, "vDegree", 3);
  flipNormals = intSetting(params, "flipNormals", 0);
}

void GeomStaticNURBS::readTrimRegions(NyraPluginParameter* p) {
  if (!p) return;
  trimRegions.resize(size_t(std::max(0, p->getCount(frameTime))));
  for (int i = 0; i < p->getCount(frameTime) && i < int(trimRegions.size()); ++i) {
    TrimRegion& entry = trimRegions[size_t(i)];
    // resize keeps regions that already existed, so old curves have to be removed before this
    // entry is filled or skipped.
    entry.outer.clear();
    entry.inners.clear();
    PluginBase* object = p->getObject(i, frameTime);
    PluginInterface* itf = object ? object->newInterface(NURBS_TRIMMING_REGION_INTERFACE_ID) : nullptr;
    // An empty entry, or one that is no trimming region, leaves its region empty.
    if (!itf) continue;
    auto* region = static_cast<NURBSTrimmingRegionPlugin*>(static_cast<NyraPluginInterface*>(itf));
    entry.outer.reserve(region->outerCurves.size());
    // Copies the curve itself, so the region no longer depends on the curve plug-in afterwards.
    for (NURBSCurvePlugin* c : region->outerCurves) entry.outer.push_back(c->curve);
    entry.inners.resize(region->innerCurves.size());
    for (size_t k = 0; k < region->innerCurves.size(); ++k)
      for (NURBSCurvePlugin* c : region->innerCurves[k]) entry.inners[k].push_back(c->curve);
  }
}

namespace {

// The new curve goes below the first child that encloses it, else becomes the node's last child.
void insertBelow(TrimNestingNode& node, NURBSCurvePlugin* curve) {
  // Descends as deep as enclosure allows. Nodes already placed are never moved below a later
  // curve, so nesting depends on list order: an enclosing curve has to come before the curves
  // inside it. Given A around B around C, the order A, B, C yields a chain, while C, B, A yields
  // three siblings.
  for (TrimNestingNode& child : node.children)
    if (child.curve->encloses(*curve)) {
      insertBelow(child, curve);
      return;
    }
  node.children.push_back(TrimNestingNode{curve, {}});
}

}  // namespace

void GeomStaticNURBS::readTrimCurveList(NyraPluginParameter* p) {
  if (!p) return;
  int islands = 0;
  TrimNestingNode root;
  for (int i = 0; i < p->getCount(frameTime); ++i) {
    NURBSCurvePlugin* curve = curveAt(*p, i, frameTime);
    if (!curve) continue;
    // Each boundary curve becomes exactly one region, so this count sizes trimRegions for the walk
    // in collectTrimRegions. Counting has to stay in step with the test made there, or its index
    // would run past the end.
    if (curve->curve.boundary) ++islands;
    insertBelow(root, curve);
  }
  trimRegions.resize(size_t(islands));
  // The index is incremented before use, so starting at -1 puts the first region in slot 0.
  lastTrimIndex = -1;
  collectTrimRegions(root);
}

// Walks the tree parent first and turns every boundary curve into a region whose inner loops are
// its direct children, one curve per loop. Take island A holding hole B, which holds island C: A
// gets B as its inner loop, B makes no region, and C becomes a second region without inner loops.
// The root carries no curve and only passes the walk on.
void GeomStaticNURBS::collectTrimRegions(const TrimNestingNode& node) {
  if (node.curve && node.curve->curve.boundary) {
    TrimRegion& region = trimRegions[size_t(++lastTrimIndex)];
    region.outer.clear();
    region.outer.push_back(node.curve->curve);
    region.inners.clear();
    region.inners.resize(node.children.size());
    // Children are added whatever their own boundary flag says; a child that is itself a boundary
    // also gets its own region when the walk reaches it.
    for (size_t k = 0; k < node.children.size(); ++k) region.inners[k].push_back(node.children[k].curve->curve);
  }
  for (const TrimNestingNode& child : node.children) collectTrimRegions(child);
}

}  // namespace NUtils
