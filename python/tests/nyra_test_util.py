"""Helpers shared by the PyNyra tests."""
import math
import struct

import PyNyra


class Lines(PyNyra.SimplifiedProgressCallback):
    """A progress callback that keeps the render's lines, in a list of its own or the one given
    (which may outlive the callback)."""

    def __init__(self, lines=None):
        PyNyra.SimplifiedProgressCallback.__init__(self)
        self.lines = [] if lines is None else lines

    def WriteLine(self, text):
        self.lines.append(text)


def f32(x):
    """x rounded to single precision."""
    return struct.unpack("f", struct.pack("f", x))[0]


def comps(value):
    """The components of a value type as a tuple, in storage order."""
    name = type(value).__name__
    if name == "Vector":
        return (value.x, value.y, value.z)
    if name == "Color":
        return (value.r, value.g, value.b)
    if name == "AColor":
        return (value.color.r, value.color.g, value.color.b, value.alpha)
    if name == "Matrix":
        return tuple(c for col in value.f for c in (col.x, col.y, col.z))
    if name == "Transform":
        return comps(value.m) + comps(value.offs)
    raise TypeError(name)


def same(a, b):
    """Component-wise equality that treats NaN as equal to NaN."""
    return len(a) == len(b) and all(x == y or (math.isnan(x) and math.isnan(y)) for x, y in zip(a, b))
