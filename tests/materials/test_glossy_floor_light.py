"""A white glossy floor under a square light of 200 x 200 and radiance 1 a quarter unit above it,
against the same floor under a white sky of radiance 1. The light hides all but a sliver of the
sky from the floor, so the two images agree when a glossy BRDF's highlight (which weighs the
light's samples) and its reflected rays (which meet the light) estimate one integral: with the
dark-edge fix the rays that would leave below the floor are folded above it, and the highlight must
weigh the folded lobe too.

The DMC sampler takes every ray of a run (adaptive_amount 0), so that no early stop enters the
comparison."""
import unittest

import PyNyra

import demo_scene
import gi_box

N = PyNyra.NUtils
vec = demo_scene.vec
W, H = 32, 24
LIGHT_HEIGHT = 0.25


def build(scene, width, height, brdf, values, light):
    s = scene
    s.plugin("SettingsOutput", img_width=width, img_height=height)
    s.plugin("SettingsImageSampler", type=0, fixed_subdivs=1)
    s.plugin("SettingsRaycaster")
    s.plugin("SettingsDMCSampler", adaptive_amount=0.0)
    s.plugin("SettingsEnvironment", bg_color=N.Color(0.0, 0.0, 0.0) if light else N.Color(1.0, 1.0, 1.0))
    # Under the light, looking down at the floor at 40 to 80 degrees from its normal.
    h = LIGHT_HEIGHT
    s.plugin("RenderView", transform=demo_scene.look_at((0.0, -0.3 * h, 0.8 * h), (0.0, 0.2 * h, 0.0)), fov=0.8,
             use_scene_offset=False)
    if light:
        a = 100.0
        square = [(-a, -a, h), (-a, a, h), (a, a, h), (a, -a, h)]
        # Visible: the reflected rays meet it (the camera's, all looking down, do not).
        s.plugin("LightMesh", geometry=gi_box.mesh(s, square, gi_box.quad(0, 1, 2, 3)),
                 transform=demo_scene.translation(0, 0, 0), intensity=1.0, color=N.Color(1.0, 1.0, 1.0))
    floor = demo_scene.kelvan(s, s.plugin(brdf, **values))
    plane = s.plugin("GeomInfinitePlane", origin=vec(0, 0, 0), normal=vec(0, 0, 1))
    s.plugin("Node", geometry=plane, material=floor, transform=demo_scene.translation(0, 0, 0))


def brightness(brdf, values, light):
    pixels, _, _ = gi_box.render(W, H, builder=lambda scene, w, h: build(scene, w, h, brdf, values, light))
    return float(pixels[..., :3].mean())


def reflective(glossiness, fix):
    """The values of BRDFBlinn and BRDFWard (BRDFPhong has no dark-edge switch: it always turns)."""
    values = {"color": N.Color(1.0, 1.0, 1.0), "reflectionGlossiness": glossiness, "hilightGlossiness": glossiness}
    if fix is not None:
        values["fix_dark_edges"] = fix
    return values


def standard(model, glossiness, fix):
    """BRDFNyraMtl as a white glossy reflection without diffuse: model 0 Phong, 1 Blinn, 2 Ward."""
    return {"diffuse": N.Color(0.0, 0.0, 0.0), "reflect": N.Color(1.0, 1.0, 1.0), "brdf_type": model,
            "reflect_glossiness": glossiness, "hilight_glossiness": glossiness, "option_fix_dark_edges": int(fix)}


class GlossyFloorUnderALargeLightTest(unittest.TestCase):
    def compare(self, brdf, values, fold):
        lit, sky = brightness(brdf, values, True), brightness(brdf, values, False)
        self.assertAlmostEqual(lit / sky, 1.0, delta=0.01, msg=(lit, sky))
        if fold:
            # Every ray is kept: the floor reflects the whole white sky.
            self.assertAlmostEqual(sky, 1.0, delta=0.005)

    def test_the_floor_under_the_light_is_the_floor_under_the_sky(self):
        for glossiness in (0.3, 0.6):
            cases = [("BRDFBlinn", reflective(glossiness, True), True),
                     ("BRDFBlinn", reflective(glossiness, False), False),
                     ("BRDFWard", reflective(glossiness, True), True),
                     ("BRDFPhong", reflective(glossiness, None), True)]
            cases += [("BRDFNyraMtl", standard(model, glossiness, fix), fix)
                      for model in (0, 1, 2) for fix in (True, False)]
            for brdf, values, fold in cases:
                with self.subTest(brdf=brdf, model=values.get("brdf_type"), glossiness=glossiness, fold=fold):
                    self.compare(brdf, values, fold)


if __name__ == "__main__":
    unittest.main()
