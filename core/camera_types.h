// The projections of the sequence's camera types (camera.type of the sequence record) that are
// neither the pinhole nor the orthographic camera: the frame record camera's rays in camera space
// (x right, y up, looking along -z) and their inverse, the image position of a point.
#pragma once

#include "sdk/math/transform.h"
#include "sdk/math/vector.h"

namespace NUtils {

struct NyraFrameData;

enum CameraType {
  kCameraDefault = 0,
  kCameraSpherical = 1,
  kCameraCylindrical = 2,
  kCameraCylindricalOrtho = 3,
  kCameraBox = 4,
  kCameraFishEye = 5,
  kCameraWarpedSpherical = 6,
  kCameraOrthogonal = 7,
  kCameraPinhole = 8,
};

// Whether the camera type has a projection of its own (1 to 6); every other type is the pinhole,
// but 7, the orthographic camera.
inline bool panoramicCamera(int type) { return type >= kCameraSpherical && type <= kCameraWarpedSpherical; }

// A panoramic type's projection over the frame record's image, set up from the frame's values.
class PanoramicProjection {
 public:
  PanoramicProjection(int type, const NyraFrameData& frame);
  // The ray through the image position (x, y) in pixels: origin and direction (not of unit
  // length) in camera space, and the derivatives of both along x and y (dPdx, dPdy, dDdx, dDdy).
  // False where the image shows nothing.
  bool ray(double x, double y, TracePoint& origin, TracePoint& dir, Vector derivatives[4]) const;
  // The image position in pixels of a point q in camera space; false when the camera does not
  // see it.
  bool point(const TracePoint& q, double& sx, double& sy) const;

 private:
  // The box camera's face of an image position (-1: none).
  int face(double x, double y) const;
  bool rayOf(double x, double y, int face, TracePoint& origin, TracePoint& dir) const;

  int type;
  double width, height;
  // Radians per pixel of the spherical and cylindrical types and of the warped sphere's radius.
  double angle;
  // The cylindrical orthographic view's height in scene units.
  double viewHeight;
  // The fish-eye: the distance of the eye from the centre of the unit sphere, the tangent of the
  // half angle the sphere fills and of the half angle of the view across the image's width, and
  // the curve of its radial warp.
  double distance, tanSphere, tanView, curve;
};

}  // namespace NUtils
