"""Moving and still geometry under motion blur through the interactive engine against the bucket
renderer: a ball mesh, a dynamic box mesh and a smoothed mesh sliding across the view over the
shutter leave the same streak in both; still ones (a smoothed mesh, which hands the ray server
moving primitives under motion blur even when it stands still, among them) are seen as without
motion blur."""
import math
import tempfile
import unittest

import numpy as np

import demo_scene
import gi_box
import interactive_render

N = demo_scene.N
vec = demo_scene.vec
WIDTH, HEIGHT = 48, 24
SAMPLES = 256
# The bucket renderer's camera rays: a grid of 8 x 8 cells a pixel, which sees the edges the
# interactive engine's samples spread over the pixel see (one ray through the pixel's centre is
# off by a third of the box's light in its edge rows), each cell split into rays at
# 4 times of the shutter (its subdivisions squared a pixel).
BUCKET_GRID = 8
BUCKET_SUBDIVS = 16
# Where the objects are at times 0 and 1 (frame 0's motion interval at one frame a unit of
# time): they slide along x from START to END, in front of a camera that sees x within +-1.2.
START, END = -0.7, 0.7
ALBEDO = 0.8
# The image's column means (over rows) and its mean against the bucket renderer's. Under a
# directional light only the samples' places in the pixel and the shutter differ: the columns of
# the two engines agree within 0.0032 and the means within 0.8 % here; a sharp ball's columns are
# off by 0.24, a streak left out by its whole light (0.06-0.11).
PROFILE_TOLERANCE = 0.01
MEAN_TOLERANCE = 0.02


def cube(s, half, **values):
    corners = [(x, y, z) for z in (-half, half) for y in (-half, half) for x in (-half, half)]
    faces = [0, 2, 3, 0, 3, 1, 4, 5, 7, 4, 7, 6, 0, 1, 5, 0, 5, 4, 2, 6, 7, 2, 7, 3, 0, 4, 6, 0, 6, 2, 1, 3, 7, 1, 7, 5]
    return s.plugin("GeomStaticMesh", vertices=("vector", corners), faces=("integer", faces), **values)


def geometry(s, kind):
    if kind == "ball":
        return s.plugin("GeomSphere", radius=0.3, subdivs=24)
    if kind == "dynamic box":
        return cube(s, 0.25, dynamic_geometry=True)
    return s.plugin("GeomStaticSmoothedMesh", mesh=cube(s, 0.3), use_globals=False, edge_length=4.0, max_subdivs=16)


def build(s, width, height, kind="ball", moving=True, blur=True, subdivs=6, grid=1, shutter=None, keep=None):
    s.plugin("SettingsOutput", img_width=width, img_height=height)
    s.plugin("SettingsImageSampler", type=0, fixed_subdivs=grid)
    s.plugin("SettingsRaycaster")
    s.plugin("SettingsMotionBlur", on=blur, subdivs=subdivs, **(shutter or {}))
    s.plugin("SettingsEnvironment", bg_color=N.Color(0.0, 0.0, 0.0))
    s.plugin("RenderView", transform=demo_scene.look_at((0.0, -4.0, 0.0), (0.0, 0.0, 0.0)),
             fov=2.0 * math.atan(1.2 / 4.0), use_scene_offset=False)
    s.plugin("LightDirect", transform=demo_scene.look_at((-2.0, -5.0, 3.0), (0.0, 0.0, 0.0)), intensity=1.0,
             color=N.Color(1.0, 1.0, 1.0))
    white = demo_scene.kelvan(s, s.plugin("BRDFDiffuse", color=N.Color(ALBEDO, ALBEDO, ALBEDO)))
    if moving:
        keys = N.AnimatedTransform(True)
        for t, x in ((0.0, START), (1.0, END)):
            keys.SetValue(N.Transform(N.Matrix(vec(1, 0, 0), vec(0, 1, 0), vec(0, 0, 1)), vec(x, 0.0, 0.0)), t)
        # The parameter keeps a copy of the keys; the keys live as long as the scene.
        if keep is not None:
            keep.append(keys)
        transform = N.DefAnimatedTransformParam("transform", keys)
    else:
        transform = demo_scene.translation(0.0, 0.0, 0.0)
    s.plugin("Node", geometry=geometry(s, kind), material=white, transform=transform)


def interactive(folder, **scene):
    keep = []
    return interactive_render.render(folder, lambda s, w, h: build(s, w, h, keep=keep, **scene), WIDTH, HEIGHT,
                                     SAMPLES)[0]


def bucket(**scene):
    keep = []
    pixels = gi_box.render(width=WIDTH, height=HEIGHT, threads=4, grid=BUCKET_GRID, subdivs=BUCKET_SUBDIVS, keep=keep,
                           builder=build, **scene)[0]
    return np.asarray(pixels)[..., :3].astype(float)


def profile(pixels):
    """The column means of the image's brightness."""
    return pixels.mean(axis=2).mean(axis=0)


class InteractiveMotionTest(unittest.TestCase):
    def compare(self, got, want, what):
        self.assertTrue(np.isfinite(got).all(), what)
        self.assertGreater(want.mean(), 0.01, what)
        gap = np.abs(profile(got) - profile(want))
        self.assertLess(gap.max(), PROFILE_TOLERANCE, "%s: columns off by up to %.3f at column %d\n%s\n%s" % (
            what, gap.max(), int(gap.argmax()), np.round(profile(got), 3), np.round(profile(want), 3)))
        off = got.mean() / want.mean() - 1.0
        self.assertLess(abs(off), MEAN_TOLERANCE, "%s: mean %+.1f %% against the bucket renderer" % (what, 100 * off))

    def test_moving_geometry_leaves_the_bucket_renderers_streak(self):
        # The engine's camera rays all saw the frame's time and its ray server kept a moving
        # triangle at its first key: the ball stood sharp at the shutter's start. Moving box
        # primitives (a dynamic mesh, a smoothed mesh) it left out.
        folder = self.enterContext(tempfile.TemporaryDirectory(prefix="nyra_rt_motion_"))
        for kind in ("ball", "dynamic box", "smoothed mesh"):
            with self.subTest(kind):
                want = bucket(kind=kind)
                # The streak spans the slide: light in the columns of both ends.
                self.assertGreater(profile(want)[:WIDTH // 4].max(), 0.02, kind)
                self.assertGreater(profile(want)[-WIDTH // 4:].max(), 0.02, kind)
                self.compare(interactive(folder, kind=kind), want, kind)
        # A shorter shutter, later in the frame, and biased to its end: a shorter streak elsewhere.
        shutter = dict(duration=0.4, interval_center=0.8, bias=1.0)
        with self.subTest("ball", **shutter):
            want = bucket(kind="ball", shutter=shutter)
            self.assertLess(profile(want)[:WIDTH // 4].max(), 0.001)
            self.compare(interactive(folder, kind="ball", shutter=shutter), want, "ball under %s" % shutter)

    def test_still_geometry_under_motion_blur_is_seen_as_without_it(self):
        # A smoothed mesh standing still is still handed over as moving primitives per interval.
        folder = self.enterContext(tempfile.TemporaryDirectory(prefix="nyra_rt_still_"))
        for kind in ("ball", "smoothed mesh"):
            with self.subTest(kind):
                sharp = bucket(kind=kind, moving=False, blur=False)
                self.compare(interactive(folder, kind=kind, moving=False), sharp, kind + " (blur on)")
                self.compare(interactive(folder, kind=kind, moving=False, blur=False), sharp, kind + " (blur off)")


if __name__ == "__main__":
    unittest.main()
