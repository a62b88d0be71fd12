// Proxy instances in the core's ray server: the top primitive expands into voxel primitives, a
// voxel is loaded only when a ray reaches it and released when the server collapses it; hits
// report the mesh's faces, weights and normals (also on a mirrored node) and the shading reads of
// the hit's voxel; moving proxies follow their keys and vertex velocities.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>
#include <unistd.h>

#include "core/records.h"
#include "core/shading/core_rayserver.h"
#include "plugins/geometry/meshfile/proxyinstance.h"
#include "plugins/geometry/meshfile/test_support.h"
#include "sdk/interfaces/context.h"
#include "tests/plugins/record_renderer.h"

namespace {

using namespace NUtils;
using NUtils::testing::ListMesh;
using NUtils::testing::MemoryMesh;

// A flat grid of n x n squares of size 1 in z = 0 from (x0, 0), normals along +z tilted by x, uvw
// (x, y, 0).
ListMesh grid(int n, float x0 = 0.0f) {
  ListMesh m;
  for (int j = 0; j <= n; ++j) {
    for (int i = 0; i <= n; ++i) {
      m.vertices.push_back(Vector(x0 + float(i), float(j), 0.0f));
      Vector normal(0.1f * float(i), 0.0f, 1.0f);
      m.normals.push_back(normal / normal.length());
      m.uvw.push_back(Vector(float(i), float(j), 0.0f));
    }
  }
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i) {
      const int a = j * (n + 1) + i;
      m.faces.insert(m.faces.end(), {a, a + 1, a + n + 2, a, a + n + 2, a + n + 1});
    }
  }
  return m;
}

TraceTransform makeTransform(const Matrix& m, const Vector& offs) { return TraceTransform(Transform(m, offs)); }
TraceTransform translation(float x, float y, float z) { return makeTransform(Matrix(1), Vector(x, y, z)); }

struct FirstHit : IntersectCallback {
  int onIntersection(RayQuery& ray, int result, int) override {
    if (result) {
      hit = ray.hit;
      found = true;
    }
    return 0;
  }
  HitRecord hit;
  bool found = false;
};

// A sequence with the core's ray server and a frame whose motion-blur interval is [0, 1].
struct ProxyScene {
  ProxyScene() {
    sequence.rayServer = &server;
    frame.frameStart = 0.0;
    frame.frameEnd = 1.0;
  }
  // The server lets go of the primitives before the instances go.
  ~ProxyScene() {
    server.clearAll();
    instances.clear();
  }
  MeshFileInstance* instance(MeshFile* file, float playbackRate = 1.0f, float scale = 1.0f, int animated = 0) {
    instances.push_back(std::make_unique<MeshFileInstance>(nullptr, file, playbackRate, scale, animated, nullptr,
                                                           nullptr, 7, nullptr, nullptr, translation(0.0f, 0.0f, 0.0f), 3,
                                                           nullptr, 1));
    return instances.back().get();
  }
  void compile(MeshFileInstance& inst, const std::vector<TraceTransform>& keys) {
    std::vector<double> times;
    for (size_t i = 0; i < keys.size(); ++i) times.push_back(keys.size() > 1 ? double(i) / double(keys.size() - 1) : 0.0);
    inst.compileGeometry(&renderer, keys.data(), times.data(), int(keys.size()));
    server.buildAccelerators(1, nullptr, nullptr, nullptr);
  }
  // The ray traced and its record filled as the core does; false on a miss.
  bool cast(const Vector& from, const Vector& dir, IntersectionData& data, float time = 0.0f) {
    RayQuery ray;
    ray.origin[0] = from.x;
    ray.origin[1] = from.y;
    ray.origin[2] = from.z;
    ray.setDirection(dir.x, dir.y, dir.z);
    ray.segEnd = ray.maxDistance = 1e18;
    ray.time = time;
    FirstHit cb;
    server.traceRay(ray, 0, &cb, 0.0);
    if (!cb.found) return false;
    ray.hit = cb.hit;
    data = IntersectionData();
    data.primitive = cb.hit.primitive;
    GeometryGenerator* filler = cb.hit.primitive ? cb.hit.primitive->getRecordFiller() : nullptr;
    if (!filler) return false;
    filler->setIntersectionData(ray, data);
    return true;
  }

  CoreRayServer server;
  NyraSequenceData sequence;
  NyraFrameData frame;
  plugin_testing::RecordRenderer renderer{&sequence, &frame};
  std::vector<std::unique_ptr<MeshFileInstance>> instances;
};

Vector unitOf(const Vector& v) { return v / v.length(); }

TEST(ProxyPrimitives, HitsGiveTheFaceItsWeightsAndNormalsThatPointOutOfPlainAndMirroredNodes) {
  const ListMesh mesh = grid(4);
  MemoryMesh file;
  NUtils::testing::addMeshVoxels(file, mesh, 2);
  struct Case {
    const char* name;
    TraceTransform key;
    float scale;
  } cases[] = {
      {"plain", translation(-2.0f, -2.0f, -5.0f), 1.0f},
      {"scaled", translation(-4.0f, -4.0f, -5.0f), 2.0f},
      {"mirrored", makeTransform(Matrix(Vector(-1.0f, 0.0f, 0.0f), Vector(0.0f, 1.0f, 0.0f), Vector(0.0f, 0.0f, 1.0f)), Vector(2.0f, -2.0f, -5.0f)), 1.0f},
      {"rotated", makeTransform(Matrix(Vector(0.0f, 1.0f, 0.0f), Vector(-1.0f, 0.0f, 0.0f), Vector(0.0f, 0.0f, 1.0f)), Vector(2.0f, -2.0f, -5.0f)), 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProxyScene scene;
    auto inst = scene.instance(&file, 1.0f, c.scale);
    scene.compile(*inst, {c.key});
    // The key as the proxy applies it: its matrix scaled about the node's origin.
    TraceTransform placed = c.key;
    for (Vector& column : placed.m.f) column *= c.scale;
    const Matrix outward = transpose(inverseTransform(placed).m);
    // A ray at the centroid of every face of the mesh.
    const int faces = int(mesh.faces.size() / 3);
    for (int f = 0; f < faces; ++f) {
      Vector corner[3];
      for (int k = 0; k < 3; ++k) corner[k] = mesh.vertices[size_t(mesh.faces[size_t(3 * f + k)])];
      const Vector centroid = transformPoint(placed, (corner[0] + corner[1] + corner[2]) / 3.0f);
      IntersectionData data;
      ASSERT_TRUE(scene.cast(Vector(0.0f, 0.0f, 0.0f), centroid, data)) << f;
      const int voxel = f < faces / 2 ? 0 : 1;
      const auto* hit = dynamic_cast<const MeshVoxelHit*>(data.primitive);
      ASSERT_NE(hit, nullptr);
      EXPECT_EQ(hit->hitVoxelIndex(), voxel);
      EXPECT_EQ(data.faceIndex, f - voxel * (faces / 2));
      for (float w : data.weights) EXPECT_NEAR(w, 1.0f / 3.0f, 1e-4);
      EXPECT_NEAR(data.distance, 1.0, 1e-5);
      EXPECT_NEAR(data.point.x, centroid.x, 1e-4);
      EXPECT_NEAR(data.point.z, centroid.z, 1e-4);
      // Normals point out of the surface (object +z) and the record's triangle is the face.
      const Vector out = unitOf(transformVector(outward, Vector(0.0f, 0.0f, 1.0f)));
      EXPECT_NEAR(dot(unitOf(data.gnormal), out), 1.0f, 1e-5);
      Vector smooth(0.0f, 0.0f, 0.0f);
      for (int k = 0; k < 3; ++k) smooth += mesh.normals[size_t(mesh.faces[size_t(3 * f + k)])] / 3.0f;
      EXPECT_NEAR(dot(unitOf(data.normal), unitOf(transformVector(outward, smooth))), 1.0f, 1e-5);
      const Vector p0 = transformPoint(placed, corner[0]);
      EXPECT_NEAR((data.triangle[0] - p0).length(), 0.0f, 1e-4);
      EXPECT_NEAR((data.triangle[1] - (transformPoint(placed, corner[1]) - p0)).length(), 0.0f, 1e-4);
      EXPECT_NEAR((data.triangle[2] - (transformPoint(placed, corner[2]) - p0)).length(), 0.0f, 1e-4);
      EXPECT_EQ(data.objectId, 3);
      EXPECT_EQ(data.shadeInstance, static_cast<PluginBase*>(static_cast<NyraShadeInstance*>(&inst->staticShadeInstance)));
    }
  }
}

TEST(ProxyPrimitives, VoxelsAreLoadedWhenRaysReachThemAndReleasedWhenTheServerCollapses) {
  // Three voxels side by side along x: a ray down onto the middle one loads it alone.
  MemoryMesh file;
  for (int v = 0; v < 3; ++v) NUtils::testing::addMeshVoxels(file, grid(1, float(2 * v)), 1);
  ProxyScene scene;
  auto inst = scene.instance(&file);
  scene.compile(*inst, {translation(0, 0, -5)});
  EXPECT_EQ(file.loads, 0);
  IntersectionData data;
  ASSERT_TRUE(scene.cast(Vector(0.0f, 0.0f, 0.0f), Vector(2.5f, 0.5f, -5.0f), data));
  EXPECT_EQ(dynamic_cast<const MeshVoxelHit*>(data.primitive)->hitVoxelIndex(), 1);
  EXPECT_EQ(file.loads, 1);
  // A second ray into the same voxel loads nothing more; a miss loads nothing.
  ASSERT_TRUE(scene.cast(Vector(0.0f, 0.0f, 0.0f), Vector(2.2f, 0.7f, -5.0f), data));
  EXPECT_FALSE(scene.cast(Vector(0.0f, 0.0f, 0.0f), Vector(0.0f, 5.0f, -5.0f), data));
  EXPECT_EQ(file.loads, 1);
  // The three voxel primitives and the one tree primitive.
  EXPECT_EQ(scene.server.expandedPrimitiveCount(), 4);
  scene.server.releaseAccelerators();
  EXPECT_EQ(file.releases, file.loads);
  EXPECT_EQ(scene.server.expandedPrimitiveCount(), 0);
  // The next frame loads the voxel again.
  scene.server.clearAll();
  scene.compile(*inst, {translation(0, 0, -5)});
  ASSERT_TRUE(scene.cast(Vector(0.0f, 0.0f, 0.0f), Vector(2.5f, 0.5f, -5.0f), data));
  EXPECT_EQ(file.loads, 2);
  scene.server.releaseAccelerators();
  EXPECT_EQ(file.releases, 2);
}

TEST(ProxyPrimitives, ShadingReadsTheUVWAndFaceInformationOfTheHitVoxel) {
  // One face with uvw corners (0, 0), (1, 0), (1, 1), its second corner's value missing in
  // channel 2, and face information words (info 5, edges 6 | 8, material 9).
  const std::vector<float> verts = {0, 0, 0, 1, 0, 0, 1, 1, 0};
  const std::vector<uint32_t> faces = {0, 1, 2};
  const std::vector<float> uvw = {0, 0, 0, 1, 0, 0, 1, 1, 0};
  const std::vector<float> missing = {0, 0, 0, 2e30f, 0, 0, 1, 1, 0};
  const std::vector<uint32_t> info = {5, 6 | 8, 9};
  using NUtils::testing::bytesOf;
  MemoryMesh file;
  file.add({{MESH_CHANNEL_VERTICES, 0, 12, bytesOf(verts)},
            {MESH_CHANNEL_FACES, 0, 12, bytesOf(faces)},
            {MESH_CHANNEL_FACE_INFO, 0, 12, bytesOf(info)},
            {MESH_CHANNEL_MAP_BASE + 1, MESH_CHANNEL_FACES, 12, bytesOf(uvw)},
            {MESH_CHANNEL_MAP_BASE + 2, MESH_CHANNEL_FACES, 12, bytesOf(missing)}},
           NUtils::testing::makeBox(0, 0, 0, 1, 1, 0), VOXEL_FLAG_GEOMETRY);
  ProxyScene scene;
  auto inst = scene.instance(&file);
  scene.compile(*inst, {translation(0, 0, -5)});
  NyraContext rc;
  ASSERT_TRUE(scene.cast(Vector(0.0f, 0.0f, 0.0f), Vector(0.75f, 0.25f, -5.0f), rc.isData));
  ASSERT_EQ(rc.isData.shadeData, inst->hitShadeable());
  auto* mapped = static_cast<MappedSurface*>(rc.isData.shadeData->newInterface(EXT_MAPPED_SURFACE));
  auto* surface = static_cast<SurfaceInfoInterface*>(rc.isData.shadeData->newInterface(EXT_SURFACE_INFO));
  ASSERT_TRUE(mapped && surface);
  const int loads = file.loads;
  Vector t;
  mapped->getUVW(t, rc, 1);
  EXPECT_NEAR(t.x, 0.75f, 1e-5);
  EXPECT_NEAR(t.y, 0.25f, 1e-5);
  EXPECT_NEAR(mapped->getLastVertexWeight(rc, 1), 0.0f, 1e-6);
  // The missing corner carries weight 0.5 at this point and is left out of the uvw.
  mapped->getUVW(t, rc, 2);
  EXPECT_NEAR(t.x, 0.25f, 1e-5);
  EXPECT_NEAR(mapped->getLastVertexWeight(rc, 2), 0.5f, 1e-5);
  // An absent channel.
  mapped->getUVW(t, rc, 3);
  EXPECT_EQ(t.x, 0.0f);
  EXPECT_EQ(mapped->getLastVertexWeight(rc, 3), 1.0f);
  Transform uvwTm;
  mapped->getUVWTransform(uvwTm, rc, 1);
  EXPECT_NEAR(uvwTm.offs.x, 0.75f, 1e-5);
  EXPECT_NEAR(uvwTm.m.f[0].x, 1.0f, 1e-5);
  EXPECT_EQ(surface->getFaceMtlID(rc), 9);
  EXPECT_EQ(surface->getFaceInfoWord(rc), 5);
  EXPECT_EQ(surface->getFaceEdgeVisibility(rc), 6);
  // Every query gives its load back.
  EXPECT_EQ(file.loads - loads, file.releases);
  scene.server.releaseAccelerators();
  EXPECT_EQ(file.releases, file.loads);
}

// Records what an expanding primitive registers.
template <class Box>
struct RecordingRegistry : DynamicRaycaster<Box> {
  void remove(int, RayTreeBoxPrimitive<Box>* owner) override {
    std::erase_if(inserted, [&](RayTreeBoxPrimitive<Box>* p) { return p->owner == owner; });
  }
  void insert(int, RayTreeBoxPrimitive<Box>* p, RayTreePrimitive* owner, int id) override {
    p->owner = owner;
    p->id = id;
    inserted.push_back(p);
  }
  void notifyHandler(int, int) override {}
  int newRayId() override { return next++; }
  int reserveRayIds(int n) override {
    const int first = next;
    next += n;
    return first;
  }
  std::vector<RayTreeBoxPrimitive<Box>*> inserted;
  int next = 100;
};

TEST(ProxyPrimitives, ExpansionMakesOneVoxelPrimitivePerGeometricVoxelAndKeySegmentWithConsecutiveIds) {
  MemoryMesh file;
  NUtils::testing::addMeshVoxels(file, grid(1, 0.0f), 1);
  NUtils::testing::addMeshVoxels(file, grid(1, 3.0f), 1);
  const TraceTransform keys[3] = {translation(0, 0, -5), translation(1, 0, -5), translation(1, 1, -5)};
  MovingMeshInterfacePrimitive moving;
  moving.init(&file, 3, keys, nullptr, nullptr, 1.0f);
  EXPECT_EQ(moving.bbox.tmin, 0.0f);
  EXPECT_EQ(moving.bbox.tmax, 1.0f);
  RecordingRegistry<MovingBox> registry;
  const int bytes = moving.expand(&registry, 0);
  EXPECT_EQ(bytes, int(4 * sizeof(MovingMeshVoxelPrimitive)));
  ASSERT_EQ(registry.inserted.size(), 4u);
  for (int i = 0; i < 4; ++i) {
    auto* p = static_cast<MovingMeshVoxelPrimitive*>(registry.inserted[size_t(i)]);
    SCOPED_TRACE(i);
    EXPECT_EQ(p->id, 100 + (i / 2) + 2 * (i % 2));
    EXPECT_EQ(p->voxelIndex, i / 2);
    EXPECT_EQ(p->keySegment, i % 2);
    // Segment k spans the key times k / 2 .. (k + 1) / 2.
    EXPECT_EQ(p->bbox.tmin, 0.5f * float(i % 2));
    EXPECT_EQ(p->bbox.tmax, 0.5f * float(i % 2 + 1));
  }
  // Expanding a voxel primitive loads the voxel and registers its tree under it; collapsing
  // gives both back.
  auto* first = static_cast<MovingMeshVoxelPrimitive*>(registry.inserted[0]);
  EXPECT_GT(first->expand(&registry, 0), 0);
  EXPECT_EQ(file.loads, 1);
  ASSERT_EQ(registry.inserted.size(), 5u);
  EXPECT_EQ(registry.inserted.back()->owner, first);
  const int treeId = first->treeId;
  first->collapse(&registry, 0);
  EXPECT_EQ(file.releases, 1);
  EXPECT_EQ(registry.inserted.size(), 4u);
  first->expand(&registry, 0);
  EXPECT_EQ(file.loads, 2);
  EXPECT_EQ(first->treeId, treeId);
  first->collapse(&registry, 0);
  EXPECT_EQ(moving.collapse(&registry, 0), bytes);
  EXPECT_TRUE(registry.inserted.empty());

  // A file without voxels with geometry: an empty box and nothing registered.
  MemoryMesh none;
  none.add(NUtils::testing::triangleStrip(2, 0.0f, false), NUtils::testing::makeBox(0, 0, 0, 1, 1, 1), 0);
  StaticMeshInterfacePrimitive top;
  top.init(&none, translation(0.0f, 0.0f, 0.0f), nullptr, nullptr);
  EXPECT_FALSE(top.bbox.isValid());
  RecordingRegistry<StaticBox> statics;
  top.expand(&statics, 0);
  EXPECT_TRUE(statics.inserted.empty());
  top.collapse(&statics, 0);
}

TEST(ProxyPrimitives, AMovingProxyFollowsItsKeysAndItsVertexVelocitiesAtTheClampedPlaybackRate) {
  // A square at z = -5 over x in [0, 1]; its vertices move +1 along x per file frame.
  ListMesh square = grid(1);
  square.velocities.assign(square.vertices.size(), Vector(1.0f, 0.0f, 0.0f));
  MemoryMesh file;
  NUtils::testing::addMeshVoxels(file, square, 1);
  // Where a ray along -z at x finds the square at ray time t.
  auto hits = [](ProxyScene& scene, float x, float t) {
    IntersectionData data;
    return scene.cast(Vector(x, 0.5f, 0.0f), Vector(0.0f, 0.0f, -1.0f), data, t);
  };
  {
    // Two keys 2 apart along x, vertices still (not animated, no velocities read as motion).
    ListMesh still = grid(1);
    MemoryMesh stillFile;
    NUtils::testing::addMeshVoxels(stillFile, still, 1);
    ProxyScene scene;
    scene.sequence.motionBlur.on = 1;
    auto inst = scene.instance(&stillFile);
    scene.compile(*inst, {translation(0, 0, -5), translation(2, 0, -5)});
    EXPECT_EQ(inst->isMoving, 1);
    EXPECT_TRUE(hits(scene, 0.5f, 0.0f));
    EXPECT_FALSE(hits(scene, 0.5f, 1.0f));
    EXPECT_TRUE(hits(scene, 2.5f, 1.0f));
    EXPECT_TRUE(hits(scene, 1.5f, 0.5f));
    EXPECT_FALSE(hits(scene, 0.5f, 0.75f));
  }
  {
    // One key of a file that is not animated: static under motion blur, velocities or not.
    ProxyScene scene;
    scene.sequence.motionBlur.on = 1;
    auto* inst = scene.instance(&file);
    scene.compile(*inst, {translation(0, 0, -5)});
    EXPECT_EQ(inst->isMoving, 0);
    EXPECT_TRUE(hits(scene, 0.1f, 1.0f));
  }
  struct Case {
    float playbackRate;
    float start, end;  // how far the vertices have moved at ray times 0 and 1
  } cases[] = {{0.5f, 0.0f, 0.5f}, {3.0f, 0.0f, 1.0f}, {-0.5f, 1.0f, 0.5f}, {-4.0f, 1.0f, 0.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.playbackRate);
    ProxyScene scene;
    scene.sequence.motionBlur.on = 1;
    auto inst = scene.instance(&file, c.playbackRate, 1.0f, 1);
    scene.compile(*inst, {translation(0, 0, -5)});
    EXPECT_EQ(inst->isMoving, 1);
    EXPECT_FLOAT_EQ(inst->vertexTimeScale, std::clamp(c.playbackRate, -1.0f, 1.0f));
    for (const auto& [time, shift] : {std::pair{0.0f, c.start}, std::pair{1.0f, c.end}}) {
      EXPECT_TRUE(hits(scene, shift + 0.1f, time)) << time;
      EXPECT_TRUE(hits(scene, shift + 0.9f, time)) << time;
      EXPECT_FALSE(hits(scene, shift - 0.1f, time)) << time;
      EXPECT_FALSE(hits(scene, shift + 1.1f, time)) << time;
    }
    // The hit's velocity: the vertex velocity times the playback rate over the frame's interval.
    NyraContext rc;
    ASSERT_TRUE(scene.cast(Vector(c.start + 0.5f, 0.5f, 0.0f), Vector(0.0f, 0.0f, -1.0f), rc.isData, 0.0f));
    auto* object = static_cast<ObjectShadeInstance*>(rc.isData.shadeInstance->newInterface(EXT_OBJECT_SHADE_INSTANCE));
    ASSERT_NE(object, nullptr);
    Vector v;
    object->getVelocity(v, rc);
    EXPECT_NEAR(v.x, c.playbackRate, 1e-5);
    EXPECT_NEAR(v.y, 0.0f, 1e-6);
  }
}

}  // namespace

namespace {

// Lanes of a packet kept in world space, as a tracer hands them to a primitive.
struct TestPacket : PacketLanes {
  void getLaneRay(int lane, double start, double end, RayQuery& ray) override {
    ray = rays[lane];
    ray.segStart = ray.rayStart = start;
    ray.segEnd = std::min(end, best[lane].distance);
    ray.hit = best[lane];
  }
  bool setLaneHit(int lane, const RayQuery& ray) override {
    if (!(ray.hit.distance < best[lane].distance)) return false;
    best[lane] = ray.hit;
    return true;
  }
  RayQuery rays[kBunchLanes];
  HitRecord best[kBunchLanes];
};

TEST(ProxyPrimitives, BundlesOfSixtyFourRaysHitAsTheRaysDoOneByOne) {
  // A bumpy grid in three voxels, placed scaled and moved; rays from one point into all directions
  // towards it, some missing.
  ListMesh mesh = grid(6);
  for (size_t i = 0; i < mesh.vertices.size(); ++i) mesh.vertices[i].z = 0.3f * std::sin(2.0f * float(i));
  MemoryMesh file;
  NUtils::testing::addMeshVoxels(file, mesh, 3);
  const TraceTransform key = makeTransform(Matrix(Vector(2.0f, 0.0f, 0.0f), Vector(0.0f, 2.0f, 0.0f), Vector(0.0f, 0.0f, 2.0f)), Vector(-6.0f, -6.0f, -4.0f));
  StaticMeshInterfacePrimitive top;
  top.init(&file, key, nullptr, nullptr);
  RecordingRegistry<StaticBox> registry;
  top.expand(&registry, 0);
  const std::vector<RayTreeBoxPrimitive<StaticBox>*> voxels = registry.inserted;
  for (auto* v : voxels) static_cast<StaticMeshVoxelPrimitive*>(v)->expand(&registry, 0);
  std::vector<StaticMeshTreePrimitive*> trees;
  for (size_t i = voxels.size(); i < registry.inserted.size(); ++i)
    trees.push_back(static_cast<StaticMeshTreePrimitive*>(registry.inserted[i]));
  ASSERT_EQ(trees.size(), 3u);

  RayBunch bunch;
  TestPacket packet;
  uint8_t lanes[kBunchLanes];
  double starts[kBunchLanes], ends[kBunchLanes];
  HitRecord single[kBunchLanes];
  for (int r = 0; r < kBunchLanes; ++r) {
    const float a = 0.11f * float(r), b = 0.07f * float(r);
    const Vector d(std::sin(a) * 0.9f, std::cos(b) * 0.8f, -1.0f);
    RayQuery ray;
    ray.origin[0] = 0.5;
    ray.origin[1] = 0.25;
    ray.origin[2] = 2.0;
    ray.setDirection(d.x, d.y, d.z);
    ray.segEnd = ray.maxDistance = 1e18;
    packet.rays[r] = ray;
    for (StaticMeshTreePrimitive* t : trees) {
      ray.segStart = 0.0;
      ray.segEnd = std::min(1e18, ray.hit.distance);
      t->intersect(ray);
    }
    single[r] = ray.hit;
    bunch.originX[r] = 0.5f;
    bunch.originY[r] = 0.25f;
    bunch.originZ[r] = 2.0f;
    bunch.directionX[r] = d.x;
    bunch.directionY[r] = d.y;
    bunch.directionZ[r] = d.z;
    bunch.skipId[r] = -1;
    lanes[r] = uint8_t(r);
    starts[r] = 0.0;
    ends[r] = 1e18;
  }
  prepareBunchLanes(bunch);
  HitBunch hits;
  for (int r = 0; r < kBunchLanes; ++r) {
    hits.hit[r] = 0;
    hits.distance[r] = 1e18;
  }
  for (StaticMeshTreePrimitive* t : trees) {
    t->intersectBunch(bunch, hits, starts, ends, lanes, kBunchLanes);
    t->intersectPacket(packet, starts, ends, lanes, kBunchLanes);
  }
  int hitCount = 0;
  for (int r = 0; r < kBunchLanes; ++r) {
    SCOPED_TRACE(r);
    const bool hit = single[r].primitive != nullptr;
    hitCount += hit ? 1 : 0;
    ASSERT_EQ(hits.hit[r] != 0, hit);
    ASSERT_EQ(packet.best[r].primitive, single[r].primitive);
    if (!hit) continue;
    EXPECT_EQ(hits.primitive[r], single[r].primitive);
    EXPECT_EQ(hits.faceIndex[r], single[r].faceIndex);
    EXPECT_EQ(hits.hitId[r], single[r].hitId);
    EXPECT_NEAR(hits.distance[r], single[r].distance, 1e-9);
    EXPECT_NEAR(hits.weight1[r], single[r].weights[1], 1e-6);
    EXPECT_EQ(packet.best[r].faceIndex, single[r].faceIndex);
    EXPECT_NEAR(packet.best[r].distance, single[r].distance, 1e-9);
  }
  EXPECT_GT(hitCount, 16);
  EXPECT_LT(hitCount, kBunchLanes);
  for (auto* v : voxels) static_cast<StaticMeshVoxelPrimitive*>(v)->collapse(&registry, 0);
  top.collapse(&registry, 0);
  EXPECT_EQ(file.loads, file.releases);
}

}  // namespace

namespace {

TEST(ProxyPrimitives, EachExpansionReportsTheBytesItsCollapseFrees) {
  // A proxy file of two voxels with geometry and one without, read by the file reader.
  MemoryMesh memory;
  NUtils::testing::addMeshVoxels(memory, grid(3), 2);
  memory.add(NUtils::testing::triangleStrip(2, 0.0f, false), NUtils::testing::makeBox(0, 0, 0, 1, 1, 1), 0);
  const std::string path = ::testing::TempDir() + "proxy-bytes-" + std::to_string(::getpid()) + ".nrmesh";
  ASSERT_EQ(memory.writeToFile(path.c_str()), 1);
  DefMeshFile file;
  ASSERT_EQ(file.open(path.c_str()), 1);

  StaticMeshInterfacePrimitive top;
  top.init(&file, translation(0, 0, -5), nullptr, nullptr);
  RecordingRegistry<StaticBox> registry;
  const int topBytes = top.expand(&registry, 0);
  EXPECT_EQ(topBytes, int(3 * sizeof(StaticMeshVoxelPrimitive)));
  ASSERT_EQ(registry.inserted.size(), 2u);
  auto* voxel = static_cast<StaticMeshVoxelPrimitive*>(registry.inserted[1]);
  EXPECT_EQ(voxel->id, top.firstVoxelId + 1);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const int loaded = voxel->expand(&registry, 0);
    ASSERT_NE(voxel->voxel, nullptr);
    // The voxel's channels and its tree.
    EXPECT_GT(uint64_t(loaded), voxel->voxel->getMemUsage() - voxel->voxel->geometry->getMemUsage());
    EXPECT_EQ(uint64_t(loaded), voxel->voxel->getMemUsage());
    // Expanding again changes nothing.
    EXPECT_EQ(voxel->expand(&registry, 0), 0);
    EXPECT_EQ(voxel->collapse(&registry, 0), loaded);
    EXPECT_EQ(voxel->voxel, nullptr);
    EXPECT_EQ(voxel->collapse(&registry, 0), 0);
  }
  EXPECT_EQ(top.collapse(&registry, 0), topBytes);
  EXPECT_TRUE(registry.inserted.empty());
  // The ids reserved at the first expansion serve the next one.
  const int first = top.firstVoxelId;
  top.expand(&registry, 0);
  EXPECT_EQ(top.firstVoxelId, first);
  EXPECT_EQ(registry.inserted[0]->id, first);
  top.collapse(&registry, 0);
  file.close();
  std::remove(path.c_str());
}

}  // namespace
