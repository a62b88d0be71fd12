// GeomStaticMesh: a static triangle mesh given by scene parameters, with its mesh information at
// each time asked.
#include <cmath>
#include <vector>

#include "plugins/framework/plugin_library.h"
#include "plugins/geometry/meshbase/geomsource.h"
#include "plugins/geometry/meshbase/meshinfo.h"
#include "plugins/geometry/meshbase/meshinstance.h"

namespace nyra_GeomStaticMesh {
using namespace NUtils;

// Serves one triangle mesh, given by scene parameters, to the renderer at whatever times it asks
// for. Queries by time go through a cache of reference-counted mesh infos, and queries for two
// times go through a second cache whose entries hold a reference on both of their single infos.
// Whoever gets an info must give it back through the matching release method, which frees it with
// the last reference. A new info receives the current parameters from meshParams(), so a parameter
// changed later shows up only in an info created after the change.
class GeomStaticMesh : public NyraStaticGeomSource,
                       public MeshInfoInterface,
                       public PrimaryVisibilityInterface,
                       public StaticMeshSource {
 public:
  static constexpr const char* typeName = "GeomStaticMesh";
  static constexpr PluginID pluginID = 2004101812;
  static constexpr InterfaceID mainInterface = EXT_STATIC_GEOM_SOURCE;

  // Rows with nullptr are bound to no member and are looked up by name in meshParams(). The count
  // is 0 for a list and -1 for a single value. The test reads rows by position, so a new row
  // belongs at the end.
  static void parameters(ParamTable<GeomStaticMesh>& p) {
    p.addParam("vertices", nullptr, paramtype_vector, 0);
    p.addParam("faces", nullptr, paramtype_int, 0);
    p.addParam("normals", nullptr, paramtype_vector, 0);
    p.addParam("faceNormals", nullptr, paramtype_int, 0);
    p.addParam("map_channels", nullptr, paramtype_list, 0,
               "A list of mapping channels; each channel itself is a list of 3 elements - the channel index, the "
               "channel vertices and the channel faces.");
    p.addParam("edge_visibility", nullptr, paramtype_int, 0,
               "A list of edge visibility flags, each integer in the list has edge visibility information for 10 "
               "consecutive faces");
    p.addParam("face_mtlIDs", nullptr, paramtype_int, 0, "Material IDs for each face");
    p.addParam("smooth_derivs", nullptr, paramtype_list, 0,
               "A list of mapping channels with smooth derivs; this can also be a single boolean value to specify "
               "whether all channels are smooth.");
    p.addParamFloat("weld_threshold", nullptr, -1.0f, -1,
                    "If this parameter is present, the vertices of the mesh which are within the given threshold of "
                    "one another will be welded. If absent or negative, no welding is performed.");
    p.addParamPlugin("reference_mesh", nullptr, EXT_STATIC_GEOM_SOURCE, -1,
                     "The reference mesh which is used to calculate the uvw coordinates when a 3d placement is used.");
    p.addParamTransform("reference_transform", nullptr, 1, Transform(Matrix(1), Vector(0.0f, 0.0f, 0.0f)), -1,
                        "The transform of the reference mesh.");
    p.addParamBool("primary_visibility", &GeomStaticMesh::primaryVisibility, true, -1,
                   "If off shading an intersection with this mesh will not generate a gbuffer.");
    p.addParamBool("dynamic_geometry", &GeomStaticMesh::dynamicGeometry, false, -1,
                   "When this flag is true Nyra will use dynamic geometry for this mesh(instead of copying the mesh "
                   "many times in the BSP tree, only the bounding box will be present many times and ray "
                   "intersections will occur in a separate object space BSP tree)");
    p.addParamBool("environment_geometry", &GeomStaticMesh::environmentGeometry, false, -1,
                   "When this flag is true Nyra will use this geometry as part of the background(for example, this "
                   "will be included in matte objects.");
    p.addParamBool("smooth_uv_borders", nullptr, true, -1,
                   "true to smooth UVs at mesh borders when rendering this mesh as a subdivision surface");
  }

  explicit GeomStaticMesh(NyraPluginDesc* desc) : NyraStaticGeomSource(desc) { bindParameters(this); }

  ~GeomStaticMesh() override = default;

  PluginInterface* newInterface(InterfaceID id) override {
    // The casts pick one base among several, which the compiler could not do by itself from this
    // to PluginInterface.
    if (id == EXT_PRIMARY_VISIBILITY) return static_cast<PrimaryVisibilityInterface*>(this);
    if (id == EXT_MESH_INFO) return static_cast<MeshInfoInterface*>(this);
    return NyraStaticGeomSource::newInterface(id);
  }
  // One override answers for the bases that declare it, so each interface leads back to the same
  // plug-in.
  PluginBase* getPlugin() override { return this; }

  NyraStaticGeometry* newInstance(MaterialInterface* material, BSDFInterface* bsdf, int nodeKey,
                                  VolumetricInterface* volume, NyraPluginList* lights, const TraceTransform& base,
                                  int objectID, const char* userAttributes, int primaryVisibility_) override {
    // The underscore keeps the node's argument apart from the member primaryVisibility, which is
    // not passed on here. The instance comes from new, which is why deleteInstance() can use plain
    // delete.
    return new MeshInstance(this, this, material, bsdf, nodeKey, volume, lights, base, objectID, userAttributes,
                            primaryVisibility_);
  }
  void deleteInstance(NyraStaticGeometry* instance) override { delete instance; }

  int getPrimaryVisibility() override { return primaryVisibility; }

  MeshInfo* getMeshInfo(double time) override {
    for (MeshInfoTime* m : meshCache) {
      // Times closer than about 1e-6 share an info: with 1.0 cached, 1.0000005 finds it and
      // 1.000002 gets its own. The caller receives the info's time, not exactly the one asked.
      if (m && std::fabs(time - m->getTime()) < double(1e-6f)) {
        m->refCount++;
        return m;
      }
    }
    // A new info starts with one reference, the caller's, and is not loaded yet; load() is up to
    // the caller.
    MeshInfoTime* m = new MeshInfoTime(meshParams(), time);
    store(meshCache, m);
    return m;
  }

  void releaseMeshInfo(MeshInfo* mesh) override {
    if (!mesh) return;
    for (MeshInfoTime*& m : meshCache) {
      if (m && m == mesh) {
        // The test sees the count before the decrement: after three gets it is 3, and the third
        // release finds 1 and deletes. The slot becomes null instead of being erased, so store()
        // can fill it again.
        if (m->refCount-- == 1) {
          delete m;
          m = nullptr;
        }
        return;
      }
    }
    delete mesh;
  }

  MovingMeshInfo* getMovingMeshInfo(double t0, double t1) override { return movingMeshInfo(t0, t1); }
  void releaseMovingMeshInfo(MovingMeshInfo* mesh) override {
    // The cast selects the overload for the reference type; without it this method would call
    // itself forever.
    releaseMovingMeshInfo(static_cast<MovingMeshInfoReference*>(mesh));
  }
  // The flags as the scene set them now (the bound members follow at the next frame begin).
  int getDynamicGeometry() override { return flag("dynamic_geometry", dynamicGeometry); }
  int getEnvironmentGeometry() override { return flag("environment_geometry", environmentGeometry); }

  MovingMeshInfoReference* movingMeshInfo(double t0, double t1) {
    // The pair is matched by the times its infos carry, with the same tolerance as getMeshInfo().
    for (MovingMeshInfoReference* r : movingCache) {
      if (r && std::fabs(t0 - r->getStartMeshInfo()->getTime()) < double(1e-6f) &&
          std::fabs(t1 - r->getEndMeshInfo()->getTime()) < double(1e-6f)) {
        r->refCount++;
        return r;
      }
    }
    // These two references belong to the pair. If t0 and t1 fall within the tolerance, both calls
    // return the same info, counted twice and later released twice.
    MeshInfo* m0 = getMeshInfo(t0);
    MeshInfo* m1 = getMeshInfo(t1);
    // Both ends are loaded here, without a message receiver, so the pair is handed out ready for
    // use.
    m0->load(nullptr);
    m1->load(nullptr);
    MovingMeshInfoReference* r = new MovingMeshInfoReference(m0, m1);
    store(movingCache, r);
    return r;
  }

  void releaseMovingMeshInfo(MovingMeshInfoReference* ref) {
    if (!ref) return;
    for (MovingMeshInfoReference*& r : movingCache) {
      if (r && r == ref) {
        if (r->refCount-- == 1) {
          // The infos are reached through the pair, so they are released before it is deleted.
          releaseMeshInfo(r->getStartMeshInfo());
          releaseMeshInfo(r->getEndMeshInfo());
          delete r;
          r = nullptr;
        }
        return;
      }
    }
    releaseMeshInfo(ref->getStartMeshInfo());
    releaseMeshInfo(ref->getEndMeshInfo());
    delete ref;
  }

 private:
  // Reads the parameter itself at time 0 and falls back to the bound member when the list or the
  // parameter is missing.
  int flag(const char* name, int cached) {
    NyraParameterList* list = getParameterList();
    NyraPluginParameter* p = list ? list->getParam(name) : nullptr;
    return p ? (p->getBool(0, 0.0) ? 1 : 0) : cached;
  }

  // Reuses the first empty slot, so the vector grows no further than the largest number of entries
  // held at once.
  template <class T>
  static void store(std::vector<T*>& cache, T* entry) {
    for (T*& slot : cache) {
      if (!slot) {
        slot = entry;
        return;
      }
    }
    cache.push_back(entry);
  }

  MeshParams meshParams() {
    MeshParams p;
    NyraParameterList* list = getParameterList();
    if (list) {
      p.vertices = list->getParam("vertices");
      p.faces = list->getParam("faces");
      p.normals = list->getParam("normals");
      p.faceNormals = list->getParam("faceNormals");
      p.mapChannels = list->getParam("map_channels");
      p.edgeVisibility = list->getParam("edge_visibility");
      p.smoothDerivs = list->getParam("smooth_derivs");
      p.faceMtlIDs = list->getParam("face_mtlIDs");
      p.weldThreshold = list->getParam("weld_threshold");
      p.referenceMesh = list->getParam("reference_mesh");
      p.referenceTransform = list->getParam("reference_transform");
      p.smoothUVBorders = list->getParam("smooth_uv_borders");
    }
    // A plug-in without a name leaves p.name as MeshParams set it up.
    if (const char* name = getName()) p.name = name;
    return p;
  }

  std::vector<MeshInfoTime*> meshCache;
  std::vector<MovingMeshInfoReference*> movingCache;
  int primaryVisibility = 1;
  int dynamicGeometry = 0;
  int environmentGeometry = 0;
};

}  // namespace nyra_GeomStaticMesh

NYRA_PLUGIN_LIBRARY(nyra_GeomStaticMesh::GeomStaticMesh, "Static mesh plugin for Nyra")
