"""Scenes rendered with the render view's scene offset on and off, through orthographic cameras moved
along their axis and a perspective camera: an omni light over a diffuse floor seen from above gives
the inverse-square law at every pixel, and a direct light's beam on a wall seen in a 45-degree
mirror gives the beam's disk."""
import functools
import math
import tempfile
import unittest

import numpy as np

import demo_scene
from demo_scene import N, kelvan, look_at, translation, vec
from image_files import read_pixels

SIZE = 16


def settings(s, width, height):
    s.plugin("SettingsOutput", img_width=width, img_height=height)
    # One ray through each pixel's centre.
    s.plugin("SettingsImageSampler", type=0, fixed_subdivs=1)
    s.plugin("SettingsRaycaster")
    s.plugin("SettingsEnvironment", use_bg=True, bg_color=N.Color(0.1, 0.2, 0.3), bg_mult=1.0)


# The perspective camera's half-width at distance 1.
TAN_HALF_FOV = 0.08


def camera_above(s, height, width, use_scene_offset, perspective):
    """A camera at (0, 0, height) looking down: orthographic and width wide, or perspective."""
    if perspective:
        s.plugin("RenderView", transform=translation(0, 0, height), fov=2.0 * math.atan(TAN_HALF_FOV),
                 use_scene_offset=use_scene_offset)
    else:
        s.plugin("RenderView", transform=translation(0, 0, height), orthographic=True, orthographicWidth=width,
                 use_scene_offset=use_scene_offset)


def white(s):
    return kelvan(s, s.plugin("BRDFDiffuse", color=N.Color(1.0, 1.0, 1.0)))


def omni_over_plane(s, w, h, height, use_scene_offset, perspective):
    """An omni light of intensity 4 two above a white floor, seen 8 units wide."""
    settings(s, w, h)
    camera_above(s, height, 8.0, use_scene_offset, perspective)
    s.plugin("LightOmni", transform=translation(0, 0, 2), intensity=4.0, decay=2.0, shadowRadius=0.0)
    plane = s.plugin("GeomInfinitePlane", origin=vec(0, 0, 0), normal=vec(0, 0, 1))
    s.plugin("Node", geometry=plane, material=white(s), transform=translation(0, 0, 0))


def direct_light_in_mirror(s, w, h, height, use_scene_offset, perspective):
    """A mirror of 0.9 through the origin facing (1, 0, 1), seen 1.6 units wide from above, shows
    the wall x = 5, where a direct light of intensity 1.5 from x = 3 lights a disk of radius 0.5."""
    settings(s, w, h)
    camera_above(s, height, 1.6, use_scene_offset, perspective)
    s.plugin("LightDirect", transform=look_at((3.0, 0.0, 0.0), (5.0, 0.0, 0.0)), intensity=1.5, beamRadius=0.5)
    wall = s.plugin("GeomInfinitePlane", origin=vec(0, 0, 0), normal=vec(-1, 0, 0))
    s.plugin("Node", geometry=wall, material=white(s), transform=translation(5, 0, 0))
    mirror = kelvan(s, s.plugin("BRDFReflection", color=N.Color(0.9, 0.9, 0.9), transparency=N.Color(1.0, 1.0, 1.0),
                                reflectionGlossiness=1.0, hilightGlossiness=1.0))
    quad = s.plugin("GeomStaticMesh", vertices=("vector", [(-1, -1, 1), (1, -1, -1), (1, 1, -1), (-1, 1, 1)]),
                    faces=("integer", [0, 1, 2, 0, 2, 3]))
    s.plugin("Node", geometry=quad, material=mirror, transform=translation(0, 0, 0))


def pixel_rays(width, height, perspective):
    """The direction (dx, dy, -1) of the ray through each pixel centre (rows top down) and its
    origin's x and y, of a camera at height above the origin."""
    c = (np.arange(SIZE) + 0.5 - SIZE / 2) / SIZE
    x, y = np.meshgrid(c, -c)
    if perspective:
        return 2 * TAN_HALF_FOV * x, 2 * TAN_HALF_FOV * y, 0 * x, 0 * y
    return 0 * x, 0 * y, width * x, width * y


def omni_expected(height, perspective):
    dx, dy, ox, oy = pixel_rays(8.0, height, perspective)
    x, y = ox + height * dx, oy + height * dy  # where the ray meets the floor
    d2 = x * x + y * y + 4.0
    return 4.0 / d2 * (2.0 / np.sqrt(d2))  # intensity / d^2 times the cosine at the floor


def mirror_expected(height, perspective):
    dx, dy, ox, oy = pixel_rays(1.6, height, perspective)
    # The ray meets the mirror z = -x at t, leaves it along (1, dy, -dx) and meets the wall x = 5.
    t = (height + ox) / (1.0 - dx)
    x, y, z = ox + t * dx, oy + t * dy, height - t
    s = 5.0 - x
    wy, wz = y + s * dy, z - s * dx
    # The beam's disk; the pixel centres stay clear of its edge.
    assert np.abs(wy * wy + wz * wz - 0.25).min() > 1e-3
    return np.where(wy * wy + wz * wz <= 0.25, 0.9 * 1.5, 0.0)


def render(builder):
    with tempfile.TemporaryDirectory(prefix="nyra_scene_space_") as out:
        files, _, _ = demo_scene.render(out, width=SIZE, height=SIZE, quiet=True, builder=builder)
        return read_pixels(files[1])


class SceneSpaceTest(unittest.TestCase):
    def test_the_image_does_not_depend_on_the_scene_offset(self):
        scenes = (("omni over a plane", omni_over_plane, omni_expected),
                  ("direct light in a mirror", direct_light_in_mirror, mirror_expected))
        cameras = ((True, 10.0, False), (False, 10.0, False), (True, 50.0, False), (False, 50.0, False),
                   (True, 300.0, False), (True, 10.0, True), (False, 10.0, True))
        for name, build, expected_image in scenes:
            for use_scene_offset, height, perspective in cameras:
                with self.subTest(scene=name, use_scene_offset=use_scene_offset, height=height,
                                  perspective=perspective):
                    expected = expected_image(height, perspective)
                    p = render(functools.partial(build, height=height, use_scene_offset=use_scene_offset,
                                                 perspective=perspective))
                    self.assertEqual(p.shape, (SIZE, SIZE, 4))
                    for c in range(3):
                        error = np.abs(p[:, :, c] - expected).max()
                        self.assertLess(error, 1e-4 * max(1.0, float(expected.max())), (c, error))
                    np.testing.assert_array_equal(p[:, :, 3], 1.0)


class LookAtTest(unittest.TestCase):
    def test_looking_along_up_keeps_a_frame(self):
        # Straight down (along the default up) and straight up: the camera still looks at the
        # target, its axes a right-handed orthonormal frame.
        for eye, target, up in (((0, 0, 3), (0, 0, 0), (0, 0, 1)), ((0, 0, 0), (0, 0, 5), (0, 0, 1)),
                                ((0, 2, 0), (0, -1, 0), (0, 1, 0)), ((1, 1, 1), (2, 2, 2), (3, 3, 3))):
            with self.subTest(eye=eye, target=target, up=up):
                t = look_at(eye, target, up)
                axes = [(v.x, v.y, v.z) for v in t.m.f]
                f = [b - a for a, b in zip(eye, target)]
                n = math.sqrt(sum(c * c for c in f))
                for i in range(3):
                    self.assertAlmostEqual(-axes[2][i], f[i] / n, places=6)
                for i in range(3):
                    for j in range(3):
                        dot = sum(axes[i][k] * axes[j][k] for k in range(3))
                        self.assertAlmostEqual(dot, 1.0 if i == j else 0.0, places=6)
                cross = [axes[0][1] * axes[1][2] - axes[0][2] * axes[1][1],
                         axes[0][2] * axes[1][0] - axes[0][0] * axes[1][2],
                         axes[0][0] * axes[1][1] - axes[0][1] * axes[1][0]]
                for k in range(3):
                    self.assertAlmostEqual(cross[k], axes[2][k], places=6)
        with self.assertRaises(ValueError):
            look_at((1, 2, 3), (1, 2, 3))


if __name__ == "__main__":
    unittest.main()
