"""Portals in the window of window_room.py: one lying in the wall's plane or a hair inside it
renders, a stack of portals in the window carries what lies beyond it as one portal does, and a
portal leaves the light beyond to the lights there where they find it better than it can."""
import tempfile
import unittest

import numpy as np

import window_room as room

WIDTH, HEIGHT = 32, 24
SKIES = ("white dome", "broad-patch dome", "small-patch dome", "sun and sky", "sky without its sun")


def frames(sky, textures, portals, count):
    """The means of `count` frames of the room (each seeded by its frame), with their log lines."""
    means, lines = [], []
    for frame in range(count):
        pixels, _, log = room.render(WIDTH, HEIGHT, threads=4, sky=sky, textures=textures, portals=portals,
                                     frame=frame)
        means.append(float(pixels.mean()))
        lines += log
        if not np.isfinite(pixels).all():
            raise AssertionError("%s, %s: pixels not finite" % (sky, portals))
    return np.array(means), lines


class WindowPortalTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory(prefix="nyra_window_portals_")
        cls.textures = room.write_textures(cls.folder.name)

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def compare(self, sky, portals, one, count):
        """(the room with `portals` over the room with `one`, less 1; the standard error of that
        over the frames, paired by frame; that of the two taken apart), each over count frames."""
        alone, _ = frames(sky, self.textures, one, count)
        many, lines = frames(sky, self.textures, portals, count)
        self.assertFalse([l for l in lines if "met them" in l], "%s, %s: a ray looped past the portals" % (
            sky, portals))
        ratios = many / alone
        paired = ratios.std(ddof=1) / np.sqrt(count)
        apart = np.hypot(alone.std(ddof=1), many.std(ddof=1)) / np.sqrt(count) / alone.mean()
        return many.mean() / alone.mean() - 1.0, paired, apart

    def test_a_portal_in_the_wall_plane_renders(self):
        # A grazing GI ray from the side wall was handed a hit a hair before its start: the mesh
        # portal's continued ray met the same portal again, and the two called each other until
        # the stack ran out (3 of 3 skies).
        for sky in ("white dome", "broad-patch dome", "sun and sky", "sky without its sun"):
            for kind in ("mesh", "rect"):
                for x in (1.0, 0.999):
                    with self.subTest(sky=sky, kind=kind, x=x):
                        off, _, error = self.compare(sky, [(kind, x)], [], 4)
                        self.assertLess(error, 0.01, (sky, kind, x))
                        self.assertLess(abs(off), 4 * error, "%s, %s at x %g: %+.2f %% against no portal (standard "
                                        "error %.2f %%)" % (sky, kind, x, 100 * off, 100 * error))

    def test_stacked_portals_carry_what_lies_beyond_once(self):
        # Portals lending their opening to the dome each added its light: two portals in one
        # window read +3.55 %, ten +8.16 % under a textured dome.
        stack = [("mesh" if i % 2 else "rect", 0.995 - 0.0005 * i) for i in range(10)]
        for sky in SKIES:
            with self.subTest(sky):
                off, error, _ = self.compare(sky, stack, [("rect", 0.995)], 6)
                self.assertLess(error, 0.0025, "%s: too noisy to tell 1 %% (%.4f)" % (sky, error))
                self.assertLess(abs(off), 0.01, "%s: ten portals %+.2f %% against one (standard error %.2f %%)" % (
                    sky, 100 * off, 100 * error))

    def test_where_the_lights_beyond_find_the_light_better_the_portal_leaves_it_to_them(self):
        # Under the sun the portal's samples carried only the sky, the lesser part of the light
        # through the window, at two rays each; the small patch's own drawing found it from the
        # floor, which the one point the portal was judged from did not see through the window:
        # at equal time the error was 0.71-0.77x of the room's without the portal.
        for sky in ("sun and sky", "small-patch dome"):
            bare, _, _ = room.render(WIDTH, HEIGHT, threads=4, sky=sky, textures=self.textures)
            for kind in ("rect", "mesh"):
                with self.subTest(sky=sky, kind=kind):
                    pixels, _, _ = room.render(WIDTH, HEIGHT, threads=4, sky=sky, textures=self.textures,
                                               portals=[(kind, 1.0)])
                    np.testing.assert_array_equal(pixels, bare, "%s, %s portal" % (sky, kind))


if __name__ == "__main__":
    unittest.main()
