"""The typed tables of NUtils: construction, counts, element access and index errors."""
import gc
import os
import unittest
import weakref

import PyNyra
from nyra_test_util import comps, f32

N = PyNyra.NUtils
V, C, A, M, T = N.Vector, N.Color, N.AColor, N.Matrix, N.Transform

# (class, a value to store, what reading it back gives, a value of the wrong kind)
TABLES = [
    (N.IntTable, 5, 5, 0.5),
    (N.FloatTable, 0.1, f32(0.1), "x"),
    (N.ColorTable, C(1, 0.5, 0), (1.0, 0.5, 0.0), V(1, 2, 3)),
    (N.AColorTable, A(1, 0.5, 0, 0.25), (1.0, 0.5, 0.0, 0.25), C(1, 1, 1)),
    (N.VectorTable, V(1, 2, 3), (1.0, 2.0, 3.0), C(1, 2, 3)),
    (N.MatrixTable, M(1), comps(M(1)), T(1)),
    (N.TransformTable, T(M(1), V(1, 2, 3)), comps(M(1)) + (1.0, 2.0, 3.0), M(1)),
]


def read(value):
    return value if isinstance(value, (int, float)) else comps(value)


def zero(value):
    return all(c == 0 for c in ((value,) if isinstance(value, (int, float)) else comps(value)))


class TableTest(unittest.TestCase):
    def test_counts(self):
        for cls, *_ in TABLES:
            t = cls(5)
            self.assertEqual(len(t), 5)
            t.setCount(101)
            self.assertEqual(len(t), 101)
            t.setCount(0)
            self.assertEqual(len(t), 0)
            self.assertEqual(len(cls(0)), 0)

    def test_elements_round_trip_by_value(self):
        for cls, value, expected, _ in TABLES:
            t = cls(3)
            t[2] = value
            self.assertEqual(read(t[2]), expected, cls.__name__)
            self.assertEqual(type(t[2]), type(value), cls.__name__)

    def test_new_elements_read_zero(self):
        for cls, *_ in TABLES:
            t = cls(2)
            t.setCount(250)
            self.assertTrue(zero(t[1]) and zero(t[249]), cls.__name__)

    def test_index_errors(self):
        for cls, value, _, _ in TABLES:
            t = cls(3)
            t[2] = value
            for i in (3, 4, -1, -4):
                with self.assertRaises(IndexError) as read_error:
                    t[i]
                self.assertEqual(read_error.exception.args, ())
                with self.assertRaises(IndexError) as write_error:
                    t[i] = value
                self.assertEqual(write_error.exception.args, ())
            self.assertEqual(len(t), 3)
            with self.assertRaises(IndexError):
                cls(0)[0]

    def test_argument_errors(self):
        for cls, value, expected, wrong in TABLES:
            t = cls(2)
            t[0] = value
            with self.assertRaisesRegex(TypeError, "__setitem__"):
                t[0] = wrong
            with self.assertRaises(TypeError):
                t[0] = None
            # A wrong value is refused before the index is looked at.
            with self.assertRaises(TypeError):
                t[5] = wrong
            for bad_index in (0.0, "0", None):
                with self.assertRaises(TypeError):
                    t[bad_index]
            with self.assertRaises(TypeError):
                t.setCount(2.0)
            with self.assertRaisesRegex(TypeError, cls.__name__):
                cls(2.0)
            with self.assertRaises(TypeError):
                cls()
            self.assertEqual(read(t[0]), expected)

    def test_counts_out_of_range(self):
        t = N.IntTable(3)
        t[0] = 7
        for bad, error in ((-1, ValueError), (2 ** 31 - 50, OverflowError), (2 ** 31, TypeError)):
            with self.assertRaises(error):
                t.setCount(bad)
            with self.assertRaises(error):
                N.IntTable(bad)
            self.assertEqual((len(t), t[0]), (3, 7))

    def test_values_are_copies(self):
        t = N.VectorTable(1)
        v = V(1, 2, 3)
        t[0] = v
        v.x = 9
        self.assertEqual(comps(t[0]), (1.0, 2.0, 3.0))
        w = t[0]
        w.y = 9
        self.assertEqual(comps(t[0]), (1.0, 2.0, 3.0))

    def test_storage_kept_over_shrink(self):
        t = N.IntTable(5)
        for i in range(5):
            t[i] = i + 10
        t.setCount(0)
        t.setCount(5)
        self.assertEqual([t[i] for i in range(5)], [10, 11, 12, 13, 14])
        t.setCount(2)
        t.setCount(150)  # grows the storage: only the two counted elements move along
        self.assertEqual([t[i] for i in range(5)], [10, 11, 0, 0, 0])

    def test_int_range(self):
        t = N.IntTable(2)
        t[0] = -2 ** 31
        t[1] = 2 ** 31 - 1
        self.assertEqual((t[0], t[1]), (-2 ** 31, 2 ** 31 - 1))
        with self.assertRaises(TypeError):
            t[0] = 2 ** 31


if __name__ == "__main__":
    unittest.main()


class StringTableTest(unittest.TestCase):
    def test_texts(self):
        t = N.StringTable(4)
        t[0] = "hello"
        t[1] = ""
        t[2] = None
        self.assertEqual([t[0], t[1], t[2], t[3]], ["hello", "", None, None])
        t[0] = "\u00e9t\u00e9 \u2713"
        self.assertEqual(t[0], "\u00e9t\u00e9 \u2713")
        t[0] = None
        self.assertIsNone(t[0])
        t.setCount(300)
        self.assertIsNone(t[299])
        self.assertEqual(t[1], "")

    def test_errors(self):
        t = N.StringTable(1)
        for i in (1, -1):
            with self.assertRaises(IndexError):
                t[i]
            with self.assertRaises(IndexError):
                t[i] = "x"
        for bad in (1, 1.5, N.Vector()):
            with self.assertRaisesRegex(TypeError, "__setitem__"):
                t[0] = bad
        self.assertIsNone(t[0])


class PluginTableTest(unittest.TestCase):
    def test_references(self):
        base, plugin = PyNyra.PluginBase(), PyNyra.Plugin()
        t = N.PluginTable(3)
        t[0] = base
        t[1] = plugin
        self.assertIs(t[0], base)
        self.assertIs(t[1], plugin)
        self.assertIsInstance(t[1], PyNyra.PluginBase)
        self.assertIsNone(t[2])
        t[1] = None
        self.assertIsNone(t[1])
        t.setCount(500)
        self.assertIsNone(t[499])
        self.assertIs(t[0], base)
        del t  # the table owns no plug-in
        self.assertIsInstance(base, PyNyra.PluginBase)

    def test_plugins_of_a_manager_read_back_as_the_objects_stored(self):
        m = PyNyra.AdvancedPluginManager()
        self.assertTrue(m.load_library(os.path.join(os.environ["NYRA_PARAMS_PLUGIN_DIR"], "nyra_*.so")))
        p, q = m.new_plugin("TestParams", "p"), m.new_plugin("TestParams", "q")
        t = N.PluginTable(2)
        t[0], t[1] = p, PyNyra.getNyraPlugin(q)
        self.assertIs(t[0], p)
        self.assertIs(t[1], q)  # getNyraPlugin gives back q's object itself
        self.assertIs(type(t[0]), N.NyraPlugin)
        self.assertEqual(t[0].setParameter(N.DefIntParam("int", 3)), 1)
        # A plug-in its manager deleted reads back as the same object, which refuses to be used.
        m.clear()
        self.assertIs(t[0], p)
        with self.assertRaises(RuntimeError):
            t[0].setParameter(N.DefIntParam("int", 4))
        # A list made of the table refuses it too, rather than keep the deleted plug-in's address.
        with self.assertRaises(RuntimeError):
            PyNyra.createListParam("plugins", "plugin", t)

    def test_errors(self):
        t = N.PluginTable(1)
        for bad in (1, "x", N.Vector()):
            with self.assertRaisesRegex(TypeError, "__setitem__"):
                t[0] = bad
        with self.assertRaises(IndexError):
            t[1] = PyNyra.Plugin()
        self.assertIsNone(t[0])


def channel(idx, verts, faces):
    c = N.MapChannel()
    c.idx = idx
    vt = N.VectorTable(len(verts))
    for i, v in enumerate(verts):
        vt[i] = V(*v)
    ft = N.IntTable(len(faces))
    for i, f in enumerate(faces):
        ft[i] = f
    c.verts = vt
    c.faces = ft
    return c


def contents(c):
    return (c.idx, [comps(c.verts[i]) for i in range(len(c.verts))], [c.faces[i] for i in range(len(c.faces))])


class MapChannelTest(unittest.TestCase):
    def test_channel(self):
        c = N.MapChannel()
        self.assertEqual((len(c.verts), len(c.faces)), (0, 0))
        c = channel(3, [(1, 2, 3), (4, 5, 6)], [0, 1, 1])
        self.assertEqual(contents(c), (3, [(1.0, 2.0, 3.0), (4.0, 5.0, 6.0)], [0, 1, 1]))
        self.assertEqual(contents(N.MapChannel(c)), contents(c))
        faces = c.faces  # a copy
        faces[0] = 7
        self.assertEqual(c.faces[0], 0)
        c.faces = faces
        self.assertEqual(c.faces[0], 7)

    def test_channel_errors(self):
        c = channel(1, [(1, 2, 3)], [5])
        for name, bad in (("verts", N.IntTable(1)), ("verts", None), ("faces", N.VectorTable(1)), ("faces", [1])):
            with self.assertRaises(TypeError) as error:
                setattr(c, name, bad)
            self.assertEqual(error.exception.args, ())
        with self.assertRaises(TypeError):
            c.idx = "2"
        with self.assertRaisesRegex(TypeError, "MapChannel"):
            N.MapChannel(None)
        self.assertEqual(contents(c), (1, [(1.0, 2.0, 3.0)], [5]))

    def test_table_holds_copies(self):
        t = N.MapChannelTable(2)
        c = channel(4, [(1, 1, 1)], [0, 0, 0])
        t[0] = c
        c.idx = 5
        c.faces = N.IntTable(0)
        self.assertEqual(contents(t[0]), (4, [(1.0, 1.0, 1.0)], [0, 0, 0]))
        read = t[0]
        read.idx = 6
        self.assertEqual(t[0].idx, 4)
        self.assertEqual(contents(t[1]), (0, [], []))
        with self.assertRaises(IndexError):
            t[2]
        with self.assertRaisesRegex(TypeError, "__setitem__"):
            t[0] = None


class PluginTableLifetimeTest(unittest.TestCase):
    def test_stored_plugin_stays_alive(self):
        t = N.PluginTable(2)
        t[0] = PyNyra.Plugin()  # no other reference to it
        gc.collect()
        self.assertIsInstance(t[0], PyNyra.Plugin)
        t.setCount(0)
        t.setCount(1)  # within the storage: the entry is back
        self.assertIsInstance(t[0], PyNyra.Plugin)
        t.setCount(0)
        t.setCount(300)  # new storage: nothing carried over
        self.assertIsNone(t[0])

    def test_replaced_plugin_is_released(self):
        t = N.PluginTable(1)
        p = PyNyra.Plugin()
        ref = weakref.ref(p)
        t[0] = p
        del p
        gc.collect()
        self.assertIsNotNone(ref())
        t[0] = None
        gc.collect()
        self.assertIsNone(ref())
