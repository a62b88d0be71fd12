"""A mesh shades the same at any size and anywhere: a cube and a triangle, as a static mesh and as a
mesh-file proxy, a unit across, half a millimetre, 20 micrometres and a thousand units from the origin,
each seen by a camera and lit by a direct light scaled and moved with it, render the image of the
unit mesh at the origin."""
import os
import tempfile
import unittest

import PyNyra

import demo_scene
import seam_rooms
from image_files import read_pixels

N = PyNyra.NUtils
WIDTH, HEIGHT = 48, 48
CUBE_VERTICES = [(x, y, z) for x in (-0.5, 0.5) for y in (-0.5, 0.5) for z in (-0.5, 0.5)]
CUBE_FACES = [0, 1, 3, 0, 3, 2, 4, 6, 7, 4, 7, 5, 0, 4, 5, 0, 5, 1,
              2, 3, 7, 2, 7, 6, 0, 2, 6, 0, 6, 4, 1, 5, 7, 1, 7, 3]
TRIANGLE_VERTICES = [(-0.5, -0.5, -0.2), (0.5, -0.3, 0.0), (0.0, 0.5, 0.4)]
TRIANGLE_FACES = [0, 1, 2]
# (size, centre): the unit mesh at the origin first, the one the others are held to.
PLACES = [(1.0, (0.0, 0.0, 0.0)), (5e-4, (0.0, 0.0, 0.0)), (2e-5, (0.0, 0.0, 0.0)), (1.0, (1000.0, 2000.0, 500.0)),
          (5e-4, (10.0, 0.0, 0.0))]


def placed(vertices, size, centre):
    return [tuple(c * size + o for c, o in zip(v, centre)) for v in vertices]


class MeshScalesTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = cls.enterClassContext(tempfile.TemporaryDirectory(prefix="nyra_mesh_scales_"))

    def render(self, kind, vertices, faces, size, centre):
        mesh = placed(vertices, size, centre)
        name = "%s_%g_%g" % (kind, size, centre[0])
        proxy = os.path.join(self.folder, name + ".nrmesh")
        if kind == "proxy":
            seam_rooms.write_proxy(proxy, mesh, faces, voxels=1)

        def build(s, width, height):
            s.plugin("SettingsOutput", img_width=width, img_height=height)
            s.plugin("SettingsImageSampler", type=0, fixed_subdivs=1)
            s.plugin("SettingsRaycaster")
            s.plugin("SettingsEnvironment", bg_color=N.Color(0.0, 0.0, 0.0))
            eye = (centre[0] + 0.3 * size, centre[1] - 3.0 * size, centre[2] + 0.5 * size)
            s.plugin("RenderView", transform=demo_scene.look_at(eye, centre), fov=0.8)
            s.plugin("LightDirect", transform=demo_scene.look_at(eye, centre), intensity=1.0)
            white = demo_scene.kelvan(s, s.plugin("BRDFDiffuse", color=N.Color(0.8, 0.8, 0.8)))
            if kind == "proxy":
                geometry = s.plugin("GeomMeshFile", file=proxy)
            else:
                geometry = s.plugin("GeomStaticMesh", vertices=("vector", mesh), faces=("integer", faces))
            s.plugin("Node", geometry=geometry, material=white, transform=demo_scene.translation(0, 0, 0))

        files, _, _ = demo_scene.render(os.path.join(self.folder, name), width=WIDTH, height=HEIGHT, quiet=True,
                                        builder=build)
        return read_pixels(files[1])

    def test_every_size_and_place_renders_the_unit_meshs_image(self):
        # Below a millimetre a face's normal (its edges' cross product, shorter than 1e-6) was
        # taken as it was, not made a unit normal: the mesh was hit but shaded black.
        for shape, vertices, faces in (("cube", CUBE_VERTICES, CUBE_FACES),
                                       ("triangle", TRIANGLE_VERTICES, TRIANGLE_FACES)):
            for kind in ("mesh", "proxy"):
                unit = None
                for size, centre in PLACES:
                    with self.subTest(shape=shape, kind=kind, size=size, centre=centre):
                        image = self.render(kind, vertices, faces, size, centre)
                        if unit is None:
                            unit = image
                            seen = unit[..., 3] > 0.5
                            self.assertGreater(int(seen.sum()), 40, "the mesh is in the picture")
                            self.assertGreater(float(unit[..., :3][seen].min()), 0.05, "every face in view is lit")
                            continue
                        self.assertEqual(int((image[..., 3] > 0.5).sum()), int(seen.sum()))
                        self.assertLess(float(abs(image[..., :3] - unit[..., :3]).max()), 0.02)


if __name__ == "__main__":
    unittest.main()
