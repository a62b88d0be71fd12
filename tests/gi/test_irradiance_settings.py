"""The irradiance map's settings on the box of examples/gi_box.py: each keeps the brute-force mean
and does what it is there for (more samples where colours differ or surfaces come close,
independent passes, more rays near corners), and the interpolation and look-up modes answer alike."""
import unittest

import test_gi_box as box


def samples(lines):
    """The map's samples after the prepass's last pass."""
    last = [l.strip() for l in lines if l.strip().startswith("Irradiance map prepass: pass 4 of 4 done")]
    return int(last[-1].split(", ")[1].split()[0])


def rays(lines):
    return sum(int(l.split()[-1]) for l in lines if l.strip().startswith("Rays traced in the frame:"))


def materials(diffuse_type, **values):
    """A builder of the box whose diffuse BRDFs are of diffuse_type (its colour parameter first in
    values' keys as "colour") with the other values."""
    colour_name = values.pop("colour", "color")

    def builder(scene, width, height, **settings):
        plugin = scene.plugin

        def made(type_name, **params):
            if type_name == "BRDFDiffuse":
                params = dict(values, **{colour_name: params["color"]})
                type_name = diffuse_type
            return plugin(type_name, **params)

        scene.plugin = made
        box.gi_box.build(scene, width, height, **settings)
    return builder


class IrradianceMapSettingsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.brute, _ = box.render(box.settings(box.gi_box.BRUTE, dmc=box.FIXED))
        cls.imap, cls.lines = box.render(box.imap_settings())

    def test_each_setting_keeps_the_mean_and_has_its_effect(self):
        base_samples, base_rays = samples(self.lines), rays(self.lines)
        cases = (
            ("colour threshold", {"color_threshold": 0.05}, "more samples"),
            ("passes without the earlier ones", {"multipass": False}, "more samples"),
            ("grid centres", {"randomize_samples": False}, "another image"),
            ("sample visibility", {"check_sample_visibility": True}, None),
            ("detail enhancement", {"detail_enhancement": True, "detail_radius": 6.0, "detail_subdivs_mult": 0.5},
             "more rays"),
            ("detail radius in world units", {"detail_enhancement": True, "detail_scale": 1, "detail_radius": 0.3},
             "more rays"),
            # The defaults are the least-squares fit of the density-based look-up.
            ("weighted average of the nearest", {"interpolation_mode": 0, "lookup_mode": 0}, "another image"),
            ("Delaunay triangles of the overlapping", {"interpolation_mode": 2, "lookup_mode": 2}, "another image"),
            ("Voronoi fit of the quad-balanced", {"interpolation_mode": 3, "lookup_mode": 1}, "another image"),
        )
        b = float(self.brute.mean())
        for name, im, effect in cases:
            image, lines = box.render(box.imap_settings(**im))
            self.assertLess(abs(float(image.mean()) - b) / b, 0.03, name)
            if effect == "more samples":
                self.assertGreater(samples(lines), base_samples, name)
            elif effect == "more rays":
                self.assertGreater(rays(lines), base_rays, name)
            elif effect == "another image":
                self.assertGreater(float(abs(image - self.imap).max()), 1e-4, name)
            elif effect == "the same image":
                self.assertLess(float(abs(image - self.imap).max()), 1e-6, name)
        # Where no colours differ enough to refine, a strict distance threshold still adds samples
        # where surfaces come close.
        coarse = {"color_threshold": 100.0}
        _, lines = box.render(box.imap_settings(**coarse))
        image, strict = box.render(box.imap_settings(distance_threshold=2.0, **coarse))
        self.assertLess(abs(float(image.mean()) - b) / b, 0.03)
        self.assertGreater(samples(strict), samples(lines))

    def test_a_brdf_that_takes_no_gi_engine_gathers_by_brute_force_under_every_primary_engine(self):
        # The box's diffuse BRDFs, each told to take no GI engine: their light is gathered by
        # brute force at every hit, as the brute-force primary engine (over the same secondary
        # light cache) gathers it, ray for ray, and the map places no samples.
        cache_primary = box.settings(box.cache_settings(), gi={"primary_engine": 3})
        for brdf, values in (("BRDFDiffuse", {"use_irradiance_map": False}),
                             ("BRDFNyraMtl", {"colour": "diffuse", "option_use_irradiance_map": False})):
            engines = {k: (True if k.endswith("use_irradiance_map") else v) for k, v in values.items()}
            brute, brute_lines = box.render(box.cache_settings(), builder=materials(brdf, **engines))
            for engine, s in (("irradiance map", box.imap_settings()), ("light cache", cache_primary)):
                with self.subTest(brdf=brdf, engine=engine):
                    engine_image, engine_lines = box.render(s, builder=materials(brdf, **engines))
                    image, lines = box.render(s, builder=materials(brdf, **values))
                    # The same rays as brute force's, but for the map's prepass of camera rays.
                    self.assertLess(abs(rays(lines) - rays(brute_lines)) / rays(brute_lines), 0.02)
                    self.assertLess(float(abs(image - brute).max()), 1e-6)
                    self.assertGreater(float(abs(image - engine_image).max()), 1e-3)

    def test_one_and_eight_threads_give_the_same_image(self):
        s = box.imap_settings(distance_threshold=2.0, detail_enhancement=True, detail_radius=6.0,
                              check_sample_visibility=True)
        one, _ = box.render(s, threads=1)
        eight, _ = box.render(s, threads=8)
        self.assertLess(float(abs(one - eight).max()), 1e-3)


if __name__ == "__main__":
    unittest.main()
