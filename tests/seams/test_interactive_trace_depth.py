"""The trace depth of the interactive engine: a corridor between two facing mirrors, open at its
far end to a white background, seen along its length. A camera ray reflects from wall to wall
until it leaves the corridor, each reflection 0.7 of the last; past the depth the path is black.
The engine's `trace_depth` bounds the reflections as the render options' maximum depth bounds the
bucket renderer's."""
import tempfile
import unittest

import demo_scene
import gi_box
import interactive_render

N = demo_scene.N
WIDTH, HEIGHT = 32, 24
SAMPLES = 64
DEPTHS = (1, 2, 3)
# The paths are the same in both renderers but for the pixels' sample positions: their means
# agree within 1 % here; one reflection more or less moves the mean by more than 10 %.
TOLERANCE = 0.02
MIRROR = 0.7


def build(depth=None):
    """The corridor; `depth` the render options' maximum depth (None: the options' default)."""
    def builder(s, width, height, frame=0):
        # The mirrors' sharp edges want many samples a pixel: one a pixel makes the bucket
        # renderer's mean 1.5 to 2.5 % darker here.
        interactive_render.comparison_settings(s, width, height, frame, (0.0, -2.5, 0.0), (0.0, 0.0, 0.0), 1.2,
                                               background=1.0, subdivs=6)
        if depth is not None:
            s.plugin("SettingsOptions", mtl_maxDepth=depth)
        mirror = demo_scene.kelvan(s, s.plugin("BRDFMirror", color=N.Color(MIRROR, MIRROR, MIRROR)))
        # Two walls at x = -1 and x = 1 from behind the camera to y = 9, facing each other.
        y0, y1, z = -3.0, 9.0, 6.0
        v = [(x, y, h) for x in (-1.0, 1.0) for y in (y0, y1) for h in (-z, z)]
        faces = gi_box.quad(0, 2, 3, 1) + gi_box.quad(4, 5, 7, 6)
        s.plugin("Node", geometry=gi_box.mesh(s, v, faces), material=mirror, transform=demo_scene.translation(0, 0, 0))
    return builder


class InteractiveTraceDepthTest(unittest.TestCase):
    def test_the_trace_depth_bounds_the_reflections_as_the_maximum_depth(self):
        # The engine's trace depth was stored only: its reflections went as deep as the options'
        # maximum depth, whatever the engine's parameter said.
        folder = self.enterContext(tempfile.TemporaryDirectory(prefix="nyra_rt_trace_depth_"))
        want = {d: interactive_render.bucket_render(build(d), WIDTH, HEIGHT)[..., :3].mean() for d in DEPTHS}
        for shallow, deep in zip(DEPTHS, DEPTHS[1:]):
            self.assertGreater(want[deep], want[shallow] * 1.1, "the corridor shows no deeper reflection: %s" % want)
        for d in DEPTHS:
            with self.subTest(depth=d):
                pixels, _ = interactive_render.render(folder, build(), WIDTH, HEIGHT, SAMPLES, trace_depth=d)
                off = pixels.mean() / want[d] - 1.0
                self.assertLess(abs(off), TOLERANCE, "%+.1f %% against the bucket renderer" % (100.0 * off))


if __name__ == "__main__":
    unittest.main()
