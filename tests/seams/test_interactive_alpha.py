"""The alpha of the interactive engine's image against the bucket renderer's: a grey background
(seen, but no surface: alpha 0), an opaque square and a see-through square (transparency 0.6)
half before the opaque one and half before the background. The image the frame buffer holds
after a cancel carries the same alpha. A glass ball whose refraction passes the alpha
(affect_alpha) takes the alpha of what its refracted rays see: the opaque square through its
lower part, the background through the rest; and the background's beyond a window of invisible
portals under an invisible dome, whatever number of portals the window holds."""
import os
import tempfile
import time
import unittest

import numpy as np

import demo_scene
import gi_box
import interactive_render
import param_probe
from image_files import read_pixels

N = demo_scene.N
WIDTH, HEIGHT = 32, 24
SAMPLES = 64
TRANSPARENCY = 0.6
# Pixels inside one region (not on an edge) hold its alpha in both renderers to rounding; the
# image means differ by how the two sample the edge pixels (under 0.5 % here). Every alpha was 1
# in the interactive engine's image: its mean 1.0 against the bucket renderer's 0.4.
INSIDE = 1e-3
MEAN = 0.01
# The ball's pixels, where the refracted rays' alpha turns from 1 to 0 across the square's edge.
GLASS = 0.03


def build(s, width, height, frame=0, ball=None):
    """The scene; `ball` the glass ball's affect_alpha (None: no ball)."""
    interactive_render.comparison_settings(s, width, height, frame, (0.0, -3.0, 0.0), (0.0, 0.0, 0.0), 1.0,
                                           background=0.5, subdivs=4)
    s.plugin("LightOmni", transform=demo_scene.translation(0.0, -2.0, 1.0), color=N.Color(3.0, 3.0, 3.0))
    origin = demo_scene.translation(0, 0, 0)
    grey = demo_scene.kelvan(s, s.plugin("BRDFDiffuse", color=N.Color(0.5, 0.5, 0.5)))
    t = TRANSPARENCY
    clear = demo_scene.kelvan(s, s.plugin("BRDFDiffuse", color=N.Color(0.8, 0.4, 0.2),
                                          transparency=N.Color(t, t, t)))

    def square(x0, x1, y, z0, z1, material):
        # Faces the camera (-y).
        v = [(x0, y, z0), (x1, y, z0), (x1, y, z1), (x0, y, z1)]
        s.plugin("Node", geometry=gi_box.mesh(s, v, gi_box.quad(0, 1, 2, 3)), material=material, transform=origin)

    square(-0.2, 1.0, 1.0, -0.5, 0.5, grey)
    square(-1.2, 0.4, 0.0, -0.4, 0.4, clear)
    if ball is not None:
        glass = s.plugin("BRDFRefraction", color=N.Color(1.0, 1.0, 1.0), ior=1.5, glossiness=1.0, affect_alpha=ball)
        s.plugin("Node", geometry=s.plugin("GeomSphere", radius=0.3, subdivs=32), material=demo_scene.kelvan(s, glass),
                 transform=demo_scene.translation(0.9, -0.5, 0.6))


def window(s, width, height, frame=0, portals=0, affect_alpha=1):
    """A glass ball (BRDFGlass, affect_alpha) seen against a window of `portals` invisible
    rectangle portals, one behind the other, under an invisible dome: looking up from the origin,
    the ball at z 1.5, the window at z 2.5 and beyond, as large as the camera's view there. Half of
    the window's middle row is behind an opaque square, which the ball's refractions see too."""
    interactive_render.comparison_settings(s, width, height, frame, (0.0, 0.0, 0.0), (0.0, 0.0, 1.0), 0.6,
                                           background=0.5, subdivs=4, up=(0.0, 1.0, 0.0))
    s.plugin("LightDome", color=N.Color(1.0, 1.0, 1.0), intensity=1.0, invisible=True, subdivs=4)
    for i in range(portals):
        s.plugin("LightRectangle", transform=demo_scene.translation(0.0, 0.0, 2.5 + 0.05 * i), u_size=1.0,
                 v_size=1.0, lightPortal=1, invisible=True, subdivs=4)
    grey = demo_scene.kelvan(s, s.plugin("BRDFDiffuse", color=N.Color(0.5, 0.5, 0.5)))
    v = [(-1.0, -0.1, 3.0), (0.0, -0.1, 3.0), (0.0, 0.1, 3.0), (-1.0, 0.1, 3.0)]
    s.plugin("Node", geometry=gi_box.mesh(s, v, gi_box.quad(0, 1, 2, 3)), material=grey,
             transform=demo_scene.translation(0, 0, 0))
    glass = s.plugin("BRDFGlass", color=N.Color(1.0, 1.0, 1.0), ior=1.5, affect_alpha=affect_alpha)
    s.plugin("Node", geometry=s.plugin("GeomSphere", radius=0.3, subdivs=32), material=demo_scene.kelvan(s, glass),
             transform=demo_scene.translation(0.0, 0.0, 1.5))


def cancelled_render(folder, samples, give_up=240.0):
    """The frame buffer's RGBA pixels as save_nfb_image saves them after the interactive render
    is cancelled once every pixel has `samples` samples (far from its sample limit)."""
    engines = []

    def builder(s, w, h):
        build(s, w, h)
        engines.append(s.plugin("RTEngine", enabled=True, separate_window=False))

    renderer, scene, _ = demo_scene.prepare(WIDTH, HEIGHT, quiet=True, builder=builder)
    if not param_probe.stop_at_samples(engines[0], 1 << 20):
        raise RuntimeError("the interactive engine answers no host control")
    renderer.render()
    end = time.monotonic() + give_up
    while (param_probe.samples_reached(engines[0]) < samples and not renderer.is_render_finished()
           and time.monotonic() < end):
        time.sleep(0.02)
    renderer.cancel_render()
    path = os.path.join(folder, "cancelled.exr")
    saved = renderer.save_nfb_image(path)
    del scene
    return read_pixels(path).astype(float) if saved else None


class InteractiveAlphaTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.want = interactive_render.bucket_render(build, WIDTH, HEIGHT, frames=2)[..., 3]

    def assertAlphaOfTheBucketRenderer(self, alpha):
        want = self.want
        self.assertEqual(alpha.shape, want.shape)
        self.assertTrue(np.isfinite(alpha).all())
        # The regions the bucket renderer's image holds: background, see-through square alone,
        # opaque.
        for value in (0.0, 1.0 - TRANSPARENCY, 1.0):
            # Pixels whose neighbours hold the value too: no edge passes through them.
            near = np.pad(np.abs(want - value) < 1e-4, 1, constant_values=True)
            inside = np.logical_and.reduce([near[1 + dy:1 + dy + HEIGHT, 1 + dx:1 + dx + WIDTH]
                                            for dy in (-1, 0, 1) for dx in (-1, 0, 1)])
            self.assertGreaterEqual(inside.sum(), 12, "the bucket image has pixels of alpha %g" % value)
            worst = np.abs(alpha[inside] - value).max()
            self.assertLess(worst, INSIDE, "pixels of alpha %g are %g off" % (value, worst))
        off = alpha.mean() - want.mean()
        self.assertLess(abs(off), MEAN, "mean alpha %.4f against %.4f" % (alpha.mean(), want.mean()))

    def test_each_pixel_takes_the_alpha_of_what_its_samples_see(self):
        folder = self.enterContext(tempfile.TemporaryDirectory(prefix="nyra_rt_alpha_"))
        pixels, _ = interactive_render.render_to_limit(folder, build, WIDTH, HEIGHT, SAMPLES)
        self.assertIsNotNone(pixels, "the interactive render did not end")
        self.assertAlphaOfTheBucketRenderer(pixels[..., 3])

    def test_a_glass_that_passes_the_alpha_takes_what_its_refractions_see(self):
        # The engine traces the refractions itself, without the BRDF's traceForward where the
        # bucket renderer takes that alpha: the ball was opaque.
        folder = self.enterContext(tempfile.TemporaryDirectory(prefix="nyra_rt_alpha_glass_"))
        scene = lambda s, w, h, frame=0: build(s, w, h, frame, ball=1)
        want = interactive_render.bucket_render(scene, WIDTH, HEIGHT, frames=2)[..., 3]
        opaque = interactive_render.bucket_render(lambda s, w, h, frame=0: build(s, w, h, frame, ball=0), WIDTH,
                                                  HEIGHT, frames=1)[..., 3]
        ball = np.abs(want - opaque) > 0.05
        self.assertGreater(ball.sum(), 12, "the ball passes the alpha in the bucket renderer's image")
        self.assertLess(want[ball].mean(), 0.5)
        pixels, _ = interactive_render.render_to_limit(folder, scene, WIDTH, HEIGHT, SAMPLES, trace_depth=8)
        self.assertIsNotNone(pixels, "the interactive render did not end")
        alpha = pixels[..., 3]
        off = alpha[ball].mean() - want[ball].mean()
        self.assertLess(abs(off), GLASS, "the ball's mean alpha %.4f against %.4f" % (alpha[ball].mean(),
                                                                                     want[ball].mean()))
        self.assertLess(abs(alpha.mean() - want.mean()), MEAN)

    def test_a_glass_seen_against_a_window_of_portals_takes_what_its_refractions_see(self):
        # A refracted ray that met a portal took the portal's surface as opaque: the ball's
        # alpha was 1 with a portal in the window, the bucket renderer's 0.28. Past the core's
        # trace depth (5, below the engine's 8) the portal gave the rays of the ball's rim, which
        # the glass reflects inside it, no alpha: its rim 0.11 against 0.17.
        folder = self.enterContext(tempfile.TemporaryDirectory(prefix="nyra_rt_alpha_portal_"))
        inside = (slice(8, 16), slice(12, 20))
        opaque = interactive_render.bucket_render(lambda s, w, h, frame=0: window(s, w, h, frame, 0, 0), WIDTH,
                                                  HEIGHT, frames=1)[..., 3]
        # The rim: the pixels the ball covers in part.
        rim = (opaque > 0.02) & (opaque < 0.98)
        self.assertGreater(rim.sum(), 12)
        for portals in (0, 1, 3):
            with self.subTest(portals=portals):
                scene = lambda s, w, h, frame=0: window(s, w, h, frame, portals)
                want = interactive_render.bucket_render(scene, WIDTH, HEIGHT, frames=2)[..., 3]
                self.assertGreater(want[inside].mean(), 0.1, "the ball shows the square")
                self.assertLess(want[inside].mean(), 0.5, "the ball shows the background")
                pixels, _ = interactive_render.render_to_limit(folder, scene, WIDTH, HEIGHT, SAMPLES, trace_depth=8)
                self.assertIsNotNone(pixels, "the interactive render did not end")
                alpha = pixels[..., 3]
                for name, part in (("middle", inside), ("rim", rim)):
                    off = alpha[part].mean() - want[part].mean()
                    self.assertLess(abs(off), GLASS, "the ball's %s: mean alpha %.4f against %.4f" %
                                    (name, alpha[part].mean(), want[part].mean()))
                self.assertLess(abs(alpha.mean() - want.mean()), MEAN)

    def test_the_image_saved_after_a_cancel_keeps_its_alpha(self):
        folder = self.enterContext(tempfile.TemporaryDirectory(prefix="nyra_rt_alpha_cancel_"))
        pixels = cancelled_render(folder, SAMPLES)
        self.assertIsNotNone(pixels, "nothing saved after the cancel")
        self.assertAlphaOfTheBucketRenderer(pixels[..., 3])


if __name__ == "__main__":
    unittest.main()
