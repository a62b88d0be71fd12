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

    def test_one_and_eight_threads_give_the_same_image(self):
        s = box.imap_settings(distance_threshold=2.0, detail_enhancement=True, detail_radius=6.0,
                              check_sample_visibility=True)
        one, _ = box.render(s, threads=1)
        eight, _ = box.render(s, threads=8)
        self.assertLess(float(abs(one - eight).max()), 1e-3)


if __name__ == "__main__":
    unittest.main()
