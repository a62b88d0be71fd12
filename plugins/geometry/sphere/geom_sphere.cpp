// GeomSphere: a sphere rendered as a latitude-longitude triangle mesh. At render begin it makes a
// GeomStaticMesh in the scene, hands it the mesh and stands in for it; at render end it hands the
// mesh and the parameters it made to the manager, which deletes them with the others so left.
#include <cmath>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "core/plugin_numbers.h"
#include "core/renderer.h"
#include "plugins/framework/plugin_library.h"
#include "plugins/geometry/meshbase/geomsource.h"
#include "sdk/params/list_params.h"
#include "sdk/plugman/plugin_manager.h"
#include "sdk/utils/memory.h"
#include "sdk/utils/progress.h"

namespace nyra_GeomSphere {
using namespace NUtils;

// The tessellated sphere: m x m vertices (m = n + 1) in rows of latitude, two faces per cell,
// degenerate faces removed, vertex normals from the remaining faces.
struct SphereMesh {
  std::vector<Vector> vertices;
  std::vector<int> faces;
  std::vector<Vector> faceNormals;
  std::vector<float> weights;
  std::vector<Vector> normals;

  SphereMesh(float r, int n) {
    const int m = n + 1;
    vertices.resize(size_t(m * m));
    for (int i = 0; i <= n; ++i) {
      for (int j = 0; j <= n; ++j) {
        const float phi = (2.0f * float(i) / float(n) - 1.0f) * 3.1415927f * 0.5f;
        const float theta = (float(j) / float(n)) * 3.1415927f * 2.0f;
        // The poles' rows meet in one point and the last column is the first: taken from the
        // rounded angles, they lay a few 1e-8 apart and left cracks between their faces.
        const bool pole = i == 0 || i == n, seam = j == 0 || j == n;
        const float cp = pole ? 0.0f : float(std::cos(double(phi))), sp = pole ? (i ? 1.0f : -1.0f) : float(std::sin(double(phi)));
        const float ct = seam ? 1.0f : float(std::cos(double(theta))), st = seam ? 0.0f : float(std::sin(double(theta)));
        vertices[size_t(m * i + j)] = Vector(r * (cp * ct), r * (cp * st), r * sp);
      }
    }
    const int faceCount = 2 * n * n;
    faces.resize(size_t(3 * faceCount));
    for (int i = 0; i < n; ++i) {
      for (int k = 0; k < n; ++k) {
        const int s = m * i + k, f = 2 * (n * i + k);
        const int a[6] = {s, s + m + 1, s + m, s, s + 1, s + m + 1};
        for (int q = 0; q < 6; ++q) faces[size_t(3 * f + q)] = a[q];
      }
    }
    faceNormals.resize(size_t(faceCount));
    weights.resize(size_t(faceCount));
    for (int f = 0; f < faceCount; ++f) {
      const Vector& va = vertices[size_t(faces[size_t(3 * f)])];
      const Vector e = crossf(vertices[size_t(faces[size_t(3 * f + 1)])] - va, vertices[size_t(faces[size_t(3 * f + 2)])] - va);
      const float len = std::sqrt(e.x * e.x + e.y * e.y + e.z * e.z);
      weights[size_t(f)] = len;
      faceNormals[size_t(f)] = len != 0.0f ? e / len : Vector(0.0f, 0.0f, 0.0f);
    }
    int count = faceCount;
    for (int f = 0; f < count;) {
      if (weights[size_t(f)] < 1e-12f) {
        --count;
        for (int q = 0; q < 3; ++q) faces[size_t(3 * f + q)] = faces[size_t(3 * count + q)];
        faceNormals[size_t(f)] = faceNormals[size_t(count)];
        weights[size_t(f)] = weights[size_t(count)];
      } else {
        ++f;
      }
    }
    faces.resize(size_t(3 * count));
    faceNormals.resize(size_t(count));
    weights.resize(size_t(count));
    normals.assign(vertices.size(), Vector(0.0f, 0.0f, 0.0f));
    for (int f = 0; f < count; ++f) {
      const Vector e = faceNormals[size_t(f)] * weights[size_t(f)];
      for (int q = 0; q < 3; ++q) normals[size_t(faces[size_t(3 * f + q)])] += e;
    }
    for (Vector& v : normals) {
      const float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
      if (len != 0.0f) v = v / len;
    }
  }

  // Whether the mesh of n subdivisions fits: its longest list (three indices a face, 2 n^2 faces)
  // within the lists' 32-bit counts and all of it, reckoned per index, within memory.
  static bool fits(int64_t n) {
    // Per face index: the index in the mesh, in the faces list and in the map channel, and a share
    // of the vertices, normals, uvw, face normals and weights.
    constexpr size_t bytesPerIndex = 3 * sizeof(int) + 2 * sizeof(Vector);
    // Past 46340 the (n + 1)^2 vertices alone pass the 32-bit counts; below it 6 n^2 fits 64 bits.
    return n >= 1 && n <= 46340 && allocationFits(6 * n * n, bytesPerIndex);
  }
};

class GeomSphereGeomSource : public NyraStaticGeomSource {
 public:
  static constexpr const char* typeName = "GeomSphere";
  static constexpr PluginID pluginID = 200910191519ULL;
  static constexpr InterfaceID mainInterface = EXT_STATIC_GEOM_SOURCE;

  static void parameters(ParamTable<GeomSphereGeomSource>& p) {
    p.addParamFloat("radius", &GeomSphereGeomSource::radius, 1.0f, -1, "Desired radius for the sphere");
    p.addParamInt("subdivs", &GeomSphereGeomSource::subdivs, 8, -1,
                  "Number of subdivisions when generating sphere triangle mesh");
  }

  explicit GeomSphereGeomSource(NyraPluginDesc* desc) : NyraStaticGeomSource(desc) { bindParameters(this); }
  // The mesh belongs to the plug-in manager, which may be deleting it too: it is left alone here.
  ~GeomSphereGeomSource() override = default;

  // Once the mesh exists every query but the plug-in interface goes to it: the core's hooks keep
  // reaching the sphere, so that it can delete the mesh at render end.
  PluginInterface* newInterface(InterfaceID id) override {
    if (meshPlugin && id != EXT_NYRA_PLUGIN) return meshPlugin->newInterface(id);
    return NyraStaticGeomSource::newInterface(id);
  }

  void renderBegin(NyraRenderer* renderer) override {
    releaseMesh();
    NyraSequenceData* seq = renderer ? renderer->getSequenceData() : nullptr;
    auto* access =
        seq ? static_cast<NyraRendererSceneAccess*>(seq->newInterface(EXT_NYRARENDERER_SCENEACCESS)) : nullptr;
    NyraScene* scene = access ? access->getScene() : nullptr;
    if (!scene || !scene->getPluginManager()) {
      if (seq && seq->progress)
        seq->progress->warning("%s", "GeomSphere requires scene access that is not provided - GeomSphere is not available");
      return;
    }
    manager = scene->getPluginManager();
    if (NyraParameterList* list = getParameterList()) list->cacheParams(0.0, TracePoint(0.0, 0.0, 0.0));
    // A radius that is not finite or below 0 makes no sphere (the sign is not dropped).
    leftOut.reset();
    if (!(radius >= 0.0f && std::isfinite(radius))) {
      leftOut.say(seq, this,
                  PluginNumbers::named("radius", radius) + (std::isfinite(radius) ? " is negative" : " is not finite") +
                      "; the sphere is left out");
      return;
    }
    // At least three subdivisions: one leaves faces of no area (none no grid at all) and two a flat
    // diamond, so the sphere would render as nothing.
    const int n = subdivs < 3 ? 3 : subdivs;
    if (n != subdivs && seq) logClampedPluginCount(seq->progress, this, "subdivs", subdivs, n);
    if (!SphereMesh::fits(n)) {
      refuse(seq, n);
      return;
    }
    Plugin* created = manager->newPlugin("GeomStaticMesh", nullptr, 0);
    auto* meshInterface = created ? static_cast<NyraPluginInterface*>(created->newInterface(EXT_NYRA_PLUGIN)) : nullptr;
    PluginBase* plugin = meshInterface ? meshInterface->getPlugin() : nullptr;
    auto* source = plugin ? static_cast<StaticGeomSourceInterface*>(plugin->newInterface(EXT_STATIC_GEOM_SOURCE)) : nullptr;
    if (!source) {
      if (created) manager->deletePlugin(created);
      return;
    }
    createdMesh = created;
    meshPlugin = plugin;
    meshSource = source;

    try {
      makeMesh(meshInterface, n);
    } catch (const std::bad_alloc&) {
      releaseMesh();
      refuse(seq, n);
    }
  }

  // A large scene's render ends without a deletion per sphere: the mesh leaves the table now and
  // goes, then its parameters, in the manager's batch.
  void renderEnd(NyraRenderer*) override {
    if (createdMesh && manager) {
      auto params = std::make_shared<std::vector<std::unique_ptr<NyraPluginParameter>>>(std::move(created_));
      manager->deletePluginLater(createdMesh, [params] { params->clear(); });
      createdMesh = nullptr;
    }
    releaseMesh();
  }

  NyraStaticGeometry* newInstance(MaterialInterface* material, BSDFInterface* bsdf, int nodeKey,
                                  VolumetricInterface* volume, NyraPluginList* lights, const TraceTransform& base,
                                  int objectID, const char* userAttributes, int primaryVisibility) override {
    return meshSource ? meshSource->newInstance(material, bsdf, nodeKey, volume, lights, base, objectID,
                                                userAttributes, primaryVisibility)
                      : nullptr;
  }
  void deleteInstance(NyraStaticGeometry* instance) override {
    if (meshSource) meshSource->deleteInstance(instance);
  }

  float radius = 1.0f;
  int subdivs = 8;

 private:
  // Builds the mesh of that many subdivisions and hands it to the mesh plug-in.
  void makeMesh(NyraPluginInterface* meshInterface, int subdivisions) {
    const SphereMesh mesh(radius, subdivisions);
    auto vertices = std::make_unique<DefVectorListParam>("vertices");
    vertices->setCount(int(mesh.vertices.size()));
    for (size_t i = 0; i < mesh.vertices.size(); ++i) (*vertices)[int(i)] = mesh.vertices[i];
    auto faces = std::make_unique<DefIntListParam>("faces");
    faces->setCount(int(mesh.faces.size()));
    for (size_t i = 0; i < mesh.faces.size(); ++i) (*faces)[int(i)] = mesh.faces[i];
    auto normals = std::make_unique<DefVectorListParam>("normals");
    normals->setCount(int(mesh.normals.size()));
    for (size_t i = 0; i < mesh.normals.size(); ++i) (*normals)[int(i)] = mesh.normals[i];
    auto channels = std::make_unique<MapChannelParam>("map_channels");
    {
      MapChannel channel;
      channel.idx = 1;
      for (int f : mesh.faces) channel.faces.append(f);
      for (const Vector& n : mesh.normals)
        channel.verts.append(Vector(std::asin(n.x) * 0.31830987f + 0.5f, std::asin(n.y) * 0.31830987f + 0.5f, 0.0f));
      channels->addChannel(channel);
    }
    created_.push_back(std::move(vertices));
    created_.push_back(std::move(faces));
    created_.push_back(std::move(normals));
    created_.push_back(std::move(channels));
    for (auto& p : created_) {
      if (!meshInterface->setParameter(p.get())) break;
    }
  }

  // One line naming the sphere and its subdivisions; the render goes on without the sphere.
  void refuse(NyraSequenceData* seq, int n) {
    if (seq->progress) {
      // The instance's name where it has one (plug-ins made by a host's manager may have none).
      const char* name = getName();
      const std::string label = name && *name ? std::string("GeomSphere \"") + name + "\"" : "GeomSphere";
      seq->progress->warning("%s: a mesh of %d subdivisions does not fit in memory - the sphere is not rendered",
                             label.c_str(), n);
    }
  }

  // Deletes the mesh this sphere made (it reads the parameters, so it goes first) and the
  // parameters handed to it.
  void releaseMesh() {
    if (createdMesh && manager) manager->deletePlugin(createdMesh);
    createdMesh = nullptr;
    meshPlugin = nullptr;
    meshSource = nullptr;
    created_.clear();
  }

  PluginManager* manager = nullptr;
  LeftOutNotice leftOut;
  std::vector<std::unique_ptr<NyraPluginParameter>> created_;
  Plugin* createdMesh = nullptr;
  PluginBase* meshPlugin = nullptr;
  StaticGeomSourceInterface* meshSource = nullptr;
};

}  // namespace nyra_GeomSphere

NYRA_PLUGIN_LIBRARY(nyra_GeomSphere::GeomSphereGeomSource, "Geometry for a simple sphere")
