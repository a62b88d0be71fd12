// Single-precision linear RGB colour and colour with alpha.
//
// Same precision rule as Vector: double-precision arithmetic, every stored value rounded to float.
#pragma once

#include <cmath>

#include "sdk/math/vector.h"

namespace NUtils {

struct Color {
  float r, g, b;

  // Leaves the components undefined.
  Color() = default;
  Color(float r_, float g_, float b_) : r(r_), g(g_), b(b_) {}

  void set(float r_, float g_, float b_) {
    r = r_;
    g = g_;
    b = b_;
  }
  void makeZero() { r = g = b = 0.0f; }
  void makeWhite() { r = g = b = 1.0f; }

  // Negative components count as black; a NaN component does not.
  int isBlack() const { return r < kTinyLength && g < kTinyLength && b < kTinyLength; }

  float intensity() const { return static_cast<float>((double(r) + g + b) / 3.0); }
  float power() const { return static_cast<float>(double(r) + g + b); }
  float lengthSqr() const {
    return static_cast<float>(double(r) * r + double(g) * g + double(b) * b);
  }
  float length() const { return static_cast<float>(std::sqrt(double(lengthSqr()))); }

  float maxComponentValue() const {
    if (r > g) return r > b ? r : b;
    return g > b ? g : b;
  }
  float minComponentValue() const {
    if (r < g) return r < b ? r : b;
    return g < b ? g : b;
  }

  // A NaN component becomes lo.
  void clampMinMax(float lo = 0.0f, float hi = 1.0f) {
    r = clampTo(r, lo, hi);
    g = clampTo(g, lo, hi);
    b = clampTo(b, lo, hi);
  }
  // A NaN component stays.
  void clampMin(float m = 0.0f) {
    if (r < m) r = m;
    if (g < m) g = m;
    if (b < m) b = m;
  }
  void clampMax() {
    if (r > 1.0f) r = 1.0f;
    if (g > 1.0f) g = 1.0f;
    if (b > 1.0f) b = 1.0f;
  }

  // Moves the channels towards (k < 1) or away from (k > 1) their grey level.
  void saturate(float k) {
    if (k == 1.0f) return;
    const double avg = static_cast<float>((double(r) + g + b) / 3.0);
    const double w = 1.0 - double(k);
    r = static_cast<float>(w * avg + double(k) * r);
    g = static_cast<float>(w * avg + double(k) * g);
    b = static_cast<float>(w * avg + double(k) * b);
  }
  void contrast(float k, float mid = 0.5f) {
    if (k == 1.0f) return;
    r = static_cast<float>((double(r) - mid) * k + mid);
    g = static_cast<float>((double(g) - mid) * k + mid);
    b = static_cast<float>((double(b) - mid) * k + mid);
  }

  // 1 - c per channel, raised to 0 when negative; NaN stays NaN.
  Color whiteComplement() const { return Color(complement(r), complement(g), complement(b)); }
  void makeWhiteComplement() { *this = whiteComplement(); }

  // Spreads the low 24 bits of i over the channels so that neighbouring integers get distant
  // colours: bit 3k + ch of i becomes bit 7 - k of channel ch's 8-bit level.
  void makeIntColor(int i) {
    const unsigned bits = static_cast<unsigned>(i);
    float* channels[3] = {&r, &g, &b};
    for (int ch = 0; ch < 3; ch++) {
      unsigned level = 0;
      for (int k = 0; k < 8; k++) level |= ((bits >> (3 * k + ch)) & 1u) << (7 - k);
      *channels[ch] = static_cast<float>(level) / 256.0f;
    }
  }

  // All components finite and not negative (negative zero counts as 0).
  int isValid() const { return validChannel(r) && validChannel(g) && validChannel(b); }
  void makeValid() {
    if (!validChannel(r)) r = 0.0f;
    if (!validChannel(g)) g = 0.0f;
    if (!validChannel(b)) b = 0.0f;
  }

  void operator+=(const Color& c) {
    r += c.r;
    g += c.g;
    b += c.b;
  }
  void operator-=(const Color& c) {
    r -= c.r;
    g -= c.g;
    b -= c.b;
  }
  void operator*=(const Color& c) {
    r *= c.r;
    g *= c.g;
    b *= c.b;
  }
  void operator/=(const Color& c) {
    r /= c.r;
    g /= c.g;
    b /= c.b;
  }
  void operator*=(float f) {
    r *= f;
    g *= f;
    b *= f;
  }
  void operator/=(float f) {
    r /= f;
    g /= f;
    b /= f;
  }
  Color operator-() const { return Color(-r, -g, -b); }
  bool operator==(const Color& c) const { return r == c.r && g == c.g && b == c.b; }

 private:
  static float clampTo(float c, float lo, float hi) {
    if (c > hi) return hi;
    if (c > lo) return c;
    return lo;
  }
  static float complement(float c) {
    const float w = 1.0f - c;
    return w < 0.0f ? 0.0f : w;
  }
  static bool validChannel(float c) { return std::isfinite(c) && c >= 0.0f; }
};

inline Color operator+(const Color& a, const Color& b) { return Color(a.r + b.r, a.g + b.g, a.b + b.b); }
inline Color operator-(const Color& a, const Color& b) { return Color(a.r - b.r, a.g - b.g, a.b - b.b); }
inline Color operator*(const Color& a, const Color& b) { return Color(a.r * b.r, a.g * b.g, a.b * b.b); }
inline Color operator/(const Color& a, const Color& b) { return Color(a.r / b.r, a.g / b.g, a.b / b.b); }
inline Color operator*(const Color& c, float f) { return Color(c.r * f, c.g * f, c.b * f); }
inline Color operator/(const Color& c, float f) { return Color(c.r / f, c.g / f, c.b / f); }

// Each channel raised to p with the C library's pow in double precision.
inline Color pow_color(const Color& c, float p) {
  return Color(static_cast<float>(std::pow(double(c.r), double(p))),
               static_cast<float>(std::pow(double(c.g), double(p))),
               static_cast<float>(std::pow(double(c.b), double(p))));
}

// A colour followed by its alpha; the four floats are consecutive.
struct AColor {
  Color color;
  float alpha;

  // Leaves all four values undefined.
  AColor() = default;
  AColor(float r, float g, float b, float a) : color(r, g, b), alpha(a) {}
  AColor(const Color& c, float a) : color(c), alpha(a) {}
  explicit AColor(const Color& c) : color(c), alpha(1.0f) {}

  void set(const Color& c, float a) {
    color = c;
    alpha = a;
  }
  void set(float r, float g, float b, float a) {
    color.set(r, g, b);
    alpha = a;
  }
  void makeZero() {
    color.makeZero();
    alpha = 0.0f;
  }

  float lengthSqr() const { return color.lengthSqr() + alpha * alpha; }

  // The colour's complement; alpha becomes 1 - alpha, raised to 0 when negative.
  AColor whiteComplement() const {
    const float a = 1.0f - alpha;
    return AColor(color.whiteComplement(), a < 0.0f ? 0.0f : a);
  }
  void makeWhiteComplement() { *this = whiteComplement(); }

  AColor operator-() const { return AColor(-color, -alpha); }
  void operator+=(const AColor& a) {
    color += a.color;
    alpha += a.alpha;
  }
  void operator-=(const AColor& a) {
    color -= a.color;
    alpha -= a.alpha;
  }
  void operator*=(const AColor& a) {
    color *= a.color;
    alpha *= a.alpha;
  }
  void operator/=(const AColor& a) {
    color /= a.color;
    alpha /= a.alpha;
  }
  void operator*=(float f) {
    color *= f;
    alpha *= f;
  }
  void operator/=(float f) {
    color /= f;
    alpha /= f;
  }
};

inline AColor operator*(const AColor& a, float f) { return AColor(a.color * f, a.alpha * f); }

}  // namespace NUtils
