#include "core/camera_types.h"

#include <algorithm>
#include <cmath>

#include "core/records.h"

namespace NUtils {

namespace {

constexpr double kPi = 3.14159265358979323846;

// The box camera's faces in a cross of 4 x 3 cells: the middle row left, front, right and back,
// the top above the front, the bottom below it. Each face looks along `forward` with `right` and
// `up` across it, so that neighbouring cells meet along their common edge.
struct BoxFace {
  int column, row;
  double forward[3], right[3], up[3];
};
constexpr BoxFace kFaces[6] = {
    {1, 1, {0, 0, -1}, {1, 0, 0}, {0, 1, 0}},   // front
    {0, 1, {-1, 0, 0}, {0, 0, -1}, {0, 1, 0}},  // left
    {2, 1, {1, 0, 0}, {0, 0, 1}, {0, 1, 0}},    // right
    {3, 1, {0, 0, 1}, {-1, 0, 0}, {0, 1, 0}},   // back
    {1, 0, {0, 1, 0}, {1, 0, 0}, {0, 0, 1}},    // top
    {1, 2, {0, -1, 0}, {1, 0, 0}, {0, 0, -1}},  // bottom
};

double dot(const double a[3], const TracePoint& q) { return a[0] * q.x + a[1] * q.y + a[2] * q.z; }

}  // namespace

PanoramicProjection::PanoramicProjection(int cameraType, const NyraFrameData& frame) : type(cameraType) {
  width = frame.bmpWidth > 0 ? frame.bmpWidth : 1;
  height = frame.bmpHeight > 0 ? frame.bmpHeight : 1;
  const double zoom = frame.zoomFractor > 0.0f ? frame.zoomFractor : 1.0;
  angle = double(frame.fov) / (width * zoom);
  viewHeight = double(frame.camHeight) / zoom;
  distance = frame.camDist;
  // An eye on the sphere or inside it sees no view.
  tanSphere = distance > 1.0 ? 1.0 / std::sqrt(distance * distance - 1.0) : 0.0;
  tanView = frame.camAutoFit ? tanSphere : std::tan(double(frame.fov) * 0.5) / zoom;
  curve = frame.camCurve > 0.0f && std::isfinite(frame.camCurve) ? frame.camCurve : 1.0;
}

int PanoramicProjection::face(double x, double y) const {
  const int column = int(std::floor(x * 4.0 / width)), row = int(std::floor(y * 3.0 / height));
  for (int f = 0; f < 6; f++)
    if (kFaces[f].column == column && kFaces[f].row == row) return f;
  return -1;
}

bool PanoramicProjection::rayOf(double x, double y, int f, TracePoint& origin, TracePoint& dir) const {
  // Offsets from the image centre in pixels, up the image.
  const double dx = x - width * 0.5, dy = height * 0.5 - y;
  origin = TracePoint(0.0, 0.0, 0.0);
  switch (type) {
    case kCameraSpherical: {
      const double phi = dx * angle, theta = dy * angle;
      dir = TracePoint(std::sin(phi) * std::cos(theta), std::sin(theta), -std::cos(phi) * std::cos(theta));
      return true;
    }
    case kCameraCylindrical: {
      const double phi = dx * angle;
      dir = TracePoint(std::sin(phi), dy * angle, -std::cos(phi));
      return true;
    }
    case kCameraCylindricalOrtho: {
      const double phi = dx * angle;
      origin = TracePoint(0.0, dy * viewHeight / height, 0.0);
      dir = TracePoint(std::sin(phi), 0.0, -std::cos(phi));
      return true;
    }
    case kCameraBox: {
      const BoxFace& b = kFaces[f];
      const double cellW = width / 4.0, cellH = height / 3.0;
      const double a = (x - b.column * cellW) / cellW * 2.0 - 1.0, c = 1.0 - (y - b.row * cellH) / cellH * 2.0;
      dir = TracePoint(b.forward[0] + a * b.right[0] + c * b.up[0], b.forward[1] + a * b.right[1] + c * b.up[1],
                       b.forward[2] + a * b.right[2] + c * b.up[2]);
      return true;
    }
    case kCameraFishEye: {
      // The eye looks at a unit sphere `distance` in front of it; the ray through the image point
      // leaves along the normal of the sphere where the eye sees it, turned to face forward.
      if (!(tanSphere > 0.0)) return false;
      const double r = std::hypot(dx, dy) / (width * 0.5);
      const double rho = r * tanView / tanSphere;
      if (!(rho <= 1.0)) return false;
      const double alpha = std::atan(std::pow(rho, curve) * tanSphere), beta = std::atan2(dy, dx);
      const double sa = std::sin(alpha), ca = std::cos(alpha);
      const double t = distance * ca - std::sqrt(std::max(0.0, 1.0 - distance * distance * sa * sa));
      dir = TracePoint(t * sa * std::cos(beta), t * sa * std::sin(beta), t * ca - distance);
      return true;
    }
    case kCameraWarpedSpherical: {
      // The angle from the view axis grows with the distance from the image centre.
      const double theta = std::hypot(dx, dy) * angle, beta = std::atan2(dy, dx);
      if (!(theta <= kPi)) return false;
      dir = TracePoint(std::sin(theta) * std::cos(beta), std::sin(theta) * std::sin(beta), -std::cos(theta));
      return true;
    }
    default: return false;
  }
}

bool PanoramicProjection::ray(double x, double y, TracePoint& origin, TracePoint& dir, Vector derivatives[4]) const {
  const int f = type == kCameraBox ? face(x, y) : -1;
  if (type == kCameraBox && f < 0) return false;
  if (!rayOf(x, y, f, origin, dir)) return false;
  // Central differences, one-sided where a neighbour has no ray; a box face's rays are taken on
  // its own plane past its edge.
  constexpr double h = 1.0 / 64.0;
  for (int axis = 0; axis < 2; axis++) {
    TracePoint o[2], d[2];
    bool has[2];
    for (int side = 0; side < 2; side++) {
      const double step = side ? h : -h;
      has[side] = rayOf(axis ? x : x + step, axis ? y + step : y, f, o[side], d[side]);
    }
    const TracePoint& o0 = has[0] ? o[0] : origin;
    const TracePoint& d0 = has[0] ? d[0] : dir;
    const TracePoint& o1 = has[1] ? o[1] : origin;
    const TracePoint& d1 = has[1] ? d[1] : dir;
    const double span = (has[0] ? h : 0.0) + (has[1] ? h : 0.0);
    const double k = span > 0.0 ? 1.0 / span : 0.0;
    derivatives[axis] = Vector(float((o1.x - o0.x) * k), float((o1.y - o0.y) * k), float((o1.z - o0.z) * k));
    derivatives[axis + 2] = Vector(float((d1.x - d0.x) * k), float((d1.y - d0.y) * k), float((d1.z - d0.z) * k));
  }
  return true;
}

bool PanoramicProjection::point(const TracePoint& q, double& sx, double& sy) const {
  const double length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z);
  if (!(length > 0.0) || !std::isfinite(length)) return false;
  const double around = std::hypot(q.x, q.z);
  switch (type) {
    case kCameraSpherical:
    case kCameraCylindrical:
    case kCameraCylindricalOrtho: {
      if (!(angle != 0.0)) return false;
      sx = width * 0.5 + std::atan2(q.x, -q.z) / angle;
      if (type == kCameraSpherical) {
        sy = height * 0.5 - std::atan2(q.y, around) / angle;
        return true;
      }
      // On the cylinder's axis a point has no direction around it.
      if (!(around > 0.0)) return false;
      if (type == kCameraCylindrical) {
        sy = height * 0.5 - q.y / around / angle;
        return true;
      }
      if (!(viewHeight != 0.0)) return false;
      sy = height * 0.5 - q.y * height / viewHeight;
      return true;
    }
    case kCameraBox: {
      int best = 0;
      for (int f = 1; f < 6; f++)
        if (dot(kFaces[f].forward, q) > dot(kFaces[best].forward, q)) best = f;
      const BoxFace& b = kFaces[best];
      const double ahead = dot(b.forward, q);
      const double a = dot(b.right, q) / ahead, c = dot(b.up, q) / ahead;
      sx = (b.column + (a + 1.0) * 0.5) * width / 4.0;
      sy = (b.row + (1.0 - c) * 0.5) * height / 3.0;
      return true;
    }
    case kCameraFishEye: {
      if (!(tanSphere > 0.0) || !(tanView > 0.0)) return false;
      // The sphere's normal that sends the ray along q, and where the eye sees it.
      const double nx = q.x / length, ny = q.y / length, nz = -q.z / length;
      if (!(distance * nz > 1.0)) return false;
      const double tanAlpha = std::hypot(nx, ny) / (distance - nz);
      const double rho = std::pow(tanAlpha / tanSphere, 1.0 / curve);
      const double r = rho * tanSphere / tanView * width * 0.5, beta = std::atan2(ny, nx);
      sx = width * 0.5 + r * std::cos(beta);
      sy = height * 0.5 - r * std::sin(beta);
      return true;
    }
    case kCameraWarpedSpherical: {
      if (!(angle > 0.0)) return false;
      const double theta = std::acos(std::clamp(-q.z / length, -1.0, 1.0)), beta = std::atan2(q.y, q.x);
      const double r = theta / angle;
      sx = width * 0.5 + r * std::cos(beta);
      sy = height * 0.5 - r * std::sin(beta);
      return true;
    }
    default: return false;
  }
}

}  // namespace NUtils
