// The plug-in types of the NURBS library: the surface "GeomStaticNURBS" with its surface keys,
// settings and trims, and the three types that only carry trimming data ("NURBSCurve",
// "TrimmingRegion", "TrimmingRegionsComplex").
#pragma once

#include <cstdint>
#include <vector>

#include "plugins/framework/plugin_library.h"
#include "plugins/geometry/meshbase/geomsource.h"
#include "plugins/geometry/nurbs/trim_records.h"
#include "sdk/math/matrix.h"
#include "sdk/utils/memory.h"
#include "sdk/utils/table.h"

namespace NUtils {

constexpr InterfaceID NURBS_CURVE_INTERFACE_ID = 2005022114;
constexpr InterfaceID NURBS_TRIMMING_REGION_INTERFACE_ID = 2005210218;
constexpr InterfaceID NURBS_TRIMS_COMPLEX_INTERFACE_ID = 2009093002;

// One curve of the surface's parameter domain. Its vertices are stored with their first two
// components exchanged, in the (v, u) order of the surface partition.
class NURBSCurvePlugin : public NyraPlugin {
public:
  static constexpr const char* typeName = "NURBSCurve";
  static constexpr PluginID pluginID = 2005022101;
  static constexpr InterfaceID mainInterface = NURBS_CURVE_INTERFACE_ID;

  static void parameters(ParamTable<NURBSCurvePlugin>& p) {
    p.addParamInt("degree", nullptr, 3, -1, "Degree of the curve");
    p.addParamVector("cvs", nullptr, Vector(0.0f, 0.0f, 0.0f), 0, "The control vertices of the curve");
    p.addParamFloat("knotVector", nullptr, 0.0f, 0, "The knots vector for the curve");
    p.addParamBool("boundary", nullptr, true, 0, "Mark curve as island or hole");
  }

  explicit NURBSCurvePlugin(NyraPluginDesc* desc) : NyraPlugin(desc) { bindParameters(this); }

  PluginInterface* newInterface(InterfaceID id) override;
  InterfaceID getInterfaceID() override { return NURBS_CURVE_INTERFACE_ID; }
  void frameBegin(NyraRenderer* renderer) override;

  // Every control vertex of the other curve lies inside this curve's control polygon (borders
  // count as inside); true for a curve without vertices.
  bool encloses(const NURBSCurvePlugin& other) const;

  TrimCurve curve;
};

// An outer boundary and holes, each an ordered list of curve plug-ins (not owned).
class NURBSTrimmingRegionPlugin : public NyraPlugin {
public:
  static constexpr const char* typeName = "TrimmingRegion";
  static constexpr PluginID pluginID = 2005022103;
  static constexpr InterfaceID mainInterface = NURBS_TRIMMING_REGION_INTERFACE_ID;

  static void parameters(ParamTable<NURBSTrimmingRegionPlugin>& p) {
    p.addParamPlugin("innerCurves", nullptr, 0, 0, "List of NURBSCurve objects - the inner curves for the trimming region");
    p.addParamPlugin("outerCurve", nullptr, 0, -1, "A NURBSCurve object - the outer curve for the trimming region");
  }

  explicit NURBSTrimmingRegionPlugin(NyraPluginDesc* desc) : NyraPlugin(desc) { bindParameters(this); }

  PluginInterface* newInterface(InterfaceID id) override;
  InterfaceID getInterfaceID() override { return NURBS_TRIMMING_REGION_INTERFACE_ID; }
  void frameBegin(NyraRenderer* renderer) override;

  std::vector<std::vector<NURBSCurvePlugin*>> innerCurves;
  std::vector<NURBSCurvePlugin*> outerCurves;
};

// "NURBS_TRIMS_COMPLEX_INTERFACE": decodes all trims of a surface at a time.
class TrimsComplexInterface : public PluginInterface {
public:
  InterfaceID getInterfaceID() override { return NURBS_TRIMS_COMPLEX_INTERFACE_ID; }
  const char* getInterfaceName() override { return "NURBS_TRIMS_COMPLEX_INTERFACE"; }
  virtual void getTrimRegions(std::vector<TrimRegion>& regions, double time) = 0;
};

// All trims of one surface in three packed lists; nothing decoded is kept between calls.
class TrimsComplexPlugin : public NyraPlugin, public TrimsComplexInterface {
public:
  static constexpr const char* typeName = "TrimmingRegionsComplex";
  static constexpr PluginID pluginID = 2009093001;
  static constexpr InterfaceID mainInterface = NURBS_TRIMS_COMPLEX_INTERFACE_ID;

  static void parameters(ParamTable<TrimsComplexPlugin>& p) {
    p.addParamInt("count", nullptr, 0, 0,
                  "List containing information about the number of regions, number of boundaries within them, number "
                  "of curves for a boundary, the curves' number of cvs, knots and degree");
    p.addParamFloat("cvs", nullptr, 0.0f, 0, "List containg pairs of (u, v) coordinates of control vertices for all the curves");
    p.addParamFloat("knots", nullptr, 0.0f, 0, "List containing the knot values for all the curves");
  }

  explicit TrimsComplexPlugin(NyraPluginDesc* desc) : NyraPlugin(desc) { bindParameters(this); }

  PluginInterface* newInterface(InterfaceID id) override;
  PluginBase* getPlugin() override { return this; }
  using NyraPlugin::getInterfaceID;
  using NyraPlugin::getInterfaceName;

  void getTrimRegions(std::vector<TrimRegion>& regions, double time) override;
};

// The surface as the scene gives it at one time: the control grid (rows along u, vertices of a
// row along v) in weighted form, one weight per vertex, and the two knot lists.
struct NurbsSurfaceKey {
  double time = 0.0;
  std::vector<std::vector<Vector>> cvs;
  std::vector<std::vector<double>> weights;
  std::vector<double> uKnots;
  std::vector<double> vKnots;

  // Fills the key from the parameters at the time; a grid whose rows or weights do not match
  // prints "Mistake in NURBS.\n" and keeps no rows.
  void read(double time, NyraParameterList& params);
};

// One entry of a render thread's cache: the derivative transform of the hit with the stamp.
struct NurbsCacheEntry {
  int32_t stamp = 0;  // 0: empty
  Matrix uvwMatrix{0};
};

// The cache of one render thread, on cache lines of its own.
struct alignas(kThreadSlotAlign) NurbsThreadCache {
  Table<NurbsCacheEntry> entries{30};
};

class StaticNurbsInstance;

// A node of the enclosure tree of a "listTrimCurves" list: the curve (null at the root) and the
// curves found inside it, in insertion order.
struct TrimNestingNode {
  NURBSCurvePlugin* curve = nullptr;
  std::vector<TrimNestingNode> children;
};

class GeomStaticNURBS : public NyraStaticGeomSource {
public:
  static constexpr const char* typeName = "GeomStaticNURBS";
  static constexpr PluginID pluginID = 2005020101;
  static constexpr InterfaceID mainInterface = EXT_STATIC_GEOM_SOURCE;

  static void parameters(ParamTable<GeomStaticNURBS>& p);

  explicit GeomStaticNURBS(NyraPluginDesc* desc) : NyraStaticGeomSource(desc) { bindParameters(this); }
  ~GeomStaticNURBS() override;

  void renderBegin(NyraRenderer* renderer) override;
  void renderEnd(NyraRenderer* renderer) override;
  void frameBegin(NyraRenderer* renderer) override;
  void frameEnd(NyraRenderer* renderer) override;

  NyraStaticGeometry* newInstance(MaterialInterface* material, BSDFInterface* bsdf, int nodeKey,
                                  VolumetricInterface* volume, NyraPluginList* lights, const TraceTransform& baseTransform,
                                  int objectID, const char* userAttributes, int primaryVisibility) override;
  void deleteInstance(NyraStaticGeometry* instance) override { delete instance; }

  // The surface key of the time, read now when the frame has none for it; the first key read in
  // a frame also reads the settings and trims. Valid until the next key is added.
  NurbsSurfaceKey* compileGeometry(double time);

  void readStaticParameters();
  void readTrimRegions(NyraPluginParameter* p);
  void readTrimCurveList(NyraPluginParameter* p);

  Table<NurbsSurfaceKey> surfaceKeys{128};
  std::vector<TrimRegion> trimRegions;
  bool staticParamsRead = false;
  double frameTime = 0.0;
  float flatnessCoef = 0.0f;
  int maxSubdivDepth = 0;
  bool regularSubdiv = false;
  int regularUSteps = 0;
  int regularVSteps = 0;
  int uDirectionType = 0, vDirectionType = 0;
  int uDegree = 0, vDegree = 0;
  int threadCount = 0;
  int flipNormals = 0;
  int generateStatic = 0;
  int primary_visibility = 0;
  std::vector<NurbsThreadCache*> threadCaches;
  int lastTrimIndex = 0;

private:
  void deleteCaches();
  void makeCaches(int count);
  void collectTrimRegions(const TrimNestingNode& node);
};

}  // namespace NUtils
