"""Scenes rendered with the render view's scene offset on and off and from cameras moved along their
axis: an omni light over a diffuse floor seen from above gives the inverse-square law at every
pixel, and a direct light's beam on a wall seen in a 45-degree mirror gives the beam's disk."""
import functools
import math
import tempfile
import unittest

import numpy as np
import OpenImageIO as oiio

import demo_scene
from demo_scene import N, kelvan, look_at, translation, vec

SIZE = 16


def settings(s, width, height):
    s.plugin("SettingsOutput", img_width=width, img_height=height)
    # One ray through each pixel's centre.
    s.plugin("SettingsImageSampler", type=0, fixed_subdivs=1)
    s.plugin("SettingsRaycaster")
    s.plugin("SettingsEnvironment", use_bg=True, bg_color=N.Color(0.1, 0.2, 0.3), bg_mult=1.0)


def camera_above(s, height, width, use_scene_offset):
    s.plugin("RenderView", transform=translation(0, 0, height), orthographic=True, orthographicWidth=width,
             use_scene_offset=use_scene_offset)


def white(s):
    return kelvan(s, s.plugin("BRDFDiffuse", color=N.Color(1.0, 1.0, 1.0)))


def omni_over_plane(s, w, h, height, use_scene_offset):
    """An omni light of intensity 4 two above a white floor, seen 8 units wide."""
    settings(s, w, h)
    camera_above(s, height, 8.0, use_scene_offset)
    s.plugin("LightOmni", transform=translation(0, 0, 2), intensity=4.0, decay=2.0, shadowRadius=0.0)
    plane = s.plugin("GeomInfinitePlane", origin=vec(0, 0, 0), normal=vec(0, 0, 1))
    s.plugin("Node", geometry=plane, material=white(s), transform=translation(0, 0, 0))


def direct_light_in_mirror(s, w, h, height, use_scene_offset):
    """A mirror of 0.9 through the origin facing (1, 0, 1), seen 1.6 units wide from above, shows
    the wall x = 5, where a direct light of intensity 1.5 from x = 3 lights a disk of radius 0.5."""
    settings(s, w, h)
    camera_above(s, height, 1.6, use_scene_offset)
    s.plugin("LightDirect", transform=look_at((3.0, 0.0, 0.0), (5.0, 0.0, 0.0)), intensity=1.5, beamRadius=0.5)
    wall = s.plugin("GeomInfinitePlane", origin=vec(0, 0, 0), normal=vec(-1, 0, 0))
    s.plugin("Node", geometry=wall, material=white(s), transform=translation(5, 0, 0))
    mirror = kelvan(s, s.plugin("BRDFReflection", color=N.Color(0.9, 0.9, 0.9), transparency=N.Color(1.0, 1.0, 1.0),
                                reflectionGlossiness=1.0, hilightGlossiness=1.0))
    quad = s.plugin("GeomStaticMesh", vertices=("vector", [(-1, -1, 1), (1, -1, -1), (1, 1, -1), (-1, 1, 1)]),
                    faces=("integer", [0, 1, 2, 0, 2, 3]))
    s.plugin("Node", geometry=quad, material=mirror, transform=translation(0, 0, 0))


def pixel_centres(width):
    """The scene's x and y under each pixel centre of a camera above the origin (rows top down)."""
    c = (np.arange(SIZE) + 0.5 - SIZE / 2) * width / SIZE
    return np.meshgrid(c, -c)


def omni_expected():
    x, y = pixel_centres(8.0)
    d2 = x * x + y * y + 4.0
    return 4.0 / d2 * (2.0 / np.sqrt(d2))  # intensity / d^2 times the cosine at the floor


def mirror_expected():
    x, y = pixel_centres(1.6)
    # The mirror sends the ray at (x, y) along +x to the wall's (5, y, -x).
    return np.where(x * x + y * y <= 0.25, 0.9 * 1.5, 0.0)


def render(builder):
    out = tempfile.mkdtemp(prefix="nyra_scene_space_")
    files, _, _ = demo_scene.render(out, width=SIZE, height=SIZE, quiet=True, builder=builder)
    return oiio.ImageBuf(files[1]).get_pixels(oiio.FLOAT)


class SceneSpaceTest(unittest.TestCase):
    def test_the_image_does_not_depend_on_the_scene_offset(self):
        scenes = (("omni over a plane", omni_over_plane, omni_expected()),
                  ("direct light in a mirror", direct_light_in_mirror, mirror_expected()))
        cameras = ((True, 10.0), (False, 10.0), (True, 50.0), (False, 50.0), (True, 300.0))
        for name, build, expected in scenes:
            for use_scene_offset, height in cameras:
                with self.subTest(scene=name, use_scene_offset=use_scene_offset, height=height):
                    p = render(functools.partial(build, height=height, use_scene_offset=use_scene_offset))
                    self.assertEqual(p.shape, (SIZE, SIZE, 4))
                    for c in range(3):
                        error = np.abs(p[:, :, c] - expected).max()
                        self.assertLess(error, 1e-4 * max(1.0, float(expected.max())), (c, error))
                    np.testing.assert_array_equal(p[:, :, 3], 1.0)


if __name__ == "__main__":
    unittest.main()
