"""Faces of several meshes through the interactive engine against the bucket renderer: a porch (a
roof over a floor, under a white dome) whose roof mesh is made before the floor's. The rays that
leave a floor face pass over that face only, whichever face of the roof has the floor face's
index in its own mesh."""
import tempfile
import unittest

import numpy as np

import demo_scene
import gi_box
import interactive_render

N = demo_scene.N
WIDTH, HEIGHT = 32, 24
SAMPLES = 256
# Four bucket frames against SAMPLES interactive samples: the quarters of the floor agree within
# 0.5 % here; a floor triangle that sees the dome through the roof is 90 % brighter.
TOLERANCE = 0.03
ALBEDO = 0.6
# The floor: 2 x 2 quads over [-1, 1]^2 at z 0; the roof: one quad over [-1.5, 1.5]^2 at z 0.5.
FLOOR_QUADS = 2
ROOF_Z = 0.5


def floor_mesh(scene):
    n = FLOOR_QUADS
    vertices = [(-1.0 + 2.0 * i / n, -1.0 + 2.0 * j / n, 0.0) for j in range(n + 1) for i in range(n + 1)]
    faces = []
    for j in range(n):
        for i in range(n):
            a = j * (n + 1) + i
            faces += gi_box.quad(a, a + 1, a + n + 2, a + n + 1)
    return gi_box.mesh(scene, vertices, faces)


def build(s, width, height, frame=0):
    s.plugin("SettingsOutput", img_width=width, img_height=height, frame_start=frame)
    s.plugin("SettingsImageSampler", type=0, fixed_subdivs=1)
    s.plugin("SettingsRaycaster")
    s.plugin("SettingsDMCSampler", adaptive_amount=0.0, adaptive_threshold=0.0)
    s.plugin("SettingsGI", on=True, primary_engine=2, secondary_engine=2)
    s.plugin("SettingsDMCGI", subdivs=8, depth=8)
    s.plugin("RenderView", transform=demo_scene.look_at((0.0, -0.8, 0.4), (0.0, -0.2, 0.0)), fov=1.2,
             use_scene_offset=False)
    s.plugin("SettingsEnvironment", bg_color=N.Color(0.0, 0.0, 0.0))
    s.plugin("LightDome", transform=demo_scene.translation(0, 0, 0), intensity=1.0, color=N.Color(1.0, 1.0, 1.0),
             subdivs=8)
    white = demo_scene.kelvan(s, s.plugin("BRDFDiffuse", color=N.Color(ALBEDO, ALBEDO, ALBEDO)))
    origin = demo_scene.translation(0, 0, 0)
    # The roof first: its faces take the ray ids before the floor's. Its front faces down.
    r = 1.5
    roof = gi_box.mesh(s, [(-r, -r, ROOF_Z), (r, -r, ROOF_Z), (r, r, ROOF_Z), (-r, r, ROOF_Z)], gi_box.quad(0, 3, 2, 1))
    s.plugin("Node", geometry=roof, material=white, transform=origin)
    s.plugin("Node", geometry=floor_mesh(s), material=white, transform=origin)


def interactive(folder):
    return interactive_render.render(folder, build, WIDTH, HEIGHT, SAMPLES)[0]


def bucket(frames=4):
    images = [gi_box.render(width=WIDTH, height=HEIGHT, threads=4, builder=lambda s, w, h: build(s, w, h, frame=f))[0]
              for f in range(frames)]
    return np.mean([np.asarray(i)[..., :3].astype(float) for i in images], axis=0)


def quarters(pixels):
    """The means of the image's four quarters (left and right, top and bottom)."""
    h, w = HEIGHT // 2, WIDTH // 2
    return {(x, y): pixels[y * h:(y + 1) * h, x * w:(x + 1) * w].mean() for y in range(2) for x in range(2)}


class InteractiveFacesTest(unittest.TestCase):
    def test_the_porch_floor_is_lit_as_the_bucket_renderer_lights_it(self):
        # The bounces that left a floor face passed over the roof face whose ray id was the floor
        # face's index in its mesh, and over their own face never: a triangle of the floor saw
        # the dome through the roof.
        folder = self.enterContext(tempfile.TemporaryDirectory(prefix="nyra_rt_faces_"))
        got, want = quarters(interactive(folder)), quarters(bucket())
        for key in sorted(want):
            with self.subTest(quarter=key):
                self.assertGreater(want[key], 0.0)
                off = got[key] / want[key] - 1.0
                self.assertLess(abs(off), TOLERANCE, "%+.1f %% against the bucket renderer" % (100 * off))


if __name__ == "__main__":
    unittest.main()
