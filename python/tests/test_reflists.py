"""Reference lists: counted storage shared by copies, element access and index errors."""
import unittest

import PyNyra
from nyra_test_util import comps, f32

N = PyNyra.NUtils
V, C = N.Vector, N.Color

# (class, a value to store, what reading it back gives, a value of the wrong kind)
LISTS = [
    (N.FloatRefList, 0.1, f32(0.1), V(1, 2, 3)),
    (N.IntRefList, -7, -7, 1.5),
    (N.ColorRefList, C(1, 0.5, 0), (1.0, 0.5, 0.0), V(1, 2, 3)),
    (N.VectorRefList, V(1, 2, 3), (1.0, 2.0, 3.0), C(1, 2, 3)),
]


def read(value):
    return value if isinstance(value, (int, float)) else comps(value)


class RefListTest(unittest.TestCase):
    def test_float_list(self):
        a = N.FloatRefList(3)
        self.assertEqual((len(a), a.size()), (3, 3))
        a[0] = 1.5
        a[1] = 0.1
        self.assertEqual((a[0], a[1]), (1.5, 0.10000000149011612))
        self.assertEqual(a[2], 0.0)

    def test_elements_by_value(self):
        for cls, value, expected, _ in LISTS:
            a = cls(2)
            a[1] = value
            self.assertEqual(read(a[1]), expected, cls.__name__)
            self.assertEqual(type(a[1]), type(value))

    def test_copies_share_storage(self):
        for cls, value, expected, _ in LISTS:
            a = cls(3)
            b = cls(a)
            a[1] = value
            self.assertEqual(read(b[1]), expected)
            a.freeMem()
            self.assertEqual((len(a), a.size()), (0, 0))
            self.assertEqual(len(b), 3)
            self.assertEqual(read(b[1]), expected)
            b.freeMem()
            self.assertEqual(len(b), 0)
            b.freeMem()  # an empty list stays empty
            self.assertEqual(len(b), 0)

    def test_storage_outlives_the_first_list(self):
        a = N.VectorRefList(2)
        a[0] = V(4, 5, 6)
        b = N.VectorRefList(a)
        del a
        self.assertEqual(comps(b[0]), (4.0, 5.0, 6.0))

    def test_index_errors(self):
        for cls, value, _, _ in LISTS:
            a = cls(3)
            for i in (3, -1, 100):
                with self.assertRaises(IndexError) as error:
                    a[i]
                self.assertEqual(error.exception.args, ())
                with self.assertRaises(IndexError):
                    a[i] = value
            a.freeMem()
            with self.assertRaises(IndexError):
                a[0]
            with self.assertRaises(IndexError):
                a[0] = value
            empty = cls(0)
            self.assertEqual(len(empty), 0)
            with self.assertRaises(IndexError):
                empty[0]

    def test_argument_errors(self):
        for cls, value, expected, wrong in LISTS:
            a = cls(1)
            a[0] = value
            with self.assertRaisesRegex(TypeError, "__setitem__"):
                a[0] = wrong
            with self.assertRaises(TypeError):
                a[0] = None
            with self.assertRaises(TypeError):
                a[0.0]
            with self.assertRaisesRegex(TypeError, cls.__name__):
                cls(None)
            with self.assertRaises(TypeError):
                cls(1.0)
            with self.assertRaises(ValueError):
                cls(-1)
            self.assertEqual(read(a[0]), expected)
        with self.assertRaises(TypeError):
            N.FloatRefList(N.IntRefList(1))

    def test_read_colour_is_a_copy(self):
        a = N.ColorRefList(1)
        a[0] = C(1, 2, 3)
        c = a[0]
        c.r = 9
        self.assertEqual(comps(a[0]), (1.0, 2.0, 3.0))
        a[0] = c
        self.assertEqual(comps(a[0]), (9.0, 2.0, 3.0))

    def test_int_items_are_ints(self):
        a = N.IntRefList(1)
        a[0] = 2 ** 31 - 1
        self.assertIs(type(a[0]), int)
        self.assertEqual(a[0], 2 ** 31 - 1)


if __name__ == "__main__":
    unittest.main()
