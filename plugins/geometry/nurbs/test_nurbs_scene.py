"""A degree-1 NURBS quad rendered through PyNyra in each of its three modes against a GeomStaticMesh
quad of the same corners: the same pixels and shades, the outline aside."""
import os
import tempfile
import unittest

import numpy as np

import demo_scene
from demo_scene import N, PyNyra, kelvan, translation
from image_files import read_pixels

W, H = 40, 30
FOV = 1.0
CORNERS = [(-2.0, -1.5, -5.0), (2.5, -1.5, -5.0), (2.5, 2.0, -5.0), (-2.0, 2.0, -5.0)]


class NurbsScene(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory(prefix="nyra_nurbs_scene_")
        cls.renders = 0
        cls.mesh = cls.render(cls.mesh_quad)

    @classmethod
    def tearDownClass(cls):
        cls.dir.cleanup()

    @staticmethod
    def mesh_quad(s):
        return s.plugin("GeomStaticMesh", vertices=("vector", CORNERS), faces=("integer", [0, 1, 2, 0, 2, 3]))

    @staticmethod
    def nurbs_quad(s, **settings):
        # Rows along u from x = -2 to 2.5, the points of a row along v from y = -1.5 to 2.
        a, b, c, d = (N.Vector(*p) for p in CORNERS)
        rows = [[a, d], [b, c]]
        surface = s.plugin("GeomStaticNURBS", uDegree=1, vDegree=1, **settings)
        for p in (PyNyra.createNestedListParam("cvs", "vector", rows),
                  PyNyra.createNestedListParam("weights", "float", [[1.0, 1.0], [1.0, 1.0]])):
            surface.setParameter(p)
            s.params.append(p)
        return surface

    @classmethod
    def render(cls, geometry):
        def build(s, width, height):
            s.plugin("SettingsOutput", img_width=width, img_height=height)
            s.plugin("SettingsImageSampler", type=0, fixed_subdivs=1)
            s.plugin("SettingsRaycaster")
            s.plugin("SettingsEnvironment", bg_color=N.Color(0, 0, 0))
            s.plugin("RenderView", transform=translation(0, 0, 0), fov=FOV)
            s.plugin("LightOmni", transform=translation(0.5, 0.3, 0), intensity=30.0, decay=2.0, shadowRadius=0.0)
            brdf = s.plugin("BRDFDiffuse", color=N.Color(0.8, 0.8, 0.8))
            s.plugin("Node", geometry=geometry(s), material=kelvan(s, brdf), transform=translation(0, 0, 0))

        cls.renders += 1
        files, _, _ = demo_scene.render(os.path.join(cls.dir.name, "out%d" % cls.renders), width=W, height=H,
                                        quiet=True, builder=build)
        return read_pixels(files[1])[:, :, :3]

    def test_each_mode_renders_like_the_mesh_quad(self):
        lit = self.mesh[:, :, 0] > 1e-3
        self.assertGreater(lit.sum(), W * H / 4)
        self.assertLess(lit.sum(), W * H * 0.9)
        # The outline: pixels with a neighbour on the other side of the quad's border.
        edge = np.zeros_like(lit)
        for axis in (0, 1):
            for shift in (1, -1):
                edge |= lit != np.roll(lit, shift, axis=axis)
        inner = ~edge
        for name, settings in (("on demand", {}), ("static", {"generateStatic": True}),
                               ("regular", {"regularSubdiv": True, "regularUSteps": 3, "regularVSteps": 2})):
            with self.subTest(mode=name):
                got = self.render(lambda s: self.nurbs_quad(s, **settings))
                np.testing.assert_allclose(got[inner], self.mesh[inner], atol=2e-3)
                self.assertLess(np.abs((got[:, :, 0] > 1e-3) != lit).sum(), edge.sum() + 1)


if __name__ == "__main__":
    unittest.main()
