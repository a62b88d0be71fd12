"""A light the interactive engine's camera sees directly: a white dome of intensity 1 behind a grey
quad, no GI. The camera rays that meet the dome take its light whole, whatever path the context
they reuse was drawn for before."""
import tempfile
import unittest

import numpy as np

import demo_scene
import gi_box
import interactive_render

N = demo_scene.N
WIDTH, HEIGHT = 32, 24
SAMPLES = 32
# A pixel that sees only the dome holds its colour, 1, to rounding. The camera contexts kept the
# density of the light samples and GI bounces they had carried: the dome behind them was weighed
# against its own samples, some pixels at 0.1 of it.
EXACT = 1e-3


def build(s, width, height, frame=0):
    interactive_render.comparison_settings(s, width, height, frame, (0.0, -3.0, 0.0), (0.0, 0.0, 0.0), 0.9)
    s.plugin("LightDome", transform=demo_scene.translation(0, 0, 0), intensity=1.0, color=N.Color(1.0, 1.0, 1.0),
             subdivs=8)
    grey = demo_scene.kelvan(s, s.plugin("BRDFDiffuse", color=N.Color(0.5, 0.5, 0.5)))
    v = [(-0.5, 0.0, -0.5), (0.5, 0.0, -0.5), (0.5, 0.0, 0.5), (-0.5, 0.0, 0.5)]
    s.plugin("Node", geometry=gi_box.mesh(s, v, gi_box.quad(0, 1, 2, 3)), material=grey,
             transform=demo_scene.translation(0, 0, 0))


class InteractiveSeenLightsTest(unittest.TestCase):
    def test_the_dome_the_camera_sees_keeps_its_colour(self):
        # The rows above the quad and the dome's horizon: only the dome is seen there.
        rows = slice(0, 5)
        want = interactive_render.bucket_render(build, WIDTH, HEIGHT, frames=1)[..., :3]
        self.assertLess(np.abs(want[rows] - 1.0).max(), EXACT, "the bucket renderer's dome")
        folder = self.enterContext(tempfile.TemporaryDirectory(prefix="nyra_rt_seen_lights_"))
        got = interactive_render.render(folder, build, WIDTH, HEIGHT, SAMPLES)[0]
        self.assertLess(np.abs(got[rows] - 1.0).max(), EXACT, "the darkest pixel %.4f" % got[rows].min())


if __name__ == "__main__":
    unittest.main()
