"""Animated parameters and the interpolating interface, with Python overrides called natively."""
import sys
import unittest

import PyNyra
import pynyra_probe as probe
from nyra_test_util import comps

N = PyNyra.NUtils

INTERPOLATING = 0x0000BABADED00001
TEX_INT, TEX_FLOAT, TEX_TRANSFORM = 0x7782F8EA, 0x7782F8E5, 0x7782F8E9


def animated(cls, keys, interpolating=True):
    value = cls(interpolating)
    for v, t in keys:
        value.SetValue(v, t)
    return value


class Unraisable:
    """Collects the errors that native calls into Python report instead of raising."""

    def __enter__(self):
        self.errors = []
        self.saved = sys.unraisablehook
        sys.unraisablehook = lambda info: self.errors.append(info.exc_value)
        return self.errors

    def __exit__(self, *exc):
        sys.unraisablehook = self.saved


class KeyFrameTest(unittest.TestCase):
    def test_key_frames(self):
        af = animated(N.AnimatedFloat, [(1.0, 0.0), (2.0, 2.5), (3.0, 1.0)])
        for cls in (N.AnimatedFloatParam, N.DefAnimatedFloatParam):
            with self.subTest(cls.__name__):
                p = cls("f", af)
                self.assertEqual(p.getName(), "f")
                self.assertEqual(p.getNumKeyFrames(), 3)
                self.assertEqual([p.getKeyFrameTime(i) for i in (0, 1, 2, 3, -1)], [0.0, 1.0, 2.5, -1.0, -1.0])
                self.assertEqual(probe.keyFramesOnThread(p), (3, [0.0, 1.0, 2.5]))
        empty = N.AnimatedIntParam("i", N.AnimatedInteger(True))
        self.assertEqual((empty.getNumKeyFrames(), empty.getKeyFrameTime(0)), (0, -1.0))
        self.assertEqual(N.AnimatedFloatParam("f", N.AnimatedFloat(True)).isIncremental(), 1)
        self.assertEqual(N.AnimatedFloatParam("f", N.AnimatedFloat(False)).isIncremental(), 0)

    def test_copies(self):
        ai = animated(N.AnimatedInteger, [(1, 0.0), (2, 1.0)], False)
        p = N.AnimatedIntParam("i", ai)
        ai.SetValue(3, 2.0)
        q = N.AnimatedIntParam(p)
        self.assertEqual((q.getName(), q.getNumKeyFrames(), q.isIncremental()), ("i", 2, 0))
        with self.assertRaises(TypeError):
            N.AnimatedIntParam(None)
        with self.assertRaises(TypeError):
            N.DefAnimatedIntParam("i", None)
        with self.assertRaises(TypeError):
            N.DefAnimatedIntParam(None, ai)

    def test_interfaces_and_plugin(self):
        ai = animated(N.AnimatedInteger, [(10, 0.0), (20, 1.0)])
        self.assertIsNone(N.AnimatedIntParam("i", ai).getPlugin())
        self.assertIsNone(probe.interfacePart(N.AnimatedIntParam("i", ai), INTERPOLATING))
        params = {TEX_INT: N.DefAnimatedIntParam("i", ai),
                  TEX_FLOAT: N.DefAnimatedFloatParam("f", N.AnimatedFloat(True)),
                  TEX_TRANSFORM: N.DefAnimatedTransformParam("t", N.AnimatedTransform(True))}
        names = {TEX_INT: "EXT_TEXTURE_INT", TEX_FLOAT: "EXT_TEXTURE_FLOAT", TEX_TRANSFORM: "EXT_TEXTURE_TRANSFORM"}
        for tex, p in params.items():
            with self.subTest(type(p).__name__):
                self.assertIs(p.getPlugin(), p)
                self.assertEqual(probe.interfacePart(p, INTERPOLATING), ("EXT_INTERPOLATING", True))
                self.assertIs(probe.interpolatingOf(p), p)
                for other in params:
                    self.assertEqual(probe.interfacePart(p, other), (names[tex], True) if other == tex else None)
                self.assertIsNone(probe.interfacePart(p, INTERPOLATING + 2 ** 32))
                self.assertIs(probe.read(p, 3, 9.0)["object"], p)
        self.assertEqual(probe.read(params[TEX_INT], 5, 0.5)["int"], 15)
        self.assertEqual(probe.read(params[TEX_INT], 5, 0.5)["bool"], 15)
        self.assertEqual(probe.read(params[TEX_INT], 5, 0.5)["float"], 15.0)

    def test_float_values_and_texture(self):
        af = animated(N.AnimatedFloat, [(2.0, 10.0), (5.0, 11.0)])
        p = N.DefAnimatedFloatParam("f", af)
        self.assertEqual(probe.texFloat(p, 10.0, 11.0, 0.25), (2.75, 2.0, 5.0))
        self.assertEqual(probe.texFloat(p, 10.0, 11.0, 0.0)[0], 2.0)
        for value, truth, integer in ((1e-13, 0, 0), (-2.9, 1, -2), (2.9, 1, 2)):
            q = N.DefAnimatedFloatParam("f", animated(N.AnimatedFloat, [(value, 0.0)]))
            native = probe.read(q)
            self.assertEqual((native["bool"], native["int"]), (truth, integer))

    def test_transform_param(self):
        at = N.AnimatedTransform(True)
        tr = N.Transform(N.Matrix(1), N.Vector(1.5, 2.5, 3.5))
        at.SetValue(tr, 0.0)
        p = N.DefAnimatedTransformParam("t", at)
        self.assertEqual(comps(p.getTransform(0, 0.0)), comps(tr))
        self.assertEqual(comps(p.getTexTransform(probe.context(0.0, 1.0, 0.5))), comps(tr))
        self.assertEqual(p.getType(4, 2.0), N.paramtype_transform)
        self.assertIs(p.getObject(0, 0.0, None), p)
        self.assertIsNotNone(p.newInterface(INTERPOLATING))
        self.assertIsInstance(p, N.TextureTransformInterface)
        with self.assertRaises(TypeError):
            p.getObject(0, 0.0)


class OverrideTest(unittest.TestCase):
    def test_override_called_from_a_worker_thread(self):
        class Seven(N.AnimatedIntParam):
            def getNumKeyFrames(self):
                return 7

            def getKeyFrameTime(self, i):
                return 0.5 * i

        class DefSeven(N.DefAnimatedIntParam):
            def getNumKeyFrames(self):
                return N.DefAnimatedIntParam.getNumKeyFrames(self) + 5

        ai = animated(N.AnimatedInteger, [(1, 0.0), (2, 1.0)])
        p = Seven("i", ai)
        self.assertEqual(probe.keyFramesOnThread(p, 100), (7, [0.0, 0.5, 1.0]))
        self.assertEqual(N.AnimatedIntParam.getNumKeyFrames(p), 2)
        self.assertEqual(probe.keyFramesOnThread(DefSeven("i", ai)), (7, [0.0, 1.0, -1.0]))

    def test_interface_subclass(self):
        class Keys(N.MyInterpolatingInterface):
            def getNumKeyFrames(self):
                return 4

            def getKeyFrameTime(self, i):
                return float(i * i)

        keys = Keys()
        self.assertEqual(probe.keyFramesOnThread(keys), (4, [0.0, 1.0, 4.0]))
        self.assertEqual((keys.getInterfaceID(), keys.getInterfaceName()), (205311764856833, "EXT_INTERPOLATING"))
        self.assertEqual(keys.isIncremental(), 1)
        self.assertIsNone(keys.getPlugin())
        self.assertEqual(probe.keyFramesOnThread(Keys(keys)), (4, [0.0, 1.0, 4.0]))

    def test_failing_overrides_give_zero_and_are_reported(self):
        class Raising(N.AnimatedFloatParam):
            def getNumKeyFrames(self):
                raise RuntimeError("no keys")

            def getKeyFrameTime(self, i):
                return "late"

        p = Raising("f", animated(N.AnimatedFloat, [(1.0, 3.0)]))
        with Unraisable() as errors:
            self.assertEqual(probe.keyFramesOnThread(p, 2), (0, [0.0, 0.0, 0.0]))
        self.assertEqual([type(e) for e in errors], [RuntimeError, RuntimeError, TypeError, TypeError, TypeError])

    def test_missing_abstract_overrides(self):
        class Nothing(N.MyInterpolatingInterface):
            pass

        keys = Nothing()
        with Unraisable() as errors:
            self.assertEqual(probe.keyFramesOnThread(keys, 3), (0, [0.0, 0.0, 0.0]))
        self.assertEqual(len(errors), 2, "reported once per object and operation")
        self.assertTrue(all(isinstance(e, NotImplementedError) for e in errors))
        self.assertIn("getNumKeyFrames() is abstract", str(errors[0]))
        for name, args in (("getNumKeyFrames", ()), ("getKeyFrameTime", (0,))):
            with self.assertRaisesRegex(NotImplementedError, "MyInterpolatingInterface." + name):
                getattr(N.MyInterpolatingInterface, name)(keys, *args)
        with self.assertRaises(TypeError):
            N.MyInterpolatingInterface()

    def test_override_added_after_a_miss_is_not_seen(self):
        class Late(N.AnimatedIntParam):
            pass

        p = Late("i", animated(N.AnimatedInteger, [(1, 0.0)]))
        self.assertEqual(probe.keyFramesOnThread(p)[0], 1)
        Late.getNumKeyFrames = lambda self: 9
        self.assertEqual(probe.keyFramesOnThread(p)[0], 1)
        self.assertEqual(probe.keyFramesOnThread(Late("i", animated(N.AnimatedInteger, [])))[0], 9)


if __name__ == "__main__":
    unittest.main()
