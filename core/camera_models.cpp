#include "core/camera_models.h"

#include <cmath>

namespace NUtils {

namespace {

constexpr double kTwoPi = 6.283185307179586;

double dotd(const TracePoint& a, const Vector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

TracePoint minus(const Vector& p, const TracePoint& q) { return TracePoint(p.x - q.x, p.y - q.y, p.z - q.z); }

}  // namespace

void Camera::init(const TracePoint& position, const Vector& forwardAxis, const Vector& upAxis,
                  const Vector& rightAxis) {
  pos = position;
  forward = forwardAxis;
  up = upAxis;
  right = rightAxis;
}

void Camera::setClipping(int on, float nearClip, float farClip) {
  clipping = on;
  clipNear = nearClip;
  clipFar = farClip;
}

void Camera::pointToScreen(const Vector&, float& sx, float& sy, float, float) const {
  sx = 0.0f;
  sy = 0.0f;
}

float lensBiasExponent(float centerBias) { return centerBias > 0.0f ? 1.0f / (centerBias + 1.0f) : 1.0f - centerBias; }

void lensPoint(const LensShape& lens, double s1, double s2, double& right, double& up) {
  right = up = 0.0;
  if (lens.aperture == 0.0f) return;
  const double rho = std::sqrt(lens.biasExponent == 1.0f ? s1 : std::pow(s1, double(lens.biasExponent)));
  if (lens.blades < 1) {
    right = rho * std::cos(kTwoPi * s2);
    up = rho * std::sin(kTwoPi * s2);
  } else {
    // Between two corners of the polygon: uniform over the triangle they make with the centre.
    const double t = s2 * lens.blades;
    const double k = std::floor(t), f = t - k;
    const double a0 = lens.bladeRotation + kTwoPi * k / lens.blades;
    const double a1 = lens.bladeRotation + kTwoPi * (k + 1.0) / lens.blades;
    right = rho * ((1.0 - f) * std::cos(a0) + f * std::cos(a1));
    up = rho * ((1.0 - f) * std::sin(a0) + f * std::sin(a1));
  }
  right *= lens.aperture;
  up *= lens.aperture;
  if (lens.anisotropy > 0.0f) {
    right /= 1.0 - lens.anisotropy;
    up *= 1.0 - lens.anisotropy;
  } else if (lens.anisotropy < 0.0f) {
    right *= 1.0 + lens.anisotropy;
    up /= 1.0 + lens.anisotropy;
  }
}

void PinholeCamera::pointToScreen(const Vector& p, float& sx, float& sy, float s1, float s2) const {
  sx = 0.0f;
  sy = 0.0f;
  // The lens point of the sample, along right and up.
  double lr = 0.0, lu = 0.0;
  lensPoint(LensShape{aperture, biasExponent, polygonal ? blades : 0, bladeRotation, anisotropy}, s1, s2, lr, lu);
  // The lens point relative to the camera, and the line from it through p to the focal plane.
  const TracePoint lens(lr * right.x + lu * up.x, lr * right.y + lu * up.y, lr * right.z + lu * up.z);
  const TracePoint rel = minus(p, pos);
  const TracePoint d(rel.x - lens.x, rel.y - lens.y, rel.z - lens.z);
  const double g = dotd(d, forward);
  // A point in the lens plane or behind it has no image position (the line through the lens
  // would meet the focal plane on the far side and mirror the point into the image).
  if (!(g > 0.0) || !std::isfinite(g)) return;
  const double s = double(focusDistance) / g;
  const TracePoint q(d.x * s + lens.x, d.y * s + lens.y, d.z * s + lens.z);
  const double z = dotd(q, forward);
  if (!(z > 0.0)) return;
  sx = float(width * 0.5 + dotd(q, right) / z / pixelSizeX);
  sy = float(height * 0.5 + dotd(q, up) / z / pixelSizeY);
}

void OrthoCamera::pointToScreen(const Vector& p, float& sx, float& sy, float, float) const {
  const TracePoint d = minus(p, pos);
  sx = float((dotd(d, right) / viewWidth + 0.5) * width);
  sy = float((0.5 - dotd(d, up) / viewHeight) * height);
}

}  // namespace NUtils
