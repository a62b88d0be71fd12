// The shading queries of a proxy hit over hand-built voxels: the UVW of a map channel with missing
// markers, the UVW transform of general and degenerate faces, and the face information.
#include "plugins/geometry/meshfile/voxelshading.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "plugins/geometry/meshfile/test_support.h"

namespace NUtils {
namespace {

using testing::bytesOf;
using testing::ChannelData;

constexpr float kMiss = 1e30f;

Vector V(double x, double y, double z) { return Vector(float(x), float(y), float(z)); }
constexpr int kUVWFaces = 2000;  // the id of the map channel's UVW faces

// One voxel with two faces and map channel 2: UVW values `uvw`, UVW faces `faces`.
struct MappedVoxel {
  MappedVoxel(const std::vector<float>& uvw, const std::vector<uint32_t>& faces, int valuesID = MESH_CHANNEL_MAP_BASE + 2,
              int facesID = kUVWFaces) {
    testing::fillVoxel(voxel, {{valuesID, kUVWFaces, 12, bytesOf(uvw)}, {facesID, 0, 12, bytesOf(faces)}});
  }
  MeshVoxel voxel;
};

void expectVector(const Vector& got, const Vector& want, float tolerance, const std::string& what) {
  EXPECT_NEAR(got.x, want.x, tolerance) << what;
  EXPECT_NEAR(got.y, want.y, tolerance) << what;
  EXPECT_NEAR(got.z, want.z, tolerance) << what;
}

TEST(VoxelShading, UVWAndMissingWeightWithMarkersAndAbsentData) {
  // Face 0 uses values 0, 1, 2; face 1 uses 3, 4, 5; face 2 points past the values.
  const std::vector<float> uvw = {0, 0, 0, 1, 0, 0.5f, 0, 1, 1, kMiss, 0, 0, 2, 2, 2, kMiss, kMiss, 0};
  const std::vector<uint32_t> faces = {0, 1, 2, 3, 4, 5, 0, 1, 6};
  const float w[3] = {0.2f, 0.3f, 0.5f};
  struct Case {
    const char* what;
    MappedVoxel mapped;
    int channel, face;
    Vector uvw;
    float missing;
  };
  const Case cases[] = {
      {"all corners present", MappedVoxel(uvw, faces), 2, 0, V(0.3f, 0.5f, 0.65f), 0.0f},
      {"two of three corners missing", MappedVoxel(uvw, faces), 2, 1, V(0.6f, 0.6f, 0.6f), 0.7f},
      {"another channel", MappedVoxel(uvw, faces), 3, 0, V(0, 0, 0), 1.0f},
      {"the UVW faces absent", MappedVoxel(uvw, faces, MESH_CHANNEL_MAP_BASE + 2, kUVWFaces + 1), 2, 0,
       V(0, 0, 0), 1.0f},
      {"a face beyond the UVW faces", MappedVoxel(uvw, faces), 2, 3, V(0, 0, 0), 1.0f},
      {"a negative face", MappedVoxel(uvw, faces), 2, -1, V(0, 0, 0), 1.0f},
      {"a UVW index beyond the values", MappedVoxel(uvw, faces), 2, 2, V(0, 0, 0), 1.0f},
  };
  for (const Case& c : cases) {
    MeshVoxel& v = const_cast<MeshVoxel&>(c.mapped.voxel);
    expectVector(voxelUVW(v, c.channel, c.face, w), c.uvw, 1e-6f, c.what);
    EXPECT_NEAR(voxelUVWMissingWeight(v, c.channel, c.face, w), c.missing, 1e-6f) << c.what;
  }
  MappedVoxel allMissing({kMiss, 0, 0, kMiss, 1, 1, kMiss, 2, 2}, {0, 1, 2});
  expectVector(voxelUVW(allMissing.voxel, 2, 0, w), V(0, 0, 0), 0.0f, "all corners missing");
  EXPECT_NEAR(voxelUVWMissingWeight(allMissing.voxel, 2, 0, w), 1.0f, 1e-6f);
}

TEST(VoxelShading, UVWTransformMapsTheFaceEdgesToItsUVWEdges) {
  // A slanted face with a sheared, rotated mapping.
  const Vector p[3] = {V(1, 2, 3), V(3, 2.5f, 3.5f), V(0.5f, 4, 2)};
  const std::vector<float> uvw = {0.1f, 0.2f, 7, 0.9f, 0.4f, 8, 0.3f, 1.1f, 9};
  const Vector t[3] = {V(0.1f, 0.2f, 7), V(0.9f, 0.4f, 8), V(0.3f, 1.1f, 9)};
  const float w[3] = {0.5f, 0.25f, 0.25f};
  const Vector e1 = p[1] - p[0], e2 = p[2] - p[0];
  struct Case {
    const char* what;
    Matrix key;
  };
  const Case cases[] = {{"identity key", Matrix(1)},
                        {"scaled and rotated key", Matrix(V(0, 2, 0), V(-2, 0, 0), V(0, 0, 2))}};
  for (const Case& c : cases) {
    MappedVoxel mapped(uvw, {0, 1, 2});
    const Transform r = voxelUVWTransform(mapped.voxel, 2, 0, w, e1, e2, c.key);
    // The edges as the key places them land on the UVW edges in u and v, the face normal on w.
    const Vector u1 = r.m * (c.key * e1), u2 = r.m * (c.key * e2);
    expectVector(V(u1.x, u1.y, 0), V(t[1].x - t[0].x, t[1].y - t[0].y, 0), 1e-5f, c.what);
    expectVector(V(u2.x, u2.y, 0), V(t[2].x - t[0].x, t[2].y - t[0].y, 0), 1e-5f, c.what);
    Vector n = crossProduct(e1, e2);
    n.makeNormalized();
    const Vector un = r.m * (c.key * n);
    expectVector(V(un.x, un.y, std::fabs(un.z)), V(0, 0, 1), 1e-5f, c.what);
    expectVector(r.offs, t[0] * w[0] + t[1] * w[1] + t[2] * w[2], 1e-6f, c.what);
  }
}

TEST(VoxelShading, UVWTransformOfDegenerateAndAbsentMappings) {
  const Vector e1 = V(2, 0, 0), e2 = V(0, 3, 0);
  const float w[3] = {0.25f, 0.25f, 0.5f};
  const float inf = std::numeric_limits<float>::infinity();
  {
    // Coincident corners: no derivatives, so an all-zero matrix; the offset is still the UVW.
    MappedVoxel mapped({0.5f, 0.5f, 1, 0.5f, 0.5f, 1, 0.5f, 0.5f, 1}, {0, 1, 2});
    const Transform r = voxelUVWTransform(mapped.voxel, 2, 0, w, e1, e2, Matrix(1));
    for (int i = 0; i < 3; ++i) expectVector(r.m.f[i], V(0, 0, 0), 0.0f, "coincident corners");
    expectVector(r.offs, V(0.5f, 0.5f, 1), 1e-6f, "coincident corners");
  }
  {
    // No area in UV but u and v change along different edges: the edge quotients; a w that is
    // not finite gives an offset w of 0.
    MappedVoxel mapped({0, 0, inf, 1, 1, 0, 2, 2, 0}, {0, 1, 2});
    const Transform r = voxelUVWTransform(mapped.voxel, 2, 0, w, e1, e2, Matrix(1));
    // dP/du = e1 / 1, dP/dv = e1 / 1: parallel columns, singular.
    for (int i = 0; i < 3; ++i) expectVector(r.m.f[i], V(0, 0, 0), 0.0f, "collinear UVs");
    expectVector(r.offs, V(1.25f, 1.25f, 0), 1e-6f, "collinear UVs");
  }
  MappedVoxel mapped({0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2});
  const Transform none = voxelUVWTransform(mapped.voxel, 5, 0, w, e1, e2, Matrix(1));
  for (int i = 0; i < 3; ++i) {
    Vector axis = V(0, 0, 0);
    axis[i] = 1.0f;
    expectVector(none.m.f[i], axis, 0.0f, "no channel");
  }
  expectVector(none.offs, V(0, 0, 0), 0.0f, "no channel");
}

TEST(VoxelShading, FaceInformation) {
  MeshVoxel voxel;
  testing::fillVoxel(voxel, {{MESH_CHANNEL_FACE_INFO, 0, 12, bytesOf(std::vector<uint32_t>{11, 0xFD, 4, 12, 2, 9})}});
  MeshVoxel bare;
  struct Case {
    const char* what;
    MeshVoxel* voxel;
    int face, mtlID, infoWord, edges;
  };
  const Case cases[] = {
      {"face 0: the low three bits of the edge word", &voxel, 0, 4, 11, 5},
      {"face 1", &voxel, 1, 9, 12, 2},
      {"a face past the channel", &voxel, 2, 0, 0, 7},
      {"no face-information channel", &bare, 0, 0, 0, 7},
  };
  for (const Case& c : cases) {
    const VoxelFaceInfo info = voxelFaceInfo(*c.voxel, c.face);
    EXPECT_EQ(info.mtlID, c.mtlID) << c.what;
    EXPECT_EQ(info.infoWord, c.infoWord) << c.what;
    EXPECT_EQ(info.edgeVisibility, c.edges) << c.what;
  }
}

}  // namespace
}  // namespace NUtils
