"""The dome light under GI through PyNyra: a diffuse floor under a white dome and a black background
takes the dome's light whole, whether its light samples alone bring it or they share it with the
GI rays that meet the dome, as multiple importance sampling weighs them, of any length, at any GI
depth."""
import unittest

import PyNyra

import demo_scene
import gi_box

N = PyNyra.NUtils
W = H = 32
ALBEDO = 0.5


def build(scene, width, height, gi=None, dmc_gi=None):
    """The floor seen from above, filling the view, under a white dome of intensity 1."""
    s = scene
    s.plugin("SettingsOutput", img_width=width, img_height=height)
    s.plugin("SettingsImageSampler", type=0, fixed_subdivs=1)
    s.plugin("SettingsRaycaster")
    s.plugin("SettingsEnvironment", bg_color=N.Color(0.0, 0.0, 0.0))
    s.plugin("SettingsDMCSampler", adaptive_amount=0.0)
    for name, values in (("SettingsGI", gi), ("SettingsDMCGI", dmc_gi)):
        if values is not None:
            s.plugin(name, **values)
    s.plugin("RenderView", transform=demo_scene.look_at((0.0, 0.0, 1.0), (0.0, 0.0, 0.0), (0.0, 1.0, 0.0)), fov=0.5,
             use_scene_offset=False)
    s.plugin("LightDome", color=N.Color(1.0, 1.0, 1.0), intensity=1.0, subdivs=16)
    floor = demo_scene.kelvan(s, s.plugin("BRDFDiffuse", color=N.Color(ALBEDO, ALBEDO, ALBEDO)))
    a = 100.0
    s.plugin("Node", geometry=gi_box.mesh(s, [(-a, -a, 0), (a, -a, 0), (a, a, 0), (-a, a, 0)], gi_box.quad(0, 1, 2, 3)),
             material=floor, transform=demo_scene.translation(0, 0, 0))


class DomeUnderGITest(unittest.TestCase):
    def test_the_floor_takes_the_domes_light_whole_with_gi_off_and_on(self):
        # A run of GI rays is traced through one context, and only its first ray met the dome: the
        # floor read 0.28 at GI subdivs 2 and 0.21 at 8.
        brute = {"on": True, "primary_engine": 2, "secondary_engine": 2}
        cases = [("GI off", None, None)] + [
            ("brute force at subdivs %d" % subdivs, brute, {"subdivs": subdivs}) for subdivs in (1, 2, 8)]
        # GI rays that end at a distance meet the dome there: the floor read 0.2, its light samples
        # weighed as though GI rays took the rest.
        cases.append(("a GI ray distance", dict(brute, ray_distance_on=True, ray_distance=1000.0), {"subdivs": 8}))
        # At depth 0 brute force and the irradiance map trace no GI ray: the floor read 0.2, its
        # light samples weighed as though GI rays took the rest.
        for name, primary in (("brute force", 2), ("the irradiance map", 0)):
            cases.append(("%s at depth 0" % name, dict(brute, primary_engine=primary), {"subdivs": 8, "depth": 0}))
        cases.append(("brute force at depth 1", brute, {"subdivs": 8, "depth": 1}))
        for name, gi, dmc_gi in cases:
            with self.subTest(name):
                pixels, _, _ = gi_box.render(W, H, builder=build, gi=gi, dmc_gi=dmc_gi)
                seen = float(pixels[..., :3].mean())
                self.assertLess(abs(seen / ALBEDO - 1.0), 0.01, seen)


if __name__ == "__main__":
    unittest.main()
