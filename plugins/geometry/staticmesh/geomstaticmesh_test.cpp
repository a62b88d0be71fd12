// GeomStaticMesh loaded from the build's plug-in folder: its descriptors and parameter table, the
// mesh information at a time, loading with its messages, validation, welding and mapping channels.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "plugins/geometry/meshbase/geomsource.h"
#include "plugins/geometry/meshbase/meshinfo.h"
#include "sdk/params/list_params.h"
#include "sdk/params/params.h"
#include "sdk/plugman/advanced_plugin_manager.h"
#include "sdk/utils/testing/quiet_progress.h"

using namespace NUtils;

namespace {

// Loads the plug-in library into a manager for each test, hands the mesh parameters built by small
// helpers, and checks what comes back through its interfaces. The fixture owns the parameters
// while the plug-in gets raw pointers, so they must outlive the plug-in's use of them. Most tests
// call loaded(), which asks for the mesh at time 0, loads it with the recorder and keeps it for
// releaseAll(). Tests with a table of cases run TearDown() and SetUp() by hand between cases to
// start from a new plug-in. The recorder stores each message behind its level, so whole lines can
// be compared.
class LogRecorder : public NUtils::testing::QuietProgressCallback {
 public:
  // Formats into a fixed buffer; vsnprintf cuts a message at 1023 characters instead of writing
  // past it.
  int DumpMsg(int, int level, const char* format, ...) override {
    char buffer[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    lines.push_back(std::to_string(level) + " " + buffer);
    return 1;
  }

  std::vector<std::string> lines;
};

struct V3 {
  float x, y, z;
};

Vector vec(float x, float y, float z) { return Vector(x, y, z); }

// The tolerance is absolute and applies to each component by itself.
void expectVector(const Vector& v, float x, float y, float z, float eps = 1e-5f) {
  EXPECT_NEAR(v.x, x, eps);
  EXPECT_NEAR(v.y, y, eps);
  EXPECT_NEAR(v.z, z, eps);
}

class GeomStaticMeshTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder comes from the environment; without the variable the test stops here, before a
    // null pointer reaches std::string.
    const char* dir = std::getenv("NYRA_PLUGIN_DIR");
    ASSERT_NE(dir, nullptr);
    ASSERT_TRUE(manager.load_library((std::string(dir) + "/nyra_GeomStaticMesh.so").c_str()));
    mesh = manager.new_plugin("GeomStaticMesh", L"box");
    ASSERT_NE(mesh, nullptr);
    // This is the name that the expected load messages quote as mesh "box".
    mesh->setName("box");
    // The interface points into the plug-in, so it is fetched anew by each SetUp() and must not be
    // used after TearDown().
    info = static_cast<MeshInfoInterface*>(mesh->newInterface(EXT_MESH_INFO));
    ASSERT_NE(info, nullptr);
  }
  void TearDown() override {
    // The held infos go back through info, which belongs to the plug-in, so this has to come
    // before the manager is cleared.
    releaseAll();
    manager.clear();
  }

  // Hands the parameter to the mesh and keeps ownership in params. The raw pointer is taken first
  // because the move empties the unique_ptr. Setting a name a second time leaves the earlier
  // object alive in params until params is cleared.
  template <class P>
  P* set(std::unique_ptr<P> param) {
    P* p = param.get();
    EXPECT_EQ(mesh->setParameter(p), 1) << p->getName();
    params.push_back(std::move(param));
    return p;
  }
  void setVectors(const char* name, const std::vector<V3>& values) {
    auto p = std::make_unique<DefVectorListParam>(name);
    p->setCount(int(values.size()));
    for (size_t i = 0; i < values.size(); ++i) (*p)[int(i)] = Vector(values[i].x, values[i].y, values[i].z);
    set(std::move(p));
  }
  void setInts(const char* name, const std::vector<int>& values) {
    auto p = std::make_unique<DefIntListParam>(name);
    p->setCount(int(values.size()));
    for (size_t i = 0; i < values.size(); ++i) (*p)[int(i)] = values[i];
    set(std::move(p));
  }
  void setChannel(int id, const std::vector<V3>& uvw, const std::vector<int>& faces) {
    // The first call creates the list parameter and later calls add to the same one. A test that
    // clears params must also reset channels to null, or the next call would use a deleted object.
    if (!channels) channels = set(std::make_unique<MapChannelParam>("map_channels"));
    NUtils::MapChannel c;
    c.idx = id;
    for (const V3& v : uvw) c.verts.append(Vector(v.x, v.y, v.z));
    for (int f : faces) c.faces.append(f);
    channels->addChannel(c);
  }
  // The mesh at time 0, loaded with the recorder.
  MeshInfo* loaded() {
    // The info is shared by time: a second call without releaseAll() in between returns the one
    // already cached, with the parameters it was created from.
    MeshInfo* m = info->getMeshInfo(0.0);
    held.push_back(m);
    m->load(&log);
    return m;
  }
  void releaseAll() {
    for (MeshInfo* m : held) info->releaseMeshInfo(m);
    // Emptying the list makes a second call harmless, as when a test releases by itself and
    // TearDown() follows.
    held.clear();
  }

  // Builds the parts of a shading context that the mesh queries here depend on: the face, the
  // weights of its three corners and the ray flags.
  static NyraContext hit(int face, float w0, float w1, float w2, int flags = 0) {
    NyraContext rc;
    rc.isData.faceIndex = face;
    rc.isData.weights[0] = w0;
    rc.isData.weights[1] = w1;
    rc.isData.weights[2] = w2;
    rc.rayFlags = flags;
    return rc;
  }

  AdvancedPluginManager manager;
  NyraPlugin* mesh = nullptr;
  MeshInfoInterface* info = nullptr;
  // Points to an object owned by params, or is null before the first setChannel().
  MapChannelParam* channels = nullptr;
  std::vector<std::unique_ptr<NyraPluginParameter>> params;
  // One entry per reference taken, so an info obtained twice must be listed twice.
  std::vector<MeshInfo*> held;
  LogRecorder log;
};

struct LibraryLister : EnumLibraryCallback {
  int enumLibrary(PluginLibDesc* lib) override {
    // Copies the name into a std::string to compare text, not pointers. found stays null if no
    // library has the name.
    if (std::string(lib->getName()) == "GeomStaticMesh") found = lib;
    return 1;
  }
  PluginLibDesc* found = nullptr;
};

TEST_F(GeomStaticMeshTest, LibraryDescriptorsAndInterfaces) {
  LibraryLister lister;
  manager.getPluginManager()->enumLibraries(&lister);
  ASSERT_NE(lister.found, nullptr);
  EXPECT_STREQ(lister.found->getDescription(), "Static mesh plugin for Nyra");
  EXPECT_EQ(lister.found->enumDescs(nullptr), 1);

  PluginDesc* desc = mesh->getPluginDesc();
  EXPECT_EQ(desc->getPluginID(), PluginID(2004101812));
  EXPECT_STREQ(desc->getName(), "GeomStaticMesh");
  // The two numbers are the ids of the geometry source and plug-in interfaces, written out so that
  // a change of the constants fails here.
  EXPECT_TRUE(desc->supportsInterface(0x77770003));
  EXPECT_TRUE(desc->supportsInterface(0x7776FFFF));
  // The descriptor does not list these two, although the instance answers for them below.
  EXPECT_FALSE(desc->supportsInterface(EXT_MESH_INFO));
  EXPECT_FALSE(desc->supportsInterface(EXT_PRIMARY_VISIBILITY));

  struct Answer {
    InterfaceID id;
    const char* name;
  };
  for (const Answer& a : {Answer{0x77B12D05, "EXT_PRIMARY_VISIBILITY"}, Answer{EXT_MESH_INFO, "EXT_MESH_INFO"},
                          Answer{0x77770003, "EXT_STATIC_GEOM_SOURCE"}, Answer{0x7776FFFF, "EXT_NYRA_PLUGIN"}}) {
    PluginInterface* i = mesh->newInterface(a.id);
    ASSERT_NE(i, nullptr) << a.name;
    EXPECT_EQ(i->getInterfaceID(), a.id);
    EXPECT_STREQ(i->getInterfaceName(), a.name);
    // Whichever interface is asked, getPlugin() must give the same address, despite the different
    // base each interface pointer refers to.
    EXPECT_EQ(i->getPlugin(), static_cast<PluginBase*>(static_cast<Plugin*>(mesh)));
  }
  // An unknown id gives null, not some default interface.
  EXPECT_EQ(mesh->newInterface(0x12345), nullptr);

  auto* visibility = static_cast<PrimaryVisibilityInterface*>(mesh->newInterface(EXT_PRIMARY_VISIBILITY));
  // primaryVisibility is a bound member, so the parameters are cached before it is read.
  mesh->getParameterList()->cacheParams(0.0, TracePoint(0.0, 0.0, 0.0));
  EXPECT_EQ(visibility->getPrimaryVisibility(), 1);
  set(std::make_unique<DefIntParam>("primary_visibility", 0));
  // Setting the parameter does not touch the bound member; this second caching brings the 0 into
  // it.
  mesh->getParameterList()->cacheParams(0.0, TracePoint(0.0, 0.0, 0.0));
  EXPECT_EQ(visibility->getPrimaryVisibility(), 0);
}

TEST_F(GeomStaticMeshTest, ParameterTable) {
  struct Row {
    const char* name;
    int type;
    int count;
    bool hasDefault;
    const char* description;
  };
  // The rows stand in the order of the plug-in's own table, since they are compared by index. A
  // count of 0 marks a list and -1 a single value.
  const Row rows[] = {
      {"vertices", paramtype_vector, 0, false, nullptr},
      {"faces", paramtype_int, 0, false, nullptr},
      {"normals", paramtype_vector, 0, false, nullptr},
      {"faceNormals", paramtype_int, 0, false, nullptr},
      {"map_channels", paramtype_list, 0, false,
       "A list of mapping channels; each channel itself is a list of 3 elements - the channel index, the channel "
       "vertices and the channel faces."},
      {"edge_visibility", paramtype_int, 0, false,
       "A list of edge visibility flags, each integer in the list has edge visibility information for 10 "
       "consecutive faces"},
      {"face_mtlIDs", paramtype_int, 0, false, "Material IDs for each face"},
      {"smooth_derivs", paramtype_list, 0, false,
       "A list of mapping channels with smooth derivs; this can also be a single boolean value to specify whether "
       "all channels are smooth."},
      {"weld_threshold", paramtype_float, -1, true,
       "If this parameter is present, the vertices of the mesh which are within the given threshold of one another "
       "will be welded. If absent or negative, no welding is performed."},
      {"reference_mesh", paramtype_object, -1, false,
       "The reference mesh which is used to calculate the uvw coordinates when a 3d placement is used."},
      {"reference_transform", paramtype_transform, -1, true, "The transform of the reference mesh."},
      {"primary_visibility", paramtype_bool, -1, true,
       "If off shading an intersection with this mesh will not generate a gbuffer."},
      {"dynamic_geometry", paramtype_bool, -1, true,
       "When this flag is true Nyra will use dynamic geometry for this mesh(instead of copying the mesh many times "
       "in the BSP tree, only the bounding box will be present many times and ray intersections will occur in a "
       "separate object space BSP tree)"},
      {"environment_geometry", paramtype_bool, -1, true,
       "When this flag is true Nyra will use this geometry as part of the background(for example, this will be "
       "included in matte objects."},
      {"smooth_uv_borders", paramtype_bool, -1, true,
       "true to smooth UVs at mesh borders when rendering this mesh as a subdivision surface"},
  };
  NyraParameterListDesc* desc = static_cast<NyraPluginDesc*>(mesh->getPluginDesc())->paramListDesc;
  // Stops the test on a different count, because the loop would otherwise index past the end of
  // rows.
  ASSERT_EQ(desc->getParamCount(), int(std::size(rows)));
  for (int i = 0; i < desc->getParamCount(); ++i) {
    const NyraParamDecl& d = desc->getParamDecl(i);
    const Row& r = rows[i];
    SCOPED_TRACE(r.name);
    EXPECT_EQ(d.name, r.name);
    EXPECT_EQ(d.type, r.type);
    EXPECT_EQ(d.count, r.count);
    EXPECT_EQ(d.hasDefault, r.hasDefault);
    EXPECT_FALSE(d.hasHints);
    EXPECT_EQ(d.hasDescription, r.description != nullptr);
    if (r.description) {
      EXPECT_EQ(d.description, r.description);
    }
  }
  // From here the defaults are checked by row position: 8 is weld_threshold, 9 reference_mesh, 10
  // reference_transform, and 11 to 14 the four flags.
  const NyraParamDecl& weld = desc->getParamDecl(8);
  EXPECT_EQ(weld.floatValue, -1.0f);
  const NyraParamDecl& ref = desc->getParamDecl(9);
  EXPECT_EQ(ref.interfaceID, InterfaceID(0x77770003));
  const NyraParamDecl& tm = desc->getParamDecl(10);
  EXPECT_EQ(tm.transformFlags, 1);
  EXPECT_EQ(tm.transformValue.m.f[0].x, 1.0f);
  EXPECT_EQ(tm.transformValue.offs.x, 0.0);
  EXPECT_EQ(desc->getParamDecl(11).intValue, 1);
  EXPECT_EQ(desc->getParamDecl(12).intValue, 0);
  EXPECT_EQ(desc->getParamDecl(13).intValue, 0);
  EXPECT_EQ(desc->getParamDecl(14).intValue, 1);
}

TEST_F(GeomStaticMeshTest, MeshInfoCacheByTime) {
  MeshInfo* a = info->getMeshInfo(1.0);
  MeshInfo* b = info->getMeshInfo(1.0);
  // 5e-7 away from 1.0, inside the tolerance of about 1e-6, so it shares the info; the next time
  // is 2e-6 away and does not.
  MeshInfo* c = info->getMeshInfo(1.0000005);
  MeshInfo* d = info->getMeshInfo(1.000002);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a, c);
  EXPECT_NE(a, d);
  // The three requests a, b and c counted on the one info.
  EXPECT_EQ(static_cast<MeshInfoTime*>(a)->refCount, 3);
  EXPECT_EQ(d->getTime(), 1.000002);
  // An empty scene gives an empty mesh.
  d->load(&log);
  EXPECT_EQ(d->getNumVertices(), 0);
  EXPECT_EQ(d->getNumFaces(), 0);
  EXPECT_TRUE(log.lines.empty());
  info->releaseMeshInfo(a);
  info->releaseMeshInfo(b);
  // The third release drops the last reference and empties slot 0; d stays in slot 1.
  info->releaseMeshInfo(c);
  MeshInfo* e = info->getMeshInfo(5.0);  // takes the freed first slot
  EXPECT_EQ(static_cast<MeshInfoTime*>(e)->refCount, 1);
  // A repeated request for d's time raises its count to 2, which is why it is released twice
  // below.
  MeshInfo* again = info->getMeshInfo(1.000002);
  EXPECT_EQ(again, d);
  info->releaseMeshInfo(e);
  info->releaseMeshInfo(d);
  info->releaseMeshInfo(again);
}

// Two triangles of a unit square in z = 0 and one standing on its edge: a right-angle and a
// 45-degree corner meet at vertex 0.
TEST_F(GeomStaticMeshTest, CountsNormalsAndBoxes) {
  setVectors("vertices", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 2}});
  setInts("faces", {0, 1, 2, 0, 2, 3, 0, 4, 1});
  setInts("face_mtlIDs", {7, 8, 9});
  MeshInfo* m = loaded();
  EXPECT_TRUE(log.lines.empty());
  EXPECT_EQ(m->getNumVertices(), 5);
  EXPECT_EQ(m->getNumFaces(), 3);
  EXPECT_EQ(m->getNumNormals(), 0);
  // Index 5 is the third corner of face 1.
  EXPECT_EQ(m->getFaces()[5], 3);
  expectVector(m->getFaceNormal(0), 0, 0, 1);
  // Face normals keep the length of the cross product: (0, 0, 2) x (1, 0, 0) = (0, 2, 0), twice
  // the triangle's area.
  expectVector(m->getFaceNormal(2), 0, 2, 0);
  expectVector(m->getInterpolatedNormal(1, vec(0.2f, 0.3f, 0.5f)), 0, 0, 1);
  // 0.2 * (0, 0, 0) + 0.3 * (1, 0, 0) + 0.5 * (1, 1, 0) = (0.8, 0.5, 0).
  expectVector(m->getInterpolatedPoint(0, vec(0.2f, 0.3f, 0.5f)), 0.8f, 0.5f, 0);

  // Vertex 0: 45 degrees in face 0, 45 in face 1 (both +z) and 90 in face 2 (+y).
  const float q = float(M_PI / 4), r = float(M_PI / 2);
  // Each face counts by its angle at the vertex and not by its area: face 2 adds pi/2 along y
  // although its own normal has length 2. Both sums are pi/2, so the result is about (0, 0.707,
  // 0.707).
  Vector expected(0, r, 2 * q);
  expected = expected / expected.length();
  const Vector s = m->getVertexNormal(0, 0, 1);
  expectVector(s, expected.x, expected.y, expected.z);
  expectVector(m->getVertexNormal(1, 1, 1), 0, 0, 1);  // vertex 2

  const StaticBox b = m->getBBox();
  EXPECT_EQ(b.pmin[0], 0.0f);
  EXPECT_EQ(b.pmax[2], 2.0f);
  // Doubles x and then moves it by 10, so the mesh's x range of 0 to 1 becomes 10 to 12.
  TraceTransform tm(Transform(Matrix(vec(2, 0, 0), vec(0, 1, 0), vec(0, 0, 1)), vec(10, 0, 0)));
  const StaticBox tb = m->getTransformedBBox(tm);
  EXPECT_EQ(tb.pmin[0], 10.0f);
  EXPECT_EQ(tb.pmax[0], 12.0f);

  // The same mesh and transform at both ends give a box that does not move.
  const MovingBox mb = m->getMovingBBox(m, tm, tm, 0.0f, 1.0f);
  EXPECT_EQ(mb.base.pmax[0], 12.0f);
  EXPECT_EQ(mb.velocity.pmin[0], 0.0f);
  EXPECT_EQ(mb.velocity.pmax[0], 0.0f);

  EXPECT_EQ(m->getMtlID(hit(1, 1, 0, 0)), 8);
  // Face 3 does not exist, and the answer is 0 instead of a read past the list.
  EXPECT_EQ(m->getMtlID(hit(3, 1, 0, 0)), 0);
  // Without an edge_visibility list the three edge bits are all set, giving 7, and a single edge
  // answers plain 1, not its bit value.
  EXPECT_EQ(m->getEdgeVisibility(1), 7);
  EXPECT_EQ(m->isEdgeVisible(1, 2), 1);

  // Without normals: one normal per face, not normalised.
  m->ensureNormals();
  EXPECT_EQ(m->getNumNormals(), 3);
  expectVector(m->getNormals()[2], 0, 2, 0);
  // Index 7 is corner 1 of face 2; the three corners of a face refer to that face's one normal.
  EXPECT_EQ(m->getFaceNormals()[7], 2);
  expectVector(m->getVertexNormal(2, 1, 0), 0, 2, 0);
  Vector disp[2] = {vec(0, 0, -0.5f), vec(0, 0, 1)};
  // Corners move along their unit normals by -0.5 up to 1. The faces in z = 0 reach down to z =
  // -0.5, and the standing face reaches y = -0.5, not -1, because its normal of length 2 is
  // normalised first. The top stays at 2, as vertex 4 moves along y.
  const StaticBox db = m->getDisplacedBBox(disp[0], disp[1], tm, Matrix(1), 0);
  EXPECT_FLOAT_EQ(db.pmin[2], -0.5f);
  EXPECT_FLOAT_EQ(db.pmin[1], -0.5f);
  EXPECT_FLOAT_EQ(db.pmax[2], 2.0f);
}

TEST_F(GeomStaticMeshTest, EdgeVisibilityWords) {
  std::vector<V3> verts;
  std::vector<int> faces;
  // 23 faces need three visibility words, at ten faces a word; faces 20 to 22 use the third.
  for (int f = 0; f < 23; ++f) {
    verts.push_back({float(f), 0, 0});
    verts.push_back({float(f), 1, 0});
    verts.push_back({float(f) + 1, 0, 0});
    faces.insert(faces.end(), {3 * f, 3 * f + 1, 3 * f + 2});
  }
  setVectors("vertices", verts);
  setInts("faces", faces);
  // 368 is binary 101 110 000, three bits a face from the low end: face 20 has no visible edge,
  // face 21 edges 1 and 2, and face 22 edges 0 and 2.
  setInts("edge_visibility", {0, 0, 368});
  MeshInfo* m = loaded();
  EXPECT_TRUE(log.lines.empty());
  EXPECT_EQ(m->getEdgeVisibility(20), 368);
  // The word is shifted but not masked: 368 >> 3 = 46, whose low three bits, 110, belong to face
  // 21. The bits above them are those of the following faces.
  EXPECT_EQ(m->getEdgeVisibility(21), 46);
  EXPECT_EQ(m->isEdgeVisible(21, 0), 0);
  // With a list the answer is the edge's bit, 1, 2 or 4, so callers may test it for nonzero but
  // not for equality with 1.
  EXPECT_EQ(m->isEdgeVisible(21, 1), 2);
  EXPECT_EQ(m->isEdgeVisible(21, 2), 4);
  EXPECT_EQ(m->isEdgeVisible(22, 0), 1);
  EXPECT_EQ(m->getEdgeVisibility(3), 0);
}

TEST_F(GeomStaticMeshTest, ShortEdgeVisibilityIsReportedAndReadAsVisible) {
  setVectors("vertices", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
  std::vector<int> faces;
  for (int f = 0; f < 12; ++f) faces.insert(faces.end(), {0, 1, 2});
  setInts("faces", faces);
  // One word covers faces 0 to 9, while twelve faces need two.
  setInts("edge_visibility", {0});
  MeshInfo* m = loaded();
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0], "19998 Edge visibility count (1) doesn't match face count (12) for mesh \"box\"\n");
  EXPECT_EQ(m->getEdgeVisibility(9), 0);
  // Face 11 lies past the only word and counts as fully visible, while face 9 still reads its zero
  // bits.
  EXPECT_EQ(m->getEdgeVisibility(11), 7);
  EXPECT_EQ(m->isEdgeVisible(11, 1), 2);
}

// An empty list means that the parameter is not set at all.
struct MessageCase {
  const char* what;
  std::vector<int> faces;
  std::vector<V3> normals;
  std::vector<int> faceNormals;
  std::vector<int> mtlIDs;
  std::vector<std::string> lines;
};

TEST_F(GeomStaticMeshTest, LoadMessagesOncePerLoad) {
  // Two bad indices, 5 and 7, in different faces still give one line. In the second case three
  // face normal indices make one face, and index 3 lies past the single normal. In the last case
  // the faces index the normals themselves, and vertex 3 has none.
  const std::vector<MessageCase> cases = {
      {"several bad vertex indices", {0, 1, 5, 0, 7, 2}, {}, {}, {},
       {"19998 Face vertex index out of range for mesh \"box\".\n"}},
      {"face normals out of range and short", {0, 1, 2, 0, 2, 3}, {{0, 0, 1}}, {0, 0, 3}, {},
       {"19998 There are out of range face normal vertices for mesh \"box\"\n",
        "19998 Face normals count (1) doesn't match face count (2) for mesh \"box\"\n"}},
      {"material ids short", {0, 1, 2, 0, 2, 3}, {}, {}, {1},
       {"19998 Face mtlIDs count (1) doesn't match face count (2) for mesh \"box\"\n"}},
      {"normals shorter than the vertices", {0, 1, 2, 0, 2, 3}, {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}}, {}, {},
       {"19998 There are out of range face normal vertices for mesh \"box\"\n"}},
  };
  for (const MessageCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The plug-in goes first and its parameters after it, since it holds raw pointers to them.
    TearDown();
    params.clear();
    channels = nullptr;
    SetUp();
    log.lines.clear();
    setVectors("vertices", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
    setInts("faces", c.faces);
    if (!c.normals.empty()) setVectors("normals", c.normals);
    if (!c.faceNormals.empty()) setInts("faceNormals", c.faceNormals);
    if (!c.mtlIDs.empty()) setInts("face_mtlIDs", c.mtlIDs);
    MeshInfo* m = loaded();
    // Loading an already loaded mesh adds no second set of messages.
    m->load(&log);
    EXPECT_EQ(log.lines, c.lines);
    // The lists keep what was read, but nothing is read outside them.
    EXPECT_EQ(m->getNumFaces(), int(c.faces.size() / 3));
    // The results are ignored; the loop puts the bad indices through the queries that use them.
    for (int f = 0; f < m->getNumFaces(); ++f) {
      m->getFaceNormal(f);
      m->getVertexNormal(f, 0, 0);
      m->getVertexNormal(f, 2, 1);
      m->getInterpolatedNormal(f, vec(0.3f, 0.3f, 0.4f));
      m->getMtlID(hit(f, 1, 0, 0));
    }
    releaseAll();
  }
}

TEST_F(GeomStaticMeshTest, BadFacesAreSkipped) {
  const float nan = std::nanf("");
  setVectors("vertices", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {nan, 0, 0}, {0, 0, INFINITY}});
  // Face 0 is good. Face 1 has index 9, face 2 the NaN vertex 3, face 3 the infinite vertex 4 and
  // face 4 a negative index.
  setInts("faces", {0, 1, 2, 0, 9, 2, 0, 3, 1, 1, 2, 4, -1, 0, 1});
  MeshInfo* m = loaded();
  // The one line is for the indices; the vertices that are not finite add none of their own.
  ASSERT_EQ(log.lines.size(), 1u);
  // Bad faces keep their place in the list, so the face numbers of the other per-face lists still
  // match.
  EXPECT_EQ(m->getNumFaces(), 5);
  expectVector(m->getFaceNormal(0), 0, 0, 1);
  for (int f = 1; f < 5; ++f) {
    SCOPED_TRACE(f);
    expectVector(m->getFaceNormal(f), 0, 0, 0);
    expectVector(m->getInterpolatedPoint(f, vec(1, 0, 0)), 0, 0, 0);
  }
  // Only the good face shapes the smooth normals; the box leaves non-finite vertices out.
  expectVector(m->getVertexNormal(0, 1, 1), 0, 0, 1);
  const StaticBox b = m->getBBox();
  EXPECT_EQ(b.pmax[0], 1.0f);
  EXPECT_EQ(b.pmax[2], 0.0f);
}

TEST_F(GeomStaticMeshTest, FaceListForms) {
  setVectors("vertices", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}});
  {
    // Seven integers: two faces, the seventh is ignored.
    setInts("faces", {0, 1, 2, 1, 3, 2, 0});
    MeshInfo* m = loaded();
    EXPECT_EQ(m->getNumFaces(), 2);
    // Releasing the info empties its cache slot. Otherwise the next request for time 0 would
    // return this mesh instead of one built from the new face list.
    releaseAll();
  }
  {
    // One vector per face.
    setVectors("faces", {{0, 1, 2}, {1, 3, 2}, {2.9f, 1, 0}});
    MeshInfo* m = loaded();
    EXPECT_EQ(m->getNumFaces(), 3);
    // Coordinates are cut to integers, not rounded: 2.9 becomes 2.
    EXPECT_EQ(m->getFaces()[6], 2);
    EXPECT_EQ(m->getFaces()[5], 2);
    EXPECT_TRUE(log.lines.empty());
    releaseAll();
  }
}

// Vertices within the threshold form a run, and face indices into the run are pointed at its one
// survivor. The cases fix which vertex survives and where a run ends.
TEST_F(GeomStaticMeshTest, WeldingFollowsTheRunsAndTheSort) {
  struct Case {
    const char* what;
    float threshold;
    std::vector<V3> verts;
    std::vector<int> faces;
    std::vector<int> welded;
  };
  // In the box case the points are about 1.56 apart, yet no axis differs by more than 1.0, so they
  // weld.
  const std::vector<Case> cases = {
      // 0.6 is within 1.0 of 0, 1.2 is not, although it is within 1.0 of 0.6.
      {"runs start at their first element", 1.0f, {{0, 0, 0}, {0.6f, 0, 0}, {1.2f, 0, 0}}, {0, 1, 2}, {0, 0, 2}},
      {"zero welds equal coordinates only", 0.0f, {{1, 2, 3}, {1, 2, 3}, {1, 2, 3.0001f}}, {2, 1, 0}, {2, 0, 0}},
      {"negative welds nothing", -1.0f, {{1, 2, 3}, {1, 2, 3}}, {1, 0, 1}, {1, 0, 1}},
      {"a box test, not a distance test", 1.0f, {{0, 0, 0}, {0.9f, 0.9f, 0.9f}}, {0, 1, 1}, {0, 0, 0}},
      // The x sort puts vertex 1 first, but re-sorting the run by y and z (all equal) brings vertex 0
      // to the front: it survives.
      {"survivor by the sort", 1.0f, {{0.5f, 0, 0}, {0, 0, 0}, {0.3f, 0, 0}}, {0, 1, 2}, {0, 0, 0}},
      {"out-of-range indices stay", 1.0f, {{0, 0, 0}, {0, 0, 0}}, {1, 5, -2}, {0, 5, -2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    params.clear();
    SetUp();
    setVectors("vertices", c.verts);
    setInts("faces", c.faces);
    set(std::make_unique<DefRealParam>("weld_threshold", c.threshold));
    MeshInfo* m = loaded();
    // Welding rewrites face indices only; the vertex list keeps its length, and the welded
    // vertices stay in it unused.
    EXPECT_EQ(m->getNumVertices(), int(c.verts.size()));
    EXPECT_EQ(std::vector<int>(m->getFaces(), m->getFaces() + 3), c.welded);
    releaseAll();
  }
}

// Vertices 1 and 3 share a position but have different normals, so a corner that picked up its
// normal through the welded index would show the wrong one.
TEST_F(GeomStaticMeshTest, WeldKeepsTheNormalsOfTheCornersAsGiven) {
  setVectors("vertices", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 0, 0}, {1, 1, 0}});
  setVectors("normals", {{0, 0, 1}, {1, 0, 0}, {0, 0, 1}, {0, 1, 0}, {0, 0, 1}});
  setInts("faces", {0, 1, 2, 3, 4, 2});
  set(std::make_unique<DefRealParam>("weld_threshold", 0.001));
  MeshInfo* m = loaded();
  // Vertices 1 and 3 coincide; the sorts put 3 first, so it survives.
  EXPECT_EQ(m->getFaces()[1], 3);
  EXPECT_EQ(m->getFaces()[3], 3);
  // Face 1 was given vertex 3, so its corner 0 has normal 3. Face 0 now refers to vertex 3 as
  // well, but its corner 1 keeps normal 1, the index given in the scene.
  expectVector(m->getVertexNormal(1, 0, 0), 0, 1, 0);
  expectVector(m->getVertexNormal(0, 1, 0), 1, 0, 0);
  // With normals but no faceNormals the face list already serves: ensureNormals keeps them.
  m->ensureNormals();
  // Five means the given normals were kept; one normal per face would have made two.
  EXPECT_EQ(m->getNumNormals(), 5);
}

TEST_F(GeomStaticMeshTest, MappingChannels) {
  setVectors("vertices", {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {2, 2, 0}});
  setInts("faces", {0, 1, 2, 1, 3, 2});
  // Six uvw vertices; index 4 is used by no face and index 5, the last, by face 1 alone. The
  // checks on the last vertex and on unused vertices rely on this.
  setChannel(1, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0.5f, 0.5f, 0}, {9, 9, 9}}, {0, 1, 2, 1, 3, 5});
  setChannel(2, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2, 0, 1, 2});
  auto smooth = std::make_unique<DefIntListParam>("smooth_derivs");
  smooth->setCount(1);
  (*smooth)[0] = 1;
  set(std::move(smooth));
  MeshInfo* m = loaded();
  EXPECT_TRUE(log.lines.empty());
  ASSERT_EQ(m->getNumMapChannels(), 2);
  // The result is the channel's position in the list, not its id: channel 2 is at position 1, and
  // an unknown id gives -1.
  EXPECT_EQ(m->findMapChannel(2), 1);
  EXPECT_EQ(m->findMapChannel(3), -1);
  // smooth_derivs lists channel id 1, so the channel at position 0 is smooth and the other is not.
  EXPECT_EQ(m->getMapChannel(0)->smoothDerivs, 1);
  EXPECT_EQ(m->getMapChannel(1)->smoothDerivs, 0);

  // 0.3 * (1, 0, 0) + 0.5 * (0, 1, 0) = (0.3, 0.5, 0). A channel that does not exist gives zero.
  expectVector(m->getUVW(hit(0, 0.2f, 0.3f, 0.5f), 1), 0.3f, 0.5f, 0);
  expectVector(m->getUVW(hit(0, 0.2f, 0.3f, 0.5f), 3), 0, 0, 0);
  // The weight of the corner that uses the channel's last uvw vertex: 0.5 in face 1, whose third
  // corner is index 5, and 0 in face 0. An unknown channel answers 1.
  EXPECT_FLOAT_EQ(m->getLastVertexWeight(hit(1, 0.2f, 0.3f, 0.5f), 1), 0.5f);
  EXPECT_FLOAT_EQ(m->getLastVertexWeight(hit(0, 0.2f, 0.3f, 0.5f), 1), 0.0f);
  EXPECT_FLOAT_EQ(m->getLastVertexWeight(hit(0, 0.2f, 0.3f, 0.5f), 7), 1.0f);

  // Flat derivatives of channel 2: uvw = position / 2 on x and y.
  Vector r[3], uvw;
  m->getUVWTransform(hit(0, 1, 0, 0), 2, Matrix(1), r, uvw);
  expectVector(r[0], 0.5f, 0, 0);
  expectVector(r[1], 0, 0.5f, 0);
  EXPECT_EQ(uvw, vec(0, 0, 0));
  // Channel 3 does not exist, so the derivatives come back as the identity.
  m->getUVWTransform(hit(0, 0, 1, 0), 3, Matrix(1), r, uvw);
  EXPECT_EQ(r[0], vec(1, 0, 0));
  EXPECT_EQ(r[2], vec(0, 0, 1));

  // Channel 2 is not smooth; bit 30 asks for smooth derivatives: vertex 0 averages face 0 (x / 2,
  // y / 2) and face 1, whose corners map (2, 0), (2, 2), (0, 2) onto (0, 0), (1, 0), (0, 1).
  m->getUVWTransform(hit(0, 1, 0, 0, 0x40000000), 2, Matrix(1), r, uvw);
  // Face 0 has derivatives (0.5, 0) along x and (0, 0.5) along y; face 1 has (0.5, -0.5) and (0.5,
  // 0). Their averages are (0.5, -0.25) and (0.25, 0.25).
  expectVector(r[0], 0.5f, -0.25f, 0);
  expectVector(r[1], 0.25f, 0.25f, 0);
  // Bit 31 always means flat.
  m->getUVWTransform(hit(0, 1, 0, 0, int(0xC0000000u)), 2, Matrix(1), r, uvw);
  expectVector(r[0], 0.5f, 0, 0);
  expectVector(r[1], 0, 0.5f, 0);
  // Channel 1 is smooth: uvw vertex 0 has face 0 alone; vertex 4 is used by no face.
  Vector d[3];
  m->getMapChannel(0)->getVertexDerivatives(0, 0, d, *static_cast<DefMeshInfo*>(m));
  expectVector(d[0], 0.5f, 0, 0);
  m->getMapChannel(0)->getVertexDerivatives(0, 0, d, *static_cast<DefMeshInfo*>(m));
  // Each uvw vertex has three derivative vectors, so those of vertex 4 start at 12; with no face
  // to average they stay zero.
  expectVector(m->getMapChannel(0)->vertexDerivs[12], 0, 0, 0);
  // A matrix argument turns the derivative columns.
  const Matrix swap(vec(0, 1, 0), vec(1, 0, 0), vec(0, 0, 1));
  m->getUVWTransform(hit(0, 1, 0, 0), 2, swap, r, uvw);
  expectVector(r[0], 0, 0.5f, 0);
  expectVector(r[1], 0.5f, 0, 0);
}

// A missing parameter and an empty list both leave the channels smooth, and a single value applies
// to both channels.
TEST_F(GeomStaticMeshTest, SmoothDerivsForms) {
  struct Case {
    const char* what;
    int form;  // 0 absent, 1 empty list, 2 false, 3 true
    int smooth1, smooth2;
  };
  for (const Case& c : {Case{"absent", 0, 1, 1}, Case{"empty list", 1, 1, 1}, Case{"false", 2, 0, 0},
                        Case{"true", 3, 1, 1}}) {
    SCOPED_TRACE(c.what);
    TearDown();
    params.clear();
    // params.clear() has just deleted the object this points to, so setChannel() must create a new
    // one.
    channels = nullptr;
    SetUp();
    setVectors("vertices", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    setInts("faces", {0, 1, 2});
    setChannel(1, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2});
    setChannel(2, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2});
    if (c.form == 1) set(std::make_unique<DefIntListParam>("smooth_derivs"));
    if (c.form >= 2) set(std::make_unique<DefIntParam>("smooth_derivs", c.form == 3));
    MeshInfo* m = loaded();
    EXPECT_EQ(m->getMapChannel(0)->smoothDerivs, c.smooth1);
    EXPECT_EQ(m->getMapChannel(1)->smoothDerivs, c.smooth2);
    releaseAll();
  }
}

TEST_F(GeomStaticMeshTest, ChannelMessagesAndBadChannelFaces) {
  setVectors("vertices", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}});
  setInts("faces", {0, 1, 2, 1, 3, 2});
  // One channel face for two mesh faces, and its index 7 lies past the three uvw vertices, so both
  // messages are due.
  setChannel(4, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 7});
  MeshInfo* m = loaded();
  const std::vector<std::string> expected = {
      "19998 Texture face count (1) doesn't match face count (2) for mesh \"box\"\n",
      "19998 Face texture vertex index out of range for mesh \"box\".\n"};
  EXPECT_EQ(log.lines, expected);
  m->load(&log);
  EXPECT_EQ(log.lines.size(), 2u);
  // uvw starts at 5 so that the zeros below prove the call wrote it.
  Vector r[3], uvw = vec(5, 5, 5);
  // Face 0 has the bad uvw index, face 1 has no channel face and face 2 is not in the mesh; flat
  // and smooth queries alike give zero for them.
  for (int f = 0; f < 3; ++f) {
    for (int flags : {0, 0x40000000}) {
      m->getUVWTransform(hit(f, 0.2f, 0.3f, 0.5f, flags), 4, Matrix(1), r, uvw);
      expectVector(uvw, 0, 0, 0);
      expectVector(r[0], 0, 0, 0);
    }
    m->getLastVertexWeight(hit(f, 0.2f, 0.3f, 0.5f), 4);
  }
  m->getMapChannelBorderVertices(0);
}

TEST_F(GeomStaticMeshTest, BorderVertices) {
  for (int smoothBorders : {1, 0}) {
    SCOPED_TRACE(smoothBorders);
    TearDown();
    params.clear();
    channels = nullptr;
    SetUp();
    setVectors("vertices", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    setInts("faces", {0, 1, 2});
    setChannel(1, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2});
    if (!smoothBorders) set(std::make_unique<DefIntParam>("smooth_uv_borders", 0));
    MeshInfo* m = loaded();
    const BitArray* bits = m->getMapChannelBorderVertices(0);
    ASSERT_NE(bits, nullptr);
    // The edges of a lone triangle are all borders, so its three uvw vertices are marked. With
    // smooth_uv_borders off the bit array is still there, with no bit set.
    for (int v = 0; v < 3; ++v) EXPECT_EQ(bits->get(v), smoothBorders == 1) << v;
    releaseAll();
  }
}

// The channel covers the lower left of uv space; the tree places it at v' = 1 - v while the ray
// looks at v, so (u, 1 - v) finds the face covering (u, v).
TEST_F(GeomStaticMeshTest, InvertMapping) {
  setVectors("vertices", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
  setInts("faces", {0, 1, 2});
  setChannel(1, {{0, 0, 0}, {0.5f, 0, 0}, {0, 0.5f, 0}}, {0, 1, 2});
  MeshInfo* m = loaded();
  ::MapChannel* ch = m->getMapChannel(0);
  // The -1 weights are a marker: a miss must leave them as they are.
  Vector w = vec(-1, -1, -1);
  // v turns from 0.9 into 0.1, and (0.1, 0.1) in a triangle with legs of 0.5 gives 0.2 for corners
  // 1 and 2 and 0.6 for corner 0. The returned 0 is the face index, not a failure.
  EXPECT_EQ(ch->invertMapping(vec(0.1f, 0.9f, 0), w, 0.0f), 0);
  expectVector(w, 0.6f, 0.2f, 0.2f);
  // The point the face really covers in uv is not found, with radius 0 ...
  w = vec(-1, -1, -1);
  EXPECT_EQ(ch->invertMapping(vec(0.1f, 0.1f, 0), w, 0.0f), -1);
  expectVector(w, -1, -1, -1);
  // ... but a radius reaching a corner gives that corner.
  EXPECT_EQ(ch->invertMapping(vec(0.55f, 1.02f, 0), w, 0.0f), -1);
  // The point becomes (0.55, -0.02), about 0.054 from corner 1 at (0.5, 0): outside the triangle
  // but within the radius of 0.1.
  EXPECT_EQ(ch->invertMapping(vec(0.55f, 1.02f, 0), w, 0.1f), 0);
  // The weights stay slightly inside the face and still add up to 1, so no corner gets exactly 0
  // or 1.
  EXPECT_FLOAT_EQ(w.x, 1e-6f);
  EXPECT_FLOAT_EQ(w.y, 0.999998f);
  EXPECT_FLOAT_EQ(w.z, 1e-6f);
  // Near an edge: the weights of the nearest point of the edge from corner 0 to corner 1.
  EXPECT_EQ(ch->invertMapping(vec(0.25f, 1.01f, 0), w, 0.1f), 0);
  // (0.25, -0.01) is nearest to the middle of that edge, so its two corners share the weight.
  EXPECT_NEAR(w.x, 0.5f, 1e-5f);
  EXPECT_NEAR(w.y, 0.5f, 1e-5f);
  EXPECT_FLOAT_EQ(w.z, 2e-6f);

  MeshSurfacePoint sp;
  TraceTransform tm(Transform(Matrix(1), vec(0, 0, 5)));
  // The mesh returns 1 for a hit and 0 for a miss, unlike the channel, which returns a face index
  // or -1.
  ASSERT_EQ(m->invertMapping(vec(0.1f, 0.9f, 0), 1, sp, tm, Matrix(1), 0.0f), 1);
  EXPECT_EQ(sp.face, 0);
  // 0.2 * (1, 0, 0) + 0.2 * (0, 1, 0) gives (0.2, 0.2, 0), and the transform lifts it to z = 5.
  EXPECT_NEAR(sp.point.x, 0.2, 1e-6);
  EXPECT_NEAR(sp.point.y, 0.2, 1e-6);
  EXPECT_NEAR(sp.point.z, 5.0, 1e-6);
  expectVector(sp.gnormal, 0, 0, 1);
  expectVector(sp.edge2, 0, 1, 0);
  EXPECT_EQ(m->invertMapping(vec(0.1f, 0.1f, 0), 1, sp, tm, Matrix(1), 0.0f), 0);
  EXPECT_EQ(m->invertMapping(vec(0.1f, 0.9f, 0), 2, sp, tm, Matrix(1), 0.0f), 0);
  // The 5 of the earlier hit is gone: a miss does not leave the old point behind.
  EXPECT_EQ(sp.point.z, 0.0);
}

// A cube of 8 shared vertices around the origin, edge length 2; sides -z, +z, -y, +y, -x, +x.
void cubeFaces(std::vector<int>& faces, std::vector<int>& faceNormals) {
  // The corners run counter-clockwise seen from outside, so face normals point outwards. The
  // position of a side in the table is also its normal index, so a list of per-side normals has to
  // follow this order.
  const int sides[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {3, 7, 6, 2}, {0, 4, 7, 3}, {1, 2, 6, 5}};
  for (int s = 0; s < 6; ++s) {
    const int* q = sides[s];
    // Each side is split along the diagonal from q[0] to q[2]. Both halves use the same normal
    // index, which makes the diagonal a smooth edge.
    faces.insert(faces.end(), {q[0], q[1], q[2], q[0], q[2], q[3]});
    faceNormals.insert(faceNormals.end(), {s, s, s, s, s, s});
  }
}

// The sides in cubeFaces() refer to these vertices by position, so the order must not change.
const std::vector<V3> kCube = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
                               {-1, -1, 1},  {1, -1, 1},  {1, 1, 1},  {-1, 1, 1}};

TEST_F(GeomStaticMeshTest, ChamferedNormalsOfAHardCube) {
  std::vector<int> faces, faceNormals;
  cubeFaces(faces, faceNormals);
  setVectors("vertices", kCube);
  setInts("faces", faces);
  setVectors("normals", {{0, 0, -1}, {0, 0, 1}, {0, -1, 0}, {0, 1, 0}, {-1, 0, 0}, {1, 0, 0}});
  setInts("faceNormals", faceNormals);
  MeshInfo* m = loaded();
  ASSERT_TRUE(log.lines.empty());
  // Face 2 is (4, 5, 6) on +z; (0.5, 0.45, 0.05) is the point (0, -0.9, 1), r / 2 from the edge 4-5.
  const Vector n = m->getChamferedNormal(2, vec(0.5f, 0.45f, 0.05f), 0.2f, 1);
  // At half the radius the edge's bent normal (0, -0.707, 0.707) and the face normal count
  // equally. Their sum, normalised, leans 22.5 degrees: (0, -sin 22.5, cos 22.5).
  expectVector(n, 0, -0.3826834f, 0.9238795f);
  // Farther than r from every hard edge: the face normal (the diagonal inside a side is smooth).
  expectVector(m->getChamferedNormal(2, vec(0.3f, 0.3f, 0.4f), 0.2f, 1), 0, 0, 1);
  expectVector(m->getChamferedNormal(2, vec(0.3f, 0.3f, 0.4f), 0.2f, 0), 0, 0, 1);
  // Without the face normal, one edge gives its own bent normal alone.
  expectVector(m->getChamferedNormal(2, vec(0.5f, 0.45f, 0.05f), 0.2f, 0), 0, -0.7071068f, 0.7071068f);
  // With radius 0 no edge is near enough, and the face normal remains. Face 99 on the next line
  // does not exist and gives a zero vector.
  expectVector(m->getChamferedNormal(2, vec(0.5f, 0.45f, 0.05f), 0.0f, 1), 0, 0, 1);
  expectVector(m->getChamferedNormal(99, vec(0.5f, 0.45f, 0.05f), 0.2f, 1), 0, 0, 0);
}

TEST_F(GeomStaticMeshTest, ChamferedNormalsOfASmoothCubeAndAnOpenMesh) {
  std::vector<int> faces, faceNormals;
  cubeFaces(faces, faceNormals);
  setVectors("vertices", kCube);
  setInts("faces", faces);
  std::vector<V3> normals;
  // The corner positions serve as normals. With one normal per vertex, faces agree along their
  // shared edges and none of those edges is hard, so faceNormals is left unset.
  for (const V3& v : kCube) normals.push_back(v);
  setVectors("normals", normals);
  MeshInfo* m = loaded();
  const Vector w = vec(0.5f, 0.45f, 0.05f);
  Vector n0 = m->getInterpolatedNormal(2, w);
  // The chamfered normal comes back at unit length, so the interpolated one is normalised before
  // they are compared.
  n0 = n0 / n0.length();
  const Vector n = m->getChamferedNormal(2, w, 0.2f, 1);
  expectVector(n, n0.x, n0.y, n0.z);
  releaseAll();

  // One triangle: its border edges never bend the normal.
  TearDown();
  params.clear();
  SetUp();
  setVectors("vertices", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
  setInts("faces", {0, 1, 2});
  setVectors("normals", {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}});
  MeshInfo* single = loaded();
  // The point (0.49, 0.01, 0) is 0.01 from the edge along x, well within the radius, but that edge
  // has no second face to bend towards.
  expectVector(single->getChamferedNormal(0, vec(0.5f, 0.49f, 0.01f), 0.2f, 1), 0, 0, 1);
}

TEST_F(GeomStaticMeshTest, NormalDerivativeAndMovingBoxes) {
  setVectors("vertices", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
  setInts("faces", {0, 1, 2});
  // The second normal is deliberately not of unit length, and the third is zero, which cannot be
  // normalised.
  setVectors("normals", {{0, 0, 1}, {1, 0, 1}, {0, 0, 0}});
  MeshInfo* m = loaded();
  // Along x the weight of corner 1 grows at rate 1: the change from m0 to the unit m1.
  expectVector(m->getNormalDerivative(0, vec(1, 0, 0), Matrix(1)), 0.7071068f, 0, -0.2928932f);
  // Along y: the zero normal of corner 2 stays zero.
  expectVector(m->getNormalDerivative(0, vec(0, 2, 0), Matrix(1)), 0, 0, -2);
  // The mesh has a single face, so face 5 gives zero.
  expectVector(m->getNormalDerivative(5, vec(0, 2, 0), Matrix(1)), 0, 0, 0);

  // A zero normal: the plain box skips the corner, the moving one keeps it undisplaced.
  const TraceTransform id(Transform(Matrix(1), vec(0, 0, 0)));
  const TraceTransform up(Transform(Matrix(1), vec(0, 0, 4)));
  const StaticBox b = m->getDisplacedBBox(vec(0, 0, 1), vec(0, 0, 1), id, Matrix(1), 0);
  EXPECT_EQ(b.pmax[1], 0.0f);
  // Vertex 1 at x = 1 moves one unit along its normalised normal (0.707, 0, 0.707).
  EXPECT_FLOAT_EQ(b.pmax[0], 1.0f + 0.7071068f);
  const MovingBox mb = m->getDisplacedMovingBBox(vec(0, 0, 1), vec(0, 0, 1), 0, 0.0f, 2.0f, id, up, Matrix(1),
                                                 Matrix(1), m);
  // Corner 2 at y = 1 stays in this box even though it has no direction to move in.
  EXPECT_EQ(mb.base.pmax[1], 1.0f);
  // The transforms are 4 apart in z over the times 0 to 2, so the velocity is 2 a unit of time.
  EXPECT_FLOAT_EQ(mb.velocity.pmin[2], 2.0f);
  EXPECT_FLOAT_EQ(mb.velocity.pmax[2], 2.0f);
  EXPECT_EQ(mb.tmax, 2.0f);
  releaseAll();

  // An end mesh of another vertex count: only the transforms move the box.
  MeshInfo* start = loaded();
  // start is already loaded with three vertices; replacing the parameter affects the info made for
  // time 1 below.
  setVectors("vertices", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 5, 5}});
  MeshInfo* end = info->getMeshInfo(1.0);
  // This info does not come from loaded(), so it is added by hand for releaseAll() to give back.
  held.push_back(end);
  end->load(nullptr);
  ASSERT_EQ(end->getNumVertices(), 4);
  const MovingBox other = start->getMovingBBox(end, id, up, 0.0f, 1.0f);
  // The transforms alone give 4 along z over one unit of time, and the new vertex at (5, 5, 5)
  // adds nothing along x.
  EXPECT_EQ(other.velocity.pmin[2], 4.0f);
  EXPECT_EQ(other.velocity.pmax[0], 0.0f);
  DefMovingMeshInfo pair(start, end);
  // With vertex counts that differ, vertices cannot be paired, so the motion ends on the start
  // mesh, while getEndMeshInfo() still returns the real end.
  EXPECT_EQ(pair.getMotionEndMeshInfo(), start);
  EXPECT_EQ(pair.getEndMeshInfo(), end);
}

}  // namespace
