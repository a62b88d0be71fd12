"""Light through see-through surfaces in the interactive engine against the bucket renderer and
the truth: black diffuse sheets of transparency 0.5 before a white background. One double-sided
sheet passes half the background; a thin closed box, whose front and back faces the ray meets
one after the other, passes a half of that half. A sheet lit from the camera's side adds its own
diffuse light to what it lets through. A sheet between a light and a floor passes its transparency
of the light once."""
import tempfile
import unittest

import numpy as np

import demo_scene
import gi_box
import interactive_render

N = demo_scene.N
WIDTH, HEIGHT = 24, 16
SAMPLES = 16
T = 0.5
BACKGROUND = 1.0
# Every pixel of these scenes sees the sheets and the background alone: the engine and the
# truth agree to rounding; the second face of one sheet made the engine's image t^2 (0.25).
EXACT = 2e-3
# The lit sheet: the bucket renderer's four frames against the engine's samples.
LIT = 0.02


def sheet(s, y, material):
    """A square facing the camera (-y) at depth y, wider than the view."""
    v = [(-3.0, y, -3.0), (3.0, y, -3.0), (3.0, y, 3.0), (-3.0, y, 3.0)]
    s.plugin("Node", geometry=gi_box.mesh(s, v, gi_box.quad(0, 1, 2, 3)), material=material,
             transform=demo_scene.translation(0, 0, 0))


def build(kind):
    def builder(s, width, height, frame=0):
        interactive_render.comparison_settings(s, width, height, frame, (0.0, -3.0, 0.0), (0.0, 0.0, 0.0), 0.8,
                                               background=BACKGROUND, subdivs=2)
        colour = 0.6 if kind == "lit" else 0.0
        m = demo_scene.kelvan(s, s.plugin("BRDFDiffuse", color=N.Color(colour, colour, colour),
                                          transparency=N.Color(T, T, T)))
        if kind == "box":
            # A thin closed box: the front face at y 0 facing the camera, the back at y 0.01
            # facing away, its sides outside the view.
            d = 0.01
            v = [(x, y, z) for z in (-3.0, 3.0) for y in (0.0, d) for x in (-3.0, 3.0)]
            faces = (gi_box.quad(0, 1, 5, 4) + gi_box.quad(2, 6, 7, 3) + gi_box.quad(0, 4, 6, 2)
                     + gi_box.quad(1, 3, 7, 5) + gi_box.quad(0, 2, 3, 1) + gi_box.quad(4, 5, 7, 6))
            s.plugin("Node", geometry=gi_box.mesh(s, v, faces), material=m, transform=demo_scene.translation(0, 0, 0))
        else:
            sheet(s, 0.0, m)
        if kind == "lit":
            s.plugin("LightOmni", transform=demo_scene.translation(0.0, -2.0, 0.5), color=N.Color(2.0, 2.0, 2.0))
    return builder


def shadowed_floor(light):
    """A white floor under a black sheet of transparency T, lit from above the sheet by `light`, GI
    off, seen from above."""
    def builder(s, width, height, frame=0):
        interactive_render.comparison_settings(s, width, height, frame, (0.0, -3.0, 2.0), (0.0, 0.0, 0.0), 0.8,
                                               subdivs=2)
        s.plugin("SettingsGI", on=False)
        floor = demo_scene.kelvan(s, s.plugin("BRDFDiffuse", color=N.Color(0.8, 0.8, 0.8)))
        v = [(-3.0, -3.0, 0.0), (3.0, -3.0, 0.0), (3.0, 3.0, 0.0), (-3.0, 3.0, 0.0)]
        s.plugin("Node", geometry=gi_box.mesh(s, v, gi_box.quad(0, 1, 2, 3)), material=floor,
                 transform=demo_scene.translation(0, 0, 0))
        sheet = demo_scene.kelvan(s, s.plugin("BRDFDiffuse", color=N.Color(0.0, 0.0, 0.0),
                                              transparency=N.Color(T, T, T)))
        v = [(-0.5, -0.5, 1.0), (0.5, -0.5, 1.0), (0.5, 0.5, 1.0), (-0.5, 0.5, 1.0)]
        s.plugin("Node", geometry=gi_box.mesh(s, v, gi_box.quad(0, 3, 2, 1)), material=sheet,
                 transform=demo_scene.translation(0, 0, 0))
        if light == "omni":
            s.plugin("LightOmni", transform=demo_scene.translation(0.0, 0.0, 2.0), color=N.Color(2.0, 2.0, 2.0))
        elif light == "sphere":
            s.plugin("LightSphere", transform=demo_scene.translation(0.0, 0.0, 2.0), radius=0.05, intensity=20.0,
                     subdivs=4)
        else:
            s.plugin("LightDome", transform=demo_scene.translation(0, 0, 0), intensity=1.0, subdivs=8)
    return builder


# The pixels of the floor in the sheet's shadow.
SHADOW = (slice(6, 10), slice(10, 14))


class InteractiveSeeThroughTest(unittest.TestCase):
    def interactive(self, kind):
        folder = self.enterContext(tempfile.TemporaryDirectory(prefix="nyra_rt_see_through_"))
        return interactive_render.render(folder, build(kind), WIDTH, HEIGHT, SAMPLES)[0]

    def test_each_face_the_ray_passes_lets_its_transparency_through(self):
        for kind, truth in (("sheet", T * BACKGROUND), ("box", T * T * BACKGROUND)):
            with self.subTest(kind=kind):
                want = interactive_render.bucket_render(build(kind), WIDTH, HEIGHT, frames=1)[..., :3]
                self.assertLess(np.abs(want - truth).max(), EXACT, "the bucket renderer's %s" % kind)
                got = self.interactive(kind)
                self.assertLess(np.abs(got - truth).max(), EXACT,
                                "%s: %.4f against %.4f" % (kind, got.mean(), truth))

    def test_a_lit_sheet_adds_its_own_light_once(self):
        want = interactive_render.bucket_render(build("lit"), WIDTH, HEIGHT, frames=4)[..., :3].mean()
        self.assertGreater(want, T * BACKGROUND + 0.05, "the light reaches the sheet")
        got = self.interactive("lit").mean()
        self.assertLess(abs(got / want - 1.0), LIT, "%.4f against %.4f" % (got, want))

    def test_a_sheet_passes_its_transparency_of_a_light_once(self):
        # The lights' samples traced their shadow rays, and the engine traced each again as a lane
        # of its own: the sheet's shadow let T * T of the light through (0.093 against 0.186).
        for light in ("omni", "sphere", "dome"):
            with self.subTest(light):
                want = interactive_render.bucket_render(shadowed_floor(light), WIDTH, HEIGHT, frames=2)[..., :3]
                folder = self.enterContext(tempfile.TemporaryDirectory(prefix="nyra_rt_shadow_"))
                got = interactive_render.render(folder, shadowed_floor(light), WIDTH, HEIGHT, 64)[0]
                self.assertGreater(want[SHADOW].mean(), 0.0)
                off = got[SHADOW].mean() / want[SHADOW].mean() - 1.0
                self.assertLess(abs(off), LIT, "%s: %+.1f %% in the sheet's shadow" % (light, 100.0 * off))


if __name__ == "__main__":
    unittest.main()
