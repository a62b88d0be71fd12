// Camera models: a camera's placement and lens, set up once per frame, mapping a point of the
// scene to the image position where the camera sees it. The pinhole (with its lens, blades and
// anisotropy) and the orthographic model map points; the spherical, cylindrical, box, fish-eye and
// warped-spherical models are set up alike but have no such mapping.
#pragma once

#include "sdk/interfaces/nyra_api.h"
#include "sdk/math/transform.h"
#include "sdk/math/vector.h"

namespace NUtils {

// A lens aperture: its radius, the exponent that bends the radial sample towards the rim (below 1)
// or the centre (above 1), its blades (0: round) turned by a rotation in radians, and its
// anisotropy, which stretches it along one axis and squeezes it along the other.
struct LensShape {
  float aperture = 0.0f, biasExponent = 1.0f;
  int blades = 0;
  float bladeRotation = 0.0f, anisotropy = 0.0f;
};
// The exponent of a centre bias: 1 / (bias + 1) above 0, else 1 - bias.
NYRA_API float lensBiasExponent(float centerBias);
// The point of the lens the sample (s1, s2) in [0, 1) stands for, along the lens's right and up
// axes: uniform over the disc or the polygon of blades for the exponent 1.
NYRA_API void lensPoint(const LensShape& lens, double s1, double s2, double& right, double& up);

class NYRA_API Camera {
 public:
  virtual ~Camera() = default;

  // The camera's position and its forward, up and right axes.
  void init(const TracePoint& position, const Vector& forward, const Vector& up, const Vector& right);
  void setClipping(int on, float nearClip, float farClip);
  // The image position (sx, sy) in pixels where the camera sees p, for the lens sample (s1, s2) in
  // [0, 1). The base has no mapping: (0, 0).
  virtual void pointToScreen(const Vector& p, float& sx, float& sy, float s1, float s2) const;

  TracePoint pos{0.0, 0.0, 0.0};
  Vector right{1.0f, 0.0f, 0.0f}, up{0.0f, 1.0f, 0.0f}, forward{0.0f, 0.0f, -1.0f};
  float width = 1.0f, height = 1.0f;
  // The size of one pixel at distance 1 along right and up (the pinhole's vertical one negative:
  // image rows go down).
  float pixelSizeX = 1.0f, pixelSizeY = 1.0f;
  int clipping = 0;
  float clipNear = 0.0f, clipFar = 1e18f;
};

class NYRA_API PinholeCamera : public Camera {
 public:
  // The thin-lens projection: the line from the lens point through p meets the focal plane at the
  // point that the pixel's rays all pass; with aperture 0 the plain pinhole. A point behind the
  // camera maps to (0, 0).
  void pointToScreen(const Vector& p, float& sx, float& sy, float s1, float s2) const override;

  float aperture = 0.0f, focusDistance = 1.0f;
  // The exponent that bends the radial lens sample towards the rim or the centre.
  float biasExponent = 1.0f;
  int polygonal = 0, blades = 5;
  float bladeRotation = 0.0f, anisotropy = 0.0f;
};

class NYRA_API OrthoCamera : public Camera {
 public:
  void pointToScreen(const Vector& p, float& sx, float& sy, float s1, float s2) const override;

  float viewWidth = 1.0f, viewHeight = 1.0f;
};

class NYRA_API SphereCamera : public Camera {};
class NYRA_API CylindricCamera : public Camera {};
class NYRA_API BoxCamera : public Camera {};
class NYRA_API FishEyeCamera : public Camera {};
class NYRA_API WarpedSphereCamera : public Camera {};

}  // namespace NUtils
