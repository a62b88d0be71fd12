"""Animated values: keys by time, held or blended between keys, held at the end keys."""
import unittest

import PyNyra
from nyra_test_util import comps

N = PyNyra.NUtils
V, M, T = N.Vector, N.Matrix, N.Transform


class AnimatedTest(unittest.TestCase):
    def test_float_modes(self):
        blended, held = N.AnimatedFloat(True), N.AnimatedFloat(False)
        for a in (blended, held):
            a.SetValue(0.0, 0)
            a.SetValue(1.0, 10)
        for time, expected in ((2.5, 0.25), (-5, 0.0), (20, 1.0), (10, 1.0)):
            self.assertEqual(blended.GetValue(time), expected, time)
        for time, expected in ((2.5, 0.0), (9.999, 0.0), (10, 1.0), (-5, 0.0), (20, 1.0)):
            self.assertEqual(held.GetValue(time), expected, time)

    def test_single_key(self):
        for flag in (True, False):
            a = N.AnimatedInteger(flag)
            a.SetValue(42, 3.0)
            self.assertEqual([a.GetValue(t) for t in (-1, 3, 7)], [42, 42, 42])

    def test_integer_blend_truncates(self):
        a = N.AnimatedInteger(True)
        a.SetValue(0, 0)
        a.SetValue(10, 1)
        cases = [(0.25, 2), (0.99, 9), (1 - 1e-13, 10), (1 - 2e-12, 9)]
        for time, expected in cases:
            self.assertEqual(a.GetValue(time), expected, time)
        self.assertIs(type(a.GetValue(0.5)), int)
        b = N.AnimatedInteger(True)
        b.SetValue(0, 0)
        b.SetValue(-10, 1)
        self.assertEqual(b.GetValue(0.99), -9)

    def test_keys_within_tolerance_overwrite(self):
        a = N.AnimatedFloat(True)
        a.SetValue(0.0, 0.0)
        a.SetValue(1.0, 1.0)
        a.SetValue(3.0, 1.0 + 1e-13)  # overwrites the key at 1.0
        self.assertEqual(a.GetValue(0.5), 1.5)
        a.SetValue(5.0, 1.0 + 2e-12)  # a key of its own
        self.assertEqual(a.GetValue(1.0), 3.0)
        self.assertEqual(a.GetValue(2.0), 5.0)

    def test_float_value_single_precision(self):
        a = N.AnimatedFloat(False)
        a.SetValue(0.1, 0.0)
        self.assertEqual(a.GetValue(0.0), 0.10000000149011612)

    def test_transform_blend(self):
        a = N.AnimatedTransform(True)
        quarter = T(M(V(0, 1, 0), V(-1, 0, 0), V(0, 0, 1)), V(2, 4, 6))
        a.SetValue(T(1), 0)
        a.SetValue(quarter, 1)
        quarter.makeZero()  # the key holds a copy
        mid = a.GetValue(0.5)
        self.assertIsInstance(mid, T)
        self.assertEqual(comps(mid), (0.5, 0.5, 0, -0.5, 0.5, 0, 0, 0, 1, 1, 2, 3))
        mid.makeZero()  # the result is a copy
        self.assertEqual(comps(a.GetValue(0)), comps(T(1)))

    def test_no_keys(self):
        self.assertEqual(N.AnimatedFloat(True).GetValue(1.0), 0.0)
        self.assertEqual(N.AnimatedInteger(False).GetValue(1.0), 0)
        self.assertEqual(comps(N.AnimatedTransform(True).GetValue(1.0)), (0.0,) * 12)

    def test_argument_errors(self):
        for cls in (N.AnimatedInteger, N.AnimatedFloat, N.AnimatedTransform):
            for args in ((), (1,), (0,), (None,), ("yes",), (True, True)):
                with self.assertRaisesRegex(TypeError, cls.__name__):
                    cls(*args)
            with self.assertRaises(TypeError):
                cls(interpolating=True)
        with self.assertRaisesRegex(TypeError, "SetValue"):
            N.AnimatedInteger(True).SetValue(0.5, 0)
        with self.assertRaisesRegex(TypeError, "SetValue"):
            N.AnimatedTransform(True).SetValue(None, 0)
        with self.assertRaisesRegex(TypeError, "GetValue"):
            N.AnimatedFloat(True).GetValue("0")


if __name__ == "__main__":
    unittest.main()
