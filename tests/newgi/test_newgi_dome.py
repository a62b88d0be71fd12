"""The NewGI engine's light paths under a dome light through PyNyra: a diffuse floor and a ball
under the dome, the camera above the floor seeing the sky over its far edge. The dome's photons
start on a disk it aims through the scene, which no camera sees: the camera sees the dome as the
environment at infinity, wherever its rays leave the scene."""
import unittest

import numpy as np

import demo_scene
import gi_box
import test_newgi_preview as preview

N = gi_box.N
H = preview.H
SKY = (0.8, 0.6, 0.4)


def build(scene, width, height, core=False):
    s = scene
    preview.settings(s, width, height, engine=not core)
    s.plugin("RenderView", transform=demo_scene.look_at((0.0, -4.0, 1.2), (0.0, 0.0, 0.6)), fov=1.2,
             use_scene_offset=False)
    # The photons' disk just around the scene, close in front of it: its points lie in the view.
    s.plugin("LightDome", color=N.Color(*SKY), dome_targetRadius=5.0, dome_emitRadius=8.0)
    white = demo_scene.kelvan(s, s.plugin("BRDFDiffuse", color=N.Color(0.6, 0.6, 0.6)))
    floor = [(-3, -3, 0), (3, -3, 0), (3, 3, 0), (-3, 3, 0)]
    s.plugin("Node", geometry=gi_box.mesh(s, floor, gi_box.quad(0, 1, 2, 3)), material=white,
             transform=demo_scene.translation(0, 0, 0))
    s.plugin("Node", geometry=s.plugin("GeomSphere", radius=0.6, subdivs=32), material=white,
             transform=demo_scene.translation(0, 0, 0.6))


def render(mode=None, core=False):
    return preview.render(builder=build, mode=mode, core=core)[0]


class NewGIDomeLightTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # The pixels whose camera rays meet only the dome, as the core's own render sees it.
        core = render(core=True)
        cls.sky = np.all(np.abs(core - np.array(SKY, dtype=np.float32)) < 1e-6, axis=2)
        cls.previewed = render()
        cls.traced = render(mode="1")
        cls.joined = render(mode="2")

    def test_the_sky_fills_the_top_of_the_view(self):
        self.assertGreater(float(self.sky[:H // 4].mean()), 0.9)
        self.assertEqual(float(self.sky[H // 2:].mean()), 0.0)

    def test_light_tracing_splats_nothing_where_the_camera_sees_only_the_dome(self):
        # Light paths never meet the camera's view of the environment: the sky stays black.
        self.assertEqual(float(np.abs(self.traced[self.sky]).max()), 0.0)

    def test_the_preview_and_bidirectional_camera_paths_see_the_dome_whole(self):
        # Every camera path of the preview meets the dome; in the bidirectional mode the camera's
        # own hit of the dome is the only way to make that path: weight 1.
        for name, image in (("preview", self.previewed), ("bidirectional", self.joined)):
            np.testing.assert_allclose(image[self.sky], np.broadcast_to(SKY, image[self.sky].shape), rtol=1e-5,
                                       err_msg=name)

    def test_both_modes_light_the_floor_and_the_ball_alike(self):
        # The lower half, the floor and the ball's lower part: each mode's estimate of the dome's
        # light there. The difference's spread over its pixels gives its mean's standard deviation.
        lower = np.s_[H // 2:, :]
        a = self.traced[lower].mean(axis=2)
        b = self.joined[lower].mean(axis=2)
        sigma = float((a - b).std()) / np.sqrt(a.size)
        mean = float(a.mean())
        self.assertGreater(mean, 0.2)
        self.assertLess(abs(float(b.mean()) - mean), max(5.0 * sigma, 0.02 * mean), (mean, float(b.mean()), sigma))


if __name__ == "__main__":
    unittest.main()
