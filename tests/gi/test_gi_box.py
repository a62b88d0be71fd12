"""Indirect light in a closed box lit through an opening in its ceiling (examples/gi_box.py): what
GI adds, colour bleeding, the engines against each other, the multipliers, saturation, ambient
occlusion, the light cache's and the irradiance map's files, one against eight render threads, and
the photons a layered carpet keeps."""
import os
import tempfile
import unittest
import unittest.mock

import demo_scene
import gi_box
from image_files import read_pixels

W, H = 32, 24
# GI rays drawn without early stops, so that engines compare at equal sampling.
FIXED = {"adaptive_amount": 0.0}


def settings(base, gi=None, dmc_gi=None, light_cache=None, **rest):
    s = {k: dict(v) if isinstance(v, dict) else v for k, v in base.items()}
    for key, extra in (("gi", gi), ("dmc_gi", dmc_gi), ("light_cache", light_cache)):
        if extra:
            s.setdefault(key, {}).update(extra)
    s.update(rest)
    return s


def render(s, **kw):
    pixels, _, lines = gi_box.render(width=W, height=H, **dict(s, **kw))
    return pixels[..., :3], lines


def cache_settings(**light_cache):
    lc = {"subdivs": 120, "num_passes": 4}
    lc.update(light_cache)
    return settings(gi_box.CACHE, light_cache=lc, dmc=FIXED)


def imap_settings(**irradiance_map):
    im = {"min_rate": -3, "max_rate": 0, "subdivs": 16, "interp_samples": 20}
    im.update(irradiance_map)
    s = settings(cache_settings(), gi={"primary_engine": 0})
    s["irradiance_map"] = im
    return s


# The sun's beam covers the opening; its photons.
SUN_PHOTONS = {"beamRadius": 1.2, "photonSubdivs": 300}


def photon_settings(gi=None, **photon_map):
    """The photon map as the secondary engine; the lights give the direct light unless
    store_direct_light is given."""
    pm = {"store_direct_light": False}
    pm.update(photon_map)
    return settings(gi_box.BRUTE, dmc=FIXED, gi=gi or {"secondary_engine": 1}, sun_photons=SUN_PHOTONS,
                    photon_map=pm)


def rays(lines):
    return sum(int(l.split()[-1]) for l in lines if l.strip().startswith("Rays traced in the frame:"))


def roughness(image, mask):
    """Pixel noise: the mean absolute difference between a pixel and the mean of its 3 x 3
    neighbourhood, over the masked pixels away from the border, relative to their mean."""
    grey = image.mean(axis=2)
    h, w = grey.shape
    local = sum(grey[1 + dy:h - 1 + dy, 1 + dx:w - 1 + dx] for dy in (-1, 0, 1) for dx in (-1, 0, 1)) / 9.0
    inner = mask[1:-1, 1:-1]
    return float(abs(grey[1:-1, 1:-1] - local)[inner].mean() / grey[1:-1, 1:-1][inner].mean())


class GIBoxTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.off, _ = render({})
        # The pixels that direct light does not reach: the walls, the ceiling, the floor's shadow.
        cls.dark = cls.off.sum(axis=2) == 0.0
        cls.brute, _ = render(settings(gi_box.BRUTE, dmc=FIXED))
        cls.cache, cls.cache_lines = render(cache_settings())
        cls.imap, cls.imap_lines = render(imap_settings())
        cls.photons, cls.photon_lines = render(photon_settings())

    def test_shadowed_walls_brighten_only_with_gi_on(self):
        self.assertGreater(self.dark.mean(), 0.5)
        self.assertEqual(float(self.off[self.dark].max()), 0.0)
        for name, image in (("brute force", self.brute), ("light cache", self.cache)):
            lit = image[self.dark].sum(axis=1)
            self.assertGreater(float((lit > 0).mean()), 0.95, name)
            self.assertGreater(float(lit.mean()), 0.01, name)
        # The sunlit floor keeps its direct light and gains a little.
        lit = ~self.dark
        self.assertGreaterEqual(float(self.brute[lit].sum()), float(self.off[lit].sum()))

    def test_the_red_wall_bleeds_onto_the_white_floor(self):
        # The shadowed floor near the red (left) wall against the floor near the white right wall.
        rows = slice(H * 3 // 4, H)
        left, right = self.cache[rows, : W // 4], self.cache[rows, -(W // 4):]
        left_dark, right_dark = self.dark[rows, : W // 4], self.dark[rows, -(W // 4):]
        l, r = left[left_dark].mean(axis=0), right[right_dark].mean(axis=0)
        self.assertGreater(l[0] / l[1], 1.5 * r[0] / r[1])
        self.assertGreater(l[0], 1.3 * l[1])

    def test_brute_force_and_the_light_cache_agree_on_the_mean(self):
        b, c = self.brute.mean(), self.cache.mean()
        self.assertLess(abs(b - c) / b, 0.03, (b, c))
        # ... on the indirect light alone too, within twice that.
        ib, ic = b - self.off.mean(), c - self.off.mean()
        self.assertLess(abs(ib - ic) / ib, 0.06, (ib, ic))

    def test_light_cache_settings_keep_the_mean(self):
        cases = (
            ("direct light shaded at the first hit", {"store_direct_light": False}, None),
            ("no filter", {"filter_type": 0}, None),
            ("fixed filter", {"filter_type": 2, "filter_size": 0.04}, None),
            ("prefilter", {"prefilter": True, "prefilter_samples": 8}, None),
            ("world scale", {"world_scale": True, "sample_size": 0.05}, None),
            ("fly-through", {"mode": 1}, None),
            ("primary engine", {}, {"primary_engine": 3}),
        )
        b = self.brute.mean()
        for name, lc, gi in cases:
            s = cache_settings(**lc)
            if gi:
                s = settings(s, gi=gi)
            image, _ = render(s)
            self.assertLess(abs(image.mean() - b) / b, 0.03, name)
            self.assertGreater(float(image[self.dark].mean()), 0.5 * float(self.brute[self.dark].mean()), name)

    def test_early_stops_keep_the_mean_where_few_rays_find_the_light(self):
        # Over a fine cache the ceiling and the walls' tops are lit by the sunlit floor patch, which
        # few of their rays find: a gather that stopped on its first rays' look came out a quarter
        # dark there (0.73 of a long render's top third, 0.78 of its middle one, at 64 rays).
        lc = {"subdivs": 500, "sample_size": 0.02, "num_passes": 4}
        adaptive = {"adaptive_amount": 0.85, "adaptive_threshold": 0.01, "adaptive_min_samples": 8}
        long_render, _ = render(settings(gi_box.CACHE, light_cache=lc, dmc=FIXED, dmc_gi={"subdivs": 24}))
        fixed, fixed_lines = render(settings(gi_box.CACHE, light_cache=lc, dmc=FIXED))
        early, early_lines = render(settings(gi_box.CACHE, light_cache=lc, dmc=adaptive))
        self.assertLess(rays(early_lines), rays(fixed_lines), "the early stops took every ray")
        self.assertLess(abs(early.mean() / long_render.mean() - 1.0), 0.03)
        for third in range(3):
            rows = slice(H * third // 3, H * (third + 1) // 3)
            e, l = float(early[rows].mean()), float(long_render[rows].mean())
            self.assertLess(abs(e / l - 1.0), 0.1, (third, e, l))

    def test_the_prepass_reports_its_passes(self):
        lines = [l.strip() for l in self.cache_lines]
        self.assertIn("Light cache: tracing 14400 paths in 4 pass(es)", lines)
        for i in range(1, 5):
            self.assertTrue(any(l.startswith("Light cache: pass %d of 4 done" % i) for l in lines), lines)
        self.assertIn("GI on: primary engine brute force, secondary engine light cache, depth 100", lines)

    def test_secondary_multiplier_zero_gives_the_one_bounce_image(self):
        one_bounce, _ = render(settings(gi_box.BRUTE, dmc=FIXED, dmc_gi={"depth": 1}))
        for name, base in (("brute force", settings(gi_box.BRUTE, dmc=FIXED)), ("light cache", cache_settings())):
            image, _ = render(settings(base, gi={"secondary_multiplier": 0.0}))
            self.assertLess(abs(image - one_bounce).max(), 1e-6, name)
        self.assertLess(float(one_bounce[self.dark].mean()), 0.8 * float(self.brute[self.dark].mean()))

    def test_primary_multiplier_scales_the_indirect_light(self):
        half, _ = render(settings(gi_box.BRUTE, dmc=FIXED, gi={"primary_multiplier": 0.5}))
        self.assertLess(abs(half - (self.off + 0.5 * (self.brute - self.off))).max(), 1e-4)

    def test_saturation_and_contrast_act_on_the_indirect_light(self):
        grey, _ = render(settings(gi_box.BRUTE, dmc=FIXED, gi={"saturation": 0.0}))
        # The white surfaces in shadow show the GI as it is (the red wall multiplies it by red).
        white = self.dark & (self.brute[..., 0] < 2.0 * self.brute[..., 1])
        gi = grey[white]
        self.assertLess(abs(gi[:, 0] - gi[:, 1]).max(), 1e-5)
        self.assertLess(abs(gi[:, 1] - gi[:, 2]).max(), 1e-5)
        # The grey keeps the intensity of the coloured GI.
        coloured = self.brute[white]
        self.assertLess(abs(gi.sum() - coloured.sum()) / coloured.sum(), 1e-3)
        self.assertGreater(abs(coloured[:, 0] - coloured[:, 1]).max(), 0.01)
        # Contrast 2 around a base above every GI value darkens all of it (to black at 0).
        darker, _ = render(settings(gi_box.BRUTE, dmc=FIXED, gi={"contrast": 2.0, "contrast_base": 0.5}))
        self.assertLess(float(darker[self.dark].sum()), 0.5 * float(coloured.sum()))

    def test_ambient_occlusion_darkens_the_corners(self):
        ao, _ = render(settings(gi_box.BRUTE, dmc=FIXED, gi={"ao_on": True, "ao_radius": 0.6, "ao_amount": 1.0,
                                                                "ao_subdivs": 6}))
        ratio = (ao.sum(axis=2) + 1e-9) / (self.brute.sum(axis=2) + 1e-9)
        self.assertLessEqual(float(ratio[self.dark].max()), 1.0 + 1e-6)
        # Where the back wall meets the floor and the left wall, against the middle of the back wall.
        self.assertLess(float(ratio[12, 9]), 0.6)
        self.assertGreater(float(ratio[5, 16]), 0.85)

    def test_the_irradiance_map_agrees_with_brute_force_with_less_noise(self):
        b, m = self.brute.mean(), self.imap.mean()
        self.assertLess(abs(b - m) / b, 0.03, (b, m))
        self.assertGreater(float(self.imap[self.dark].mean()), 0.5 * float(self.brute[self.dark].mean()))
        # Brute force traces 64 rays at each of the 768 pixels, the map 256 at each of under 200
        # samples; the interpolated map is smoother on the shadowed surfaces.
        self.assertLess(roughness(self.imap, self.dark), 0.8 * roughness(self.brute, self.dark))

    def test_the_irradiance_map_prepass(self):
        lines = [l.strip() for l in self.imap_lines]
        self.assertIn("GI on: primary engine irradiance map, secondary engine light cache, depth 100", lines)
        self.assertIn("Irradiance map prepass: 1 map(s), rates -3 to 0", lines)
        for i in range(1, 5):
            self.assertTrue(any(l.startswith("Irradiance map prepass: pass %d of 4 done" % i) for l in lines), lines)
        # Samples where the map is not smooth: far fewer than the pixels.
        last = next(l for l in lines if l.startswith("Irradiance map prepass: pass 4 of 4 done"))
        self.assertTrue(0 < int(last.split(", ")[1].split()[0]) < W * H // 3, last)
        # The light cache is built before the map's samples that read it.
        first = lambda text: next(i for i, l in enumerate(lines) if l.startswith(text))
        self.assertLess(first("Light cache: pass 4 of 4 done"), first("Irradiance map prepass: pass 1"))

    def test_the_prepass_shows_in_the_frame_buffer(self):
        folder = self.enterContext(tempfile.TemporaryDirectory(prefix="nyra_calc_"))

        def snapshots(show):
            """The frame buffer as the prepass's first and last passes end."""
            saved = {}

            def watch(renderer, line):
                for i in (1, 4):
                    if line.strip().startswith("Irradiance map prepass: pass %d of 4 done" % i):
                        path = os.path.join(folder, "%s_%d.exr" % (show, i))
                        if renderer.save_nfb_image(path):
                            saved[i] = read_pixels(path)[..., :3]
            image, _ = render(imap_settings(show_calc_phase=show != "off", show_direct_light=show == "all"),
                              watch=watch)
            return saved, image

        saved, image = snapshots("all")
        self.assertEqual(sorted(saved), [1, 4])
        # Rate -3: one ray per 8 x 8 pixels, its colour over its cell.
        coarse = saved[1]
        self.assertEqual(coarse.shape, image.shape)
        for y in range(0, H, 8):
            for x in range(0, W, 8):
                cell = coarse[y:y + 8, x:x + 8]
                self.assertLess(float(abs(cell - cell[0, 0]).max()), 1e-6, (x, y))
        self.assertGreater(float(coarse.mean()), 0.5 * float(image.mean()))
        # The last pass traces every pixel: the image as the map then gives it.
        self.assertLess(abs(float(saved[4].mean()) - float(image.mean())) / float(image.mean()), 0.1)
        self.assertLess(float(abs(saved[4] - image).mean()), 0.1 * float(image.mean()))
        # Without the direct light: the map's light alone, darker than the shaded rays but some.
        lit = saved[1]
        saved, _ = snapshots("indirect")
        self.assertEqual(sorted(saved), [1, 4])
        self.assertGreater(float(saved[1].mean()), 0.0)
        self.assertLess(float(saved[1].mean()), float(lit.mean()))
        # The sunlit floor shows no brighter than the shadowed walls' light there.
        self.assertLess(float(saved[4][~self.dark].mean()), 2.0 * float(saved[4][self.dark].mean()))
        # Off: nothing reaches the frame buffer before the image.
        saved, _ = snapshots("off")
        for i, shown in saved.items():
            self.assertLess(float(abs(shown).max()), 1e-6, i)

    def test_the_photon_map_as_secondary_engine_agrees_with_brute_force(self):
        b, p, o = self.brute.mean(), self.photons.mean(), self.off.mean()
        self.assertLess(abs(b - p) / b, 0.05, (b, p))
        self.assertLess(abs((b - o) - (p - o)) / (b - o), 0.1, (b, p))
        lines = [l.strip() for l in self.photon_lines]
        self.assertIn("GI on: primary engine brute force, secondary engine photon map, depth 1", lines)
        self.assertIn("Photon map: emitting 90000 photons", lines)
        # The photons that entered the box, none of them the sun's direct light on the floor.
        stored = int(next(l for l in lines if l.endswith("photons stored")).split()[2])
        self.assertTrue(1000 < stored < 90000, stored)

    def test_a_photon_map_holding_the_direct_light_lights_the_bounces(self):
        b = self.brute.mean()
        for name, pm in (("density estimate", {}), ("convex hull", {"convex_hull_estimate": True})):
            image, lines = render(photon_settings(store_direct_light=True, **pm))
            # The hull's corners at a lit patch's edge (looked up from its shadow) spread its light.
            self.assertLess(abs(image.mean() - b) / b, 0.08 if pm else 0.03, name)
        stored = int(next(l for l in lines if l.endswith("photons stored")).split()[2])
        self.assertGreater(stored, 90000)
        # The bounces' hits take their direct light from the map: no shadow rays there.
        _, without = render(photon_settings(store_direct_light=False))
        self.assertLess(rays(lines), rays(without))

    def test_photon_map_settings_keep_the_mean(self):
        cases = (
            ("primary engine", {}, {"primary_engine": 1}),
            ("prefilter", {"prefilter": True, "prefilter_samples": 8}, None),
            ("convex hull", {"convex_hull_estimate": True}, None),
            ("max density", {"max_density": 0.05}, None),
            ("fixed search distance", {"auto_search_distance": False, "search_distance": 0.3}, None),
            ("retraced corners", {"retrace_corners": 1.0, "retrace_bounces": 2}, None),
            ("more photons per estimate", {"max_photons": 100}, None),
        )
        b, o = self.brute.mean(), self.off.mean()
        for name, pm, gi in cases:
            image, _ = render(photon_settings(gi=gi, **pm))
            self.assertLess(abs(image.mean() - b) / b, 0.05, name)
            self.assertLess(abs(image.mean() - self.photons.mean()) / (b - o), 0.15, name)
        # The multiplier scales what the map answers: nothing at 0, the one-bounce image.
        one_bounce, _ = render(settings(gi_box.BRUTE, dmc=FIXED, dmc_gi={"depth": 1}))
        dark, _ = render(photon_settings(multiplier=0.0))
        self.assertLess(abs(dark - one_bounce).max(), 1e-6)

    def test_the_photon_map_file(self):
        folder = self.enterContext(tempfile.TemporaryDirectory(prefix="nyra_pm_"))
        saved = os.path.join(folder, "box.nyph")
        first, lines = render(photon_settings(auto_save=True, auto_save_file=saved))
        self.assertLess(abs(first - self.photons).max(), 1e-6)
        self.assertTrue(any("photons saved to" in l for l in lines), lines)
        again, lines = render(photon_settings(mode=1, file=saved))
        self.assertLess(abs(again - first).max(), 1e-6)
        self.assertTrue(any("photons read from" in l for l in lines), lines)
        self.assertFalse(any("emitting" in l for l in lines), lines)
        data = open(saved, "rb").read()
        # The first photon's normal (after its position) twice as long.
        long_normal = data[:24 + 24] + b"\x00\x00\x00\x40" * 3 + data[24 + 36:]
        damaged = {"cut short": data[: len(data) - 9], "not a map": b"not a photon map at all" * 4,
                   "bad count": data[:16] + b"\xff" * 8 + data[24:], "long normal": long_normal, "empty": b"",
                   "missing": None}
        self.check_damaged_files_refused(folder, damaged, lambda path: photon_settings(mode=1, file=path),
                                         "Photon map: ", "the map is computed instead", first)

    def test_engines_in_place_of_those_the_core_lacks(self):
        # Unknown engine numbers are brute force.
        image, lines = render(settings(gi_box.BRUTE, dmc=FIXED, gi={"primary_engine": 9, "secondary_engine": 7}))
        self.assertLess(abs(image - self.brute).max(), 1e-6)
        self.assertIn("GI on: primary engine brute force, secondary engine brute force, depth 8",
                      [l.strip() for l in lines])
        # Progressive path tracing: brute force to the cache's depth, no prepass.
        image, lines = render(settings(cache_settings(mode=3, depth=8)))
        self.assertLess(abs(image - self.brute).max(), 1e-6)
        self.assertFalse(any("Light cache:" in l for l in lines))

    def test_the_gi_environment(self):
        sky = settings(gi_box.BRUTE, dmc=FIXED, sun=0.0)
        blue, _ = render(settings(sky, environment={"bg_color": gi_box.N.Color(0, 0, 0),
                                                    "gi_color": gi_box.N.Color(0.2, 0.4, 1.0)}))
        # Black GI colour: the background lights the box instead.
        white, _ = render(settings(sky, environment={"bg_color": gi_box.N.Color(1, 1, 1)}))
        b = blue[self.dark].mean(axis=0)
        self.assertGreater(b[2], 2 * b[0])
        w = white[self.dark].mean(axis=0)
        self.assertGreater(float(w.min()), 0.01)
        self.assertLess(abs(w[1] - w[2]), 0.02 * w[1] + 1e-4)

    def test_reflective_caustics_switch_for_gi_rays(self):
        # A mirror floor under a white sky: GI rays reach the sky through the mirror only with
        # reflective caustics on.
        sky = settings(gi_box.BRUTE, dmc=FIXED, sun=0.0, mirror_floor=True,
                       environment={"bg_color": gi_box.N.Color(0, 0, 0), "gi_color": gi_box.N.Color(1, 1, 1)})
        walls = {}
        for on in (False, True):
            image, _ = render(settings(sky, gi={"reflect_caustics": on}))
            walls[on] = float(image[: H // 2].mean())
        self.assertGreater(walls[True], 1.05 * walls[False])

    def test_one_and_eight_threads_give_the_same_image(self):
        for name, s in (("brute force", settings(gi_box.BRUTE)), ("light cache", cache_settings()),
                        ("irradiance map", imap_settings()), ("photon map", photon_settings())):
            one, _ = render(s, threads=1)
            eight, _ = render(s, threads=8)
            self.assertLess(abs(one - eight).max(), 1e-3, name)

    def test_renders_take_the_callers_render_threads_unless_told_otherwise(self):
        def started(lines):
            return [l for l in lines if "Starting the render sequence" in l]

        self.enterContext(unittest.mock.patch.dict(os.environ, {"NYRA_RENDER_THREADS": "3"}))
        for threads, used in ((0, 3), (2, 2), (0, 3)):
            _, lines = render({}, threads=threads)
            self.assertEqual(len(started(lines)), 1, lines)
            self.assertIn("(%d thread(s))" % used, started(lines)[0])
            self.assertEqual(os.environ.get("NYRA_RENDER_THREADS"), "3")

    def test_a_renderer_renders_a_scene_built_again_as_it_rendered_the_first(self):
        # Nothing of a render (its cache, its maps, its buffers) leaks into the next.
        for name, s in (("light cache", cache_settings()), ("irradiance map", imap_settings())):
            once, _ = render(s)
            again, lines = render(s, renders=2)
            self.assertEqual(len([l for l in lines if "Rendering image %d x %d" % (W, H) in l]), 2, name)
            self.assertLess(abs(once - again).max(), 1e-6, name)

    def test_one_and_eight_threads_build_the_same_light_cache(self):
        """The cache's file, byte for byte: the passes' samples merge in path order on any count of
        threads, whichever thread searches them."""
        folder = self.enterContext(tempfile.TemporaryDirectory(prefix="nyra_lc_"))
        files = {}
        for threads in (1, 8):
            files[threads] = os.path.join(folder, "box_%d.nylc" % threads)
            render(cache_settings(subdivs=200, auto_save=True, auto_save_file=files[threads]), threads=threads)
        with open(files[1], "rb") as one, open(files[8], "rb") as eight:
            self.assertEqual(one.read(), eight.read())

    def test_the_light_cache_file(self):
        folder = self.enterContext(tempfile.TemporaryDirectory(prefix="nyra_lc_"))
        saved = os.path.join(folder, "box.nylc")
        first, _ = render(cache_settings(auto_save=True, auto_save_file=saved))
        self.assertGreater(os.path.getsize(saved), 60)
        again, lines = render(cache_settings(mode=2, file=saved))
        self.assertLess(abs(again - first).max(), 1e-6)
        self.assertTrue(any("points read from" in l for l in lines), lines)
        self.assertFalse(any("Light cache: tracing" in l for l in lines))
        data = open(saved, "rb").read()
        damaged = {"cut short": data[: len(data) - 7], "not a cache": b"hello world, no light cache here" * 3,
                   "bad count": data[:48] + b"\xff" * 8 + data[56:], "empty": b""}
        # The cache is computed as without a file.
        self.check_damaged_files_refused(folder, damaged, lambda path: cache_settings(mode=2, file=path),
                                         "Light cache: ", "the cache is computed instead", first)

    def check_damaged_files_refused(self, folder, damaged, make_settings, prefix, message, computed):
        """Renders from each damaged file (None: no file): the error line, and the image computed."""
        for name, content in damaged.items():
            path = os.path.join(folder, name.replace(" ", "_"))
            if content is not None:
                with open(path, "wb") as f:
                    f.write(content)
            image, lines = render(make_settings(path))
            self.assertTrue(any(l.strip().startswith(prefix) and message in l for l in lines), (name, lines))
            self.assertLess(abs(image - computed).max(), 1e-6, name)

    def test_the_irradiance_map_file(self):
        folder = self.enterContext(tempfile.TemporaryDirectory(prefix="nyra_im_"))
        saved = os.path.join(folder, "box.nyim")
        first, lines = render(imap_settings(auto_save=True, auto_save_file=saved))
        self.assertLess(abs(first - self.imap).max(), 1e-6)
        self.assertTrue(any("samples saved to" in l for l in lines), lines)
        again, lines = render(imap_settings(mode=2, file=saved))
        self.assertLess(abs(again - first).max(), 1e-6)
        self.assertTrue(any("samples read from" in l for l in lines), lines)
        data = open(saved, "rb").read()
        # A sample's radius (the 7th word of the first 96-byte record after the 24-byte header).
        nan_radius = data[:24 + 24] + b"\x00\x00\xc0\x7f" + data[24 + 28:]
        damaged = {"cut short": data[: len(data) - 5], "not a map": b"no irradiance map in here" * 4,
                   "bad count": data[:16] + b"\xff" * 8 + data[24:], "nan radius": nan_radius, "empty": b"",
                   "missing": None}
        self.check_damaged_files_refused(folder, damaged, lambda path: imap_settings(mode=2, file=path),
                                         "Irradiance map: ", "the map is computed instead", first)


def carpet_box(scene, width, height, carpet=None, **settings):
    """The box with a carpet over its floor of the BRDF carpet(scene) makes."""
    gi_box.build(scene, width, height, **settings)
    corners = [(-0.9, -0.9, 0.002), (0.9, -0.9, 0.002), (0.9, 0.9, 0.002), (-0.9, 0.9, 0.002)]
    scene.plugin("Node", geometry=gi_box.mesh(scene, corners, gi_box.quad(0, 1, 2, 3)),
                 material=demo_scene.kelvan(scene, carpet(scene)),
                 transform=demo_scene.translation(0, 0, 0))


def diffuse(grey, **values):
    return lambda s: s.plugin("BRDFDiffuse", color=gi_box.N.Color(grey, grey, grey), **values)


def half_weight(s):
    half = gi_box.N.Color(0.5, 0.5, 0.5)
    return s.plugin("TexChecker", white_color=half, black_color=half)


class LayeredPhotonsTest(unittest.TestCase):
    """A carpet that reflects 0.45 diffusely, plain or as a layered BRDF of black over 0.9, under the
    photon map as the primary engine: the photons the sun brings through the opening land on it, are
    kept and bounce on, the same for each."""

    def test_a_layered_carpet_keeps_and_bounces_the_photons_a_plain_one_does(self):
        photon_gi = {"gi": {"on": True, "primary_engine": 1, "secondary_engine": 0}, "photon_map": {},
                     "sun_photons": SUN_PHOTONS}

        def run(carpet):
            pixels, _, lines = gi_box.render(width=W, height=H, builder=carpet_box, carpet=carpet, **photon_gi)
            return pixels[..., :3], next(l for l in lines if l.endswith("photons stored"))

        plain, plain_stored = run(diffuse(0.45))
        self.assertNotIn(" 0 photons", plain_stored)
        black = gi_box.N.Color(0.0, 0.0, 0.0)
        cases = {
            "half of the black layer's weight": lambda s: s.plugin(
                "BRDFLayered", brdfs=[diffuse(0.0)(s), diffuse(0.9)(s)], weights=[half_weight(s)]),
            "half let through by the black layer's BRDF": lambda s: s.plugin(
                "BRDFLayered", brdfs=[s.plugin("BRDFDiffuse", color=black,
                                               transparency=gi_box.N.Color(0.5, 0.5, 0.5)), diffuse(0.9)(s)]),
        }
        for name, carpet in cases.items():
            with self.subTest(name):
                image, stored = run(carpet)
                self.assertEqual(stored, plain_stored)
                self.assertLess(float(abs(image.mean() - plain.mean())), 0.01 * float(plain.mean()))


if __name__ == "__main__":
    unittest.main()
