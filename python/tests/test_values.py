"""Vector, Color, AColor, Matrix and Transform from Python: values, text forms, operators,
in-place operators, argument errors and attribute views."""
import gc
import math
import unittest

import PyNyra
from nyra_test_util import comps, f32, same

N = PyNyra.NUtils
V, C, A, M, T = N.Vector, N.Color, N.AColor, N.Matrix, N.Transform
INF, NAN = float("inf"), float("nan")


class VectorTest(unittest.TestCase):
    def test_constructors_and_attributes(self):
        self.assertEqual(comps(V()), (0.0, 0.0, 0.0))
        self.assertEqual(comps(V(1, 2, 3)), (1.0, 2.0, 3.0))
        self.assertEqual(comps(V(V(0.1, 2, 3))), (f32(0.1), 2.0, 3.0))
        v = V(1, 2, 3)
        v.x = 0.1
        self.assertEqual(v.x, f32(0.1))
        with self.assertRaises(TypeError):
            v.x = "a"
        self.assertEqual(v.x, f32(0.1))
        for args in [(1, 2), (None,), (1, 2, "3"), (1, 2, 3, 4)]:
            with self.assertRaisesRegex(TypeError, "Vector"):
                V(*args)

    def test_lengths_and_units(self):
        self.assertEqual((V(3, 4, 0).length(), V(3, 4, 0).lengthSqr()), (5.0, 25.0))
        self.assertEqual((V(1e20, 0, 0).lengthSqr(), V(1e20, 0, 0).length()), (INF, INF))
        self.assertTrue(all(math.isnan(c) for c in comps(V(0, 0, 0).getUnitVector())))
        self.assertEqual(comps(V(0, 0, 0).getUnitVector0()), (0.0, 0.0, 0.0))
        self.assertEqual(comps(V(1e-13, 0, 0).getUnitVector0()), (0.0, 0.0, 0.0))
        v = V(1e-13, 0, 0)
        v.makeNormalized0()
        self.assertEqual(comps(v), (f32(1e-13), 0.0, 0.0))
        v = V(3, 4, 0)
        v.makeNormalized()
        self.assertEqual(comps(v), (f32(0.6), f32(0.8), 0.0))
        v = V(3, 4, 0)
        v.setSize(2)
        self.assertEqual(comps(v), (f32(1.2), f32(1.6), 0.0))
        for op in (lambda z: z.makeNormalized0(), lambda z: z.setSize(2), lambda z: z.rotate(V(0, 0, 1))):
            z = V(0, 0, 0)
            op(z)
            self.assertEqual(comps(z), (0.0, 0.0, 0.0))

    def test_rotate_and_text(self):
        v = V(1, 0, 0)
        v.rotate(V(0, 0, 1))
        self.assertEqual(comps(v), (f32(0.70710677), f32(-0.70710677), 0.0))
        self.assertEqual(str(v), "NUtils::Vector(0.707107, -0.707107, 0) ")
        v = V(1, 0, 0)
        v.rotate(V(0, 0, 0))
        self.assertEqual(comps(v), (1.0, 0.0, 0.0))
        self.assertEqual(str(V(1, 2, 3)), "NUtils::Vector(1, 2, 3) ")
        self.assertEqual(str(V(1e20, 1e-20, 123456789)), "NUtils::Vector(1e+20, 1e-20, 1.23457e+08) ")

    def test_operators(self):
        v = V(1, 2, 3)
        w = v
        v += V(1, 1, 1)
        self.assertIs(v, w)
        self.assertEqual(comps(v), (2.0, 3.0, 4.0))
        v -= V(2, 2, 2)
        v *= 2
        self.assertEqual(comps(v), (0.0, 2.0, 4.0))
        v /= 4
        self.assertIs(v, w)
        self.assertEqual(comps(v), (0.0, 0.5, 1.0))
        self.assertEqual(comps(-V(1, -2, 0)), (-1.0, 2.0, -0.0))
        z = V(1, 0, -1)
        z /= 0
        self.assertTrue(same(comps(z), (INF, NAN, -INF)))
        for rhs in (V(1, 1, 1), "x", None):
            v = V(1, 2, 3)
            with self.assertRaises(TypeError):
                v *= rhs
            with self.assertRaises(TypeError):
                v /= rhs
            self.assertEqual(comps(v), (1.0, 2.0, 3.0))
        for rhs in (1, None, C(1, 1, 1)):
            v = V(1, 2, 3)
            with self.assertRaises(TypeError):
                v += rhs
            with self.assertRaises(TypeError):
                v -= rhs
            self.assertEqual(comps(v), (1.0, 2.0, 3.0))
        with self.assertRaises(TypeError):
            V(1, 2, 3) + V(1, 2, 3)
        a = V(1, 2, 3)
        self.assertFalse(a == V(1, 2, 3))
        self.assertTrue(a == a)

    def test_subclass(self):
        class Point(V):
            def norm1(self):
                return abs(self.x) + abs(self.y) + abs(self.z)
        p = Point(1, -2, 3)
        self.assertEqual(p.norm1(), 6.0)
        self.assertEqual(comps(N.addVectors(p, V(1, 1, 1))), (2.0, -1.0, 4.0))

    def test_method_argument_errors_name_the_method(self):
        with self.assertRaisesRegex(TypeError, "rotate"):
            V(1, 0, 0).rotate(None)
        with self.assertRaisesRegex(TypeError, "set"):
            V().set(1, 2)
        with self.assertRaises(TypeError):
            V().setSize(size=2)  # positional only


class ColorTest(unittest.TestCase):
    def test_int_colors(self):
        cases = [(1, (0.5, 0, 0)), (2, (0, 0.5, 0)), (4, (0, 0, 0.5)), (8, (0.25, 0, 0)), (7, (0.5, 0.5, 0.5)),
                 (16777215, (0.99609375,) * 3), (-1, (0.99609375,) * 3), (16777216, (0, 0, 0))]
        for i, expected in cases:
            c = C()
            c.makeIntColor(i)
            self.assertEqual(comps(c), expected, i)
        with self.assertRaises(TypeError):
            C().makeIntColor(1.0)

    def test_queries(self):
        self.assertEqual([C(*x).isBlack() for x in [(0, 0, 0), (-1, -1, -1), (1e-12, 0, 0), (NAN, 0, 0)]],
                         [1, 1, 0, 0])
        self.assertEqual([C(*x).isValid() for x in [(0, 0, 0), (-0.1, 0, 0), (INF, 0, 0), (NAN, 0, 0)]],
                         [1, 0, 0, 0])
        c = C(-1, NAN, 2)
        c.makeValid()
        self.assertEqual(comps(c), (0.0, 0.0, 2.0))
        c = C(1, 2, 3)
        self.assertEqual((c.intensity(), c.power(), c.lengthSqr(), c.length()), (2.0, 6.0, 14.0, f32(math.sqrt(14))))
        self.assertEqual((c.maxComponentValue(), c.minComponentValue()), (3.0, 1.0))
        c.makeWhite()
        self.assertEqual(comps(c), (1.0, 1.0, 1.0))
        c.makeZero()
        self.assertEqual(comps(c), (0.0, 0.0, 0.0))

    def test_adjustments(self):
        def apply(values, op):
            c = C(*values)
            op(c)
            return comps(c)
        self.assertEqual(apply((1, 0, 0), lambda c: c.saturate(0)), (f32(1 / 3),) * 3)
        self.assertEqual(apply((1, 0, 0), lambda c: c.saturate(2)), (f32(5 / 3), f32(-1 / 3), f32(-1 / 3)))
        self.assertEqual(apply((0.1, 0.7, 3), lambda c: c.saturate(1)), comps(C(0.1, 0.7, 3)))
        self.assertEqual(apply((0.75, 0.5, 0.25), lambda c: c.contrast(2)), (1.0, 0.5, 0.0))
        self.assertEqual(apply((0.75, 0.5, 0.25), lambda c: c.contrast(1, 7)), (0.75, 0.5, 0.25))
        self.assertEqual(apply((0.75, 0.5, 0.25), lambda c: c.contrast(2, 0)), (1.5, 1.0, 0.5))
        self.assertEqual(apply((-1, 0.5, 2), lambda c: c.clampMinMax()), (0.0, 0.5, 1.0))
        self.assertEqual(apply((-1, 0.5, 2), lambda c: c.clampMinMax(0.75)), (0.75, 0.75, 1.0))
        self.assertEqual(apply((-1, 0.5, 2), lambda c: c.clampMinMax(-2, 3)), (-1.0, 0.5, 2.0))
        self.assertEqual(apply((-1, 0.5, 2), lambda c: c.clampMin()), (0.0, 0.5, 2.0))
        self.assertEqual(apply((-1, 0.5, 2), lambda c: c.clampMax()), (-1.0, 0.5, 1.0))
        self.assertEqual(comps(C(0.25, 1.5, 0).whiteComplement()), (0.75, 0.0, 1.0))
        self.assertEqual(apply((0.25, 1.5, 0), lambda c: c.makeWhiteComplement()), (0.75, 0.0, 1.0))

    def test_comparison(self):
        self.assertTrue(C(1, 2, 3) == C(1, 2, 3))
        self.assertFalse(C(1, 2, 3) != C(1, 2, 3))
        self.assertTrue(C(1, 2, 4) != C(1, 2, 3))
        n = C(NAN, 0, 0)
        self.assertFalse(n == n)
        self.assertTrue(n != n)
        self.assertFalse(C(1, 2, 3) == V(1, 2, 3))
        self.assertTrue(C(1, 2, 3) != "x")
        with self.assertRaises(TypeError):
            hash(C(1, 2, 3))

    def test_operators(self):
        c = C(1, 1, 1)
        d = c
        c *= C(2, 3, 4)
        self.assertEqual(comps(c), (2.0, 3.0, 4.0))
        c *= 2
        self.assertEqual(comps(c), (4.0, 6.0, 8.0))
        c /= C(4, 3, 2)
        self.assertEqual(comps(c), (1.0, 2.0, 4.0))
        c /= 2
        c += C(1, 1, 1)
        c -= C(0.5, 0.5, 0.5)
        self.assertIs(c, d)
        self.assertEqual(comps(c), (1.0, 1.5, 2.5))
        z = C(1, 0, -1)
        z /= 0
        self.assertTrue(same(comps(z), (INF, NAN, -INF)))
        self.assertEqual(comps(-C(1, 2, 3)), (-1.0, -2.0, -3.0))
        for rhs in (1, V(1, 1, 1), None):
            c = C(1, 2, 3)
            with self.assertRaises(TypeError):
                c += rhs
            with self.assertRaises(TypeError):
                c -= rhs
            self.assertEqual(comps(c), (1.0, 2.0, 3.0))
        for rhs in (A(1, 1, 1, 1), "2"):
            c = C(1, 2, 3)
            with self.assertRaises(TypeError):
                c *= rhs
            with self.assertRaises(TypeError):
                c /= rhs

    def test_text_and_errors(self):
        self.assertEqual(str(C(1, 0.5, 0)), "NUtils::Color(1, 0.5, 0)")
        self.assertEqual(comps(C(C(1, 0.5, 0))), (1.0, 0.5, 0.0))
        with self.assertRaisesRegex(TypeError, "Color"):
            C(1, 2)
        with self.assertRaisesRegex(TypeError, "saturate"):
            C(1, 2, 3).saturate()


class AColorTest(unittest.TestCase):
    def test_values(self):
        self.assertEqual(A(1, 0.5, 0, 0.25).lengthSqr(), 1.3125)
        self.assertEqual(comps(A(0.25, 1.5, 0, 0.5).whiteComplement()), (0.75, 0.0, 1.0, 0.5))
        self.assertEqual(A(0, 0, 0, 2).whiteComplement().alpha, 0.0)
        a = A(0.25, 1.5, 0, 0.5)
        a.makeWhiteComplement()
        self.assertEqual(comps(a), (0.75, 0.0, 1.0, 0.5))
        a.makeZero()
        self.assertEqual(comps(a), (0.0,) * 4)
        self.assertEqual(comps(A()), (0.0,) * 4)
        self.assertEqual(comps(A(A(1, 2, 3, 4))), (1.0, 2.0, 3.0, 4.0))
        self.assertEqual(comps(-A(1, 2, 3, 4)), (-1.0, -2.0, -3.0, -4.0))
        self.assertEqual(str(A(1, 0.5, 0, 1)), "NUtils::AColor(1, 0.5, 0, 1) ")
        with self.assertRaisesRegex(TypeError, "AColor"):
            A(C(1, 1, 1))

    def test_set(self):
        a = A()
        a.set(C(1, 0, 0), 0.5)
        self.assertEqual(comps(a), (1.0, 0.0, 0.0, 0.5))
        a.set(0.1, 0.2, 0.3, 0.4)
        self.assertEqual(comps(a), tuple(map(f32, (0.1, 0.2, 0.3, 0.4))))
        with self.assertRaisesRegex(TypeError, "set"):
            a.set(0.1, 0.2, 0.3)
        with self.assertRaises(TypeError):
            a.set(None, 0.5)

    def test_operators(self):
        a = A(1, 1, 1, 1)
        b = a
        a *= 2
        self.assertEqual(comps(a), (2.0,) * 4)
        a *= A(1, 1, 1, 0.5)
        self.assertEqual(comps(a), (2.0, 2.0, 2.0, 1.0))
        a /= A(2, 1, 1, 1)
        a += A(0, 1, 0, 0)
        a -= A(0, 0, 1, 0)
        self.assertIs(a, b)
        self.assertEqual(comps(a), (1.0, 3.0, 1.0, 1.0))
        a /= 0
        self.assertEqual(comps(a), (INF,) * 4)
        for rhs in (C(1, 1, 1), 1, None):
            a = A(1, 2, 3, 4)
            with self.assertRaises(TypeError):
                a += rhs
            with self.assertRaises(TypeError):
                a -= rhs
            self.assertEqual(comps(a), (1.0, 2.0, 3.0, 4.0))
        with self.assertRaises(TypeError):
            a *= C(1, 1, 1)
        with self.assertRaises(TypeError):
            a /= C(1, 1, 1)

    def test_color_view(self):
        a = A(1, 1, 1, 0.25)
        c = a.color
        c.r = 0.5
        self.assertEqual(a.color.r, 0.5)
        a.color = C(0.1, 0.2, 0.3)
        self.assertEqual(comps(a), (f32(0.1), f32(0.2), f32(0.3), 0.25))
        self.assertEqual(c.g, f32(0.2))
        for bad in (None, V(1, 2, 3), 1):
            with self.assertRaises(TypeError):
                a.color = bad
        self.assertEqual(comps(a), (f32(0.1), f32(0.2), f32(0.3), 0.25))
        with self.assertRaises(TypeError):
            a.alpha = "x"
        # The view keeps its owner alive.
        view = A(1, 2, 3, 4).color
        gc.collect()
        view.b = 9
        self.assertEqual(comps(view), (1.0, 2.0, 9.0))


class MatrixTest(unittest.TestCase):
    def test_constructors_and_text(self):
        self.assertEqual(str(M(1)), "NUtils::Matrix([ 1, 0, 0 ], [ 0, 1, 0 ], [ 0, 0, 1 ] )")
        self.assertEqual(str(M(0)), "NUtils::Matrix([ 0, 0, 0 ], [ 0, 0, 0 ], [ 0, 0, 0 ] )")
        self.assertEqual(comps(M()), (0.0,) * 9)
        self.assertEqual(comps(M(V(1, 2, 3), V(4, 5, 6), V(7, 8, 9))), tuple(float(i) for i in range(1, 10)))
        self.assertEqual(comps(M(M(1))), comps(M(1)))
        for args in [(1.0,), (None,), (V(1, 2, 3), V(1, 2, 3)), (V(), V(), None)]:
            with self.assertRaisesRegex(TypeError, "Matrix"):
                M(*args)

    def test_rows_and_columns(self):
        m = M(0)
        m.setCol(0, V(1, 2, 3))
        self.assertTrue(str(m).startswith("NUtils::Matrix([ 1, 2, 3 ], [ 0, 0, 0 ]"))
        m = M(0)
        m.setRow(0, V(1, 2, 3))
        self.assertEqual(str(m), "NUtils::Matrix([ 1, 0, 0 ], [ 2, 0, 0 ], [ 3, 0, 0 ] )")
        for i in (-1, 3, 1 << 20):
            with self.assertRaises(IndexError):
                m.setCol(i, V(9, 9, 9))
            with self.assertRaises(IndexError):
                m.setRow(i, V(9, 9, 9))
        self.assertEqual(str(m), "NUtils::Matrix([ 1, 0, 0 ], [ 2, 0, 0 ], [ 3, 0, 0 ] )")
        m.set(V(1, 0, 0), V(0, 2, 0), V(0, 0, 3))
        self.assertEqual(comps(m), (1.0, 0, 0, 0, 2.0, 0, 0, 0, 3.0))

    def test_inverses(self):
        def columns(*cols):
            return M(*(V(*c) for c in cols))
        m = columns((1, 0, 0), (2, 1, 0), (0, 0, 1))
        m.makeInverse()
        self.assertEqual(comps(m), (1, 0, 0, -2, 1, 0, 0, 0, 1))
        m = columns((2, 0, 0), (0, 4, 0), (0, 0, 8))
        m.makeInverse0()
        self.assertEqual(comps(m), (0.5, 0, 0, 0, 0.25, 0, 0, 0, 0.125))
        singular = ((1, 2, 3), (1, 2, 3), (0, 0, 1))
        m = columns(*singular)
        self.assertIsNone(m.makeInverse0())
        self.assertEqual(comps(m), (0.0,) * 9)
        m = columns(*singular)
        m.makeInverse()
        self.assertFalse(all(math.isfinite(c) for c in comps(m)))

    def test_products_and_bases(self):
        m = M()
        m.makeDotProd(V(1, 2, 3), V(4, 5, 6))
        self.assertEqual(comps(m), (4, 5, 6, 8, 10, 12, 12, 15, 18))
        m.makeTranspose()
        self.assertEqual(comps(m), (4, 8, 12, 5, 10, 15, 6, 12, 18))
        base = M(V(2, 0, 0), V(1, 1, 0), V(0, 0, 3))
        o = M(base)
        o.makeOrthogonal()
        self.assertEqual(comps(o), (2, 0, 0, 0, f32(math.sqrt(2)), 0, 0, 0, 3))
        o = M(base)
        o.makeOrthonormal()
        self.assertEqual(comps(o), comps(M(1)))
        r = M(1)
        r.rotate(V(0, 0, 1))
        self.assertEqual(str(r), "NUtils::Matrix([ 0.707107, -0.707107, 0 ], [ 0.707107, 0.707107, 0 ], [ 0, 0, 1 ] )")
        r = M(1)
        r.rotate(V(0, 0, 0))
        self.assertEqual(comps(r), comps(M(1)))
        d = M()
        d.makeDiagonal(V(1, 2, 3))
        d.addDiagonal(V(1, 1, 1))
        self.assertEqual(comps(d), (2, 0, 0, 0, 3, 0, 0, 0, 4))
        s = M(V(1, 2, 3), V(4, 5, 6), V(7, 8, 9))
        s.addTranspose(M(s))
        self.assertEqual(comps(s), (2, 6, 10, 6, 10, 14, 10, 14, 18))
        z = M(1)
        z.makeZero()
        self.assertEqual(comps(z), (0.0,) * 9)
        z.makeIdentity()
        self.assertEqual(comps(z), comps(M(1)))

    def test_column_views(self):
        m = M(1)
        f = m.f
        self.assertIsInstance(f, tuple)
        f[0].x = 5
        self.assertTrue(str(m).startswith("NUtils::Matrix([ 5, 0, 0 ]"))
        m.f = (V(1, 2, 3), V(4, 5, 6), V(7, 8, 9))
        self.assertEqual(comps(m), tuple(float(i) for i in range(1, 10)))
        self.assertEqual(comps(f[2]), (7.0, 8.0, 9.0))
        for bad in (None, (V(), V()), [V(), V(), V()], (V(), V(), None), (V(), V(), C(1, 1, 1))):
            with self.assertRaises(TypeError):
                m.f = bad
        self.assertEqual(comps(m), tuple(float(i) for i in range(1, 10)))
        column = M(1).f[1]
        gc.collect()
        column.z = 4
        self.assertEqual(comps(column), (0.0, 1.0, 4.0))


class TransformTest(unittest.TestCase):
    def test_text_and_constructors(self):
        self.assertEqual(str(T(1)), "NUtils::Transform( NUtils::Matrix([ 1, 0, 0 ], [ 0, 1, 0 ], [ 0, 0, 1 ] ), "
                                    "NUtils::Vector( [ 0, 0, 0 ] ) ) ")
        self.assertEqual(str(T(0)), "NUtils::Transform( NUtils::Matrix([ 0, 0, 0 ], [ 0, 0, 0 ], [ 0, 0, 0 ] ), "
                                    "NUtils::Vector( [ 0, 0, 0 ] ) ) ")
        self.assertEqual(comps(T()), (0.0,) * 12)
        self.assertEqual(comps(T(T(M(1), V(1, 2, 3)))), comps(M(1)) + (1.0, 2.0, 3.0))
        for args in [(M(1),), (M(1), None), (None, V()), (0.5,)]:
            with self.assertRaisesRegex(TypeError, "Transform"):
                T(*args)

    def test_methods(self):
        t = T(M(1), V(1, 2, 3))
        self.assertEqual(comps(t.transformVec(V(1, 1, 1))), (1.0, 1.0, 1.0))
        t = T(M(V(2, 0, 0), V(0, 2, 0), V(0, 0, 2)), V(2, 4, 6))
        t.makeInverse()
        self.assertEqual(comps(t), (0.5, 0, 0, 0, 0.5, 0, 0, 0, 0.5, -1, -2, -3))
        t.makeZero()
        self.assertEqual(comps(t), (0.0,) * 12)
        t.makeIdentity()
        self.assertEqual(comps(t), comps(T(1)))
        with self.assertRaisesRegex(TypeError, "transformVec"):
            t.transformVec(None)

    def test_in_place(self):
        t = T(M(V(1, 2, 3), V(4, 5, 6), V(7, 8, 9)), V(1, 2, 3))
        u = t
        t += t
        self.assertIs(t, u)
        self.assertEqual(comps(t), tuple(2.0 * c for c in range(1, 10)) + (2.0, 4.0, 6.0))
        t *= 0.5
        self.assertEqual(comps(t), tuple(float(c) for c in range(1, 10)) + (1.0, 2.0, 3.0))
        t -= t
        self.assertEqual(comps(t), (0.0,) * 12)
        t = T(1)
        for rhs in (V(1, 2, 3), 1, None):
            with self.assertRaises(TypeError):
                t += rhs
            with self.assertRaises(TypeError):
                t -= rhs
        with self.assertRaises(TypeError):
            t *= T(1)
        with self.assertRaises(TypeError):
            t /= 2
        self.assertEqual(comps(t), comps(T(1)))

    def test_views(self):
        t = T(M(1), V(1, 2, 3))
        t.m.makeZero()
        self.assertEqual(str(t), "NUtils::Transform( NUtils::Matrix([ 0, 0, 0 ], [ 0, 0, 0 ], [ 0, 0, 0 ] ), "
                                 "NUtils::Vector( [ 1, 2, 3 ] ) ) ")
        t.m.makeIdentity()
        t.offs.x = 7
        t.m.f[2].z = 5
        self.assertEqual(comps(t), (1, 0, 0, 0, 1, 0, 0, 0, 5, 7, 2, 3))
        t.m = M(0)
        t.offs = V(0, 0, 0)
        self.assertEqual(comps(t), (0.0,) * 12)
        for name, bad in [("m", None), ("m", V()), ("offs", None), ("offs", M(1))]:
            with self.assertRaises(TypeError):
                setattr(t, name, bad)
        self.assertEqual(comps(t), (0.0,) * 12)
        offs = T(M(1), V(4, 5, 6)).offs
        column = T(1).m.f[0]
        gc.collect()
        self.assertEqual(comps(offs), (4.0, 5.0, 6.0))
        self.assertEqual(comps(column), (1.0, 0.0, 0.0))


if __name__ == "__main__":
    unittest.main()
