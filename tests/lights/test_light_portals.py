"""Light portals in the opening of the closed box of examples/gi_box.py, lit through it by a sky or a
dome alone: a rectangle or a mesh portal (and either as a simple portal) leaves the room's light
where it is, halves it with a sky of half, and lowers its noise, whatever lies beyond it and however
many portals share the opening; with GI off the portal alone brings the sky in."""
import math
import os
import tempfile
import unittest

import numpy as np
import OpenImageIO as oiio
import PyNyra

import demo_scene
import gi_box

N = PyNyra.NUtils
W, H = 32, 24
# Every sample taken, so that renders compare at equal sampling.
FIXED = {"adaptive_amount": 0.0, "adaptive_threshold": 0.0}
HALF = 0.4  # half the opening's side


def patch_sky(path, zenith=0.2, radius=0.3, bright=10.0, rest=0.5, width=128, height=64):
    """Writes a lat-long image of the sky (the "spherical" environment mapping: rows from the zenith
    at the top to the nadir at the bottom, columns from azimuth 2 pi down to 0) of `rest`, but for
    a patch of `bright` of the radius (radians) about the direction `zenith` from the zenith
    towards +x: what the opening shows of it is most of the room's light."""
    rows = []
    for r in range(height):
        theta = (r + 0.5) / height * math.pi
        row = []
        for c in range(width):
            phi = 2.0 * math.pi * (1.0 - (c + 0.5) / width)
            d = (math.sin(theta) * math.cos(phi), math.sin(theta) * math.sin(phi), math.cos(theta))
            p = (math.sin(zenith), 0.0, math.cos(zenith))
            near = sum(a * b for a, b in zip(d, p)) > math.cos(radius)
            row.append([bright if near else rest] * 3)
        rows.append(row)
    image = oiio.ImageBuf(np.array(rows, dtype=np.float32))
    if not image.write(path):
        raise RuntimeError(image.geterror())


def textured_dome(scene, path, intensity):
    """A dome of the image at path, sampled by importance."""
    buffer = scene.plugin("BitmapBuffer", file=path)
    texture = scene.plugin("TexBitmap", bitmap=buffer, uvwgen=scene.plugin("UVWGenEnvironment"))
    scene.plugin("LightDome", transform=demo_scene.translation(0, 0, 0), intensity=intensity, subdivs=8,
                 dome_tex=texture, use_dome_tex=True, tex_resolution=128)


def build(scene, width, height, sky=1.0, dome=False, portal=None, mode=1, portal_subdivs=8, glossy=None,
          square=False, portals=(), dome_texture=None, light_above=None, behind=0.0, pane=None, **settings):
    """The box under a white sky of `sky` (or a dome light of that intensity under a black one,
    textured by the image at dome_texture when given), the sun off; portal: None, "rect" or "mesh"
    filling the opening, facing into the room, with lightPortal `mode`; portals: more of them,
    (kind, mode, height) each; glossy: the floor a glossy reflection of these parameters; square: a
    white square as large as the opening 0.6 above it; light_above: a rectangle light 0.8 above
    the opening facing it, invisible when True; behind: the sky under a dome; pane: what lies 0.3 above
    the opening, "clear" (a square of a fully transparent material) or "invisible" (an invisible
    rectangle light)."""
    if glossy:
        plugin = scene.plugin
        scene.plugin = lambda kind, **values: plugin(kind, **dict(values, **(glossy if kind == "BRDFReflection" else {})))
        settings["mirror_floor"] = True
    white = N.Color(sky, sky, sky) if not dome else N.Color(behind, behind, behind)
    environment = {"bg_color": N.Color(0.0, 0.0, 0.0), "gi_color": white}
    gi_box.build(scene, width, height, environment=environment, sun=0.0, **settings)
    origin = demo_scene.translation(0, 0, 0)
    if dome and dome_texture:
        textured_dome(scene, dome_texture, sky)
    elif dome:
        scene.plugin("LightDome", transform=origin, intensity=sky, color=N.Color(1.0, 1.0, 1.0), subdivs=8)
    if light_above is not None:
        scene.plugin("LightRectangle", transform=demo_scene.translation(0, 0, 2.8), u_size=0.5, v_size=0.5,
                     intensity=4.0, subdivs=8, invisible=light_above)
    if pane == "clear":
        clear = scene.plugin("BRDFDiffuse", color=N.Color(0.0, 0.0, 0.0), transparency=N.Color(1.0, 1.0, 1.0))
        scene.plugin("Node", geometry=opening(scene, 2.3), material=demo_scene.kelvan(scene, clear), transform=origin)
    elif pane == "invisible":
        scene.plugin("LightRectangle", transform=demo_scene.translation(0, 0, 2.3), u_size=HALF, v_size=HALF,
                     intensity=0.5, subdivs=8, invisible=True)
    if square:
        white = demo_scene.kelvan(scene, scene.plugin("BRDFDiffuse", color=N.Color(0.8, 0.8, 0.8)))
        scene.plugin("Node", geometry=opening(scene, 2.6), material=white, transform=origin)
    for kind, kind_mode, height in ([(portal, mode, 2.0)] if portal else []) + list(portals):
        if kind == "rect":
            scene.plugin("LightRectangle", transform=demo_scene.translation(0, 0, height), u_size=HALF, v_size=HALF,
                         lightPortal=kind_mode, subdivs=portal_subdivs)
        else:
            scene.plugin("LightMesh", geometry=opening(scene, height), transform=origin, lightPortal=kind_mode,
                         subdivs=portal_subdivs)


def opening(scene, height):
    """A square mesh as large as the opening at the height, facing down into the room."""
    square = [(-HALF, -HALF, height), (HALF, -HALF, height), (HALF, HALF, height), (-HALF, HALF, height)]
    return gi_box.mesh(scene, square, gi_box.quad(0, 3, 2, 1))


def render(gi=True, gi_subdivs=8, depth=8, **scene):
    settings = {"dmc": FIXED}
    if gi:
        settings.update(gi=dict(gi_box.BRUTE["gi"]),
                        dmc_gi=dict(gi_box.BRUTE["dmc_gi"], subdivs=gi_subdivs, depth=depth))
    pixels, _, _ = gi_box.render(width=W, height=H, builder=lambda s, w, h, **rest: build(s, w, h, **scene, **rest),
                                 **settings)
    return pixels[..., :3]


PORTALS = [("rect", 1), ("mesh", 1), ("rect", 2), ("mesh", 2)]
# A small patch so bright that the room is lit by what of it the opening shows.
SUN = {"zenith": 0.12, "radius": 0.08, "bright": 200.0, "rest": 0.2}


def error(image, reference):
    """The RMS difference of an image from a reference, over the reference's mean."""
    return float(np.sqrt(((image - reference) ** 2).mean()) / reference.mean())


class LightPortalTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.bare = {sky: render(sky=sky) for sky in (1.0, 0.5)}

    def assertClose(self, got, expected, tolerance, what):
        self.assertLess(abs(got / expected - 1.0), tolerance, (what, got, expected))

    def test_a_portal_keeps_the_rooms_light_and_halves_it_at_half_the_sky(self):
        # A rectangle portal made the room 83 % darker, a mesh portal 12 %.
        bare = self.bare[1.0].mean()
        self.assertClose(self.bare[0.5].mean(), 0.5 * bare, 0.03, "no portal at half the sky")
        for kind, mode in PORTALS:
            for sky in (1.0, 0.5):
                what = "%s portal %d, sky %g" % (kind, mode, sky)
                self.assertClose(render(sky=sky, portal=kind, mode=mode).mean(), sky * bare, 0.03, what)

    def test_under_a_dome_a_portal_carries_the_domes_light(self):
        # A dome of intensity 1 lights the room as a sky of 1 does. Through portals it was 17 %
        # darker (rectangle) or 84 % brighter (mesh; 446 % as a simple portal).
        bare = self.bare[1.0].mean()
        for kind, mode in PORTALS:
            for sky in (1.0, 0.5):
                what = "%s portal %d, dome %g" % (kind, mode, sky)
                self.assertClose(render(sky=sky, dome=True, portal=kind, mode=mode).mean(), sky * bare, 0.03, what)
        # A white sky behind the dome, which hides it from GI rays: a simple portal's samples took
        # it through the dome, a third too bright.
        bare = render(dome=True, behind=1.0).mean()
        for kind, mode in PORTALS:
            what = "%s portal %d, a dome before a sky" % (kind, mode)
            self.assertClose(render(dome=True, behind=1.0, portal=kind, mode=mode).mean(), bare, 0.03, what)

    def test_what_hides_the_sky_beyond_a_portal_hides_it(self):
        # Past the opening a white square hides a part of the sky: a simple portal's samples took
        # the sky behind it, and the GI rays that met the portal took the sky and the square, 41 %
        # too bright in all.
        bare = render(square=True, depth=20).mean()
        for kind, mode in PORTALS:
            what = "%s portal %d" % (kind, mode)
            self.assertClose(render(square=True, depth=20, portal=kind, mode=mode).mean(), bare, 0.02, what)

    def test_portals_in_one_opening_share_its_sky(self):
        # Each weighed its samples against the GI rays as if it were the only one: two in one
        # place, or one just below the other, lit the room twice.
        bare = self.bare[1.0].mean()
        cases = [
            ("two portals in one place", [("rect", 1, 2.0), ("rect", 1, 2.0)]),
            ("two simple portals in one place", [("rect", 2, 2.0), ("rect", 2, 2.0)]),
            ("a rectangle and a mesh portal in one place", [("rect", 1, 2.0), ("mesh", 1, 2.0)]),
            ("three stacked", [("rect", 1, 2.0), ("mesh", 1, 1.99), ("rect", 1, 1.98)]),
            ("three simple ones stacked", [("rect", 2, 2.0), ("mesh", 2, 1.99), ("rect", 2, 1.98)]),
            # Each kind shared only with its own: the sky came in twice.
            ("a portal and a simple portal in one place", [("rect", 1, 2.0), ("rect", 2, 2.0)]),
            ("a simple mesh portal under a rectangle portal", [("rect", 1, 2.0), ("mesh", 2, 1.99)]),
            ("a simple portal over a mesh portal", [("rect", 2, 2.0), ("mesh", 1, 1.99)]),
        ]
        for what, portals in cases:
            self.assertClose(render(portals=portals).mean(), bare, 0.02, what)
        # Portals of both kinds stacked in the opening and down into the room, a sample each. The
        # samples' rays past the stack met the ceiling and the walls, whose light each portal
        # sampled again: 30 took over 200 s.
        stack = [("rect", 1 + i % 2, 2.0 - 0.001 * i) for i in range(30)]
        self.assertClose(render(portals=stack, portal_subdivs=1).mean(), bare, 0.02, "thirty stacked")

    def test_a_portal_lowers_the_noise(self):
        # Against a long render, at equal samples: the portal's samples find the opening that few
        # GI rays find.
        reference = render(portal="rect", portal_subdivs=24, gi_subdivs=24)
        self.assertClose(reference.mean(), self.bare[1.0].mean(), 0.03, "the reference")
        bare = error(self.bare[1.0], reference)
        for kind, mode in PORTALS[:2]:
            self.assertLess(error(render(portal=kind, mode=mode), reference), 0.5 * bare, kind)

    def test_under_a_textured_dome_a_portal_keeps_the_room_and_its_noise(self):
        # The portal stopped the shadow rays of the dome's samples, drawn by its texture, at its
        # front, and found the patch through the opening by chance: under the sun-like patch three
        # times the error of the room without it. They go through, sharing the opening with the
        # portal's samples and the GI rays, which under a broad patch lowers the noise. A sun-like
        # patch the dome's own drawing finds through the opening with less spread than the
        # portal's samples: the portal leaves it to the dome, and the room is the one without it,
        # sample for sample (its samples took time and lowered the noise by 3 %).
        with tempfile.TemporaryDirectory(prefix="nyra_portal_sky_") as folder:
            for name, patch in (("a bright patch", {}), ("a sun-like patch", SUN)):
                path = os.path.join(folder, "sky.exr")
                patch_sky(path, **patch)
                sky = {"dome": True, "dome_texture": path}
                bare = render(**sky)
                if patch is SUN:
                    for kind, mode in PORTALS[:2]:
                        np.testing.assert_array_equal(render(portal=kind, mode=mode, **sky), bare, kind)
                    continue
                reference = render(gi_subdivs=16, sampler={"type": 0, "fixed_subdivs": 6}, **sky)
                portal = render(portal="rect", **sky)
                self.assertClose(portal.mean(), reference.mean(), 0.03, name)
                self.assertLess(error(portal, reference), 0.6 * error(bare, reference), name)

    def test_a_light_beyond_the_opening_lights_the_room_through_a_portal(self):
        # An invisible light's samples, the one way its light comes in, were stopped at the
        # portal's front: the room went dark.
        for invisible in (False, True):
            bare = render(sky=0.0, light_above=invisible).mean()
            self.assertGreater(bare, 0.005)
            for kind, mode in PORTALS:
                what = "%s portal %d under %s light" % (kind, mode, "an invisible" if invisible else "a")
                seen = render(sky=0.0, light_above=invisible, portal=kind, mode=mode).mean()
                self.assertClose(seen, bare, 0.02, what)

    def test_a_light_beyond_what_lets_rays_by_keeps_its_share(self):
        # A portal's sample that passed a clear pane or an invisible light on its way to the light
        # above the opening lost what that light adds to its density: the BRDF weighed it as the
        # portal's alone, and the room came out dark.
        for pane in ("clear", "invisible"):
            bare = render(sky=0.0, light_above=False, pane=pane).mean()
            for kind, mode in PORTALS[:2]:
                what = "%s portal %d, a light beyond %s pane" % (kind, mode, "a clear" if pane == "clear" else "an invisible")
                seen = render(sky=0.0, light_above=False, pane=pane, portal=kind, mode=mode).mean()
                self.assertClose(seen, bare, 0.02, what)

    def test_a_glossy_floor_reflects_what_it_did(self):
        # The portal's samples light no highlights: reflections see the background (black) past
        # it, and the dome beyond it, as without the portal (they share it with the dome's
        # samples). Its samples, which see the GI sky, lit the floor's highlights 2.3 times as
        # bright. Under the dome, runs of one GI ray and one reflection ray, which meet the dome
        # each.
        glossy = {"reflectionGlossiness": 0.7, "hilightGlossiness": 0.7}
        for dome, runs, gi_subdivs, camera in ((False, 8, 16, 2), (True, 1, 1, 4)):
            scene = dict(dome=dome, glossy=dict(glossy, subdivs=runs), gi_subdivs=gi_subdivs,
                         sampler={"type": 0, "fixed_subdivs": camera})
            floor = render(**scene)[H * 2 // 3:].mean()
            for kind, mode in PORTALS[:3]:
                what = "%s portal %d%s" % (kind, mode, " under a dome" if dome else "")
                self.assertClose(render(portal=kind, mode=mode, **scene)[H * 2 // 3:].mean(), floor, 0.03, what)

    def test_with_gi_off_the_portal_alone_brings_the_sky_in(self):
        # The room was lit the same under a sky of 1, 0.5 or 0.
        for kind, mode in PORTALS:
            what = "%s portal %d" % (kind, mode)
            full = render(gi=False, sky=1.0, portal=kind, mode=mode).mean()
            self.assertGreater(full, 0.2 * self.bare[1.0].mean(), what)
            self.assertClose(render(gi=False, sky=0.5, portal=kind, mode=mode).mean(), 0.5 * full, 0.03, what)
            self.assertEqual(render(gi=False, sky=0.0, portal=kind, mode=mode).max(), 0.0, what)
        self.assertEqual(render(gi=False).max(), 0.0)


if __name__ == "__main__":
    unittest.main()
