// TexPtex: a mesh coloured from a per-face texture file. The texture carries the mesh's polygons
// (vertex positions, corner lists and degrees) and its render triangles, cut from the polygons in
// order; at each hit it finds the polygon (or, in a quad file, the sub-face of a polygon that is no
// quad) that was hit, the point's face coordinates and their footprint, and filters the file there.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "plugins/framework/plugin_library.h"
#include "plugins/framework/texture_plugin.h"
#include "plugins/textures/base/thread_cache.h"
#include "plugins/textures/ptex/reader/ptex_filter.h"
#include "sdk/interfaces/context.h"
#include "sdk/interfaces/textures.h"
#include "sdk/math/reflists.h"
#include "sdk/params/charstring.h"
#include "sdk/utils/refcount.h"

namespace nyra_TexPtex {
using namespace NUtils;

// The planar coordinates (u, v) of d in the frame (e1, e2): over the first coordinate pair of (x, y),
// (y, z), (z, x) whose determinant exceeds 1e-6. False when none does (a degenerate frame).
bool planarCoords(const Vector& d, const Vector& e1, const Vector& e2, float& u, float& v);
// Whether p lies in the triangle (o, a, b), edges and corners included.
bool inTriangle(const Vector& p, const Vector& o, const Vector& a, const Vector& b);
// Face coordinates (u, v) and a footprint pair (du, dv) of a quad file's face frame in the Ptex
// corner numbering: turned by the frame's corner (0 to 3).
void turnCoords(int corner, float& u, float& v);
void turnFootprint(int corner, float& du, float& dv);

// The polygons of the mesh the texture file was painted on, borrowing the parameters' lists.
class OrigMesh {
 public:
  virtual ~OrigMesh() = default;
  // Derives the per-face tables from the lists.
  virtual void build() = 0;
  // A corner of the polygon render triangle t was cut from (corner order reversed when `reversed`).
  virtual Vector getVertex(int t, int corner) const = 0;
  virtual int getDegree(int t) const = 0;
  // A corner number in listed order as a corner number in reversed order, when reversed.
  virtual int reverseCorner(int t, int corner) const = 0;
  // Takes the per-polygon vertex counts (the quad file's mesh keeps them; the triangle file's
  // has three corners a polygon).
  virtual void readDegrees(const IntRefList& degrees);

  const Vector* vertices = nullptr;
  const int* faceIndices = nullptr;
  int polygonCount = 0;
  int triangleCount = 0;
  int reversed = 0;

 protected:
  IntRefList degreeList;
};

// The polygon record of a quad-based file.
struct OrigFace {
  const int* first = nullptr;
  std::optional<Vector> centre;
  int firstFaceId = 0;
};

class OrigPolyMesh : public OrigMesh {
 public:
  void build() override;
  Vector getVertex(int t, int corner) const override;
  int getDegree(int t) const override { return degrees[triangleFace[size_t(t)]]; }
  int reverseCorner(int t, int corner) const override;
  void readDegrees(const IntRefList& list) override;
  const OrigFace& getFace(int t) const { return faces[size_t(triangleFace[size_t(t)])]; }

  std::vector<OrigFace> faces;
  const int* degrees = nullptr;
  std::vector<int> triangleFace;
};

class OrigTriMesh : public OrigMesh {
 public:
  void build() override;
  Vector getVertex(int t, int corner) const override;
  int getDegree(int) const override { return 3; }
  int reverseCorner(int t, int corner) const override;
  const int* getFace(int t) const { return corners[size_t(t)]; }

  std::vector<const int*> corners;
};

// Where a point of a render triangle lies in the texture: the Ptex face, the face's origin and
// edges in object space and, in quad files, the corner the face coordinates turn by.
struct FaceFrame {
  int faceId = 0;
  int corner = 0;
  Vector origin, edge1, edge2;
};

class TexPtex : public NyraTexture {
 public:
  static constexpr const char* typeName = "TexPtex";
  static constexpr PluginID pluginID = 20100607000ULL;
  static constexpr InterfaceID mainInterface = EXT_TEXTURE;
  static void parameters(ParamTable<TexPtex>& p);

  explicit TexPtex(NyraPluginDesc* desc) : NyraTexture(desc) { bindParameters(this); }

  AColor getTexColor(const NyraContext& rc) override;
  void getTexColorBounds(AColor& low, AColor& high) override;

  void renderBegin(NyraRenderer* renderer) override;
  void renderEnd(NyraRenderer* renderer) override;
  void frameBegin(NyraRenderer* renderer) override;
  void frameEnd(NyraRenderer* renderer) override;

  bool isReady() const { return ready; }
  const OrigMesh* faceMesh() const { return mesh.get(); }
  bool hasCache() const { return !cache.empty(); }
  // The frame of object point p on render triangle t; false for a point with no face (a polygon
  // whose corners the triangle does not tell apart).
  bool faceFrame(int t, const Vector& p, FaceFrame& frame) const;
  // The colour of the evaluated channels `c` (nch of them) of a file whose alpha channel is
  // alphaChannel (-1: none), as the channel and alpha selection makes it.
  AColor selectColor(const float* c, int nch, int alphaChannel) const;

  CharString ptex_file;
  int filter_type = 0;
  float sharpness = 0.0f;
  float width = 1.0f;
  float blur = 0.0f;
  int lerp = 0;
  int reverse_vertices = 0;
  int r_channel = 0, g_channel = 1, b_channel = 2, a_channel = -1;
  int auto_color = 1, auto_alpha = 1;
  int alpha_type = -1;

 private:
  struct CacheEntry {
    uint32_t key = 0;
    AColor color;
  };
  // The lists hold the data the face mesh points into until frame end. False (with one warning
  // naming the list) when they do not describe the mesh the triangles were cut from.
  bool readLists(NyraRenderer* renderer);

  ThreadResultCaches<CacheEntry> cache;
  std::mutex lock;
  std::unique_ptr<NPtex::Texture> texture;
  std::unique_ptr<NPtex::Filter> filter;
  std::unique_ptr<OrigMesh> mesh;
  const int* renderTriangles = nullptr;
  VectorRefList vertexList;
  IntRefList faceIndexList, triangleList;
  bool ready = false;
};

}  // namespace nyra_TexPtex
