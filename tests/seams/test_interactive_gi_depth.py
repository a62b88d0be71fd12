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
ALBEDO = 0.8


def build(depth):
    def builder(s, width, height, frame=0):
        s.plugin("SettingsOutput", img_width=width, img_height=height, frame_start=frame)
        s.plugin("SettingsImageSampler", type=0, fixed_subdivs=1)
        s.plugin("SettingsRaycaster")
        s.plugin("SettingsDMCSampler", adaptive_amount=0.0, adaptive_threshold=0.0)
        s.plugin("SettingsGI", on=True, primary_engine=2, secondary_engine=2)
        s.plugin("SettingsDMCGI", subdivs=8, depth=depth)
        s.plugin("RenderView", transform=demo_scene.look_at((0.0, -2.5, 0.0), (0.0, 0.0, 0.0)), fov=1.0,
                 use_scene_offset=False)
        s.plugin("SettingsEnvironment", bg_color=N.Color(0.0, 0.0, 0.0))
        s.plugin("LightDome", transform=demo_scene.translation(0, 0, 0), intensity=1.0,
                 color=N.Color(1.0, 1.0, 1.0), subdivs=8)
        white = demo_scene.kelvan(s, s.plugin("BRDFDiffuse", color=N.Color(ALBEDO, ALBEDO, ALBEDO)))
        # A box over [-1, 1]^3 open at y = -1 (towards the camera), its walls facing in.
        v = [(x, y, z) for z in (-1.0, 1.0) for y in (-1.0, 1.0) for x in (-1.0, 1.0)]
        faces = (gi_box.quad(0, 1, 3, 2) + gi_box.quad(4, 6, 7, 5) + gi_box.quad(2, 3, 7, 6)
                 + gi_box.quad(0, 2, 6, 4) + gi_box.quad(1, 5, 7, 3))
        s.plugin("Node", geometry=gi_box.mesh(s, v, faces), material=white, transform=demo_scene.translation(0, 0, 0))
    return builder


def interactive(folder, depth):
    return interactive_render.render(folder, build(depth), WIDTH, HEIGHT, SAMPLES, gi_depth=depth)[0].mean()


class InteractiveGIDepthTest(unittest.TestCase):
    def test_each_bounce_the_gi_depth_allows_adds_light(self):
        # The diffuse bounce was not counted against the depth, nor did the engine's depth reach
        # its renderer: every depth gave the same image.
        folder = self.enterContext(tempfile.TemporaryDirectory(prefix="nyra_rt_gi_depth_"))
        got = {d: interactive(folder, d) for d in DEPTHS}
        for shallow, deep in zip(DEPTHS, DEPTHS[1:]):
            with self.subTest(depths=(shallow, deep)):
                self.assertGreater(got[deep], got[shallow] * (1.0 + STEP), got)


if __name__ == "__main__":
    unittest.main()
