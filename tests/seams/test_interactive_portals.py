"""The window room of window_room.py through the interactive engine against the bucket renderer:
a rectangle portal in the window under a sky, with and without GI, the room under a white dome
with and without the portal (and a grey background behind the dome), lit as the bucket renderer
lights them; the GI pre-passes of an interactive render find the room."""
import re
import tempfile
import unittest

import numpy as np

import interactive_render
import window_room as room

WIDTH, HEIGHT = 32, 24
SAMPLES = 256
# The engines trace their paths apart (the bucket renderer's brute-force GI, the interactive
# engine's bounces): their means agree within 2.2 % here, the bucket renderer's frames within 1 %.
TOLERANCE = 0.05
PORTAL = [("rect", 1.0)]


def case(sky="white dome", portals=PORTAL, gi=True, background=0.0, walls_face_out=False, glossy_floor=False,
         pane=False):
    return dict(sky=sky, portals=portals, gi=gi, background=background, walls_face_out=walls_face_out,
                glossy_floor=glossy_floor, pane=pane)


CASES = [
    # The sky's light reaches the room through the portal's samples alone ...
    case(sky="sky without its sun", gi=False),
    # ... shared with the bounces that pass the portal ...
    case(sky="sky without its sun"),
    # ... and a dome's with the bounces that meet it ...
    case(portals=[]),
    # ... and past a portal: the portal's look past the opening and the bounces it lets on are
    # single rays, which must meet the dome, not the background behind it.
    case(),
    case(background=0.5),
    # The backs of the walls, the material double-sided: the engine set up their diffuse layers
    # on normals facing away from the ray.
    case(walls_face_out=True),
    # The walls seen in a glossy floor: their bounces took the reflection bit of the floor's ray,
    # passed the portal as reflections do and saw the dome its samples had brought (+22 %).
    case(glossy_floor=True),
    # A see-through pane inside the window: a bounce that went on through it met the dome as a ray
    # of no density, whole, on top of the dome's samples (+19 %, +50 % with the portal); the
    # lights' samples through it were weighed by its transparency twice (GI off, -50 %).
    case(portals=[], pane=True),
    case(pane=True),
    case(gi=False, pane=True),
]


def interactive(folder, **scene):
    """The room's pixels through the interactive engine at SAMPLES samples a pixel, and the
    render's log lines."""
    return interactive_render.render(folder, lambda s, w, h: room.build(s, w, h, **scene), WIDTH, HEIGHT, SAMPLES)


def prepass_counts(lines, what, unit):
    """What the last pass of a GI pre-pass ("Light cache", unit "points"; "Irradiance map prepass",
    "samples") holds as the log gives it (None without one)."""
    found = [re.match(r"%s: pass \d+ of \d+ done, (\d+) %s" % (what, unit), line) for line in lines]
    counts = [int(m.group(1)) for m in found if m]
    return counts[-1] if counts else None


class InteractivePortalTest(unittest.TestCase):
    def test_the_interactive_engine_lights_the_room_as_the_bucket_renderer(self):
        # The portal's samples crashed the engine (its shadow lanes hand out no context for the
        # look past the opening); its bounces drew light whole past the portal and missed the dome.
        folder = self.enterContext(tempfile.TemporaryDirectory(prefix="nyra_rt_portal_"))
        for scene in CASES:
            with self.subTest(**scene):
                pixels, _ = interactive(folder, **scene)
                self.assertTrue(np.isfinite(pixels).all())
                reference = np.mean([room.render(WIDTH, HEIGHT, threads=4, frame=f, **scene)[0].mean()
                                     for f in range(4)])
                self.assertGreater(reference, 0.0)
                off = pixels.mean() / reference - 1.0
                self.assertLess(abs(off), TOLERANCE, "%s: %+.1f %% against the bucket renderer" % (scene, 100.0 * off))

    def test_the_gi_prepasses_of_an_interactive_render_find_the_room(self):
        # The pre-passes trace single rays, which the engine's ray server answered with misses:
        # the light cache held no point and the irradiance map no sample.
        folder = self.enterContext(tempfile.TemporaryDirectory(prefix="nyra_rt_cache_"))
        scene = dict(sky="white dome", portals=PORTAL, gi=True, engines=(0, 3))
        _, lines = interactive(folder, **scene)
        _, _, reference = room.render(WIDTH, HEIGHT, threads=4, **scene)
        reference = [line.strip() for line in reference]
        for what, unit in (("Light cache", "points"), ("Irradiance map prepass", "samples")):
            with self.subTest(what):
                self.assertGreater(prepass_counts(reference, what, unit) or 0, 0, reference)
                found = prepass_counts(lines, what, unit)
                self.assertIsNotNone(found, lines)
                self.assertGreater(found, 0, "the interactive render's")


if __name__ == "__main__":
    unittest.main()
