"""Single-value parameters: values, conversions, interfaces and what the core reads natively."""
import unittest

import PyNyra
import pynyra_probe as probe
from nyra_test_util import comps, f32

N = PyNyra.NUtils

SETTABLE = 0xBABADED3
TEX = 0x77780002
TEX_FLOAT = 0x7782F8E5
TEX_INT = 0x7782F8EA
TEX_TRANSFORM = 0x7782F8E9


def family():
    """One parameter of each single-value class with the type code it reports."""
    return [
        (N.DefIntParam("i", 3), N.paramtype_int),
        (N.DefRealParam("r", 2.5), N.paramtype_float),
        (N.DefColorParam("c", N.Color(0.2, 0.4, 0.6)), N.paramtype_color),
        (N.DefAColorParam("a", N.AColor(1, 0, 0, 0.25)), N.paramtype_acolor),
        (N.DefVectorParam("v", N.Vector(1, 2, 3)), N.paramtype_vector),
        (N.DefMatrixParam("m", N.Matrix(1)), N.paramtype_matrix),
        (N.DefTransformParam("t", N.Transform(N.Matrix(1), N.Vector(1, 2, 3))), N.paramtype_transform),
        (N.DefStringParam("s", "abc"), N.paramtype_string),
        (N.DefPluginParam("p", None), N.paramtype_object),
    ]


class ParameterTypeTest(unittest.TestCase):
    def test_members_are_integers_of_the_namespace(self):
        self.assertEqual(N.paramtype_unspecified, 10000)
        self.assertEqual(N.paramtype_output_texture, 1000)
        self.assertEqual(int(N.paramtype_texture_transform), 17)
        self.assertIs(type(N.paramtype_int), N.NyraParameterType)
        self.assertEqual(len(N.NyraParameterType.__members__), 25)


class SharedPatternTest(unittest.TestCase):
    def test_names(self):
        self.assertIsNone(N.DefParamBase(None).getName())
        self.assertEqual(N.DefParamBase("a").getName(), "a")
        self.assertEqual(probe.read(N.DefParamBase("a"))["type"], N.paramtype_unspecified)
        self.assertIsNone(N.DefIntParam(None, 1).getName())
        name = "x" * 3
        p = N.DefRealParam(name, 1.0)
        del name
        self.assertEqual(probe.read(p)["name"], "xxx")

    def test_type_ignores_index_and_time_and_getplugin_is_the_object(self):
        for p, code in family():
            with self.subTest(type(p).__name__):
                self.assertIs(p.getPlugin(), p)
                self.assertEqual(p.getType(5, 100.0), code)
                self.assertEqual(p.getType(0, 0.0), code)
                self.assertEqual(probe.read(p, 9, 7.5)["type"], code)
                self.assertEqual(probe.read(p)["count"], -1)

    def test_interfaces_answered(self):
        answers = {"DefIntParam": {SETTABLE: "EXT_SETTABLE_PARAM", TEX_INT: "EXT_TEXTURE_INT"},
                   "DefRealParam": {TEX_FLOAT: "EXT_TEXTURE_FLOAT"},
                   "DefColorParam": {SETTABLE: "EXT_SETTABLE_PARAM", TEX: "EXT_TEXTURE"},
                   "DefAColorParam": {SETTABLE: "EXT_SETTABLE_PARAM", TEX: "EXT_TEXTURE"},
                   "DefVectorParam": {}, "DefMatrixParam": {},
                   "DefTransformParam": {TEX_TRANSFORM: "EXT_TEXTURE_TRANSFORM"},
                   "DefStringParam": {SETTABLE: "EXT_SETTABLE_PARAM"},
                   "DefPluginParam": {SETTABLE: "EXT_SETTABLE_PARAM"}}
        for p, _ in family():
            name = type(p).__name__
            for iid in (SETTABLE, TEX, TEX_FLOAT, TEX_INT, TEX_TRANSFORM, SETTABLE + 2 ** 32):
                with self.subTest(name, iid=hex(iid)):
                    expected = answers[name].get(iid)
                    got = probe.interfacePart(p, iid)
                    self.assertEqual(got, None if expected is None else (expected, True))
                    if hasattr(p, "newInterface"):
                        result = p.newInterface(iid)
                        self.assertEqual(result is None, expected is None)
                        if result is not None:
                            self.assertIsInstance(result, PyNyra.PluginInterface)
                            self.assertIsNot(result, p)

    def test_native_get_object(self):
        for p, _ in family():
            with self.subTest(type(p).__name__):
                obj = probe.read(p)["object"]
                if isinstance(p, (N.DefVectorParam, N.DefMatrixParam, N.DefStringParam, N.DefPluginParam)):
                    self.assertIsNone(obj)
                else:
                    self.assertIs(obj, p)

    def test_argument_errors(self):
        calls = [lambda: N.DefIntParam("n", "5"), lambda: N.DefIntParam(3, 5), lambda: N.DefColorParam("c", None),
                 lambda: N.DefRealParam("r", 1.0).getObject(0, 0.0), lambda: N.DefIntParam("n", 1).getInt("0", 0.0),
                 lambda: N.DefIntParam("n", 1).getTexInt(None), lambda: N.DefPluginParam("p"),
                 lambda: N.DefIntParam("n", 1).newInterface(-1), lambda: N.DefStringParam("s", None),
                 lambda: N.DefParamBase(), lambda: N.NyraPluginParameter()]
        for i, call in enumerate(calls):
            with self.subTest(i):
                self.assertRaises(TypeError, call)


class NumberParamTest(unittest.TestCase):
    def test_int(self):
        p = N.DefIntParam("n", 0)
        self.assertEqual((p.getBool(0, 0.0), p.getFloat(0, 0.0)), (0, 0.0))
        p.setBool(7, 0, 0.0)
        self.assertEqual((p.getInt(0, 0.0), p.getBool(0, 0.0)), (7, 1))
        p.setInt(-3, 4, 9.0)
        self.assertEqual(p.getInt(2, 1.0), -3)
        self.assertEqual(p.getTexInt(probe.context(0.0, 1.0, 0.5)), -3)
        self.assertEqual(N.DefIntParam("n", 16777217).getFloat(0, 0.0), 16777216.0)
        native = probe.read(p)
        self.assertEqual((native["int"], native["bool"], native["double"]), (-3, 1, 0.0))
        self.assertIs(p.getObject(0, 0.0), p)
        self.assertIs(p.getObject(0, 0.0, "text"), p)

    def test_real(self):
        p = N.DefRealParam("r", 0.1)
        self.assertEqual(p.getFloat(0, 0.0), 0.10000000149011612)
        self.assertEqual(p.getTexFloat(probe.context(0.0, 1.0, 0.0)), 0.10000000149011612)
        self.assertEqual(p.getDouble(0, 0.0), 0.1)
        self.assertIs(p.getObject(0, 0.0, None), p)
        cases = [(1e-13, 0, 0), (1e-12, 1, 0), (-0.5, 1, 0), (2.7, 1, 2), (-2.7, 1, -2),
                 (float("nan"), 1, 0), (1e20, 1, 2 ** 31 - 1), (-1e20, 1, -2 ** 31)]
        for value, truth, integer in cases:
            with self.subTest(value):
                q = N.DefRealParam("r", value)
                self.assertEqual((q.getBool(0, 0.0), q.getInt(0, 0.0)), (truth, integer))
        self.assertEqual(N.DefRealParam("r", 2.5).getTexFloatBounds(), (2.5, 2.5))
        self.assertEqual(probe.texFloat(N.DefRealParam("r", 2.5), 0.0, 1.0, 0.3), (2.5, 2.5, 2.5))
        self.assertIsInstance(p, N.TextureFloatInterface)


class ColorParamTest(unittest.TestCase):
    def test_color(self):
        c = N.Color(0.2, 0.4, 0.6)
        p = N.DefColorParam("c", c)
        c.r = 9.0
        self.assertEqual(comps(p.getAColor(0, 0.0)), (f32(0.2), f32(0.4), f32(0.6), 1.0))
        p.setColor(N.Color(1, 1, 1), 3, 9.0)
        self.assertEqual(comps(p.getColor(0, 0.0)), (1.0, 1.0, 1.0))
        low, high = N.AColor(0, 0, 0, 0), N.AColor(0, 0, 0, 0)
        p.getTexColorBounds(low, high)
        tex = comps(p.getTexColor(probe.context(0.0, 1.0, 0.0)))
        self.assertEqual((comps(low), comps(high)), (tex, tex))
        self.assertEqual(tex, (1.0, 1.0, 1.0, 1.0))
        self.assertFalse(hasattr(p, "setAColor"))

    def test_acolor(self):
        p = N.DefAColorParam("a", N.AColor(1, 0, 0, 0.25))
        self.assertEqual(comps(p.getColor(0, 0.0)), (1.0, 0.0, 0.0))
        self.assertEqual(comps(p.getTexColor(probe.context(0.0, 1.0, 0.0))), (1.0, 0.0, 0.0, 0.25))
        same = N.AColor(0, 0, 0, 0)
        p.getTexColorBounds(same, same)
        self.assertEqual(comps(same), (1.0, 0.0, 0.0, 0.25))
        p.setAColor(N.AColor(0, 1, 0, 0.5), 0, 0.0)
        self.assertEqual(probe.read(p)["acolor"], (0.0, 1.0, 0.0, 0.5))
        self.assertFalse(hasattr(p, "setColor"))


class GeometryParamTest(unittest.TestCase):
    def test_vector_and_matrix(self):
        v = N.Vector(1, 2, 3)
        p = N.DefVectorParam("v", v)
        v.x = 7.0
        self.assertEqual(comps(p.getVector(7, 50.0)), (1.0, 2.0, 3.0))
        m = N.DefMatrixParam("m", N.Matrix(1))
        self.assertEqual(comps(m.getMatrix(0, 0.0)), comps(N.Matrix(1)))
        for q in (p, m):
            self.assertFalse(hasattr(q, "newInterface") or hasattr(q, "getObject"))

    def test_transform_reads_back_exactly(self):
        for offs in ((1.5, 2.5, 3.5), (0.1, -1e-7, 3e38)):
            tr = N.Transform(N.Matrix(N.Vector(1, 2, 3), N.Vector(4, 5, 6), N.Vector(7, 8, 9)), N.Vector(*offs))
            p = N.DefTransformParam("t", tr)
            self.assertEqual(comps(p.getTransform(0, 0.0)), comps(tr))
            self.assertEqual(probe.read(p)["offset"], tuple(f32(x) for x in offs))
            self.assertIs(p.getObject(3, 1.0), p)
            self.assertIsNotNone(p.newInterface(TEX_TRANSFORM))


class TextParamTest(unittest.TestCase):
    def test_string(self):
        p = N.DefStringParam("p", "abc")
        self.assertEqual(p.getString(7, 2.5), "abc")
        text = "".join(["x", "yz"])
        p.setString(text, 0, 0.0)
        del text
        self.assertEqual(p.getString(0, 0.0), "xyz")
        self.assertEqual(probe.read(p)["string"], "xyz")
        self.assertEqual(N.DefStringParam("p", "").getString(0, 0.0), "")
        self.assertFalse(hasattr(p, "getObject"))

    def test_plugin_reference(self):
        self.assertIsNone(N.DefPluginParam("p", None).getObject(0, 0.0))
        a, b = PyNyra.Plugin(), PyNyra.Plugin()
        p = N.DefPluginParam("p", a, "out")
        self.assertIs(p.getObject(0, 0.0), a)
        p.setUserObject(b, 0, 0.0)
        native = probe.read(p)
        self.assertIs(native["object"], b)
        self.assertEqual(native["reference"], "out")
        self.assertIsNone(probe.read(N.DefPluginParam("p", a))["reference"])

    def test_plugin_reference_keeps_script_plugins_alive(self):
        p = N.DefPluginParam("p", PyNyra.Plugin())
        self.assertIsInstance(p.getObject(0, 0.0), PyNyra.Plugin)
        p.setUserObject(PyNyra.Plugin(), 0, 0.0)
        self.assertIsInstance(probe.read(p)["object"], PyNyra.Plugin)


if __name__ == "__main__":
    unittest.main()
