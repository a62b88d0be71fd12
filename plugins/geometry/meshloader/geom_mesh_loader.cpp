// GeomMeshLoader: a test geometry source. As a scene modifier it makes a GeomStaticMesh in the
// scene and feeds it, through parameter objects it owns, a sphere regenerated every frame that
// moves along x with the frame number and carries vertex velocities; nodes render it through the
// loader.
#include <cmath>

#include "core/renderer.h"
#include "plugins/framework/plugin_library.h"
#include "plugins/geometry/meshbase/geomgen.h"
#include "plugins/geometry/meshbase/geomsource.h"
#include "sdk/params/list_params.h"
#include "sdk/plugman/plugin_manager.h"

namespace nyra_GeomMeshLoader {
using namespace NUtils;

// Vertex positions that move with their velocities away from the base time.
class MyVectorListParam : public NyraPluginParameter {
 public:
  const char* getName() override { return "vertices"; }
  int getCount(double) override { return vertices.size(); }
  int getType(int, double) override { return paramtype_vector; }
  // Away from the base time this builds a new list with every vertex moved along its velocity.
  // With baseTime 2.0, t 2.5 and a velocity of (0, 3, 0), dt is 0.5 and the vertex shifts by (0,
  // 1.5, 0). Times before the base give a negative dt and move it backwards.
  VectorRefList getVectorList(double t) override {
    if (std::fabs(t - baseTime) < double(1e-6f)) return vertices;
    const int n = vertices.size();
    VectorRefList moved(n);
    const float dt = float(t - baseTime);
    for (int i = 0; i < n; ++i) moved[i] = vertices[i] + velocities[i] * dt;
    return moved;
  }

  double baseTime = 0.0;
  VectorRefList vertices;
  // Must be as long as vertices, because getVectorList reads both with one index; generate sizes
  // the two together.
  VectorRefList velocities;
};

class GeomMeshLoader : public NyraStaticGeomSource, public NyraSceneModifierInterface {
 public:
  static constexpr const char* typeName = "GeomMeshLoader";
  static constexpr PluginID pluginID = 2009091000;
  static constexpr InterfaceID mainInterface = EXT_STATIC_GEOM_SOURCE;

  static void parameters(ParamTable<GeomMeshLoader>& p) {
    p.addParamFloat("sphere_size", &GeomMeshLoader::sphereSize, 3.0f, -1, "Sphere size");
    p.addParamInt("sphere_segments", &GeomMeshLoader::sphereSegments, 10, -1, "Sphere segments");
    p.addParamInt("num_spheres", &GeomMeshLoader::numSpheres, 100, -1, "Number of spheres");
    p.addParamFloat("bbox_size", &GeomMeshLoader::boxSize, 30.0f, -1, "Box size to fill with spheres");
  }

  explicit GeomMeshLoader(NyraPluginDesc* desc)
      : NyraStaticGeomSource(desc), faces("faces"), normals("normals"), faceNormals("faceNormals"),
        mapChannels("map_channels") {
    bindParameters(this);
    // Channel 0 is added once here because generate takes channelAt(0) and refills it each frame
    // instead of adding another.
    MapChannel channel;
    channel.idx = 0;
    mapChannels.addChannel(channel);
  }

  PluginInterface* newInterface(InterfaceID id) override {
    // The cast selects the scene modifier base of this object, the type a caller casts the
    // returned pointer back to.
    if (id == EXT_SCENE_MODIFIER) return static_cast<NyraSceneModifierInterface*>(this);
    return NyraStaticGeomSource::newInterface(id);
  }
  PluginBase* getPlugin() override { return this; }

  void frameBegin(NyraRenderer* renderer) override {
    NyraStaticGeomSource::frameBegin(renderer);
    const NyraFrameData& frame = renderer->getFrameData();
    // The base time changes together with the positions generated below, so a request at the
    // frame's own time returns them unmoved and other times are measured from this frame.
    vertices.baseTime = frame.t;
    generate(frame.currentFrame);
  }

  NyraStaticGeometry* newInstance(MaterialInterface* material, BSDFInterface* bsdf, int nodeKey,
                                  VolumetricInterface* volume, NyraPluginList* lights, const TraceTransform& base,
                                  int objectID, const char* userAttributes, int primaryVisibility) override {
    // The instance comes from the owned mesh. Before modifyScene, after restoreScene or when the
    // mesh could not be made there is no source, and the caller gets null.
    StaticGeomSourceInterface* source = meshSource();
    return source ? source->newInstance(material, bsdf, nodeKey, volume, lights, base, objectID, userAttributes,
                                        primaryVisibility)
                  : nullptr;
  }
  void deleteInstance(NyraStaticGeometry* instance) override {
    // An instance goes back to the mesh that made it, so it has to be deleted before restoreScene
    // drops that mesh; later calls find no source and do nothing.
    StaticGeomSourceInterface* source = meshSource();
    if (source && instance) source->deleteInstance(instance);
  }

  void modifyScene(NyraRenderer* renderer) override {
    auto* access = renderer ? static_cast<NyraPluginRendererInterface*>(renderer->newInterface(EXT_PLUGIN_RENDERER))
                            : nullptr;
    if (!access) return;
    manager = access->getPluginManager();
    mesh = manager ? manager->newPlugin("GeomStaticMesh", nullptr, 0) : nullptr;
    if (!mesh) return;
    auto* plugin = static_cast<NyraPluginInterface*>(mesh->newInterface(EXT_NYRA_PLUGIN));
    if (!plugin) return;
    // The mesh receives pointers to this object's members. Each generate call therefore changes
    // what the mesh reads without setting the parameters again, and the loader has to outlive the
    // mesh.
    NyraPluginParameter* params[5] = {&vertices, &faces, &normals, &faceNormals, &mapChannels};
    for (NyraPluginParameter* p : params) plugin->setParameter(p);
  }

  void restoreScene(NyraRenderer*) override {
    if (!manager) return;
    if (mesh) manager->deletePlugin(mesh);
    // Clearing both pointers makes a second restoreScene return at once and newInstance answer
    // null.
    mesh = nullptr;
    manager = nullptr;
  }

  float sphereSize = 3.0f;
  int sphereSegments = 10;
  int numSpheres = 100;
  float boxSize = 30.0f;

 private:
  StaticGeomSourceInterface* meshSource() {
    return mesh ? static_cast<StaticGeomSourceInterface*>(mesh->newInterface(EXT_STATIC_GEOM_SOURCE)) : nullptr;
  }

  // One sphere of 30 x 30 segments, centred at (0.1 F, 0, 0).
  void generate(int frameNumber) {
    // Thirty segments need 31 rows and columns, since the seam and the poles repeat positions to
    // hold their own texture coordinates. That gives 961 vertices, 1800 triangles and 5400 indices
    // per face list.
    constexpr int kRows = 31, kVerts = kRows * kRows, kTris = 2 * 30 * 30;
    const Vector c(0.1f * float(frameNumber), 0.0f, 0.0f);
    const float r = sphereSize;
    vertices.vertices = VectorRefList(kVerts);
    vertices.velocities = VectorRefList(kVerts);
    normals.setCount(kVerts);
    faces.setCount(3 * kTris);
    faceNormals.setCount(3 * kTris);
    MapChannel& channel = mapChannels.channelAt(0);
    channel.idx = 0;
    channel.verts.setCount(kVerts, true);
    channel.faces.setCount(3 * kTris, true);
    for (int i = 0; i < kRows; ++i) {
      for (int j = 0; j < kRows; ++j) {
        const float u = float(i) / 30.0f, v = float(j) / 30.0f;
        // phi runs from minus a quarter turn to plus a quarter turn: i = 0 is the pole at z = -r,
        // i = 15 the equator and i = 30 the pole at z = +r. theta makes one full turn, so columns
        // 0 and 30 meet.
        const float phi = (2.0f * u - 1.0f) * 3.1415927f * 0.5f;
        const float theta = v * 3.1415927f * 2.0f;
        const float cp = float(std::cos(double(phi))), sp = float(std::sin(double(phi)));
        const float ct = float(std::cos(double(theta))), st = float(std::sin(double(theta)));
        const Vector d(cp * ct, cp * st, sp);
        const int k = kRows * i + j;
        // d has unit length, so it is scaled by the radius for the position and stored unscaled as
        // the normal.
        vertices.vertices[k] = c + d * r;
        vertices.velocities[k] = Vector(0.0f, 3.0f, 0.0f);
        normals[k] = d;
        channel.verts[k] = Vector(5.0f * u, 5.0f * v, 0.0f);
      }
    }
    for (int a = 0; a < 30; ++a) {
      for (int b = 0; b < 30; ++b) {
        // s is the cell's corner in the 31-wide vertex grid, f the cell's number in the 30-wide
        // face grid. The last cell, a = b = 29, has s = 928, so s + 32 reaches 960, the last
        // vertex.
        const int s = kRows * a + b, f = 30 * a + b;
        // Two triangles share the diagonal from s to s + 32; s + 1 is the next column and s + 31
        // the next row. The first cell gives (0, 32, 31) and (0, 1, 32).
        const int tri[6] = {s, s + 32, s + 31, s, s + 1, s + 32};
        for (int q = 0; q < 6; ++q) {
          faces[6 * f + q] = tri[q];
          // Each vertex has exactly one normal and one texture coordinate, so the same indices
          // serve all three face lists.
          faceNormals[6 * f + q] = tri[q];
          channel.faces[6 * f + q] = tri[q];
        }
      }
    }
  }

  Plugin* mesh = nullptr;
  PluginManager* manager = nullptr;
  MyVectorListParam vertices;
  DefIntListParam faces;
  DefVectorListParam normals;
  DefIntListParam faceNormals;
  MapChannelParam mapChannels;
};

}  // namespace nyra_GeomMeshLoader

NYRA_PLUGIN_LIBRARY(nyra_GeomMeshLoader::GeomMeshLoader, "Geometry loader test for Nyra")
