"""A sphere light's soft shadow rendered at one camera ray per pixel: the light's subdivs set how
many samples the core's light loop takes of it, so its penumbra grows smoother with them while
the image keeps its brightness."""
import os
import tempfile
import unittest

import numpy
import PyNyra

import demo_scene
from image_files import read_pixels

N = PyNyra.NUtils
vec = demo_scene.vec
W, H = 64, 48


def build(scene, width, height, subdivs, ball=True):
    """A grey floor lit by a sphere light whose light a ball partly hides; the camera looks down at
    the ball's shadow from beyond it, past the ball, and does not see the light."""
    s = scene
    s.plugin("SettingsOutput", img_width=width, img_height=height)
    s.plugin("SettingsImageSampler", type=0, fixed_subdivs=1)
    s.plugin("SettingsRaycaster")
    s.plugin("SettingsEnvironment", bg_color=N.Color(0.0, 0.0, 0.0))
    s.plugin("RenderView", transform=demo_scene.look_at((3.6, 0.0, 2.2), (1.6, 0.0, 0.0)), fov=1.0,
             use_scene_offset=False)
    s.plugin("LightSphere", transform=demo_scene.translation(0.0, 0.0, 4.0), radius=1.0, intensity=8.0,
             subdivs=subdivs, cutoffThreshold=0.0, invisible=True)
    grey = demo_scene.kelvan(s, s.plugin("BRDFDiffuse", color=N.Color(0.6, 0.6, 0.6)))
    plane = s.plugin("GeomInfinitePlane", origin=vec(0, 0, 0), normal=vec(0, 0, 1))
    s.plugin("Node", geometry=plane, material=grey, transform=demo_scene.translation(0, 0, 0))
    if ball:
        sphere = s.plugin("GeomSphere", radius=0.5, subdivs=48)
        s.plugin("Node", geometry=sphere, material=grey, transform=demo_scene.translation(1.0, 0.0, 1.5))


def render(folder, subdivs, ball=True):
    builder = lambda scene, width, height: build(scene, width, height, subdivs, ball)
    files, _, _ = demo_scene.render(os.path.join(folder, "%d_%d" % (subdivs, ball)), width=W, height=H,
                                    quiet=True, builder=builder)
    return read_pixels(files[1])[..., :3].mean(axis=2)


def neighbour_noise(image, mask):
    """The RMS difference between horizontally neighbouring pixels that both lie in the mask."""
    both = mask[:, 1:] & mask[:, :-1]
    return float(numpy.sqrt(((image[:, 1:] - image[:, :-1])[both] ** 2).mean()))


class SphereLightPenumbraTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        folder = cls.enterClassContext(tempfile.TemporaryDirectory(prefix="nyra_area_"))
        cls.images = {n: render(folder, n) for n in (1, 8, 32)}
        # The penumbra: where the long render has between a tenth and nine tenths of the light the
        # floor gets without the ball.
        unhidden = render(folder, 8, ball=False)
        share = cls.images[32] / unhidden
        cls.umbra = share < 0.02
        cls.penumbra = (share > 0.1) & (share < 0.9)

    def test_the_ball_casts_an_umbra_in_a_wide_penumbra(self):
        self.assertGreater(int(self.umbra.sum()), 20)
        self.assertGreater(int(self.penumbra.sum()), 400)

    def test_subdivs_8_make_the_penumbra_at_least_four_times_smoother_than_subdivs_1(self):
        rough = neighbour_noise(self.images[1], self.penumbra)
        smooth = neighbour_noise(self.images[8], self.penumbra)
        self.assertGreater(rough, 4.0 * smooth, (rough, smooth))

    def test_the_images_keep_their_brightness_within_2_percent(self):
        reference = float(self.images[32].mean())
        for n in (1, 8):
            with self.subTest(subdivs=n):
                self.assertAlmostEqual(float(self.images[n].mean()) / reference, 1.0, delta=0.02)
                inside = float(self.images[n][self.penumbra].mean()) / float(self.images[32][self.penumbra].mean())
                self.assertAlmostEqual(inside, 1.0, delta=0.03)


if __name__ == "__main__":
    unittest.main()
