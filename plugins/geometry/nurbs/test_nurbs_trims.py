"""Trimmed NURBS planes rendered through PyNyra: a plane trimmed by a circle and one trimmed by a
rectangle with a square hole show only their trimmed area (their lit pixels match the analytic area
within 1% at a few flatness settings, in the on-demand and static modes), and the three forms of
the same trims give the same image."""
import math
import os
import tempfile
import unittest

import numpy as np

import demo_scene
from demo_scene import N, PyNyra, kelvan, translation
from image_files import read_pixels

W, H = 320, 240
FOV = 1.0
# The plane z = -5, facing the camera: u runs along x from -2 to 2, v along y from -1.5 to 1.5. A
# trim point (x, y) is the surface point at (u = y, v = x).
X0, X1, Y0, Y1, Z = -2.0, 2.0, -1.5, 1.5, -5.0
PIXELS_PER_UNIT = W / (2.0 * math.tan(FOV / 2.0) * -Z)
PIXELS_PER_DOMAIN_AREA = (X1 - X0) * (Y1 - Y0) * PIXELS_PER_UNIT ** 2

S = math.sqrt(0.5)
# A rational circle of degree 2 around (0.5, 0.5) of radius 0.4, its points (x w, y w, w).
CIRCLE = [(0.5 + 0.4 * cx, 0.5 + 0.4 * cy, w) for cx, cy, w in
          [(1, 0, 1), (1, 1, S), (0, 1, 1), (-1, 1, S), (-1, 0, 1), (-1, -1, S), (0, -1, 1), (1, -1, S), (1, 0, 1)]]
CIRCLE = [(x * w, y * w, w) for x, y, w in CIRCLE]
CIRCLE_KNOTS = [0, 0, 0, 0.25, 0.25, 0.5, 0.5, 0.75, 0.75, 1, 1, 1]


def polyline(points):
    """A closed degree-1 curve through the points, its knots counting the corners."""
    pts = [(x, y, 1.0) for x, y in points] + [(points[0][0], points[0][1], 1.0)]
    return pts, [0.0] + list(range(len(pts))) + [float(len(pts) - 1)]


RECT = polyline([(0.1, 0.1), (0.1, 0.9), (0.9, 0.9), (0.9, 0.1)])
HOLE = polyline([(0.4, 0.4), (0.6, 0.4), (0.6, 0.6), (0.4, 0.6)])


def float_list(name, values):
    table = PyNyra.createListForType("float", len(values))
    for i, v in enumerate(values):
        table[i] = float(v)
    return PyNyra.createListParam(name, "float", table)


def int_list(name, values):
    table = PyNyra.createListForType("integer", len(values))
    for i, v in enumerate(values):
        table[i] = int(v)
    return PyNyra.createListParam(name, "integer", table)


class TrimmedPlanes(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory(prefix="nyra_nurbs_trims_")
        cls.renders = 0

    @classmethod
    def tearDownClass(cls):
        cls.dir.cleanup()

    @staticmethod
    def keep(s, p, owner):
        owner.setParameter(p)
        s.params.append(p)

    @classmethod
    def curve(cls, s, points, knots, degree, boundary=True):
        c = s.plugin("NURBSCurve", degree=degree, cvs=("vector", points), boundary=boundary)
        cls.keep(s, float_list("knotVector", knots), c)
        return c

    @classmethod
    def plane(cls, s, trims, **settings):
        surface = s.plugin("GeomStaticNURBS", uDegree=1, vDegree=1, **settings)
        rows = [[N.Vector(X0, Y0, Z), N.Vector(X0, Y1, Z)], [N.Vector(X1, Y0, Z), N.Vector(X1, Y1, Z)]]
        cls.keep(s, PyNyra.createNestedListParam("cvs", "vector", rows), surface)
        cls.keep(s, PyNyra.createNestedListParam("weights", "float", [[1.0, 1.0], [1.0, 1.0]]), surface)
        trims(s, surface)
        return surface

    @classmethod
    def render(cls, trims, **settings):
        def build(s, width, height):
            s.plugin("SettingsOutput", img_width=width, img_height=height)
            s.plugin("SettingsImageSampler", type=0, fixed_subdivs=1)
            s.plugin("SettingsRaycaster")
            s.plugin("SettingsEnvironment", bg_color=N.Color(0, 0, 0))
            s.plugin("RenderView", transform=translation(0, 0, 0), fov=FOV)
            s.plugin("LightOmni", transform=translation(0.0, 0.0, 0.0), intensity=30.0, decay=2.0, shadowRadius=0.0)
            brdf = s.plugin("BRDFDiffuse", color=N.Color(0.8, 0.8, 0.8))
            s.plugin("Node", geometry=cls.plane(s, trims, **settings), material=kelvan(s, brdf),
                     transform=translation(0, 0, 0))

        cls.renders += 1
        files, _, _ = demo_scene.render(os.path.join(cls.dir.name, "out%d" % cls.renders), width=W, height=H,
                                        quiet=True, builder=build)
        return read_pixels(files[1])[:, :, :3]

    # The trim forms: regions of curves, a list of curves nested by enclosure, packed lists.
    @classmethod
    def circle_region(cls, s, surface):
        region = s.plugin("TrimmingRegion", outerCurve=cls.curve(s, CIRCLE, CIRCLE_KNOTS, 2))
        s.set(surface, "trims", [region])

    @classmethod
    def rect_regions(cls, s, surface):
        # "innerCurves" holds a list of curves for each hole.
        region = s.plugin("TrimmingRegion", outerCurve=cls.curve(s, RECT[0], RECT[1], 1))
        holes = [[cls.curve(s, HOLE[0], HOLE[1], 1, False)]]
        cls.keep(s, PyNyra.createNestedListParam("innerCurves", "plugin", holes), region)
        s.set(surface, "trims", [region])

    @classmethod
    def rect_curve_list(cls, s, surface):
        s.set(surface, "listTrimCurves", [cls.curve(s, RECT[0], RECT[1], 1), cls.curve(s, HOLE[0], HOLE[1], 1, False)])

    @classmethod
    def rect_packed(cls, s, surface):
        # One region: its outer loop (tag 1) and one hole (tag 0), each one run of one curve; the
        # first and last knots are given once.
        counts, cvs, knots = [1], [], []
        for tag, (points, full) in ((1, RECT), (0, HOLE)):
            given = full[1:-1]
            counts += [tag, 1, len(points), len(given), 1, -1]
            cvs += [c for x, y, _ in points for c in (x, y)]
            knots += given
        counts.append(-1)
        packed = s.plugin("TrimmingRegionsComplex")
        for p in (int_list("count", counts), float_list("cvs", cvs), float_list("knots", knots)):
            cls.keep(s, p, packed)
        s.set(surface, "trimsComplex", packed)

    def assertArea(self, image, domain_area):
        lit = (image[:, :, 0] > 1e-3).sum()
        expected = domain_area * PIXELS_PER_DOMAIN_AREA
        self.assertLess(abs(lit - expected), 0.01 * expected, "%d lit pixels for %.0f" % (lit, expected))

    def test_trimmed_areas_at_a_few_flatness_settings(self):
        for mode, settings in (("on demand", {}), ("static", {"generateStatic": True})):
            for flatness in (0.05, 0.25, 1.0):
                with self.subTest(mode=mode, flatness=flatness):
                    self.assertArea(self.render(self.circle_region, flatnessCoef=flatness, **settings),
                                    math.pi * 0.4 ** 2)
                    image = self.render(self.rect_regions, flatnessCoef=flatness, **settings)
                    self.assertArea(image, 0.8 ** 2 - 0.2 ** 2)
                    # The hole shows the background: the pixel at the plane's centre is black.
                    self.assertLess(image[H // 2, W // 2, 0], 1e-6)
                    self.assertGreater(image[H // 2, W // 2 + int(0.3 * (X1 - X0) * PIXELS_PER_UNIT), 0], 1e-3)

    def test_the_three_trim_forms_give_one_image(self):
        regions = self.render(self.rect_regions)
        np.testing.assert_array_equal(self.render(self.rect_curve_list), regions)
        np.testing.assert_array_equal(self.render(self.rect_packed), regions)

    def test_the_regular_mode_ignores_trims(self):
        image = self.render(self.circle_region, regularSubdiv=True, regularUSteps=2, regularVSteps=2)
        self.assertArea(image, 1.0)


if __name__ == "__main__":
    unittest.main()
