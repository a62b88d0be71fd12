"""Caustics: a glass sphere above a floor under a point light, seen from straight above. The light
stands low to one side, so the sphere's shadow and the caustic it focuses fall on the open floor
beside the sphere; the refracting glass lets every photon through, so the light the caustic brings
is the light the shadow takes away."""
import math
import os
import tempfile
import unittest

import demo_scene
import gi_box

N = gi_box.N
W, H = 40, 32
EYE = (-0.7, 0.0, 8.0)
FOV = 0.6
# The floor's width the image spans (the camera looks straight down).
SPAN = 2.0 * EYE[2] * math.tan(FOV / 2.0)
LIGHT = (3.0, 0.0, 2.5)
SPHERE = (0.0, 0.0, 0.8, 0.5)


def world_x(column):
    return EYE[0] + (column + 0.5 - W / 2.0) * SPAN / W


def build(scene, width, height, caustics=None, sphere=True, caustic_subdivs=500, glass=None, gi=None):
    s = scene
    s.plugin("SettingsOutput", img_width=width, img_height=height)
    s.plugin("SettingsImageSampler", type=0, fixed_subdivs=1)
    s.plugin("SettingsRaycaster")
    s.plugin("SettingsEnvironment", bg_color=N.Color(0.0, 0.0, 0.0))
    if gi is not None:
        s.plugin("SettingsGI", **gi)
    if caustics is not None:
        s.plugin("SettingsCaustics", **caustics)
    s.plugin("RenderView", transform=demo_scene.look_at(EYE, (EYE[0], 0.0, 0.0), up=(0.0, 1.0, 0.0)), fov=FOV,
             use_scene_offset=False)
    s.plugin("LightOmni", transform=demo_scene.translation(*LIGHT), intensity=8.0, color=N.Color(1.0, 1.0, 1.0),
             decay=2.0, shadowRadius=0.0, causticSubdivs=caustic_subdivs)
    grey = demo_scene.kelvan(s, s.plugin("BRDFDiffuse", color=N.Color(0.7, 0.7, 0.7)))
    s.plugin("Node", geometry=s.plugin("GeomInfinitePlane", origin=demo_scene.vec(0, 0, 0),
                                       normal=demo_scene.vec(0, 0, 1)),
             material=grey, transform=demo_scene.translation(0, 0, 0))
    if sphere:
        material = demo_scene.kelvan(s, s.plugin("BRDFGlass", ior=1.5, **(glass or {})))
        s.plugin("Node", geometry=s.plugin("GeomSphere", radius=SPHERE[3], subdivs=48), material=material,
                 transform=demo_scene.translation(*SPHERE[:3]))


def render(**settings):
    pixels, _, lines = gi_box.render(width=W, height=H, builder=build, **settings)
    return pixels[..., :3].mean(axis=2), lines


CAUSTICS = {"on": True, "max_photons": 40, "search_distance": 0.3}


class CausticsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.off, _ = render()
        cls.on, cls.lines = render(caustics=CAUSTICS)
        cls.bare, _ = render(sphere=False)
        # The open floor: the columns beside the sphere, on the light's far side.
        cls.floor = [c for c in range(W) if world_x(c) < -(SPHERE[3] + 0.15)]

    def test_a_bright_caustic_in_the_shadow_only_with_caustics_on(self):
        f = self.floor
        shadow = self.off[:, f] < 0.5 * self.bare[:, f]
        self.assertGreater(int(shadow.sum()), 20)
        # Off: the shadow is dark; on: the focused light in it outshines the lit floor.
        self.assertLess(float(self.off[:, f][shadow].max()), 1e-6)
        self.assertGreater(float(self.on[:, f][shadow].max()), 2.0 * float(self.bare[:, f].max()))
        # Nothing is added where the light reaches the floor directly.
        lit = ~shadow
        self.assertLess(float(abs(self.on[:, f][lit] - self.off[:, f][lit]).max()), 0.05 * float(self.bare.max()))
        self.assertTrue(any("Caustics: emitting 250000 photons" in l for l in self.lines), self.lines)

    def test_the_caustic_brings_the_light_the_shadow_takes(self):
        f = self.floor
        brought = float((self.on[:, f] - self.off[:, f]).sum())
        taken = float((self.bare[:, f] - self.off[:, f]).sum())
        self.assertGreater(taken, 0.0)
        self.assertLess(abs(brought - taken) / taken, 0.15, (brought, taken))

    def test_multipliers_scale_the_caustic(self):
        base = float((self.on - self.off).sum())
        cases = (
            ("map multiplier", {"caustics": dict(CAUSTICS, multiplier=0.5)}, 0.5),
            # Photons pass two refracting surfaces.
            ("glass colour", {"caustics": CAUSTICS, "glass": {"color": N.Color(0.5, 0.5, 0.5)}}, 0.25),
            ("light's caustic photons off", {"caustics": CAUSTICS, "caustic_subdivs": 0}, 0.0),
        )
        for name, s, factor in cases:
            image, _ = render(**s)
            # The glass colour darkens the sphere itself too: the floor beside it is what counts.
            added = float((image[:, self.floor] - self.off[:, self.floor]).sum())
            expected = factor * float((self.on[:, self.floor] - self.off[:, self.floor]).sum())
            self.assertLess(abs(added - expected), 0.05 * base + 1e-6, name)

    def test_the_caustics_file(self):
        folder = self.enterContext(tempfile.TemporaryDirectory(prefix="nyra_caustics_"))
        saved = os.path.join(folder, "caustics.nyph")
        first, lines = render(caustics=dict(CAUSTICS, auto_save=True, auto_save_file=saved))
        self.assertLess(abs(first - self.on).max(), 1e-6)
        self.assertTrue(any("photons saved to" in l for l in lines), lines)
        again, lines = render(caustics=dict(CAUSTICS, mode=1, file=saved))
        self.assertLess(abs(again - first).max(), 1e-6)
        self.assertTrue(any("photons read from" in l for l in lines), lines)
        data = open(saved, "rb").read()
        # The red power of the first photon (after its position, normal and direction) is NaN.
        nan_power = data[:24 + 48] + b"\x00\x00\xc0\x7f" + data[24 + 52:]
        damaged = {"cut short": data[:-3], "not a map": b"no photons in here" * 4, "nan power": nan_power,
                   "bad count": data[:16] + b"\xff" * 8 + data[24:], "missing": None}
        for name, content in damaged.items():
            path = os.path.join(folder, name.replace(" ", "_"))
            if content is not None:
                with open(path, "wb") as f:
                    f.write(content)
            image, lines = render(caustics=dict(CAUSTICS, mode=1, file=path))
            self.assertTrue(any(l.strip().startswith("Caustics: ") and "the map is computed instead" in l
                                for l in lines), (name, lines))
            self.assertLess(abs(image - first).max(), 1e-6, name)

    def test_one_and_eight_threads_give_the_same_caustic(self):
        one, _, _ = gi_box.render(width=W, height=H, builder=build, threads=1, caustics=CAUSTICS)
        eight, _, _ = gi_box.render(width=W, height=H, builder=build, threads=8, caustics=CAUSTICS)
        self.assertLess(abs(one - eight).max(), 1e-4)


if __name__ == "__main__":
    unittest.main()
