// The anti-aliasing filter kernels: the weight of an image sample at an offset (x, y) in pixels
// from the pixel it is filtered into. Weights are unnormalised; the core normalises them.
#pragma once

#include <cmath>

#include "core/camera.h"

namespace NUtils {

// Pi as the kernels use it: the float value widened.
constexpr double kFilterPi = double(3.1415927f);

// sin(a) / a, 1 near the centre.
inline double filterSinc(double a) { return a > 1e-6 ? std::sin(a) / a : 1.0; }

class BoxFilter : public ImageFilter {
 public:
  BoxFilter() { radius = 0.5f; }
  float getRadius() override { return radius; }
  // Lower bounds included, upper bounds excluded.
  float getWeight(double x, double y) override {
    const double r = radius;
    return (x >= -r && x < r && y >= -r && y < r) ? 1.0f : 0.0f;
  }
};

class DiscFilter : public ImageFilter {
 public:
  DiscFilter() { radius = 0.75f; }
  float getRadius() override { return radius; }
  float getWeight(double x, double y) override {
    const float rr = radius * radius;
    return double(rr) >= x * x + y * y ? 1.0f : 0.0f;
  }
};

class TriangleFilter : public ImageFilter {
 public:
  TriangleFilter() { radius = 1.0f; }
  float getRadius() override { return radius; }
  float getWeight(double x, double y) override {
    const double r2 = x * x + y * y, R = radius;
    if (r2 > R * R) return 0.0f;
    return float(1.0 - std::sqrt(r2) / R);
  }
};

class LanczosFilter : public ImageFilter {
 public:
  LanczosFilter() { radius = 1.0f; }
  float getRadius() override { return radius; }
  float getWeight(double x, double y) override {
    const double r2 = x * x + y * y, R = radius;
    if (r2 > R * R) return 0.0f;
    return float(filterSinc(std::sqrt(r2) / R * kFilterPi));
  }
};

class SincLanczosFilter : public ImageFilter {
 public:
  SincLanczosFilter() { radius = 1.5f; }
  float getRadius() override { return radius; }
  float getWeight(double x, double y) override {
    const double r2 = x * x + y * y, R = radius;
    if (r2 > R * R) return 0.0f;
    const double a = kFilterPi * std::sqrt(r2);
    return float(filterSinc(a) * filterSinc(a / R));
  }
};

// Six times the published Mitchell-Netravali cubic.
class MitchellNetravaliFilter : public ImageFilter {
 public:
  MitchellNetravaliFilter() { radius = 2.0f; }
  float getRadius() override { return radius; }
  float getWeight(double x, double y) override {
    const double r2 = x * x + y * y, R = radius;
    if (r2 > R * R) return 0.0f;
    const double t = 2.0 * std::sqrt(r2) / R, b = B, c = C;
    if (t < 1.0)
      return float((12.0 - 9.0 * b - 6.0 * c) * t * t * t + (-18.0 + 12.0 * b + 6.0 * c) * t * t + (6.0 - 2.0 * b));
    return float((-b - 6.0 * c) * t * t * t + (6.0 * b + 30.0 * c) * t * t + (-12.0 * b - 48.0 * c) * t +
                 (8.0 * b + 24.0 * c));
  }

  float B = 1.0f / 3.0f;
  float C = 1.0f / 3.0f;
};

}  // namespace NUtils
