// The namespace math functions of NUtils: sums, products, negations, equality tests, inverses,
// rotation matrices and component queries over the value types. Each returns a new value.
#include "python/module.h"
#include "sdk/math/color.h"
#include "sdk/math/matrix.h"
#include "sdk/math/transform.h"
#include "sdk/math/vector.h"

namespace pynyra {

using namespace NUtils;

// Fills the namespace module with free functions: pybind11 converts the Python arguments, then a
// small lambda hands them to the matching operator or function of the math headers. The typed
// parameters of each lambda also settle which C++ overload is meant, which the bare name of an
// overloaded function could not do. Nothing is kept between calls, and the arguments come in by
// const reference or as plain floats. No class is registered here, so those of Vector, Color,
// Matrix and Transform must exist before a script calls these functions.
void bindMath(py::module_& ns) {
  // Vectors.
  ns.def("addVectors", [](const Vector& a, const Vector& b) { return a + b; });
  ns.def("subtractVectors", [](const Vector& a, const Vector& b) { return a - b; });
  // The scalar arrives as a float, narrowed from Python's double: 0.1 becomes about 0.100000001. A
  // Python int is accepted too.
  ns.def("multiplyVectorByScalar", [](const Vector& v, float k) { return v * k; });
  ns.def("mul", [](const Vector& a, const Vector& b) { return mul(a, b); });
  ns.def("vabs", [](const Vector& v) { return vabs(v); });
  ns.def("length", [](const Vector& v) { return length(v); });
  ns.def("lengthSqr", [](const Vector& v) { return lengthSqr(v); });
  // The Vector form is tried first.
  ns.def("normalize", [](const Vector& v) { return normalize(v); });
  // Reached when the argument does not convert to a Vector; if it is no Matrix either, pybind11
  // raises TypeError.
  ns.def("normalize", [](const Matrix& m) { return normalize(m); });
  ns.def("normalize0", [](const Vector& v) { return normalize0(v); });
  ns.def("mixed", [](const Vector& a, const Vector& b, const Vector& c) { return mixed(a, b, c); });
  ns.def("minComponent", [](const Vector& v) { return minComponent(v); });
  ns.def("maxComponent", [](const Vector& v) { return maxComponent(v); });
  ns.def("maxRealComponent", [](const Vector& v) { return maxRealComponent(v); });
  ns.def("minValue", [](const Vector& v) { return minValue(v); });
  ns.def("maxValue", [](const Vector& v) { return maxValue(v); });
  ns.def("vectorIsEqual", [](const Vector& a, const Vector& b) { return a == b; });
  // Calls operator!= itself instead of negating vectorIsEqual, so the two answers are opposite
  // only as far as the two operators agree. The matrix and transform pairs work the same way.
  ns.def("vectorNotEqual", [](const Vector& a, const Vector& b) { return a != b; });
  ns.def("rotate", [](const Vector& v, const Vector& w) { return rotate(v, w); });
  ns.def("rotate", [](const Matrix& m, const Vector& w) { return rotate(m, w); });

  // Colours.
  ns.def("pow_color", [](const Color& c, float p) { return pow_color(c, p); });

  // Matrices.
  ns.def("transpose", [](const Matrix& m) { return transpose(m); });
  ns.def("negateMatrix", [](const Matrix& m) { return -m; });
  ns.def("multiplyMatrixByMatrix", [](const Matrix& a, const Matrix& b) { return a * b; });
  ns.def("multiplyScalarByMatrix", [](float k, const Matrix& m) { return k * m; });
  ns.def("multiplyMatrixByScalar", [](const Matrix& m, float k) { return m * k; });
  // Operands keep the order of the Python arguments: m * v here and v * m in the next function,
  // which are two separate operators.
  ns.def("multiplyMatrixByVector", [](const Matrix& m, const Vector& v) { return m * v; });
  ns.def("multiplyVectorByMatrix", [](const Vector& v, const Matrix& m) { return v * m; });
  ns.def("dotMatrix", [](const Vector& a, const Vector& b) { return dotMatrix(a, b); });
  ns.def("normalTransformMatrix", [](const Matrix& m) { return normalTransformMatrix(m); });
  ns.def("makeRotMatrixX", [](float a) { return makeRotMatrixX(a); });
  ns.def("makeRotMatrixY", [](float a) { return makeRotMatrixY(a); });
  ns.def("makeRotMatrixZ", [](float a) { return makeRotMatrixZ(a); });
  ns.def("matrixIsEqual", [](const Matrix& a, const Matrix& b) { return a == b; });
  ns.def("matrixNotEqual", [](const Matrix& a, const Matrix& b) { return a != b; });

  // Transforms.
  ns.def("inverse", [](const Transform& t) { return inverse(t); });
  ns.def("negateTransform", [](const Transform& t) { return -t; });
  ns.def("multiplyTransformByTransform", [](const Transform& a, const Transform& b) { return a * b; });
  // Scalar-first and scalar-last products have separate names, so a script picks the name that
  // matches its argument order.
  ns.def("multiplyScalarByTransform", [](float k, const Transform& t) { return k * t; });
  ns.def("multiplyTransformByScalar", [](const Transform& t, float k) { return t * k; });
  ns.def("multiplyTransformByVector", [](const Transform& t, const Vector& p) { return t * p; });
  ns.def("multiplyVectorByTransform", [](const Vector& v, const Transform& t) { return v * t; });
  ns.def("transformIsEqual", [](const Transform& a, const Transform& b) { return a == b; });
  ns.def("transformNotEqual", [](const Transform& a, const Transform& b) { return a != b; });
}

}  // namespace pynyra
