"""List parameters, createListParam, and views into list storage."""
import os
import unittest

import PyNyra
import pynyra_probe as probe
from nyra_test_util import comps, f32

N = PyNyra.NUtils

TYPED = {"integer": (N.DefIntListParam, N.paramtype_int, 7), "float": (N.DefFloatListParam, N.paramtype_float, 0.5),
         "color": (N.DefColorListParam, N.paramtype_color, N.Color(0.2, 0.4, 0.6)),
         "acolor": (N.DefAColorListParam, N.paramtype_acolor, N.AColor(0.2, 0.4, 0.6, 0.5)),
         "vector": (N.DefVectorListParam, N.paramtype_vector, N.Vector(1, 2, 3)),
         "matrix": (N.DefMatrixListParam, N.paramtype_matrix, N.Matrix(1)),
         "transform": (N.DefTransformListParam, N.paramtype_transform,
                       N.Transform(N.Matrix(1), N.Vector(1.5, 2.5, 3.5)))}
GETTER = {"integer": "getInt", "float": "getFloat", "color": "getColor", "acolor": "getAColor",
          "vector": "getVector", "matrix": "getMatrix", "transform": "getTransform"}


def value_of(x):
    return x if isinstance(x, (int, float)) else comps(x)


class TypedListTest(unittest.TestCase):
    def test_create_list_param_copies_the_table(self):
        for kind, (cls, code, element) in TYPED.items():
            with self.subTest(kind):
                table = PyNyra.createListForType(kind, 2)
                table[0] = element
                table[1] = element
                p = PyNyra.createListParam("name_" + kind, kind, table)
                self.assertIs(type(p), cls)
                self.assertEqual(p.getName(), "name_" + kind)
                self.assertIs(p.getPlugin(), p)
                self.assertEqual(p.getType(7, 3.0), code)
                self.assertEqual(value_of(getattr(p, GETTER[kind])(1, 9.0)), value_of(element))
                self.assertRaises(IndexError, getattr(p, GETTER[kind]), 2, 0.0)
                self.assertRaises(IndexError, getattr(p, GETTER[kind]), -1, 0.0)
                native = probe.read(p, 1)
                self.assertEqual((native["count"], native["type"]), (2, code))
                empty = cls(None)
                self.assertIsNone(empty.getName())
                self.assertEqual((probe.read(empty)["count"], empty.getType(7, 3.0)), (0, code))

    def test_colour_conversions(self):
        c = PyNyra.createListParam("c", "color", PyNyra.createListForType("color", 1))
        self.assertEqual(comps(c.getAColor(0, 0.0))[3], 1.0)
        t = PyNyra.createListForType("acolor", 1)
        t[0] = N.AColor(0.2, 0.4, 0.6, 0.5)
        a = PyNyra.createListParam("a", "acolor", t)
        self.assertEqual(comps(a.getColor(0, 0.0)), (f32(0.2), f32(0.4), f32(0.6)))

    def test_views_write_into_the_parameter(self):
        t = PyNyra.createListForType("float", 3)
        p = PyNyra.createListParam("f", "float", t)
        t[0] = 9.0  # the parameter holds copies
        view = p.getFloatList(0.0)
        view[1] = 0.25
        self.assertEqual(p.getFloat(1, 0.0), 0.25)
        self.assertNotEqual(p.getFloat(0, 0.0), 9.0)
        del p
        self.assertEqual(view[1], 0.25, "a view keeps its parameter alive")
        ints = PyNyra.createListParam("i", "integer", PyNyra.createListForType("integer", 2))
        ints.getIntList(0.0)[0] = -4
        self.assertEqual(probe.read(ints)["int"], -4)
        colors = PyNyra.createListParam("c", "color", PyNyra.createListForType("color", 1))
        colors.getColorList(0.0)[0] = N.Color(1, 2, 3)
        self.assertEqual(probe.read(colors)["color"], (1.0, 2.0, 3.0))

    def test_vector_list_count_and_views(self):
        p = N.DefVectorListParam("p")
        self.assertEqual(len(p.getVectorList(0.0)), 0)
        p.setCount(3)
        view = p.getVectorList(0.0)
        self.assertEqual(len(view), 3)
        self.assertEqual(comps(p.getVector(2, 0.0)), (0.0, 0.0, 0.0))
        view[1] = N.Vector(1, 2, 3)
        self.assertEqual(comps(p.getVector(1, 0.0)), (1.0, 2.0, 3.0))
        p.setCount(2)
        self.assertEqual(len(view), 3, "shrinking keeps the storage")
        self.assertEqual(comps(view[1]), (1.0, 2.0, 3.0))
        p.setCount(1000)
        self.assertEqual(len(view), 0, "a view of moved storage is empty")
        self.assertRaises(IndexError, view.__getitem__, 0)
        self.assertEqual(comps(p.getVector(1, 0.0)), (1.0, 2.0, 3.0))
        self.assertEqual(len(p.getVectorList(0.0)), 1000)
        self.assertEqual(probe.read(p)["vectorList"], 1000)
        for cls in (N.DefIntListParam, N.DefFloatListParam, N.DefMatrixListParam):
            self.assertFalse(hasattr(cls("x"), "setCount"))

    def test_transform_offset(self):
        t = PyNyra.createListForType("transform", 1)
        t[0] = N.Transform(N.Matrix(1), N.Vector(1.5, 2.5, 3.5))
        p = PyNyra.createListParam("t", "transform", t)
        self.assertEqual(comps(p.getTransform(0, 0.0).offs), (1.5, 2.5, 3.5))
        self.assertEqual(probe.read(p)["offset"], (1.5, 2.5, 3.5))


class CreateListParamErrorTest(unittest.TestCase):
    def test_errors(self):
        with self.assertRaisesRegex(SystemError, "createListParam"):
            PyNyra.createListParam("f", "float", PyNyra.createListForType("integer", 3))
        for kind in ("Integer", "int", "", "plugins"):
            with self.assertRaisesRegex(SystemError, "createListParam"):
                PyNyra.createListParam("f", kind, PyNyra.createListForType("integer", 3))
        for kind in ("float", "plugin", "string", "mapChannel"):
            with self.assertRaisesRegex(SystemError, "createListParam"):
                PyNyra.createListParam("f", kind, None)
        for args in (("f", "float"), (None, "float", PyNyra.createListForType("float", 1)), (1, 2, 3)):
            with self.assertRaises(TypeError):
                PyNyra.createListParam(*args)


class StringListTest(unittest.TestCase):
    def test_strings(self):
        p = N.DefStringListParam("s")
        p.addString("a")
        p.addString("b")
        p.addString(None)
        self.assertEqual((p.getName(), p.getCount(0.0), p.getType()), ("s", 3, N.paramtype_string))
        self.assertEqual([p.getString(i, 0.0) for i in (1, 2, 3, -1)], ["b", None, None, None])
        self.assertIs(p.getPlugin(), p)
        t = PyNyra.createListForType("string", 2)
        t[0] = "x"
        q = PyNyra.createListParam("q", "string", t)
        t[0] = "changed"
        self.assertEqual([probe.read(q, i)["string"] for i in (0, 1)], ["x", None])
        self.assertEqual(q.getCount(0.0), 2)


class PluginListTest(unittest.TestCase):
    def test_entries(self):
        p, q, r = PyNyra.Plugin(), PyNyra.Plugin(), PyNyra.Plugin()
        lst = N.DefPluginListParam("l")
        self.assertIsNone(lst.getObject(0, 0.0))
        lst.addPlugin(p, "a")
        lst.setPlugin(5, q)
        self.assertEqual(lst.getCount(0.0), 2)
        self.assertIs(lst.getObject(1, 0.0), q)
        self.assertEqual(probe.read(lst, 0)["reference"], "a")
        self.assertIsNone(probe.read(lst, 1)["reference"])
        lst.setPlugin(0, r, "b")
        self.assertIs(lst.getObject(0, 0.0), r)
        lst.setUserObject(p, 7, 0.0)
        lst.setUserObject(p, 1, 0.0)
        self.assertEqual(lst.getCount(0.0), 2)
        self.assertIs(lst.getObject(1, 0.0), p)
        self.assertIsNone(lst.getObject(9, 0.0))
        lst.setPlugin(-1, q)
        self.assertEqual(lst.getCount(0.0), 3)
        lst.setCount(3)
        self.assertEqual([lst.getObject(i, 0.0) for i in range(3)], [None] * 3)
        lst.reserve(10)
        self.assertEqual(lst.getCount(0.0), 0)
        self.assertEqual(lst.getType(4, 1.0), N.paramtype_object)
        self.assertIsNotNone(lst.newInterface(0xBABADED3))
        with self.assertRaises(TypeError):
            lst.addPlugin(p)

    @unittest.skipIf(os.sysconf("SC_PHYS_PAGES") * os.sysconf("SC_PAGE_SIZE") >= 2 ** 35, "memory holds the count")
    def test_a_count_past_memory_raises_and_keeps_the_list(self):
        p = PyNyra.Plugin()
        lst = N.DefPluginListParam("l")
        lst.addPlugin(p, "a")
        with self.assertRaises(MemoryError):
            lst.setCount(2 ** 31 - 1)
        self.assertEqual(lst.getCount(0.0), 1)
        self.assertIs(lst.getObject(0, 0.0), p)

    def test_in_place_addition(self):
        lst = N.DefPluginListParam("l")
        same = lst
        lst += PyNyra.Plugin()
        lst += None
        self.assertIs(lst, same)
        self.assertEqual(lst.getCount(0.0), 2)
        self.assertIsInstance(lst.getObject(0, 0.0), PyNyra.Plugin, "the list keeps the plug-in alive")
        with self.assertRaises(TypeError):
            lst += 5
        self.assertEqual(lst.getCount(0.0), 2)

    def test_from_table(self):
        t = PyNyra.createListForType("plugin", 2)
        t[0] = PyNyra.Plugin()
        p = PyNyra.createListParam("l", "plugin", t)
        del t
        self.assertEqual(p.getCount(0.0), 2)
        self.assertIsInstance(p.getObject(0, 0.0), PyNyra.Plugin)
        self.assertIsNone(p.getObject(1, 0.0))
        self.assertIsNone(probe.read(p)["reference"])


class MtlMultiTest(unittest.TestCase):
    def test_nested_reading(self):
        m = N.DefMtlMultiParam("m")
        self.assertEqual((m.getCount(0.0), m.getType(0, 0.0)), (0, N.paramtype_list))
        self.assertIsNotNone(m.openList(3))
        self.assertEqual((m.getCount(0.0), m.getInt(0, 0.0)), (2, 0))
        self.assertIsNone(m.getObject(1, 0.0, None))
        self.assertIsNone(m.openList(0))
        self.assertEqual(m.getCount(0.0), -1)
        m.closeList(None)
        m.closeList(1)
        self.assertEqual(m.getCount(0.0), 0)
        self.assertIs(m.getPlugin(), m)


class MapChannelParamTest(unittest.TestCase):
    def channel(self, idx, nverts=0):
        c = N.MapChannel()
        c.idx = idx
        verts = N.VectorTable(nverts)
        for i in range(nverts):
            verts[i] = N.Vector(i, 0, 0)
        c.verts = verts
        return c

    def test_channels(self):
        p = N.MapChannelParam("m")
        for idx in (1, 2, 1):
            p.addChannel(self.channel(idx))
        self.assertEqual((p.getName(), p.getCount(0.0)), ("m", 3))
        self.assertIsNone(p.getChannel(3))
        c2 = p.getChannel(2)
        c2.idx = 9
        self.assertIsNotNone(p.getChannel(9))
        self.assertIsNone(p.getChannel(2))
        self.assertIs(p.getPlugin(), p)
        with self.assertRaises(TypeError):
            p.addChannel(None)

    def test_channel_views_follow_moved_channels(self):
        p = N.MapChannelParam("m")
        p.addChannel(self.channel(5, 4))
        first = p.getChannel(5)
        self.assertIs(p.getChannel(5), first)
        for i in range(250):
            p.addChannel(self.channel(100 + i))
        first.idx = 6
        self.assertIsNotNone(p.getChannel(6))
        self.assertEqual(len(first.verts), 4)
        del p
        self.assertEqual(first.idx, 6, "a channel keeps its parameter alive")

    def test_from_table(self):
        t = PyNyra.createListForType("mapChannel", 2)
        t[0] = self.channel(7, 4)
        t[1] = self.channel(8)
        p = PyNyra.createListParam("m", "mapChannel", t)
        self.assertIs(type(p), N.MapChannelParam)
        self.assertEqual(p.getCount(0.0), 2)
        self.assertEqual(len(p.getChannel(7).verts), 4)


if __name__ == "__main__":
    unittest.main()
