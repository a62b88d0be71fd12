"""The NewGI engine's preview through PyNyra: a closed box with a red left wall, lit by one omni
light under a shade, rendered by the engine's own path tracer in place of the core's buckets."""
import os
import unittest

import numpy

import demo_scene
import gi_box

N = gi_box.N
W, H = 32, 24


def settings(scene, width, height, engine=True):
    """The image of width x height with one camera ray a pixel and a black environment, rendered
    by the engine or, without it, by the core's buckets."""
    s = scene
    s.plugin("SettingsOutput", img_width=width, img_height=height)
    s.plugin("SettingsImageSampler", type=0, fixed_subdivs=1)
    s.plugin("SettingsRaycaster")
    s.plugin("SettingsEnvironment", bg_color=N.Color(0.0, 0.0, 0.0))
    if engine:
        s.plugin("NewGI")


def build(scene, width, height, engine=True, decay=0.0, shade_sides=2, sphere=False, mesh_light=False, omni=True,
          standard=False):
    """The box of examples/gi_box.py closed at the top, the light hanging under its ceiling with a
    shade below it that hides the middle of the floor from it (two coincident faces, or one); a
    sphere light or a mesh light beside it, or the mesh light in its place (omni False). With
    standard, the surfaces are of the standard material, the nodes' material itself."""
    s = scene
    settings(s, width, height, engine)
    s.plugin("RenderView", transform=demo_scene.look_at(*gi_box.CAMERA), fov=1.6, use_scene_offset=False)
    if omni:
        s.plugin("LightOmni", transform=demo_scene.translation(0.0, 0.4, 1.9), intensity=3.0,
                 color=N.Color(1.0, 1.0, 1.0), decay=decay, shadowRadius=0.0)
    if standard:
        white = s.plugin("BRDFNyraMtl", diffuse=N.Color(0.6, 0.6, 0.6))
        red = s.plugin("BRDFNyraMtl", diffuse=N.Color(0.7, 0.08, 0.06))
    else:
        white = demo_scene.kelvan(s, s.plugin("BRDFDiffuse", color=N.Color(0.6, 0.6, 0.6)))
        red = demo_scene.kelvan(s, s.plugin("BRDFDiffuse", color=N.Color(0.7, 0.08, 0.06)))
    corners = [(-1, -1, 0), (1, -1, 0), (1, 1, 0), (-1, 1, 0), (-1, -1, 2), (1, -1, 2), (1, 1, 2), (-1, 1, 2)]
    q = gi_box.quad
    walls = q(5, 6, 2, 1) + q(6, 7, 3, 2) + q(4, 5, 1, 0) + q(0, 1, 2, 3) + q(7, 6, 5, 4)
    origin = demo_scene.translation(0, 0, 0)
    s.plugin("Node", geometry=gi_box.mesh(s, corners, walls), material=white, transform=origin)
    left = [(-1, -1, 0), (-1, 1, 0), (-1, 1, 2), (-1, -1, 2)]
    s.plugin("Node", geometry=gi_box.mesh(s, left, q(0, 1, 2, 3)), material=red, transform=origin)
    # The shade, a square of 0.5 half way down under the light.
    shade = [(-0.25, 0.15, 1.0), (0.25, 0.15, 1.0), (0.25, 0.65, 1.0), (-0.25, 0.65, 1.0)]
    faces = q(0, 1, 2, 3) + (q(3, 2, 1, 0) if shade_sides == 2 else [])
    s.plugin("Node", geometry=gi_box.mesh(s, shade, faces), material=white,
             transform=origin)
    if sphere:
        # A small sphere light beside the omni, in view under the ceiling.
        s.plugin("LightSphere", transform=demo_scene.translation(0.3, 0.4, 1.6), intensity=20.0, radius=0.1,
                 color=N.Color(1.0, 1.0, 1.0))
    if mesh_light:
        # A small square facing the camera and the floor, in view at the top.
        square = [(-0.45, 0.806, 1.344), (-0.15, 0.806, 1.344), (-0.15, 0.594, 1.556), (-0.45, 0.594, 1.556)]
        s.plugin("LightMesh", geometry=gi_box.mesh(s, square, q(0, 1, 2, 3)), transform=origin, intensity=100.0,
                 color=N.Color(1.0, 1.0, 1.0))


def mapped_box(scene, width, height, level):
    """The box with its colours doubled and clamped at the level."""
    build(scene, width, height)
    scene.plugin("SettingsColorMapping", dark_mult=2.0, bright_mult=2.0, clamp_output=True, clamp_level=level)


def brute_force(scene, width, height):
    """The box rendered by the core with brute-force GI to many bounces."""
    build(scene, width, height, engine=False)
    scene.plugin("SettingsGI", on=True, primary_engine=2, secondary_engine=2)
    scene.plugin("SettingsDMCGI", subdivs=16, depth=20)
    scene.plugin("SettingsDMCSampler", adaptive_amount=0.0)


def render(engine=True, watch=None, threads=0, builder=build, mode=None, scale=1, **settings):
    """The W x H image; with a scale, rendered at scale times the size and each scale x scale square
    of pixels averaged into one, so with scale squared times the paths of a pixel."""
    if builder is build:
        settings["engine"] = engine
    if mode is not None:
        os.environ["NYRA_NEWGI_MODE"] = mode
    try:
        pixels, _, lines = gi_box.render(W * scale, H * scale, builder=builder, watch=watch, threads=threads,
                                         **settings)
    finally:
        if mode is not None:
            os.environ.pop("NYRA_NEWGI_MODE", None)
    return pixels[..., :3].reshape(H, scale, W, scale, 3).mean(axis=(1, 3)), lines


def same_light(test, reference, image, tolerance, blocks):
    """The whole image's mean within tolerance of the reference's, each block's of a 4 x 4 grid
    within `blocks`."""
    b = float(reference.mean())
    test.assertGreater(b, 0.01)
    test.assertLess(abs(float(image.mean()) - b) / b, tolerance)
    for y in range(0, H, H // 4):
        for x in range(0, W, W // 4):
            r = float(reference[y:y + H // 4, x:x + W // 4].mean())
            e = float(image[y:y + H // 4, x:x + W // 4].mean())
            test.assertLess(abs(e - r) / r, blocks, (x, y, r, e))


class NewGIPreviewTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        os.environ.pop("NYRA_NEWGI_MODE", None)
        cls.core, cls.core_lines = render(engine=False)
        cls.image, cls.lines = render()

    def test_the_engine_renders_the_frame_instead_of_the_buckets(self):
        self.assertTrue(any("Rendering image" in l and "bucket" in l for l in self.core_lines))
        self.assertFalse(any("bucket(s)" in l for l in self.lines), self.lines)
        self.assertFalse(any("mode" in l and "not built" in l for l in self.lines))

    def test_floor_the_light_cannot_see_gets_bounced_light(self):
        # The pixels the light reaches in no way in the core's render (no GI there).
        dark = self.core.sum(axis=2) == 0.0
        self.assertGreater(float(dark.mean()), 0.05)
        lit = self.image[dark].sum(axis=1)
        self.assertGreater(float((lit > 0).mean()), 0.9)
        # The directly lit pixels keep roughly their light and gain some.
        seen = ~dark
        self.assertGreater(float(self.image[seen].mean()), float(self.core[seen].mean()))
        self.assertLess(float(self.image[seen].mean()), 3.0 * float(self.core[seen].mean()))

    def test_the_preview_agrees_with_the_cores_brute_force(self):
        reference, _ = render(builder=brute_force)
        b = float(reference.mean())
        self.assertLess(abs(float(self.image.mean()) - b) / b, 0.03)
        # Block by block of a 4 x 4 grid.
        for y in range(0, H, H // 4):
            for x in range(0, W, W // 4):
                r = float(reference[y:y + H // 4, x:x + W // 4].mean())
                e = float(self.image[y:y + H // 4, x:x + W // 4].mean())
                self.assertLess(abs(e - r) / r, 0.15, (x, y))

    def test_the_standard_material_lights_as_the_diffuse_box(self):
        # The standard material of the same diffuse colours as the nodes' material: its BRDF hands
        # out parts (of weight 0) that let through what they do not reflect, all of a diffuse
        # surface, and answers for itself. The core's brute force renders this box 1 per cent
        # brighter than the diffuse one, a block up to 2.5 (the materials' own difference, the
        # direct light alike); the preview's spread from render to render is below 0.1 per cent,
        # a block's below 1.
        image, _ = render(standard=True)
        same_light(self, self.image, image, 0.02, 0.05)

    def test_the_engines_image_takes_the_colour_mapping(self):
        # Doubled and clamped at a level half the brightest pixel's: the preview's own paths, so
        # within their spread from render to render.
        level = 0.5 * float(self.image.max())
        mapped, _ = render(builder=lambda scene, width, height: mapped_box(scene, width, height, level))
        self.assertLessEqual(float(mapped.max()), level)
        want = float(numpy.minimum(2.0 * self.image, level).mean())
        self.assertLess(abs(float(mapped.mean()) - want) / want, 0.01)

    def test_the_red_wall_tints_the_floor_beside_it(self):
        # The floor's bottom rows: left half next to the red wall, right half away from it.
        floor = self.image[H - 4:, :, :]
        left, right = floor[:, : W // 3], floor[:, 2 * W // 3:]
        ratio = lambda p: float(p[..., 0].mean() / max(p[..., 1].mean(), 1e-9))
        self.assertGreater(ratio(left), 1.1 * ratio(right))

    def test_mode_records_choose_the_mode(self):
        # Every mode is built: no record warns.
        for value, said in (("1", None), ("2", None), ("0", None), ("7", None)):
            _, lines = render(mode=value)
            warned = [l for l in lines if "not built" in l]
            if said:
                self.assertTrue(any(said in l for l in warned), (value, warned))
            else:
                self.assertEqual(warned, [], value)



class NewGILightPathsTest(unittest.TestCase):
    """Light paths fall off as the light's direct light does. Most renders take the light with
    decay 2 and a shade of one face: of two coincident faces camera and light rays may each meet
    another one."""

    def test_the_box_as_it_is_agrees_in_both_modes(self):
        # No decay, the shade of two faces.
        preview, _ = render()
        for mode, tolerance in (("1", 0.03), ("2", 0.04)):
            image, _ = render(mode=mode)
            same_light(self, preview, image, tolerance, 0.12)

    # Under the omni light of decay 2, 0.1 from the back wall, a preview pixel's paths vary widely:
    # these renders take nine times a pixel's paths (scale 3), so that each block's mean spreads by
    # some 1 per cent from render to render and the whole image's by 0.2.
    decayed = None

    @classmethod
    def decayed_preview(cls):
        """The preview under the light of decay 2, rendered once for the tests that compare with it."""
        if cls.decayed is None:
            cls.decayed, _ = render(decay=2.0, shade_sides=1, scale=3)
        return cls.decayed

    def test_light_tracing_agrees_with_the_preview(self):
        preview = self.decayed_preview()
        traced, _ = render(decay=2.0, shade_sides=1, mode="1", scale=3)
        same_light(self, preview, traced, 0.03, 0.12)

    def test_bidirectional_paths_agree_with_the_preview(self):
        preview = self.decayed_preview()
        joined, _ = render(decay=2.0, shade_sides=1, mode="2", scale=3)
        # Paths of more than 8 vertices are not made: the closed box's shadow loses a few per cent.
        same_light(self, preview, joined, 0.04, 0.12)

    def test_eight_workers_give_the_image_of_one(self):
        one, _ = render(decay=2.0, shade_sides=1, mode="1", threads=1)
        eight, _ = render(decay=2.0, shade_sides=1, mode="1", threads=8)
        same_light(self, one, eight, 0.02, 0.05)


class NewGILightSurfacesTest(unittest.TestCase):
    """Lights with a surface of their own, seen by the camera, under light paths and the preview."""

    def test_a_light_with_a_surface_is_seen_and_lights_alike(self):
        # Beside the omni light of decay 2: nine times a pixel's paths, as for the box under it alone.
        preview, _ = render(decay=2.0, shade_sides=1, sphere=True, scale=3)
        for mode in ("1", "2"):
            image, _ = render(decay=2.0, shade_sides=1, sphere=True, mode=mode, scale=3)
            # The light's own surface, at the top of the image, about as bright as the preview sees
            # its mesh of segments (light paths leave the round sphere).
            top = lambda p: float(p[0, 19:22].mean())
            self.assertLess(abs(top(image) - top(preview)) / top(preview), 0.2, mode)
            same_light(self, preview, image, 0.05, 0.12)

    def test_a_mesh_light_is_seen_and_lights_alike(self):
        # The mesh light alone: its light paths leave its own surface, its surface is met by camera
        # paths and sampled by area, each weighed by the densities it reports. The pixels that see
        # the bright light in part vary widely: four times a pixel's paths (scale 2) keep the whole
        # image's spread from render to render to some 0.4 per cent and each block's to 0.7.
        settings = dict(decay=2.0, shade_sides=1, mesh_light=True, omni=False, scale=2)
        preview, _ = render(**settings)
        for mode in ("1", "2"):
            image, _ = render(mode=mode, **settings)
            same_light(self, preview, image, 0.04, 0.15)


if __name__ == "__main__":
    unittest.main()
