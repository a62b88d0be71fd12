/*
 * Checks the mesh preparation that turns vertices, normals and face indices into the points
 * carrying spherical-harmonics functions. The tests feed prepareShMesh a small hand-built mesh, in
 * per-vertex or per-normal mode, and compare positions, shading normals, offset normals and face
 * indices with values worked out by hand. One test hands it bad indices and expects a refusal with
 * a message, and the last checks how allocate splits its single block into arrays.
 */
#include "plugins/engines/sphericalharmonics/sh_mesh.h"

#include <gtest/gtest.h>

namespace nyra_SphericalHarmonics {
namespace {

using NUtils::Matrix;
using NUtils::TraceTransform;
using NUtils::Transform;

// Two triangles sharing the edge 1-2, folded along it: the first faces +z, the second +x. Each
// face has normals of its own (indices 0-2 and 3-5).
struct Fold {
  // The winding agrees with the normals below: for the first face (1, 0, 0) x (1, 1, 0) = (0, 0,
  // 1), for the second (0, 0, -1) x (0, 1, 0) = (1, 0, 0).
  std::vector<Vector> vertices = {Vector(0.0f, 0.0f, 0.0f), Vector(1.0f, 0.0f, 0.0f), Vector(1.0f, 1.0f, 0.0f),
                                  Vector(1.0f, 0.0f, -1.0f)};
  std::vector<int> faces = {0, 1, 2, 1, 3, 2};
  std::vector<Vector> normals = {Vector(0.0f, 0.0f, 1.0f), Vector(0.0f, 0.0f, 1.0f), Vector(0.0f, 0.0f, 1.0f),
                                 Vector(1.0f, 0.0f, 0.0f), Vector(1.0f, 0.0f, 0.0f), Vector(1.0f, 0.0f, 0.0f)};
  std::vector<int> normalFaces = {0, 1, 2, 3, 4, 5};
  // The result borrows the vectors' storage, so the Fold must outlive it and its vectors must not
  // be resized meanwhile. Counts are taken at the call, so a test may replace the vectors first
  // and then ask for the source.
  ShMeshSource source() const {
    ShMeshSource s;
    s.numVertices = int(vertices.size());
    s.numFaces = int(faces.size() / 3);
    s.numNormals = int(normals.size());
    s.vertices = vertices.data();
    s.normals = normals.data();
    s.faces = faces.data();
    s.normalFaces = normalFaces.data();
    return s;
  }
};

TraceTransform identity() { return TraceTransform(Transform(Matrix(1), Vector(0.0f, 0.0f, 0.0f))); }

void expectNear(const Vector& a, const Vector& b) {
  EXPECT_NEAR(a.x, b.x, 1e-6);
  EXPECT_NEAR(a.y, b.y, 1e-6);
  EXPECT_NEAR(a.z, b.z, 1e-6);
}

TEST(ShMesh, PerVertexPointsSumTheirCornersNormals) {
  const Fold fold;
  ShMeshObject o;
  std::string error;
  // ASSERT rather than EXPECT: the lines below index into arrays that are only filled on success.
  ASSERT_TRUE(prepareShMesh(fold.source(), identity(), false, o, error)) << error;
  ASSERT_EQ(o.numFunctions, 4);
  EXPECT_TRUE(o.offsetNormals.empty());
  // The sum (0, 0, 1) + (1, 0, 0) = (1, 0, 1) has length sqrt 2, so each non-zero component
  // becomes 1 / sqrt 2, about 0.7071.
  const float h = float(1.0 / std::sqrt(2.0));
  expectNear(o.shadingNormals[0], Vector(0.0f, 0.0f, 1.0f));
  // The shared vertices take both faces' normals.
  expectNear(o.shadingNormals[1], Vector(h, 0.0f, h));
  expectNear(o.shadingNormals[2], Vector(h, 0.0f, h));
  expectNear(o.shadingNormals[3], Vector(1.0f, 0.0f, 0.0f));
  EXPECT_EQ(o.faces, fold.faces);
  // offsetNormals is empty in this mode, so offsetNormal has to answer with the shading normal
  // instead of indexing that array.
  expectNear(o.offsetNormal(1), o.shadingNormals[1]);
}

TEST(ShMesh, PerNormalPointsSitAtTheirVertexWithTheVertexNormalAsOffset) {
  const Fold fold;
  ShMeshObject o;
  std::string error;
  ASSERT_TRUE(prepareShMesh(fold.source(), identity(), true, o, error)) << error;
  // One function per normal: the shared vertices 1 and 2 count twice here, once for each face.
  ASSERT_EQ(o.numFunctions, 6);
  const float h = float(1.0 / std::sqrt(2.0));
  // Normal 4 is the second face's corner at vertex 3; normal 1 the first face's at vertex 1.
  expectNear(o.positions[4], Vector(1.0f, 0.0f, -1.0f));
  expectNear(o.positions[1], Vector(1.0f, 0.0f, 0.0f));
  expectNear(o.shadingNormals[1], Vector(0.0f, 0.0f, 1.0f));
  // The shading normal stays the face's own, while the offset normal is the one summed over both
  // faces at vertex 1, the same value the per-vertex test finds there.
  expectNear(o.offsetNormal(1), Vector(h, 0.0f, h));
  expectNear(o.shadingNormals[5], Vector(1.0f, 0.0f, 0.0f));
  // Normal 5 is the second face's last corner, vertex 2, which is shared too.
  expectNear(o.offsetNormal(5), Vector(h, 0.0f, h));
  // Functions are numbered by normal in this mode, so the object's faces must hold the normal
  // indices rather than the vertex indices.
  EXPECT_EQ(o.faces, fold.normalFaces);
}

TEST(ShMesh, NormalsFollowTheNormalMatrixUnderNonUniformScale) {
  // A plane tilted by 45 degrees about y (normal (1, 0, 1) / sqrt 2), then squashed 4 times along x:
  // the normal leans towards x, which the matrix itself would turn the other way.
  Fold fold;
  fold.vertices = {Vector(0.0f, 0.0f, 0.0f), Vector(1.0f, 0.0f, -1.0f), Vector(0.0f, 1.0f, 0.0f)};
  fold.faces = {0, 1, 2};
  const float h = float(1.0 / std::sqrt(2.0));
  fold.normals = {Vector(h, 0.0f, h)};
  // All three corners name the single normal, so each vertex ends up with that same normal.
  fold.normalFaces = {0, 0, 0};
  Matrix m(1);
  // The matrix is diagonal, so it reads the same by rows or by columns. Its inverse transpose is
  // diag(4, 1, 1), which takes (h, 0, h) to (4h, 0, h), the direction of (4, 0, 1).
  m.f[0] = Vector(0.25f, 0.0f, 0.0f);
  const TraceTransform tm(Transform(m, Vector(1.0f, 2.0f, 3.0f)));
  ShMeshObject o;
  std::string error;
  ASSERT_TRUE(prepareShMesh(fold.source(), tm, false, o, error)) << error;
  const Vector want = normalize(Vector(4.0f, 0.0f, 1.0f));
  expectNear(o.shadingNormals[1], want);
  // Vertex (1, 0, -1) is scaled to (0.25, 0, -1), then moved by (1, 2, 3) to (1.25, 2, 2).
  expectNear(o.positions[1], Vector(1.25f, 2.0f, 2.0f));
  // The transformed normal is perpendicular to the transformed face.
  EXPECT_NEAR(dot(o.positions[1] - o.positions[0], o.shadingNormals[0]), 0.0, 1e-6);
}

TEST(ShMesh, IndicesOutsideTheArraysAreRefused) {
  struct Case {
    const char* what;
    std::vector<int> faces, normalFaces;
    bool perNormal;
  };
  // The highest valid indices are 3 for the four vertices and 5 for the six normals, so 4 and 6
  // are the first ones past the end. The third case shows that normal indices are checked in
  // per-vertex mode as well.
  for (const Case& c : {Case{"vertex", {0, 1, 4, 1, 3, 2}, {0, 1, 2, 3, 4, 5}, false},
                        Case{"negative vertex", {0, -1, 2, 1, 3, 2}, {0, 1, 2, 3, 4, 5}, false},
                        Case{"normal", {0, 1, 2, 1, 3, 2}, {0, 1, 2, 3, 4, 6}, false},
                        Case{"normal per normal", {0, 1, 2, 1, 3, 2}, {0, 1, 2, 3, 9, 5}, true}}) {
    Fold fold;
    fold.faces = c.faces;
    fold.normalFaces = c.normalFaces;
    ShMeshObject o;
    std::string error;
    EXPECT_FALSE(prepareShMesh(fold.source(), identity(), c.perNormal, o, error)) << c.what;
    EXPECT_FALSE(error.empty());
  }
}

TEST(ShMesh, AllocationLaysOutTheFourArrays) {
  ShMeshObject o;
  // The layout depends on numFunctions, so it is set before allocate is called.
  o.numFunctions = 3;
  ASSERT_TRUE(o.allocate(4, true));
  // 3 functions of 4 coefficients give 12 floats of occlusion and three RGB arrays of 36 each: 12
  // + 3 * 36 = 120 floats, or 10 per coefficient.
  EXPECT_EQ(o.block.size(), 3u * 4u * 10u);
  EXPECT_EQ(o.transfer - o.occlusion, 12);
  EXPECT_EQ(o.previousBounce - o.transfer, 36);
  EXPECT_EQ(o.currentBounce - o.previousBounce, 36);
  // A second call replaces the earlier layout: only the 12 occlusion floats remain, and the
  // transfer pointer must be null rather than still point at the old block.
  ASSERT_TRUE(o.allocate(4, false));
  EXPECT_EQ(o.block.size(), 12u);
  EXPECT_EQ(o.transfer, nullptr);
}

}  // namespace
}  // namespace nyra_SphericalHarmonics
