// What displacing mesh instances share: the displacement settings of a frame, the three query
// interfaces the displacing primitives ask while they expand (displacement and normal at a point
// of a face, tessellation rate of an edge, range, water level, abort), the shader that samples the
// displacement texture at a shading context, and the instance base that answers the queries.
#pragma once

#include <climits>

#include "plugins/geometry/meshbase/shadedata.h"
#include "sdk/interfaces/textures.h"

namespace NUtils {

class NyraRenderer;

// The displacement settings of a frame. The geometry plug-ins fill the fields they know; the rest
// keep these values.
struct DisplacementParams {
  TextureInterface* colorTex = nullptr;
  TextureFloatInterface* floatTex = nullptr;
  float amount = 0.0f;
  float shift = 0.0f;
  float edgeLength = 4.0f;
  float waterLevel = -1e30f;
  int maxSubdivs = INT_MAX;
  int viewDependent = 1;
  // The range of the displacement after amount and shift: every sampled value is clamped to it.
  Vector minDisplacement{0.0f, 0.0f, 0.0f};
  Vector maxDisplacement{0.0f, 0.0f, 0.0f};
  int keepContinuity = 0;
  int vectorDisplacement = 0;
  int displacement2d = 0;
  int mapChannel = 0;
  int resolution = 256;
  int tightBounds = 0;
  int precision = 8;
  int filterTexture = 0;
  float filterBlur = 0.001f;
  int useBounds = 0;
  Color minBound{0.0f, 0.0f, 0.0f};
  Color maxBound{1.0f, 1.0f, 1.0f};
};

// The range of a record's textures after amount and shift (minDisplacement, maxDisplacement):
// the colour texture's bounds when it has one (the bounds given with useBounds, else the
// texture's), as (2c - 1) per component with vectorDisplacement and as the components' mean on z
// without; else the float texture's; else zero. x and y are scaled by the amount, z becomes
// z · amount + shift; each component's ends are then ordered (a negative amount turns them).
void computeDisplacementRange(DisplacementParams& params);

// (1 - s) a + s b, column by column.
Matrix blendMatrices(const Matrix& a, const Matrix& b, float s);

// A displacing source's record for the renderer's frame: its parameter list cached at the frame's
// time (the bound record and useGlobals follow), the record copied, with useGlobals the sequence's
// global displacement options (edge length, view dependence and maximum subdivisions replaced,
// amount and shift scaled by the global amount), no displacement (amount, shift and water level
// at 0, 0 and off) while the sequence's render options turn displacement off, and the range
// computed.
DisplacementParams& readDisplacementParams(NyraParameterList* list, const DisplacementParams& cached,
                                           const int& useGlobals, NyraRenderer* renderer, DisplacementParams& out);

// The queries of a displacing primitive about the mesh at its first motion sample. Weights of a
// face point are (1 - u - v, u, v); the key is the expanding render thread's.
class StaticDisplacementFunc {
 public:
  virtual Vector& getDisplacement(Vector& out, int key, int face, float u, float v, int unused) = 0;
  virtual Vector& getNormal(Vector& out, int unused, int face, float u, float v) = 0;
  virtual float getWaterLevel(int unused) = 0;
  // How many times the world-space edge p0-p1 is to be subdivided (the caller truncates it).
  virtual float getEdgeSubdivs(const Vector& p0, const Vector& p1) = 0;
  virtual int getAbort() = 0;
  // Forwarded to the sequence's progress callback from the render thread that expands: a
  // progress text ("Presampling displacement..."), and the end of that work.
  virtual void reservedNotifyA(const char* text) = 0;
  virtual void reservedNotifyB() = 0;
  virtual int reservedQueryA() = 0;
  virtual Vector& getMinDisplacement(Vector& out) = 0;
  virtual Vector& getMaxDisplacement(Vector& out) = 0;
  virtual int reservedQueryB() = 0;

 protected:
  ~StaticDisplacementFunc() = default;
};

// The same at a time of the motion-blur window (0 the first sample, 1 the last).
class MovingDisplacementFunc {
 public:
  virtual Vector& getDisplacement(Vector& out, int key, int face, float u, float v, int unused, float time) = 0;
  virtual Vector& getNormal(Vector& out, int unused, int face, float u, float v, float time) = 0;
  virtual float getWaterLevel(int unused) = 0;

 protected:
  ~MovingDisplacementFunc() = default;
};

// A smoothed face that answers the uvw of a mapping channel on its smoothed surface: the uvw at
// the mesh triangle's weights and, when asked, the 3x3 derivative of uvw by the surface position.
class SmoothedSurface {
 public:
  virtual void getUVW(Vector& uvw, int meshTriangle, const float weights[3], int channel, const BitArray* smoothing,
                      int spare, Vector* dUVWdP) = 0;

 protected:
  ~SmoothedSurface() = default;
};

// The displacement at a point of a smoothed face, with the face answering the mapping queries of
// the texture.
class StaticSmoothedDisplacementFunc {
 public:
  virtual Vector& getDisplacement(Vector& out, int key, int face, const float* weights, const Vector* point,
                                  SmoothedSurface* source) = 0;

 protected:
  ~StaticSmoothedDisplacementFunc() = default;
};

class MeshShader {
 public:
  virtual Vector* evaluate(NyraContext& rc) = 0;

 protected:
  ~MeshShader() = default;
};

// Samples the record's texture at a shading context, scaled by the amount (the shift is the
// caller's): a colour texture's (2c - 1) per component with vector displacement, else its mean on
// z; a float texture's value on z; zero without a texture. Before sampling it sets the context's
// position differentials to the surface tangents scaled to the pixel footprint at the point.
class DisplacementMeshShader : public Shadeable, public MeshShader {
 public:
  explicit DisplacementMeshShader(const DisplacementParams* params) : params(params) {}
  PluginBase* getPlugin() { return this; }
  Vector* evaluate(NyraContext& rc) override;
  void shade(NyraContext& rc) override { evaluate(rc); }

  const DisplacementParams* params;
  Vector result{0.0f, 0.0f, 0.0f};
};

// The mesh instance of a displacing geometry source: the frame's displacement settings, the
// renderer of the compile and the answers to the displacement queries. The mesh plug-in gives the
// mesh information (and the primary visibility); source is the geometry source that made the
// instance.
class BaseDisplacedMeshInstance : public BaseMeshInstance,
                                  public StaticDisplacementFunc,
                                  public MovingDisplacementFunc,
                                  public StaticSmoothedDisplacementFunc {
 public:
  BaseDisplacedMeshInstance(PluginBase* meshPlugin, PluginBase* source, MaterialInterface* material,
                            BSDFInterface* bsdf, int nodeKey, VolumetricInterface* volume, NyraPluginList* lightList,
                            const TraceTransform& baseTransform, int objectID, const char* userAttributes,
                            int primaryVisibility);

  // Copies the record; displacement is active with a texture or a shift other than 0.
  void setDisplacementParams(const DisplacementParams& p);
  // The mesh instance's compile (nothing without mesh information), then the renderer is kept.
  void compileGeometry(NyraRenderer* renderer, const TraceTransform* tms, const double* times, int count) override;
  int clearGeometry(NyraRenderer* renderer) override;

  Vector& getDisplacement(Vector& out, int key, int face, float u, float v, int unused) override;
  Vector& getNormal(Vector& out, int unused, int face, float u, float v) override;
  float getWaterLevel(int) override { return params.waterLevel; }
  float getEdgeSubdivs(const Vector& p0, const Vector& p1) override;
  int getAbort() override;
  void reservedNotifyA(const char* text) override;
  void reservedNotifyB() override;
  int reservedQueryA() override { return 1; }
  Vector& getMinDisplacement(Vector& out) override { return out = params.minDisplacement; }
  Vector& getMaxDisplacement(Vector& out) override { return out = params.maxDisplacement; }
  int reservedQueryB() override { return 1; }

  Vector& getDisplacement(Vector& out, int key, int face, float u, float v, int unused, float time) override;
  Vector& getNormal(Vector& out, int unused, int face, float u, float v, float time) override;

  Vector& getDisplacement(Vector& out, int key, int face, const float* weights, const Vector* point,
                          SmoothedSurface* source) override;

  // The interval k and fraction s of a time over the samples (n >= 2): k = floor((n - 1) t)
  // clamped to 0 .. n - 2, s = (n - 1) t - k, not limited.
  void intervalAt(float time, int& k, float& s) const;
  // The unit object-space directions in which u, v and w of the record's map channel grow at the
  // context's hit (the inverse of the channel's derivatives); identity where the channel is
  // missing or its derivatives are singular. The At form blends the derivatives of samples k and
  // k + 1 first.
  Matrix getUVWFrame(const NyraContext& rc, int sample) const;
  Matrix getUVWFrameAt(const NyraContext& rc, int k, float s) const;
  // The inverse of the frame (e1, e2, n) of the context's hit face, which turns a vector into its
  // coefficients along the face's edges and interpolated normal; identity for a singular frame.
  // The At form blends the inverses of samples k and k + 1.
  Matrix getFaceFrameInverse(const NyraContext& rc, int sample) const;
  Matrix getFaceFrameInverseAt(const NyraContext& rc, int k, float s) const;

  PluginBase* source = nullptr;
  DisplacementParams params;
  NyraRenderer* renderer = nullptr;
  int displacementActive = 0;

 private:
  // Shades the shader at (face, weights) of the mesh under the transform and finishes the
  // result: shift, clamping and, with vector displacement, the frames of frames().
  template <class Frames>
  Vector evaluate(int key, int face, const Vector& w, MeshInfo* mesh, const TraceTransform& tm, const Matrix& nm,
                  PluginBase* shadeData, PluginBase* shadeInstance, Frames frames) const;
  Vector finish(Vector d, const Matrix* tangent, const Matrix* faceInverse) const;
  MeshInfo* meshAt(int sample) const;
  // The mesh of sample k + 1 that goes with sample k's faces: the next-sample link.
  MeshInfo* nextMeshAt(int sample) const;
};

// The shade instance of displaced primitives: the hit point and normals are those the primitive
// stored in the context (the displaced surface's); the moving form's velocity still comes from
// the base mesh's two samples.
template <int N>
class BaseDisplacedMeshShadeInstance : public BaseMeshShadeInstance<N> {
 public:
  using BaseMeshShadeInstance<N>::BaseMeshShadeInstance;
  void getObjectPoint(Vector& result, const NyraContext& rc) override {
    BaseShadeInstance<N>::getObjectPoint(result, rc);
  }

 protected:
  void objectNormal(Vector& n, const NyraContext& rc) override { BaseShadeInstance<N>::objectNormal(n, rc); }
  void objectGeomNormal(Vector& n, const NyraContext& rc) override { BaseShadeInstance<N>::objectGeomNormal(n, rc); }
};

// The shade data of smoothed-mesh hits: the mesh's, with the uvw of a mapping channel taken from
// the smoothed surface. face, when set, answers the mapping queries; else the smoothed face that
// owns the hit primitive does.
template <int N>
class BaseSmoothedMeshShadeData : public BaseMeshShadeData<N> {
 public:
  BaseSmoothedMeshShadeData(int interval, BaseMeshInstance* owner, SmoothedSurface* face)
      : BaseMeshShadeData<N>(interval, owner), face(face) {}
  void getUVWTransform(Transform& result, const NyraContext& rc, int channel) override;
  void getUVW(Vector& result, const NyraContext& rc, int channel) override;

  SmoothedSurface* face;
};

}  // namespace NUtils
