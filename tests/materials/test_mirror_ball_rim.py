"""A mirror ball (BRDFReflection at glossiness 1 over a dark diffuse layer, a tessellated
GeomSphere) up to its silhouette. Near the silhouette the interpolated normal of a facet reflects
some view rays below the facet; such a ray must not enter the ball and come back dark.

The furnace: under a uniform white environment with no lights a mirror of colour 1 reads the
environment on every pixel, the background too. The lit ball: above a white floor under a uniform
dome, each pixel of its outermost ring (covered, as the furnace's alpha says, next to the
silhouette) against the covered pixel two steps further in along the radius. One sample a pixel and a box filter of one pixel, so
that no neighbour blurs a dark sample away."""
import math
import unittest

import numpy as np
import PyNyra

import demo_scene
import gi_box

N = PyNyra.NUtils
vec = demo_scene.vec
W = H = 96
RADIUS = 0.35
# Well above the floor, so that the ball's shadow does not darken what its rim reflects.
CENTRE = (0.0, 0.0, 1.5)
EYE = (0.0, -2.0, 1.6)


def white(v):
    return N.Color(v, v, v)


def build(s, width, height, subdivs, lit):
    s.plugin("SettingsOutput", img_width=width, img_height=height)
    s.plugin("SettingsImageSampler", type=0, fixed_subdivs=1)
    s.plugin("SettingsRaycaster")
    s.plugin("FilterBox", size=1.0)
    if lit:
        s.plugin("SettingsEnvironment", bg_color=white(0.0))
        s.plugin("LightDome", transform=demo_scene.translation(0, 0, 0), intensity=1.0, color=white(1.0), subdivs=8,
                 invisible=False)
        floor = demo_scene.kelvan(s, s.plugin("BRDFDiffuse", color=white(0.8)))
        plane = s.plugin("GeomInfinitePlane", origin=vec(0, 0, 0), normal=vec(0, 0, 1))
        s.plugin("Node", geometry=plane, material=floor, transform=demo_scene.translation(0, 0, 0))
    else:
        s.plugin("SettingsEnvironment", bg_color=white(1.0), gi_color=white(1.0), use_reflect=True,
                 reflect_color=white(1.0))
    s.plugin("RenderView", transform=demo_scene.look_at(EYE, CENTRE), fov=0.45, use_scene_offset=False)
    mirror = demo_scene.kelvan(
        s, s.plugin("BRDFReflection", color=white(1.0 if not lit else 0.9), transparency=white(1.0),
                    hilightGlossiness=1.0, reflectionGlossiness=1.0),
        s.plugin("BRDFDiffuse", color=white(0.05)))
    ball = s.plugin("GeomSphere", radius=RADIUS, subdivs=subdivs)
    s.plugin("Node", geometry=ball, material=mirror, transform=demo_scene.translation(*CENTRE))


def render(subdivs, lit):
    pixels, _, _ = gi_box.render(W, H, builder=lambda scene, w, h: build(scene, w, h, subdivs, lit))
    return pixels


class MirrorBallRimTest(unittest.TestCase):
    def test_a_mirror_ball_in_a_furnace_reads_the_environment_up_to_its_silhouette(self):
        for subdivs in (8, 32):
            with self.subTest(subdivs=subdivs):
                pixels = render(subdivs, lit=False)
                rgb, alpha = pixels[..., :3], pixels[..., 3]
                covered = alpha > 0.0
                # The ball fills a good part of the image.
                self.assertGreater(int(covered.sum()), 2000)
                lum = rgb.mean(axis=2)
                dark = np.argwhere(np.abs(lum - 1.0) > 1e-3)
                self.assertEqual(len(dark), 0, msg="pixels off the environment (row, column): %s, values %s" % (
                    dark[:8].tolist(), lum[tuple(dark[:8].T)].tolist()))

    def test_the_lit_ball_has_no_dark_rim(self):
        for subdivs in (8, 32):
            with self.subTest(subdivs=subdivs):
                # The floor covers the whole image: the ball's pixels are those the ball alone covers.
                full = render(subdivs, lit=False)[..., 3] > 0.999
                lum = render(subdivs, lit=True)[..., :3].mean(axis=2)
                # The silhouette's centre in the image: the mean of the covered pixels.
                rows, cols = np.nonzero(full)
                cy, cx = rows.mean(), cols.mean()
                ring = []
                for y, x in zip(*np.nonzero(full)):
                    neighbours = full[max(0, y - 1):y + 2, max(0, x - 1):x + 2]
                    if neighbours.all():
                        continue
                    dy, dx = cy - y, cx - x
                    n = math.hypot(dx, dy)
                    iy, ix = int(round(y + 2 * dy / n)), int(round(x + 2 * dx / n))
                    if full[iy, ix]:
                        ring.append((lum[y, x], lum[iy, ix], y, x))
                self.assertGreater(len(ring), 100)
                dark = [r for r in ring if r[0] < 0.5 * r[1]]
                self.assertEqual(dark, [], msg="rim pixels below half their inner neighbour (value, inner, row, "
                                 "column) of %d" % len(ring))


if __name__ == "__main__":
    unittest.main()
