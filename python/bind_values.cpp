// Vector, Color, AColor, Matrix and Transform.
//
// The Python constructors without arguments zero the components. In-place operators yield the
// left operand itself and answer NotImplemented for a right operand of another kind (pybind11
// does so for every operator whose overloads all fail to match). Attribute views (AColor.color,
// Matrix.f, Transform.m and offs) refer into their owner and keep it alive.

#include "python/module.h"
#include "sdk/math/color.h"
#include "sdk/math/matrix.h"
#include "sdk/math/text.h"
#include "sdk/math/transform.h"
#include "sdk/math/vector.h"

namespace pynyra {

using namespace NUtils;

namespace {

// `self op= rhs` on the native value, yielding self.
template <class T, class R, class Op>
auto inPlace(Op op) {
  // The left operand arrives as the Python object itself, so that the very same object can be
  // handed back. For a.color += c on an AColor, Python reads the view, the addition writes through
  // it into the AColor, and the returned view is then stored by the property's setter, which
  // assigns the member to itself.
  return [op](py::object self, R rhs) {
    // In v += v the right operand is a reference to the same native object as self, so an operator
    // passed in here has to cope with both operands being one value.
    op(self.cast<T&>(), rhs);
    return self;
  };
}

// T cannot be deduced from an argument, so each class names itself, as in textForm<Vector>(); the
// returned function picks the toString overload for that type.
template <class T>
auto textForm() {
  return [](const T& value) { return toString(value); };
}

// Component access through x, y and z copies plain floats, while the methods bound by member
// pointer work on the object's own native value. No __eq__ is bound here, so == on two Vectors
// falls back to Python's identity test: Vector(1, 2, 3) == Vector(1, 2, 3) is False.
void bindVector(py::module_& ns) {
  py::class_<Vector>(ns, "Vector")
      .def(py::init([]() {
        // Zeroed explicitly, so that Vector() in Python does not depend on what the native default
        // constructor leaves in the components.
        Vector v;
        v.makeZero();
        return v;
      }))
      .def(py::init<const Vector&>())
      .def(py::init<float, float, float>())
      .def("makeZero", &Vector::makeZero)
      .def("set", &Vector::set)
      .def("length", &Vector::length)
      .def("lengthSqr", &Vector::lengthSqr)
      .def("getUnitVector", &Vector::getUnitVector)
      .def("getUnitVector0", &Vector::getUnitVector0)
      .def("makeNormalized", &Vector::makeNormalized)
      .def("makeNormalized0", &Vector::makeNormalized0)
      .def("setSize", &Vector::setSize)
      .def("rotate", &Vector::rotate)
      .def("__str__", textForm<Vector>())
      .def("__neg__", [](const Vector& v) { return -v; }, py::is_operator())
      .def("__iadd__", inPlace<Vector, const Vector&>([](Vector& v, const Vector& w) { v += w; }), py::is_operator())
      .def("__isub__", inPlace<Vector, const Vector&>([](Vector& v, const Vector& w) { v -= w; }), py::is_operator())
      .def("__imul__", inPlace<Vector, float>([](Vector& v, float f) { v *= f; }), py::is_operator())
      .def("__itruediv__", inPlace<Vector, float>([](Vector& v, float f) { v /= f; }), py::is_operator())
      .def_readwrite("x", &Vector::x)
      .def_readwrite("y", &Vector::y)
      .def_readwrite("z", &Vector::z);
}

// Operators with two overloads accept either a Color or a number: c *= 0.5 does not match the
// Color form and goes on to the float one. The defaulted arguments are positional only, so
// clampMinMax() uses 0 and 1, whereas clampMinMax(lo=0.2) raises TypeError. Because __eq__ is
// bound without a __hash__, pybind11 makes Color unhashable: it cannot be a dictionary key or a
// set member.
void bindColor(py::module_& ns) {
  py::class_<Color>(ns, "Color")
      .def(py::init([]() {
        Color c;
        c.makeZero();
        return c;
      }))
      .def(py::init<float, float, float>())
      .def(py::init<const Color&>())
      .def("set", &Color::set)
      .def("makeZero", &Color::makeZero)
      .def("makeWhite", &Color::makeWhite)
      .def("isBlack", &Color::isBlack)
      .def("intensity", &Color::intensity)
      .def("lengthSqr", &Color::lengthSqr)
      .def("length", &Color::length)
      .def("maxComponentValue", &Color::maxComponentValue)
      .def("minComponentValue", &Color::minComponentValue)
      .def("power", &Color::power)
      .def("clampMinMax", &Color::clampMinMax, py::arg("lo") = 0.0f, py::arg("hi") = 1.0f, py::pos_only())
      .def("clampMin", &Color::clampMin, py::arg("m") = 0.0f, py::pos_only())
      .def("clampMax", &Color::clampMax)
      .def("saturate", &Color::saturate)
      .def("contrast", &Color::contrast, py::arg("k"), py::arg("mid") = 0.5f, py::pos_only())
      .def("whiteComplement", &Color::whiteComplement)
      .def("makeWhiteComplement", &Color::makeWhiteComplement)
      .def("makeIntColor", &Color::makeIntColor)
      .def("isValid", &Color::isValid)
      .def("makeValid", &Color::makeValid)
      .def("__str__", textForm<Color>())
      .def("__eq__", [](const Color& a, const Color& b) { return a == b; }, py::is_operator())
      .def("__ne__", [](const Color& a, const Color& b) { return !(a == b); }, py::is_operator())
      .def("__neg__", [](const Color& c) { return -c; }, py::is_operator())
      .def("__iadd__", inPlace<Color, const Color&>([](Color& c, const Color& d) { c += d; }), py::is_operator())
      .def("__isub__", inPlace<Color, const Color&>([](Color& c, const Color& d) { c -= d; }), py::is_operator())
      .def("__imul__", inPlace<Color, const Color&>([](Color& c, const Color& d) { c *= d; }), py::is_operator())
      .def("__imul__", inPlace<Color, float>([](Color& c, float f) { c *= f; }), py::is_operator())
      .def("__itruediv__", inPlace<Color, const Color&>([](Color& c, const Color& d) { c /= d; }), py::is_operator())
      .def("__itruediv__", inPlace<Color, float>([](Color& c, float f) { c /= f; }), py::is_operator())
      .def_readwrite("r", &Color::r)
      .def_readwrite("g", &Color::g)
      .def_readwrite("b", &Color::b);
}

// The native set has two overloads, so overload_cast names each signature; from Python the number
// of arguments tells them apart, two for a Color with an alpha and four for plain floats.
// Assigning to color copies into the member, so a view read earlier shows the new value too.
// Unlike Color, no equality is bound here, and == compares identity.
void bindAColor(py::module_& ns) {
  py::class_<AColor>(ns, "AColor")
      .def(py::init([]() {
        AColor a;
        a.makeZero();
        return a;
      }))
      .def(py::init<float, float, float, float>())
      .def(py::init<const AColor&>())
      .def("set", py::overload_cast<const Color&, float>(&AColor::set))
      .def("set", py::overload_cast<float, float, float, float>(&AColor::set))
      .def("makeZero", &AColor::makeZero)
      .def("lengthSqr", &AColor::lengthSqr)
      .def("whiteComplement", &AColor::whiteComplement)
      .def("makeWhiteComplement", &AColor::makeWhiteComplement)
      .def("__str__", textForm<AColor>())
      .def("__neg__", [](const AColor& a) { return -a; }, py::is_operator())
      .def("__iadd__", inPlace<AColor, const AColor&>([](AColor& a, const AColor& d) { a += d; }), py::is_operator())
      .def("__isub__", inPlace<AColor, const AColor&>([](AColor& a, const AColor& d) { a -= d; }), py::is_operator())
      .def("__imul__", inPlace<AColor, const AColor&>([](AColor& a, const AColor& d) { a *= d; }), py::is_operator())
      .def("__imul__", inPlace<AColor, float>([](AColor& a, float f) { a *= f; }), py::is_operator())
      .def("__itruediv__", inPlace<AColor, const AColor&>([](AColor& a, const AColor& d) { a /= d; }),
           py::is_operator())
      .def("__itruediv__", inPlace<AColor, float>([](AColor& a, float f) { a /= f; }), py::is_operator())
      .def_readwrite("alpha", &AColor::alpha)
      // A view of the colour part; it keeps the AColor alive.
      .def_readwrite("color", &AColor::color);
}

// Matrix.setCol and setRow take an index of 0, 1 or 2 only.
void checkAxis(int i) {
  // Negative indices do not count from the end as they do in Python sequences: 2 passes, while 3
  // and -1 raise IndexError.
  if (i < 0 || i > 2) throw py::index_error("matrix index out of range");
}

// Matrix() gives the zero matrix, not the identity. The integer constructor takes no float, so
// Matrix(1) is the identity, Matrix(2) is zero and Matrix(1.0) raises TypeError. makeInverse0 goes
// through a lambda that drops any native result, so Python gets None from it.
void bindMatrix(py::module_& ns) {
  py::class_<Matrix>(ns, "Matrix")
      .def(py::init([]() { return Matrix(0); }))
      // 1 gives the identity; any other value the zero matrix.
      .def(py::init([](int i) { return Matrix(i == 1 ? 1 : 0); }))
      .def(py::init<const Vector&, const Vector&, const Vector&>())
      .def(py::init<const Matrix&>())
      .def("set", &Matrix::set)
      .def("setCol",
           [](Matrix& m, int j, const Vector& v) {
             // Checked before the native call, so a bad index leaves the matrix as it was.
             checkAxis(j);
             m.setCol(j, v);
           })
      .def("setRow",
           [](Matrix& m, int i, const Vector& v) {
             checkAxis(i);
             m.setRow(i, v);
           })
      .def("makeZero", &Matrix::makeZero)
      .def("makeIdentity", &Matrix::makeIdentity)
      .def("makeDiagonal", &Matrix::makeDiagonal)
      .def("makeDotProd", &Matrix::makeDotProd)
      .def("makeTranspose", &Matrix::makeTranspose)
      .def("makeInverse", &Matrix::makeInverse)
      .def("makeInverse0", [](Matrix& m) { m.makeInverse0(); })
      .def("addDiagonal", &Matrix::addDiagonal)
      .def("addTranspose", &Matrix::addTranspose)
      .def("rotate", &Matrix::rotate)
      .def("makeOrthogonal", &Matrix::makeOrthogonal)
      .def("makeOrthonormal", &Matrix::makeOrthonormal)
      .def("__str__", textForm<Matrix>())
      // The three columns as views that keep the matrix alive.
      .def_property(
          "f",
          [](py::object self) {
            // The getter takes the Python object rather than a Matrix&, because each column's cast
            // needs it as the parent to keep alive.
            Matrix& m = self.cast<Matrix&>();
            // The tuple is new at each read but its items refer to the native columns: m.f[0].x =
            // 5 changes the matrix, while m.f[0] = v raises TypeError, since a tuple's items
            // cannot be assigned.
            py::tuple columns(3);
            for (int j = 0; j < 3; j++)
              columns[j] = py::cast(&m.f[j], py::return_value_policy::reference_internal, self);
            return columns;
          },
          // All three items are converted before any column changes.
          [](Matrix& m, const py::object& value) {
            // A list of three Vectors is refused as well; the length is asked only of a tuple, so
            // a value without a length gets this same error.
            if (!py::isinstance<py::tuple>(value) || py::len(value) != 3)
              throw py::type_error("Matrix.f takes a tuple of three Vectors");
            const py::tuple items = py::reinterpret_borrow<py::tuple>(value);
            // Local copies are needed because the items may be views of this very matrix. In m.f =
            // (m.f[1], m.f[0], m.f[2]), writing column by column would overwrite f[0] with f[1]
            // and then copy that new f[0] back into f[1], leaving two equal columns instead of a
            // swap.
            Vector columns[3];
            for (int j = 0; j < 3; j++) {
              // Tested before the cast so that a wrong item, None included, raises this TypeError;
              // a failure at the third item still leaves the matrix unchanged.
              if (!py::isinstance<Vector>(items[j])) throw py::type_error("Matrix.f takes a tuple of three Vectors");
              columns[j] = items[j].cast<const Vector&>();
            }
            m.set(columns[0], columns[1], columns[2]);
          });
}

// Views chain through their owners: in t.m.f[0].x = 2 the column keeps the Matrix view alive and
// that view keeps the Transform alive, so the write lands in t. The integer constructor follows
// Matrix's rule, and *= is bound for a number only.
void bindTransform(py::module_& ns) {
  py::class_<Transform>(ns, "Transform")
      .def(py::init([]() { return Transform(0); }))
      // 1 gives the identity; any other value the zero transform.
      .def(py::init([](int i) { return Transform(i == 1 ? 1 : 0); }))
      .def(py::init<const Matrix&, const Vector&>())
      .def(py::init<const Transform&>())
      .def("makeZero", &Transform::makeZero)
      .def("makeIdentity", &Transform::makeIdentity)
      .def("makeInverse", &Transform::makeInverse)
      .def("transformVec", &Transform::transformVec)
      .def("__str__", textForm<Transform>())
      .def("__iadd__", inPlace<Transform, const Transform&>([](Transform& t, const Transform& u) { t += u; }),
           py::is_operator())
      .def("__isub__", inPlace<Transform, const Transform&>([](Transform& t, const Transform& u) { t -= u; }),
           py::is_operator())
      .def("__imul__", inPlace<Transform, float>([](Transform& t, float k) { t *= k; }), py::is_operator())
      // Views of the matrix and the offset that keep the transform alive.
      .def_readwrite("m", &Transform::m)
      .def_readwrite("offs", &Transform::offs);
}

}  // namespace

// Vector comes before Matrix, Color before AColor, and Vector and Matrix before Transform, because
// pybind11 writes the argument types into a method's signature text when it is bound; a class not
// yet registered would appear there under its C++ name.
void bindValues(py::module_& nutils) {
  bindVector(nutils);
  bindColor(nutils);
  bindAColor(nutils);
  bindMatrix(nutils);
  bindTransform(nutils);
}

}  // namespace pynyra
