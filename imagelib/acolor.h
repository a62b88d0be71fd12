// The colour types the image library exchanges pixels in.
// Stand-in until the SDK value types land; same layout and arithmetic (single-precision results).
#pragma once

namespace NUtils {

struct Color {
  float r, g, b;
  Color() = default;
  constexpr Color(float r_, float g_, float b_) : r(r_), g(g_), b(b_) {}
};

struct AColor {
  Color color;
  float alpha;
  AColor() = default;
  constexpr AColor(float r, float g, float b, float a) : color(r, g, b), alpha(a) {}
  void operator+=(const AColor& o) {
    color.r += o.color.r;
    color.g += o.color.g;
    color.b += o.color.b;
    alpha += o.alpha;
  }
  void operator-=(const AColor& o) {
    color.r -= o.color.r;
    color.g -= o.color.g;
    color.b -= o.color.b;
    alpha -= o.alpha;
  }
  void operator*=(float f) {
    color.r *= f;
    color.g *= f;
    color.b *= f;
    alpha *= f;
  }
};

inline AColor operator*(const AColor& a, float f) {
  return AColor(a.color.r * f, a.color.g * f, a.color.b * f, a.alpha * f);
}
inline AColor operator+(const AColor& a, const AColor& b) {
  return AColor(a.color.r + b.color.r, a.color.g + b.color.g, a.color.b + b.color.b, a.alpha + b.alpha);
}
inline AColor operator-(const AColor& a, const AColor& b) {
  return AColor(a.color.r - b.color.r, a.color.g - b.color.g, a.color.b - b.color.b, a.alpha - b.alpha);
}

}  // namespace NUtils
