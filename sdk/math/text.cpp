/*
 * Builds the text forms of the value types. Each toString makes its own Writer, chains literals
 * and floats into it and returns the collected string; the matrix and transform forms share the
 * column layout, and the vector and transform forms share the component layout.
 */
#include "sdk/math/text.h"

#include <locale>
#include <sstream>

namespace NUtils {

namespace {

struct Writer {
  std::ostringstream out;
  // A new stream takes the global locale, which could write 0.5 as "0,5" and so blur the
  // separators; the classic locale keeps the point.
  Writer() { out.imbue(std::locale::classic()); }

  Writer& operator<<(const char* text) {
    out << text;
    return *this;
  }
  Writer& operator<<(float value) {
    out << value;
    return *this;
  }
  // "x, y, z" of a vector.
  void components(const Vector& v) { *this << v.x << ", " << v.y << ", " << v.z; }
  // The three columns, each "[ x, y, z ]", separated by ", ".
  void columns(const Matrix& m) {
    // Each pass after the first closes the group before it, so the last group is closed after the
    // loop.
    for (int j = 0; j < 3; j++) {
      *this << (j == 0 ? "[ " : " ], [ ");
      components(m.f[j]);
    }
    *this << " ]";
  }
};

}  // namespace

std::string toString(const Vector& v) {
  Writer w;
  w << "NUtils::Vector(";
  w.components(v);
  w << ") ";
  return w.out.str();
}

std::string toString(const Color& c) {
  Writer w;
  w << "NUtils::Color(" << c.r << ", " << c.g << ", " << c.b << ")";
  return w.out.str();
}

std::string toString(const AColor& a) {
  Writer w;
  w << "NUtils::AColor(" << a.color.r << ", " << a.color.g << ", " << a.color.b << ", " << a.alpha << ") ";
  return w.out.str();
}

std::string toString(const Matrix& m) {
  Writer w;
  w << "NUtils::Matrix(";
  w.columns(m);
  w << " )";
  return w.out.str();
}

// Uses the shared helpers instead of the other toString functions, because here the offset stands
// in brackets of its own.
std::string toString(const Transform& t) {
  Writer w;
  w << "NUtils::Transform( NUtils::Matrix(";
  w.columns(t.m);
  w << " ), NUtils::Vector( [ ";
  w.components(t.offs);
  w << " ] ) ) ";
  return w.out.str();
}

}  // namespace NUtils
