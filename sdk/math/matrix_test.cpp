/*
 * Checks the 3x3 matrix type and its free functions, mostly with small integers whose results are
 * exact in float, so EXPECT_EQ can be used. Matrices are written as three columns throughout, so a
 * literal reads as the transpose of the usual row layout. Where rounding matters, the tests either
 * pin it down deliberately, allow a tolerance through near, or compare the six-digit text form.
 * The member and the namespace versions of an operation are tested side by side because they can
 * differ in rounding or even in direction.
 */
#include "sdk/math/matrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <type_traits>

#include "sdk/math/math_test_util.h"
#include "sdk/math/text.h"

namespace {

using NUtils::Matrix;
using NUtils::Vector;
using mathtest::diag;
using mathtest::M;
using mathtest::V;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Needs the defaulted constructor that leaves the components undefined; initializing them there
// would break the build.
static_assert(std::is_trivially_copyable_v<Matrix> && std::is_trivially_default_constructible_v<Matrix>);
static_assert(sizeof(Matrix) == 9 * sizeof(float));

// The int constructor gives defined contents for 1 and 0 only, the two values used here.
const Matrix kIdentity(1);
const Matrix kZero(0);

TEST(Matrix, ConstructionAndTextForm) {
  EXPECT_EQ(NUtils::toString(Matrix(1)), "NUtils::Matrix([ 1, 0, 0 ], [ 0, 1, 0 ], [ 0, 0, 1 ] )");
  EXPECT_EQ(NUtils::toString(Matrix(0)), "NUtils::Matrix([ 0, 0, 0 ], [ 0, 0, 0 ], [ 0, 0, 0 ] )");
  EXPECT_EQ(Matrix(V(1, 0, 0), V(0, 1, 0), V(0, 0, 1)), kIdentity);

  // Columns, and rows across the columns.
  Matrix col(0);
  col.setCol(0, V(1, 2, 3));
  EXPECT_EQ(NUtils::toString(col), "NUtils::Matrix([ 1, 2, 3 ], [ 0, 0, 0 ], [ 0, 0, 0 ] )");
  Matrix row(0);
  // Row 0 runs across the columns, so 1, 2 and 3 become the x components of f[0], f[1] and f[2].
  // The text form prints columns, which is why they appear as the first entry of each bracket.
  row.setRow(0, V(1, 2, 3));
  EXPECT_EQ(NUtils::toString(row), "NUtils::Matrix([ 1, 0, 0 ], [ 2, 0, 0 ], [ 3, 0, 0 ] )");
  EXPECT_EQ(row[1], V(2, 0, 0));
  row[2].z = 5.0f;
  EXPECT_EQ(row.f[2], V(3, 0, 5));
  row.set(V(1, 1, 1), V(2, 2, 2), V(3, 3, 3));
  EXPECT_EQ(row, M(V(1, 1, 1), V(2, 2, 2), V(3, 3, 3)));
}

TEST(Matrix, BuildersAndInPlaceOperations) {
  struct Case {
    const char* what;
    Matrix start;
    void (*op)(Matrix&);
    Matrix expected;
  };
  const Matrix m123 = M(V(1, 2, 3), V(4, 5, 6), V(7, 8, 9));
  // When addTranspose gets the matrix itself, column 0 becomes (1+1, 2+4, 3+7) = (2, 6, 10).
  // Column 1 then adds the new 6 to its 4 and gives 10, where a copy gives 4+2 = 6; column 2
  // likewise starts with 7+10 = 17. In the makeOrthogonal row, column 1 takes its direction from
  // f2 x f0 = (0, 6, 0) but keeps the length of (1, 1, 0), hence sqrt(2).
  const Case cases[] = {
      {"makeDotProd", kZero, [](Matrix& m) { m.makeDotProd(V(1, 2, 3), V(4, 5, 6)); },
       M(V(4, 5, 6), V(8, 10, 12), V(12, 15, 18))},
      {"makeDiagonal + addDiagonal", m123,
       [](Matrix& m) {
         // makeDiagonal clears the old off-diagonal elements first; without that, values of m123
         // would survive in the result.
         m.makeDiagonal(V(1, 2, 3));
         m.addDiagonal(V(1, 1, 1));
       },
       diag(2, 3, 4)},
      {"makeTranspose", m123, [](Matrix& m) { m.makeTranspose(); }, M(V(1, 4, 7), V(2, 5, 8), V(3, 6, 9))},
      {"makeIdentity", m123, [](Matrix& m) { m.makeIdentity(); }, kIdentity},
      {"makeZero", m123, [](Matrix& m) { m.makeZero(); }, kZero},
      {"addTranspose of a copy", m123, [](Matrix& m) { m.addTranspose(Matrix(m)); },
       M(V(2, 6, 10), V(6, 10, 14), V(10, 14, 18))},
      // Of itself: later additions read elements already changed.
      {"addTranspose of itself", m123, [](Matrix& m) { m.addTranspose(m); },
       M(V(2, 6, 10), V(10, 10, 14), V(17, 22, 18))},
      {"+=", m123, [](Matrix& m) { m += Matrix(1); }, M(V(2, 2, 3), V(4, 6, 6), V(7, 8, 10))},
      {"-=", m123, [](Matrix& m) { m -= Matrix(1); }, M(V(0, 2, 3), V(4, 4, 6), V(7, 8, 8))},
      {"*=", m123, [](Matrix& m) { m *= 0.5f; }, M(V(0.5f, 1, 1.5f), V(2, 2.5f, 3), V(3.5f, 4, 4.5f))},
      {"makeOrthogonal", M(V(2, 0, 0), V(1, 1, 0), V(0, 0, 3)), [](Matrix& m) { m.makeOrthogonal(); },
       M(V(2, 0, 0), V(0, std::sqrt(2.0f), 0), V(0, 0, 3))},
      {"makeOrthonormal", M(V(2, 0, 0), V(1, 1, 0), V(0, 0, 3)), [](Matrix& m) { m.makeOrthonormal(); },
       kIdentity},
      {"rotate by a zero axis", kIdentity, [](Matrix& m) { m.rotate(V(0, 0, 0)); }, kIdentity},
  };
  for (const Case& c : cases) {
    Matrix m = c.start;
    c.op(m);
    EXPECT_EQ(m, c.expected) << c.what;
  }

  // A zero column has no direction to turn and has to stay exactly zero, without becoming NaN.
  Matrix zeroColumn = M(V(0, 0, 0), V(0, 1, 0), V(0, 0, 1));
  zeroColumn.rotate(V(0.3f, -2, 5));
  EXPECT_EQ(zeroColumn.f[0], V(0, 0, 0));
}

TEST(Matrix, RotateTurnsEachColumnByTheMemberRotate) {
  // An axis of length 1 turns the columns by 45 degrees here. Seen with z pointing at the viewer,
  // the member form turns x towards -y and the namespace form turns x towards +y, so one cannot
  // replace the other. Comparing text hides differences in the last bits.
  Matrix m(1);
  m.rotate(V(0, 0, 1));
  EXPECT_EQ(NUtils::toString(m),
            "NUtils::Matrix([ 0.707107, -0.707107, 0 ], [ 0.707107, 0.707107, 0 ], [ 0, 0, 1 ] )");
  // The namespace form turns the other way.
  EXPECT_EQ(NUtils::toString(NUtils::rotate(Matrix(1), V(0, 0, 1))),
            "NUtils::Matrix([ 0.707107, 0.707107, 0 ], [ -0.707107, 0.707107, 0 ], [ 0, 0, 1 ] )");
}

TEST(Matrix, InverseOfRegularMatrices) {
  struct Case {
    const char* what;
    Matrix m;
    Matrix inverse;
  };
  // These inverses are exact in float, so all three functions can be held to the same result. For
  // the diagonal case the determinant is 2 * 4 * 8 = 64 and the first cofactor 4 * 8 = 32, giving
  // 32/64 = 0.5.
  const Case cases[] = {
      {"shear", M(V(1, 0, 0), V(2, 1, 0), V(0, 0, 1)), M(V(1, 0, 0), V(-2, 1, 0), V(0, 0, 1))},
      {"diagonal", diag(2, 4, 8), diag(0.5f, 0.25f, 0.125f)},
      {"identity", kIdentity, kIdentity},
      {"quarter turn", M(V(0, 1, 0), V(-1, 0, 0), V(0, 0, 1)), M(V(0, -1, 0), V(1, 0, 0), V(0, 0, 1))},
  };
  for (const Case& c : cases) {
    Matrix a = c.m;
    a.makeInverse();
    EXPECT_EQ(a, c.inverse) << "makeInverse " << c.what;
    Matrix b = c.m;
    EXPECT_EQ(b.makeInverse0(), 1) << c.what;
    EXPECT_EQ(b, c.inverse) << "makeInverse0 " << c.what;
    EXPECT_EQ(NUtils::inverse(c.m), c.inverse) << "inverse " << c.what;
  }

  // A general matrix: the product with its inverse is the identity within rounding.
  const Matrix g = M(V(2, -1, 0.5f), V(0.25f, 3, 1), V(-1, 0.75f, 4));
  // One inverse is multiplied from the right and the other from the left, so both orders are
  // covered.
  Matrix gi = g;
  gi.makeInverse();
  EXPECT_TRUE(mathtest::near(g * gi, kIdentity, 1e-6f));
  EXPECT_TRUE(mathtest::near(NUtils::inverse(g) * g, kIdentity, 1e-6f));
}

TEST(Matrix, InverseOfSingularMatrices) {
  // The determinant is exactly 0 in each: two equal columns, all zeros, and a third column that is
  // the sum of the other two. makeInverse0 compares with 0 exactly, so a nearly singular matrix
  // would still be inverted.
  const Matrix singular[] = {
      M(V(1, 2, 3), V(1, 2, 3), V(0, 0, 1)),
      kZero,
      M(V(1, 0, 0), V(0, 1, 0), V(1, 1, 0)),
  };
  for (const Matrix& s : singular) {
    SCOPED_TRACE(testing::PrintToString(s));
    Matrix a = s;
    a.makeInverse();
    // Dividing by the zero determinant leaves at least one infinite or NaN element; which elements
    // are affected depends on the matrix.
    EXPECT_FALSE(mathtest::allFinite(a));
    EXPECT_FALSE(mathtest::allFinite(NUtils::inverse(s)));
    Matrix b = s;
    EXPECT_EQ(b.makeInverse0(), 0);
    EXPECT_EQ(b, kZero);
  }

  // A NaN determinant is not zero: makeInverse0 divides and answers 1.
  Matrix n = kIdentity;
  n.f[0].x = kNaN;
  EXPECT_EQ(n.makeInverse0(), 1);
  // The NaN sits in f[0].x only, but it reaches the determinant and through the division every
  // element.
  EXPECT_TRUE(std::isnan(n.f[1].y));
}

TEST(Matrix, ProductsRoundOnceOrPerStep) {
  const Matrix m123 = M(V(1, 2, 3), V(4, 5, 6), V(7, 8, 9));
  EXPECT_EQ(m123 * kIdentity, m123);
  EXPECT_EQ(kIdentity * m123, m123);
  // A diagonal matrix on the left scales rows: (1, 2, 3) becomes (2*1, 3*2, 4*3) = (2, 6, 12).
  EXPECT_EQ(diag(2, 3, 4) * m123, M(V(2, 6, 12), V(8, 15, 24), V(14, 24, 36)));
  EXPECT_EQ(m123 * V(1, 0, 0), V(1, 2, 3));
  // The column product adds the columns, 1+4+7 = 12 for x, while the row product below adds within
  // each column, 1+2+3 = 6.
  EXPECT_EQ(m123 * V(1, 1, 1), V(12, 15, 18));
  EXPECT_EQ(V(1, 1, 1) * m123, V(6, 15, 24));

  // Matrix times matrix sums each element in double and rounds once: 1 + 1e-8 - 1 keeps 1e-8.
  const float tiny = 1e-8f;
  // Floats just above 1 are about 1.2e-7 apart, so 1 + 1e-8 rounds back to 1 in float but survives
  // in double. Moving these products to float, or adding roundings, changes the results checked
  // here.
  const Matrix ones = M(V(1, 0, 0), V(1, 0, 0), V(1, 0, 0));
  const Matrix b = M(V(1, tiny, -1), V(0, 0, 0), V(0, 0, 0));
  EXPECT_EQ((ones * b).f[0].x, tiny);
  // Matrix times vector rounds each scaled column and the partial sum: the same terms lose 1e-8.
  EXPECT_EQ((M(V(1, 0, 0), V(tiny, 0, 0), V(-1, 0, 0)) * V(1, 1, 1)).x, 0.0f);
  // Vector times matrix takes double-precision dot products.
  EXPECT_EQ((V(1, 1, 1) * M(V(1, tiny, -1), V(0, 0, 0), V(0, 0, 0))).x, tiny);

  EXPECT_EQ(-m123, M(V(-1, -2, -3), V(-4, -5, -6), V(-7, -8, -9)));
  EXPECT_EQ(m123 + kIdentity, M(V(2, 2, 3), V(4, 6, 6), V(7, 8, 10)));
  EXPECT_EQ(m123 * 2.0f, 2.0f * m123);
  EXPECT_EQ(m123 * 2.0f, M(V(2, 4, 6), V(8, 10, 12), V(14, 16, 18)));
}

TEST(Matrix, EqualityIsExact) {
  Matrix a = kIdentity;
  EXPECT_TRUE(a == kIdentity);
  EXPECT_FALSE(a != kIdentity);
  // The smallest positive float is enough to break equality, so no tolerance may be added to the
  // operators.
  a.f[2].y = std::nextafter(0.0f, 1.0f);
  EXPECT_FALSE(a == kIdentity);
  EXPECT_TRUE(a != kIdentity);
  a = kIdentity;
  a.f[1].x = kNaN;
  // Both operators are checked because != is built from the columns' own != and not by negating
  // ==.
  EXPECT_FALSE(a == a);
  EXPECT_TRUE(a != a);
}

TEST(Matrix, NamespaceFunctions) {
  struct Case {
    const char* what;
    Matrix result;
    Matrix expected;
  };
  const Matrix m123 = M(V(1, 2, 3), V(4, 5, 6), V(7, 8, 9));
  // Column 1 leans towards column 0 but its direction is not used, so normalizing gives the
  // identity.
  const Matrix skew = M(V(2, 0, 0), V(1, 1, 0), V(0, 0, 3));
  Matrix orthonormal = skew;
  orthonormal.makeOrthonormal();
  // normalTransformMatrix returns undivided cofactors: diag(2, 4, 8) gives 4*8 = 32, 2*8 = 16 and
  // 2*4 = 8.
  const Case cases[] = {
      {"transpose", NUtils::transpose(m123), M(V(1, 4, 7), V(2, 5, 8), V(3, 6, 9))},
      {"dotMatrix", NUtils::dotMatrix(V(1, 2, 3), V(4, 5, 6)), M(V(4, 5, 6), V(8, 10, 12), V(12, 15, 18))},
      {"normalTransformMatrix diagonal", NUtils::normalTransformMatrix(diag(2, 4, 8)), diag(32, 16, 8)},
      {"normalTransformMatrix identity", NUtils::normalTransformMatrix(kIdentity), kIdentity},
      {"makeRotMatrixZ(0)", NUtils::makeRotMatrixZ(0), kIdentity},
      {"makeRotMatrixX(0)", NUtils::makeRotMatrixX(0), kIdentity},
      {"makeRotMatrixY(0)", NUtils::makeRotMatrixY(0), kIdentity},
      {"normalize", NUtils::normalize(skew), kIdentity},
      {"normalize equals makeOrthonormal", NUtils::normalize(M(V(1, 2, 0), V(5, 1, 1), V(0, 1, 3))),
       [] {
         // The lambda is called on the spot so that the in-place form can supply an expected
         // value. Exact equality holds because makeOrthonormal assigns the result of normalize.
         Matrix m = M(V(1, 2, 0), V(5, 1, 1), V(0, 1, 3));
         m.makeOrthonormal();
         return m;
       }()},
  };
  for (const Case& c : cases) EXPECT_EQ(c.result, c.expected) << c.what;
  EXPECT_EQ(orthonormal, kIdentity);

  // The rotation matrices turn a column vector by -a and a row vector by +a.
  const Matrix rz = NUtils::makeRotMatrixZ(0.5f);
  EXPECT_EQ(NUtils::toString(rz * V(1, 0, 0)), "NUtils::Vector(0.877583, -0.479426, 0) ");
  EXPECT_EQ(NUtils::toString(V(1, 0, 0) * rz), "NUtils::Vector(0.877583, 0.479426, 0) ");
  // Computed exactly as the rotation builders do, cosine and sine in double and then rounded, so
  // the comparison can be exact.
  const float c = static_cast<float>(std::cos(double(0.5f)));
  const float s = static_cast<float>(std::sin(double(0.5f)));
  EXPECT_EQ(NUtils::makeRotMatrixX(0.5f), M(V(1, 0, 0), V(0, c, -s), V(0, s, c)));
  EXPECT_EQ(NUtils::makeRotMatrixY(0.5f), M(V(c, 0, s), V(0, 1, 0), V(-s, 0, c)));

  // Row vector times m equals the transpose times the column vector (exact for small integers).
  EXPECT_EQ(V(1, -2, 3) * m123, NUtils::transpose(m123) * V(1, -2, 3));

  // Without a guard a zero column gives NaN.
  EXPECT_TRUE(std::isnan(NUtils::normalize(M(V(0, 0, 0), V(0, 1, 0), V(0, 0, 1))).f[0].x));
}

}  // namespace
