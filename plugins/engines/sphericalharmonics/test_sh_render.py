"""Scenes shaded from baked .nrsh files by SphericalHarmonicsRenderer through PyNyra: the plane and
the box of the bakes, seen from above, lit by a constant environment or by "MayaLightDirect" lights
whose light reaches the surfaces only through the coefficients."""
import math
import os
import tempfile
import unittest

import sh_scene
from demo_scene import N, kelvan, translation, vec
from image_files import read_pixels

SIZE = 48
TAN = math.tan(0.5)  # the camera's half field of view: fov 1.0 from 10 above the plane


def pixel(x, y):
    """The pixel (row, column) that sees the plane's point (x, y)."""
    scale = SIZE / 2 / (10 * TAN)
    return int(SIZE / 2 - y * scale), int(SIZE / 2 + x * scale)


FAR = pixel(2.9, 2.9)  # a corner of the plane, far from the box
NEAR = pixel(1.05, 0.0)  # beside the box's foot
UNDER_EDGE = pixel(0.7, 0.0)  # just outside the box's outline seen from above


def towards(direction):
    """A light transform whose third column, the direction towards the light, is direction."""
    z = [c / math.sqrt(sum(v * v for v in direction)) for c in direction]
    x = [z[2], 0.0, -z[0]] if abs(z[1]) < 0.9 else [1.0, 0.0, 0.0]
    n = math.sqrt(sum(v * v for v in x))
    x = [v / n for v in x]
    y = [z[1] * x[2] - z[2] * x[1], z[2] * x[0] - z[0] * x[2], z[0] * x[1] - z[1] * x[0]]
    return N.Transform(N.Matrix(vec(*x), vec(*y), vec(*z)), vec(0, 0, 5))


class Render(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory(prefix="nyra_sh_render_")
        cls.count = 0
        cls.occlusion = os.path.join(cls.dir.name, "occlusion")
        sh_scene.bake(cls.occlusion, mode=1, bands=3, subdivs=24, file_format=1)
        cls.transfer = os.path.join(cls.dir.name, "transfer")
        sh_scene.bake(cls.transfer, mode=3, bounces=2, bands=3, subdivs=24, file_format=1)
        cls.one = os.path.join(cls.dir.name, "one")
        sh_scene.bake(cls.one, mode=0, select="plane", file_format=1)

    @classmethod
    def tearDownClass(cls):
        os.environ.pop("NYRA_RENDER_THREADS", None)
        cls.dir.cleanup()

    def render(self, path, environment=(1.0, 1.0, 1.0), lights=(), threads=8, nodes=None, frames=None,
               extra=None, aborts=False, **settings):
        """Renders the scene from above (the frames listed, the last one's image kept) with the
        renderer's settings; lights are (direction, colour) pairs of MayaLightDirect lights, a
        direction a list of (time, direction) keys for a moving light; extra(scene) adds more.
        Answers the RGB pixels (None for a render that aborts before its image, which leaves none),
        the log and the lights' "enabled" parameters."""
        renderer, s = sh_scene.new_renderer()
        output = {"frames": ("integer", frames)} if frames else {}
        s.plugin("SettingsOutput", img_width=SIZE, img_height=SIZE, **output)
        s.plugin("SettingsImageSampler", type=0, fixed_subdivs=1)
        s.plugin("SettingsEnvironment", bg_color=N.Color(*environment))
        s.plugin("RenderView", transform=translation(0, 0, 10), fov=1.0)
        sh_scene.add_nodes(s, **(nodes or {}))
        if extra:
            extra(s)
        enabled = []
        for direction, colour in lights:
            light = s.plugin("MayaLightDirect", color=N.Color(*colour), intensity=1.0, shadowRadius=0.05,
                             enabled=True)
            enabled.append(s.params[-1])
            if isinstance(direction, list):
                # Key frames (time, direction) of an animated light.
                animated = N.AnimatedTransform(True)
                for time, d in direction:
                    animated.SetValue(towards(d), time)
                param = N.DefAnimatedTransformParam("transform", animated)
                light.setParameter(param)
                s.params.append(param)
            else:
                s.set(light, "transform", towards(direction))
        values = dict(file_name=path + ".nrsh", is_hemispherical=0, subdivs=30)
        values.update(settings)
        s.plugin("SphericalHarmonicsRenderer", **values)
        renderer.setup_nfb(None)
        lines = sh_scene.run(renderer, threads)
        Render.count += 1
        out = os.path.join(self.dir.name, "image%d.exr" % Render.count)
        self.assertEqual(renderer.save_nfb_image(out), not aborts)
        return None if aborts else read_pixels(out)[:, :, :3], "\n".join(lines), enabled

    def test_a_white_environment_darkens_towards_the_box_foot_in_grey(self):
        image, log, _ = self.render(self.occlusion)
        far, near = image[FAR], image[NEAR]
        # The open sky gives the full irradiance: 0.8 white times the transfer against 4 pi of light.
        for ch in range(3):
            self.assertAlmostEqual(far[ch], 0.8, delta=0.04)
        self.assertLess(near[0], far[0] - 0.05)
        self.assertLess(image[UNDER_EDGE][0], near[0])
        for p in (far, near, image[UNDER_EDGE]):
            self.assertAlmostEqual(p[0], p[1], places=5)
            self.assertAlmostEqual(p[1], p[2], places=5)
        self.assertNotIn("Cannot", log)

    def test_the_red_box_reddens_the_plane_beneath(self):
        image, _, _ = self.render(self.transfer)
        r, g, b = image[UNDER_EDGE]
        self.assertGreater(r, g * 1.03)
        self.assertAlmostEqual(g, b, delta=1e-4)
        fr, fg, fb = image[FAR]
        self.assertAlmostEqual(fr, fg, delta=0.01)

    def test_hemispherical_sampling_keeps_the_whole_sphere_weight(self):
        whole, _, _ = self.render(self.occlusion, is_hemispherical=0)
        half, _, _ = self.render(self.occlusion, is_hemispherical=1)
        # Half the directions at the weight of all of them: half the light of a uniform sky.
        self.assertAlmostEqual(half[FAR][0], whole[FAR][0] / 2, delta=0.04)

    def test_filtering_leaves_band_zero(self):
        plain, _, _ = self.render(self.occlusion)
        filtered, _, _ = self.render(self.occlusion, apply_filtering=1, filter_strength=1.0)
        # A uniform sky has light in band 0 only.
        self.assertAlmostEqual(filtered[FAR][0], plain[FAR][0], delta=0.01)
        lit, _, _ = self.render(self.transfer, environment=(0, 0, 0), sample_environment=0,
                                lights=[((0.3, 0.2, 1.0), (1.0, 1.0, 1.0))])
        windowed, _, _ = self.render(self.transfer, environment=(0, 0, 0), sample_environment=0,
                                     lights=[((0.3, 0.2, 1.0), (1.0, 1.0, 1.0))], apply_filtering=1,
                                     filter_strength=1.0)
        self.assertGreater(abs(windowed[FAR][0] - lit[FAR][0]), 1e-3)

    def test_directional_lights_light_through_the_coefficients_alone(self):
        colour = (1.0, 0.5, 0.25)
        overhead, log, enabled = self.render(self.transfer, environment=(0, 0, 0), sample_environment=0,
                                             lights=[((0.0, 0.0, 1.0), colour)])
        # The light was switched off: its own light does not reach the plane a second time.
        self.assertEqual([p.getInt(0, 0.0) for p in enabled], [0])
        far = overhead[FAR]
        self.assertGreater(far[0], 0.3)
        self.assertAlmostEqual(far[1] / far[0], 0.5, delta=0.03)
        self.assertAlmostEqual(far[2] / far[0], 0.25, delta=0.03)
        slanted, _, _ = self.render(self.transfer, environment=(0, 0, 0), sample_environment=0,
                                    lights=[((1.0, 0.0, 0.6), colour)])
        self.assertLess(slanted[FAR][0], far[0] * 0.8)
        # From well below the plane's horizon the truncated transfer goes negative: black.
        below, _, _ = self.render(self.transfer, environment=(0, 0, 0), sample_environment=0,
                                  lights=[((0.866, 0.0, -0.5), (1.0, 1.0, 1.0))])
        self.assertEqual(list(below[FAR]), [0.0, 0.0, 0.0])
        self.assertGreaterEqual(below.min(), 0.0)

    def test_lights_are_projected_once_or_at_every_frame(self):
        # Overhead at time 0, low over the horizon at time 1; the image kept is frame 1's.
        moving = [[(0.0, (0.0, 0.0, 1.0)), (1.0, (1.0, 0.0, 0.25))], (1.0, 1.0, 1.0)]
        dark = dict(environment=(0, 0, 0), sample_environment=0, lights=[moving], frames=[0, 1])
        once, _, _ = self.render(self.transfer, precalc_light_per_frame=0, **dark)
        each, _, _ = self.render(self.transfer, precalc_light_per_frame=1, **dark)
        overhead, _, _ = self.render(self.transfer, environment=(0, 0, 0), sample_environment=0,
                                     lights=[((0.0, 0.0, 1.0), (1.0, 1.0, 1.0))])
        low, _, _ = self.render(self.transfer, environment=(0, 0, 0), sample_environment=0,
                                lights=[((1.0, 0.0, 0.25), (1.0, 1.0, 1.0))])
        self.assertLess(low[FAR][0], overhead[FAR][0] * 0.7)
        self.assertAlmostEqual(once[FAR][0], overhead[FAR][0], delta=0.02)
        self.assertAlmostEqual(each[FAR][0], low[FAR][0], delta=0.02)

    def test_the_file_is_found_along_the_asset_path(self):
        os.environ["NYRA_ASSET_PATH"] = self.dir.name
        try:
            image, log, _ = self.render("occlusion")
        finally:
            del os.environ["NYRA_ASSET_PATH"]
        self.assertNotIn("Cannot open file", log)
        self.assertAlmostEqual(image[FAR][0], 0.8, delta=0.04)

    def test_file_errors_abort_and_shade_black(self):
        missing = os.path.join(self.dir.name, "missing")
        _, log, _ = self.render(missing, aborts=True)
        self.assertIn('Cannot open file: "%s.nrsh": No such file or directory.' % missing, log)
        _, log, _ = self.render(self.one, aborts=True)
        self.assertIn('File "%s.nrsh" contains data for one object only. Please select a whole scene nrsh file!'
                      % self.one, log)
        # A plane whose nodeID the file lacks shades black; the box keeps its light.
        image, log, _ = self.render(self.occlusion, nodes={"plane_attributes": "nodeID=99"})
        self.assertIn("Cannot find spherical harmonics for", log)
        self.assertEqual(list(image[FAR]), [0.0, 0.0, 0.0])
        self.assertGreater(image[SIZE // 2, SIZE // 2][0], 0.0)
        # A node without mesh information is reported and keeps no record.
        def infinite(s):
            ground = s.plugin("GeomInfinitePlane")
            s.plugin("Node", geometry=ground, material=kelvan(s, s.plugin("BRDFDiffuse")),
                     transform=translation(0, 0, -50), user_attributes="nodeID=7")
        _, log, _ = self.render(self.occlusion, extra=infinite)
        self.assertRegex(log, r"\S* is not polygonal mesh and has no spherical harmonics\.")
        # A file name of another file, and one whose last component only ends like it.
        for name in ("other.nrsh", "xoccupation.nrsh", "/somewhere/cclusion.nrsh"):
            image, _, _ = self.render(self.occlusion, nodes={"plane_attributes": "nodeID=7;nrshFileName=" + name})
            self.assertEqual(list(image[FAR]), [0.0, 0.0, 0.0], name)
        image, _, _ = self.render(self.occlusion,
                                  nodes={"plane_attributes": "nodeID=7;nrshFileName=/elsewhere/occlusion.nrsh"})
        self.assertGreater(image[FAR][0], 0.5)


if __name__ == "__main__":
    unittest.main()
