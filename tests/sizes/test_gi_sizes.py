"""The box of examples/gi_box.py, a room seen from inside, at 1280 x 720 through each GI engine,
and the spherical-harmonics renderer's scene at that size: every pixel rendered, and the image
averaged down to 320 x 180 lit as the same settings light it at that size."""
import os
import tempfile
import unittest

import gi_box
import sh_scene
from demo_scene import N, translation
from frames import assert_same_light, averaged, unrendered
from image_files import read_pixels

BIG, SMALL = (1280, 720), (320, 180)
CACHE = {"subdivs": 120, "num_passes": 4}
# The sun's beam covers the opening; its photons.
PHOTONS = {"photon_map": {"store_direct_light": False}, "sun_photons": {"beamRadius": 1.2, "photonSubdivs": 300}}
ENGINES = (
    ("brute force", {"gi": {"on": True, "primary_engine": 2, "secondary_engine": 2},
                     "dmc_gi": {"subdivs": 2, "depth": 3}}),
    ("brute force and light cache", {"gi": {"on": True, "primary_engine": 2, "secondary_engine": 3},
                                     "dmc_gi": {"subdivs": 2}, "light_cache": CACHE}),
    ("irradiance map and light cache", {"gi": {"on": True, "primary_engine": 0, "secondary_engine": 3},
                                        "light_cache": CACHE,
                                        "irradiance_map": {"min_rate": -3, "max_rate": -1, "subdivs": 16}}),
    ("light cache", {"gi": {"on": True, "primary_engine": 3, "secondary_engine": 3}, "light_cache": CACHE}),
    ("brute force and photon map", dict({"gi": {"on": True, "primary_engine": 2, "secondary_engine": 1},
                                         "dmc_gi": {"subdivs": 2}}, **PHOTONS)),
    ("photon map", dict({"gi": {"on": True, "primary_engine": 1, "secondary_engine": 1}}, **PHOTONS)),
)


class GIEngineSizesTest(unittest.TestCase):
    def test_each_engine_renders_the_whole_big_image(self):
        for name, settings in ENGINES:
            with self.subTest(engine=name):
                pixels, _, _ = gi_box.render(*BIG, **settings)
                self.assertEqual(pixels.shape, (BIG[1], BIG[0], 4))
                # Every pixel sees a wall: alpha 1.
                self.assertEqual(unrendered(pixels), 0)
                reference, _, _ = gi_box.render(*SMALL, **settings)
                assert_same_light(self, averaged(pixels, BIG[0] // SMALL[0]), reference)


class SphericalHarmonicsSizesTest(unittest.TestCase):
    def render(self, baked, width, height, folder):
        renderer, s = sh_scene.new_renderer()
        s.plugin("SettingsOutput", img_width=width, img_height=height)
        s.plugin("SettingsImageSampler", type=0, fixed_subdivs=1)
        s.plugin("SettingsEnvironment", bg_color=N.Color(0.6, 0.7, 1.0))
        s.plugin("RenderView", transform=translation(0, 0, 10), fov=1.0)
        sh_scene.add_nodes(s)
        s.plugin("SphericalHarmonicsRenderer", file_name=baked + ".nrsh", is_hemispherical=0, subdivs=30)
        renderer.setup_nfb(None)
        sh_scene.run(renderer, 0)
        out = os.path.join(folder, "%dx%d.exr" % (width, height))
        self.assertTrue(renderer.save_nfb_image(out))
        return read_pixels(out)

    def test_the_renderer_shades_the_whole_big_image(self):
        folder = self.enterContext(tempfile.TemporaryDirectory(prefix="nyra_sh_sizes_"))
        baked = os.path.join(folder, "occlusion")
        sh_scene.bake(baked, mode=1, bands=3, subdivs=16, file_format=1)
        pixels = self.render(baked, *BIG, folder)
        self.assertEqual(pixels.shape, (BIG[1], BIG[0], 4))
        # The plane and the box, and the sky around them.
        self.assertEqual(unrendered(pixels), 0)
        assert_same_light(self, averaged(pixels, BIG[0] // SMALL[0]), self.render(baked, *SMALL, folder))


if __name__ == "__main__":
    unittest.main()
