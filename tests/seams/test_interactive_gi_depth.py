"""The GI depth of the interactive engine: a white box open at the front under a dome, lit mostly
by light bounced between its walls, at GI depths 1 to 3."""
import tempfile
import unittest

import demo_scene
import gi_box
import interactive_render

N = demo_scene.N
WIDTH, HEIGHT = 32, 24
SAMPLES = 256
DEPTHS = (1, 2, 3)
# The second and third bounces add 40 % and 20 % to the box's mean.
STEP = 0.1
# Four bucket frames against SAMPLES interactive samples: the means agree within 1.5 % here; the
# last bounce's share of the dome lost made the engine 23 / 13 / 8 % darker at depths 1 / 2 / 3.
TOLERANCE = 0.04
ALBEDO = 0.8


def build(depth):
    def builder(s, width, height, frame=0):
        interactive_render.dome_settings(s, width, height, frame, (0.0, -2.5, 0.0), (0.0, 0.0, 0.0), 1.0, depth)
        white = demo_scene.kelvan(s, s.plugin("BRDFDiffuse", color=N.Color(ALBEDO, ALBEDO, ALBEDO)))
        # A box over [-1, 1]^3 open at y = -1 (towards the camera), its walls facing in.
        v = [(x, y, z) for z in (-1.0, 1.0) for y in (-1.0, 1.0) for x in (-1.0, 1.0)]
        faces = (gi_box.quad(0, 1, 3, 2) + gi_box.quad(4, 6, 7, 5) + gi_box.quad(2, 3, 7, 6)
                 + gi_box.quad(0, 2, 6, 4) + gi_box.quad(1, 5, 7, 3))
        s.plugin("Node", geometry=gi_box.mesh(s, v, faces), material=white, transform=demo_scene.translation(0, 0, 0))
    return builder


def interactive(folder, depth):
    return interactive_render.render(folder, build(depth), WIDTH, HEIGHT, SAMPLES, gi_depth=depth)[0].mean()


def bucket(depth):
    return interactive_render.bucket_render(build(depth), WIDTH, HEIGHT)[..., :3].mean()


class InteractiveGIDepthTest(unittest.TestCase):
    def test_each_bounce_the_gi_depth_allows_adds_light(self):
        # The diffuse bounce was not counted against the depth, nor did the engine's depth reach
        # its renderer: every depth gave the same image.
        folder = self.enterContext(tempfile.TemporaryDirectory(prefix="nyra_rt_gi_depth_"))
        got = {d: interactive(folder, d) for d in DEPTHS}
        for shallow, deep in zip(DEPTHS, DEPTHS[1:]):
            with self.subTest(depths=(shallow, deep)):
                self.assertGreater(got[deep], got[shallow] * (1.0 + STEP), got)

    def test_each_depth_is_lit_as_the_bucket_renderer_lights_it(self):
        # The diffuse BRDF weighs its light samples against the bounce it gathers unless its hit
        # lies at the GI depth; the engine's rays carried no GI depth, so the last bounce's hits
        # weighed their samples against a bounce never traced.
        folder = self.enterContext(tempfile.TemporaryDirectory(prefix="nyra_rt_gi_depth_"))
        for d in DEPTHS:
            with self.subTest(depth=d):
                want = bucket(d)
                self.assertGreater(want, 0.0)
                off = interactive(folder, d) / want - 1.0
                self.assertLess(abs(off), TOLERANCE, "%+.1f %% against the bucket renderer" % (100.0 * off))


if __name__ == "__main__":
    unittest.main()
