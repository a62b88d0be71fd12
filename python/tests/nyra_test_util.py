"""Helpers shared by the PyNyra tests."""
import math
import os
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


# The sanitizer runtimes preloaded into this process. Their allocators take locks of their own that
# a forked child can find held by a thread of the parent: the address sanitizer's (this
# toolchain's) takes none of them around a fork, so such a child can wait on one for ever.
SANITIZER_RUNTIMES = {name for name in ("libasan", "libtsan") if name in os.environ.get("LD_PRELOAD", "")}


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
