"""Module functions: createListForType, hex_to_list, hex_to_float and float_to_hex."""
import math
import struct
import unittest

import PyNyra
from nyra_test_util import comps

N = PyNyra.NUtils

TYPES = {"integer": N.IntTable, "float": N.FloatTable, "color": N.ColorTable, "acolor": N.AColorTable,
         "vector": N.VectorTable, "matrix": N.MatrixTable, "transform": N.TransformTable}


class CreateListForTypeTest(unittest.TestCase):
    def test_tables_by_type_name(self):
        for name, cls in TYPES.items():
            t = PyNyra.createListForType(name, 3)
            self.assertIs(type(t), cls, name)
            self.assertEqual(len(t), 3)
            t.setCount(120)
            self.assertEqual(len(t), 120)

    def test_unknown_names_raise_system_error(self):
        for name in ("Integer", "", "int", "floats", "vector "):
            with self.assertRaisesRegex(SystemError, "createListForType"):
                PyNyra.createListForType(name, 2)

    def test_argument_errors(self):
        for args in (("integer", 2.0), ("integer",), (1, 2), ("integer", None), ("integer", 2 ** 31)):
            with self.assertRaisesRegex(TypeError, "createListForType"):
                PyNyra.createListForType(*args)
        with self.assertRaises(TypeError):
            PyNyra.createListForType(typeName="integer", count=2)
        with self.assertRaises(ValueError):
            PyNyra.createListForType("integer", -1)


class HexTest(unittest.TestCase):
    def test_float_to_hex(self):
        cases = [(1.0, "3f800000"), (-2.5, "c0200000"), (0.0, "00000000"), (-0.0, "80000000"),
                 (float("inf"), "7f800000"), (1e-45, "00000001"), (0.1, "3dcccccd")]
        for value, text in cases:
            self.assertEqual(PyNyra.float_to_hex(value), text, value)
        self.assertEqual(PyNyra.float_to_hex(3), "40400000")
        with self.assertRaisesRegex(TypeError, "float_to_hex"):
            PyNyra.float_to_hex("1.0")

    def test_hex_to_float(self):
        cases = [("3f800000", 1.0), ("3F800000", 1.0), ("c0200000", -2.5), ("0x3f800000", 1.0),
                 ("  3f800000zz", 1.0), ("", 0.0), ("xyz", 0.0), ("0x", 0.0), ("1", 1.401298464324817e-45),
                 ("-1", None), ("-0x1", None), ("123456789", None), ("+3f800000", 1.0)]
        for text, expected in cases:
            value = PyNyra.hex_to_float(text)
            if expected is None:  # all 32 bits set: a NaN
                self.assertTrue(math.isnan(value), text)
                self.assertEqual(PyNyra.float_to_hex(value), "ffffffff", text)
            else:
                self.assertEqual(value, expected, text)
        # A minus negates modulo 2^32; a value above 32 bits reads as all bits set.
        self.assertEqual(PyNyra.float_to_hex(PyNyra.hex_to_float("-2")), "fffffffe")
        self.assertEqual(PyNyra.float_to_hex(PyNyra.hex_to_float("-100000000")), "ffffffff")
        with self.assertRaisesRegex(TypeError, "hex_to_float"):
            PyNyra.hex_to_float(1.0)

    def test_round_trip(self):
        for bits in (0, 1, 0x3f800000, 0x7f7fffff, 0x80000001, 0xff800000, 0x00800000, 0x12345678):
            f = struct.unpack("<f", struct.pack("<I", bits))[0]
            self.assertEqual(PyNyra.hex_to_float(PyNyra.float_to_hex(f)), f)

    def test_hex_to_int_list(self):
        t = PyNyra.hex_to_list("0000000affffffff", "integer")
        self.assertIs(type(t), N.IntTable)
        self.assertEqual((len(t), t[0], t[1]), (2, 10, -1))
        t = PyNyra.hex_to_list("0000000affffff", "integer")
        self.assertEqual((len(t), t[0]), (1, 10))
        self.assertEqual(len(PyNyra.hex_to_list("", "integer")), 0)
        self.assertEqual(len(PyNyra.hex_to_list("1234567", "integer")), 0)
        # Each field of eight characters is read on its own, up to its first non-digit.
        t = PyNyra.hex_to_list(" 0x1fzzz-0000001", "integer")
        self.assertEqual((t[0], t[1]), (0x1f, -1))

    def test_hex_to_vector_list(self):
        t = PyNyra.hex_to_list("3f8000000000000040000000", "vector")
        self.assertIs(type(t), N.VectorTable)
        self.assertEqual(len(t), 1)
        self.assertEqual(comps(t[0]), (1.0, 0.0, 2.0))
        t = PyNyra.hex_to_list("3f800000" * 6 + "c0200000" * 2, "vector")
        self.assertEqual(len(t), 2)
        self.assertEqual(comps(t[1]), (1.0, 1.0, 1.0))
        self.assertEqual(len(PyNyra.hex_to_list("3f800000" * 2, "vector")), 0)

    def test_hex_to_list_errors(self):
        for name in ("float", "Integer", "", "color"):
            with self.assertRaisesRegex(SystemError, "hex_to_list"):
                PyNyra.hex_to_list("3f800000", name)
        for args in (("3f800000",), (1, "integer"), ("3f800000", None)):
            with self.assertRaisesRegex(TypeError, "hex_to_list"):
                PyNyra.hex_to_list(*args)


if __name__ == "__main__":
    unittest.main()


class CreateListForTypeOtherKindsTest(unittest.TestCase):
    def test_strings_plugins_channels(self):
        strings = PyNyra.createListForType("string", 2)
        self.assertIs(type(strings), N.StringTable)
        self.assertEqual([strings[0], strings[1]], [None, None])
        plugins = PyNyra.createListForType("plugin", 2)
        self.assertIs(type(plugins), N.PluginTable)
        self.assertIsNone(plugins[1])
        channels = PyNyra.createListForType("mapChannel", 1)
        self.assertIs(type(channels), N.MapChannelTable)
        self.assertEqual(len(channels[0].verts), 0)
