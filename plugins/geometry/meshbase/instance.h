// The bases of every geometry instance: the node's links and the per-sample transforms
// (BaseInstance), and the per-sample mesh information with the reference mesh (BaseMeshInstance).
#pragma once

#include <vector>

#include "core/shading/rayserver.h"
#include "plugins/geometry/meshbase/geomsource.h"
#include "plugins/geometry/meshbase/meshinfo.h"
#include "plugins/geometry/meshbase/shadeiface.h"
#include "plugins/geometry/meshbase/userattrs.h"

namespace NUtils {

// The cofactor matrix of m (columns c1 x c2, c2 x c0, c0 x c1; cross products in double): the
// determinant times the inverse transpose, which takes normals to the transformed space.
Matrix cofactorMatrix(const Matrix& m);
// (c0 x c1) . c2, the cross product rounded to float before the product.
float mirrorDeterminant(const Matrix& m);
// The inverse of an object-to-world transform; a singular matrix gives the zero matrix with
// offset zero instead of infinities.
TraceTransform inverseTransform(const TraceTransform& tm);
// a after b: a.m * b.m, offset a.m * b.offs + a.offs (in double).
TraceTransform composeTransforms(const TraceTransform& a, const TraceTransform& b);
// m * p + offs, in double.
TracePoint transformTracePoint(const TraceTransform& tm, const TracePoint& p);

class BaseInstance;

// The record fields every producer of an instance's hits writes alike: the shading objects, the
// instance's volume, material, BSDF and object id, and the hit's id, distance, point (in double)
// and weights.
void fillInstanceHit(const RayQuery& ray, IntersectionData& data, const BaseInstance& instance, PluginBase* shadeable,
                     PluginBase* shadeData, PluginBase* shadeInstance);

class BaseInstance : public NyraStaticGeometry {
 public:
  BaseInstance(PluginBase* plugin, MaterialInterface* material, BSDFInterface* bsdf, int nodeKey,
               VolumetricInterface* volume, NyraPluginList* lightList, const TraceTransform& baseTransform,
               int objectID, const char* userAttributes, int primaryVisibility);
  ~BaseInstance() override;

  void compileGeometry(NyraRenderer* renderer, const TraceTransform* tms, const double* times, int count) override;
  int clearGeometry(NyraRenderer* renderer) override;
  void setupInstance(MaterialInterface* material, BSDFInterface* bsdf, int nodeKey, VolumetricInterface* volume,
                     NyraPluginList* lightList, int objectID) override;

  MaterialInterface* material = nullptr;
  int nodeKey = 0;
  int primaryVisibility = 1;
  PluginBase* plugin = nullptr;
  BSDFInterface* bsdf = nullptr;
  VolumetricInterface* volume = nullptr;
  // The volume behind the surface, as hits report it (the volume's own part; null without one).
  NyraVolume* volumeBinding = nullptr;
  NyraPluginList* lightList = nullptr;
  int objectID = 0;
  UserAttributeTable userAttributes;
  TraceTransform baseTransform;
  Matrix baseNormalMatrix;

  int sampleCount = 0;
  std::vector<double> times;
  std::vector<TraceTransform> transforms;
  std::vector<TraceTransform> inverseTransforms;
  std::vector<TraceTransform> baseFromSample;
  std::vector<Matrix> normalMatrices;
  int mirrored = 0;

 protected:
  // Clears the primary-visibility flag when the plug-in turns primary visibility off.
  void applyPluginVisibility();
  void freeSamples();
};

// The mapping inversion of an instance: the surface point of a channel's uvw coordinates.
class InvertMappingInterface : public ShadePart {
 public:
  InterfaceID getInterfaceID() override { return EXT_INVERT_MAPPING; }
  const char* getInterfaceName() override { return "EXT_INVERT_MAPPING"; }
  // 1 with the record filled, 0 with its hit fields cleared.
  virtual int invertMapping(int channel, const Vector& uvw, IntersectionData& result) = 0;
};

class BaseMeshInstance : public BaseInstance, public InvertMappingInterface {
 public:
  BaseMeshInstance(PluginBase* plugin, MaterialInterface* material, BSDFInterface* bsdf, int nodeKey,
                   VolumetricInterface* volume, NyraPluginList* lightList, const TraceTransform& baseTransform,
                   int objectID, const char* userAttributes, int primaryVisibility);
  ~BaseMeshInstance() override;

  PluginInterface* newInterface(InterfaceID id) override;
  void compileGeometry(NyraRenderer* renderer, const TraceTransform* tms, const double* times, int count) override;
  int clearGeometry(NyraRenderer* renderer) override;
  int invertMapping(int channel, const Vector& uvw, IntersectionData& result) override;

  // Per sample: the mesh, the next sample's mesh when it has the same vertex and face counts (else
  // the sample's own), and the first sample's mesh under the same rule.
  std::vector<MeshInfo*> meshes;
  std::vector<MeshInfo*> nextMeshes;
  std::vector<MeshInfo*> firstMeshes;
  MeshInfoInterface* meshInfoInterface = nullptr;
  MeshInfo* referenceMesh = nullptr;
  MeshInfoInterface* referenceMeshInterface = nullptr;
  TraceTransform referenceTransform;

 protected:
  void releaseMeshes();
  // Clears the fields of a record that say what was hit.
  static void clearHitFields(IntersectionData& result);
};

}  // namespace NUtils
