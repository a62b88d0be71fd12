"""The namespace math functions of NUtils."""
import math
import unittest

import PyNyra
from nyra_test_util import comps, f32

N = PyNyra.NUtils
V, C, M, T = N.Vector, N.Color, N.Matrix, N.Transform


def diag(a, b, c):
    return M(V(a, 0, 0), V(0, b, 0), V(0, 0, c))


class VectorFunctionsTest(unittest.TestCase):
    def test_arithmetic(self):
        a, b = V(1, 2, 3), V(4, 5, 6)
        self.assertEqual(comps(N.addVectors(a, b)), (5.0, 7.0, 9.0))
        self.assertEqual(comps(N.subtractVectors(a, b)), (-3.0, -3.0, -3.0))
        self.assertEqual(comps(N.mul(a, b)), (4.0, 10.0, 18.0))
        self.assertEqual(comps(N.multiplyVectorByScalar(a, 0.5)), (0.5, 1.0, 1.5))
        self.assertEqual(comps(N.vabs(V(-1, 2, -3))), (1.0, 2.0, 3.0))
        self.assertEqual(comps(a), (1.0, 2.0, 3.0))  # arguments are not changed

    def test_lengths(self):
        self.assertEqual((N.length(V(3, 4, 0)), N.lengthSqr(V(3, 4, 0))), (5.0, 25.0))
        self.assertTrue(all(math.isnan(c) for c in comps(N.normalize(V(0, 0, 0)))))
        self.assertEqual(comps(N.normalize(V(0, 3, 4))), (0.0, f32(0.6), f32(0.8)))
        self.assertEqual(comps(N.normalize0(V(0, 0, 0))), (0.0, 0.0, 0.0))
        self.assertEqual(comps(N.normalize0(V(1e-7, 0, 0))), (f32(1e-7), 0.0, 0.0))
        self.assertEqual(comps(N.normalize0(V(0, 0, 2))), (0.0, 0.0, 1.0))

    def test_mixed_and_components(self):
        x, y, z = V(1, 0, 0), V(0, 1, 0), V(0, 0, 1)
        self.assertEqual((N.mixed(x, y, z), N.mixed(y, x, z)), (1.0, -1.0))
        # Not rounded to single precision.
        self.assertEqual(N.mixed(V(0.1, 0, 0), y, z), 0.10000000149011612)
        self.assertEqual(N.minComponent(V(3, -1, 1)), 1)
        self.assertEqual(N.maxComponent(V(1, -3, 3)), 1)
        self.assertEqual(N.maxRealComponent(V(1, -3, 3)), 2)
        self.assertEqual((N.minValue(V(3, 1, 2)), N.maxValue(V(3, 1, 2))), (1.0, 3.0))
        self.assertIsInstance(N.minComponent(x), int)

    def test_equality(self):
        self.assertIs(N.vectorIsEqual(V(1, 2, 3), V(1, 2, 3)), True)
        self.assertIs(N.vectorNotEqual(V(1, 2, 3), V(1, 2, 3)), False)
        n = V(float("nan"), 0, 0)
        self.assertEqual((N.vectorIsEqual(n, n), N.vectorNotEqual(n, n)), (False, True))

    def test_rotate(self):
        self.assertEqual(str(N.rotate(V(1, 0, 0), V(0, 0, 1))), "NUtils::Vector(0.707107, 0.707107, 0) ")
        member = V(1, 0, 0)
        member.rotate(V(0, 0, 1))
        self.assertEqual(str(member), "NUtils::Vector(0.707107, -0.707107, 0) ")
        self.assertEqual(comps(N.rotate(V(0, 0, 0), V(3, 2, 1))), (0.0, 0.0, 0.0))
        r = N.rotate(M(1), V(0, 0, 1))
        self.assertEqual(str(r), "NUtils::Matrix([ 0.707107, 0.707107, 0 ], [ -0.707107, 0.707107, 0 ], [ 0, 0, 1 ] )")

    def test_pow_color(self):
        self.assertEqual(comps(N.pow_color(C(4, 9, 16), 0.5)), (2.0, 3.0, 4.0))
        self.assertTrue(math.isnan(N.pow_color(C(-1, 1, 1), 0.5).r))


class MatrixFunctionsTest(unittest.TestCase):
    def test_products(self):
        m = M(V(1, 2, 3), V(4, 5, 6), V(7, 8, 10))
        v = V(1, -2, 3)
        self.assertEqual(comps(N.multiplyMatrixByVector(m, v)), (14.0, 16.0, 21.0))
        self.assertEqual(comps(N.multiplyVectorByMatrix(v, m)), comps(N.multiplyMatrixByVector(N.transpose(m), v)))
        self.assertEqual(comps(N.multiplyMatrixByMatrix(m, M(1))), comps(m))
        self.assertEqual(comps(N.multiplyMatrixByMatrix(diag(1, 2, 3), m)), (1, 4, 9, 4, 10, 18, 7, 16, 30))
        self.assertEqual(comps(N.multiplyScalarByMatrix(2, M(1))), comps(diag(2, 2, 2)))
        self.assertEqual(comps(N.multiplyMatrixByScalar(M(1), 3)), comps(diag(3, 3, 3)))
        self.assertEqual(comps(N.negateMatrix(M(1))), comps(diag(-1, -1, -1)))
        self.assertEqual(comps(N.transpose(m)), (1, 4, 7, 2, 5, 8, 3, 6, 10))
        self.assertEqual(comps(N.dotMatrix(V(1, 2, 3), V(4, 5, 6))), (4, 5, 6, 8, 10, 12, 12, 15, 18))

    def test_special_matrices(self):
        self.assertEqual(comps(N.normalTransformMatrix(diag(2, 4, 8))), comps(diag(32, 16, 8)))
        self.assertEqual(comps(N.normalTransformMatrix(M(1))), comps(M(1)))
        self.assertEqual(comps(N.makeRotMatrixZ(0)), comps(M(1)))
        turned = N.multiplyMatrixByVector(N.makeRotMatrixZ(0.5), V(1, 0, 0))
        self.assertEqual(str(turned), "NUtils::Vector(0.877583, -0.479426, 0) ")
        c, s = f32(math.cos(f32(0.5))), f32(math.sin(f32(0.5)))
        self.assertEqual(comps(N.makeRotMatrixX(0.5)), (1, 0, 0, 0, c, -s, 0, s, c))
        self.assertEqual(comps(N.makeRotMatrixY(0.5)), (c, 0, s, 0, 1, 0, -s, 0, c))
        self.assertEqual(comps(N.normalize(M(V(2, 0, 0), V(1, 1, 0), V(0, 0, 3)))), comps(M(1)))

    def test_equality(self):
        self.assertEqual((N.matrixIsEqual(M(1), M(1)), N.matrixNotEqual(M(1), M(1))), (True, False))
        self.assertEqual((N.matrixIsEqual(M(1), M(0)), N.matrixNotEqual(M(1), M(0))), (False, True))


class TransformFunctionsTest(unittest.TestCase):
    def test_inverse_and_composition(self):
        t = T(diag(2, 2, 2), V(2, 4, 6))
        inv = N.inverse(t)
        self.assertEqual(comps(inv), comps(diag(0.5, 0.5, 0.5)) + (-1.0, -2.0, -3.0))
        self.assertEqual(comps(N.multiplyTransformByTransform(t, inv)), comps(T(1)))
        a = T(M(1), V(1, 0, 0))
        b = T(diag(2, 2, 2), V(0, 0, 0))
        self.assertEqual(comps(N.multiplyTransformByTransform(a, b).offs), (1.0, 0.0, 0.0))
        self.assertEqual(comps(N.multiplyTransformByTransform(b, a).offs), (2.0, 0.0, 0.0))
        self.assertEqual(comps(N.multiplyTransformByTransform(b, a).m), comps(diag(2, 2, 2)))

    def test_points(self):
        t = T(M(1), V(1, 2, 3))
        p = V(1, 1, 1)
        self.assertEqual(comps(N.multiplyTransformByVector(t, p)), (2.0, 3.0, 4.0))
        self.assertEqual(comps(N.multiplyVectorByTransform(p, t)), (2.0, 3.0, 4.0))
        quarter = T(M(V(0, 1, 0), V(-1, 0, 0), V(0, 0, 1)), V(0, 0, 0))
        self.assertEqual(comps(N.multiplyTransformByVector(quarter, V(1, 0, 0))), (0.0, 1.0, 0.0))
        self.assertEqual(comps(N.multiplyVectorByTransform(V(1, 0, 0), quarter)), (0.0, -1.0, 0.0))

    def test_scaling_and_equality(self):
        t = T(M(1), V(1, 2, 3))
        self.assertEqual(comps(N.multiplyScalarByTransform(2, t)), comps(diag(2, 2, 2)) + (2.0, 4.0, 6.0))
        self.assertEqual(comps(N.multiplyTransformByScalar(t, 2)), comps(diag(2, 2, 2)) + (2.0, 4.0, 6.0))
        self.assertEqual(comps(N.negateTransform(t)), comps(diag(-1, -1, -1)) + (-1.0, -2.0, -3.0))
        self.assertEqual((N.transformIsEqual(T(1), T(0)), N.transformNotEqual(T(1), T(0))), (False, True))
        self.assertEqual((N.transformIsEqual(t, T(t)), N.transformNotEqual(t, T(t))), (True, False))


class ArgumentErrorsTest(unittest.TestCase):
    def test_errors_name_the_function(self):
        cases = [("normalize", (5,)), ("rotate", (V(), M(1))), ("addVectors", (V(), None)),
                 ("multiplyMatrixByVector", (V(), M(1))), ("pow_color", (C(1, 1, 1), "2")),
                 ("inverse", (M(1),)), ("mixed", (V(), V()))]
        for name, args in cases:
            with self.assertRaisesRegex(TypeError, name):
                getattr(N, name)(*args)

    def test_all_functions_present(self):
        names = """addVectors subtractVectors multiplyVectorByScalar mul vabs length lengthSqr normalize normalize0
            mixed minComponent maxComponent maxRealComponent minValue maxValue vectorIsEqual vectorNotEqual rotate
            pow_color transpose negateMatrix multiplyMatrixByMatrix multiplyScalarByMatrix multiplyMatrixByScalar
            multiplyMatrixByVector multiplyVectorByMatrix dotMatrix normalTransformMatrix makeRotMatrixX
            makeRotMatrixY makeRotMatrixZ matrixIsEqual matrixNotEqual inverse negateTransform
            multiplyTransformByTransform multiplyScalarByTransform multiplyTransformByScalar
            multiplyTransformByVector multiplyVectorByTransform transformIsEqual transformNotEqual""".split()
        self.assertEqual(len(set(names)), 42)
        for name in names:
            self.assertTrue(callable(getattr(N, name)), name)


if __name__ == "__main__":
    unittest.main()
