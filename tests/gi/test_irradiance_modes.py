"""The irradiance map's modes over the frames of a sequence (examples/gi_box.py): a new map each
frame, the frames before within interp_frames, a map added to the current one, a map grown from
the current one, a map for each bucket; and the prepass's own interpolation count and the samples
shown in the image."""
import unittest

import test_gi_box as box

FRAMES = [0, 1, 2, 3]


def final_counts(lines, done="pass 4 of 4"):
    """The map's samples after each frame's last prepass pass (or the pass named)."""
    return [int(l.strip().split(", ")[1].split()[0]) for l in lines
            if l.strip().startswith("Irradiance map prepass: %s done" % done)]


def said(lines, start):
    return [l.strip() for l in lines if l.strip().startswith(start)]


def white(image):
    """The pixels exactly white: the shown samples."""
    return int((image == 1.0).all(axis=2).sum())


class IrradianceMapModesTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.brute, _ = box.render(box.settings(box.gi_box.BRUTE, dmc=box.FIXED))
        cls.single, cls.single_lines = box.render(box.imap_settings(), frames=FRAMES)
        cls.fresh = final_counts(cls.single_lines)

    def assertNearBrute(self, image, name):
        b = float(self.brute.mean())
        self.assertLess(abs(float(image.mean()) - b) / b, 0.03, name)

    def test_single_frame_makes_each_frame_its_map(self):
        self.assertEqual(len(self.fresh), len(FRAMES))
        self.assertNearBrute(self.single, "single frame")
        # The frames' light cache paths differ, and so do their maps.
        self.assertGreater(len(set(self.fresh)), 1, self.fresh)

    def test_multiframe_incremental_keeps_the_frames_within_interp_frames(self):
        # No frame before: each frame's own map, as in single frame.
        none, lines = box.render(box.imap_settings(mode=1, interp_frames=0), frames=FRAMES)
        self.assertEqual(final_counts(lines), self.fresh)
        self.assertLess(float(abs(none - self.single).max()), 1e-6)
        # Every frame before: each map holds the last one's samples and adds where they fall short.
        every, lines = box.render(box.imap_settings(mode=1, interp_frames=3), frames=FRAMES)
        counts = final_counts(lines)
        self.assertEqual(counts[0], self.fresh[0])
        self.assertEqual(counts, sorted(counts), counts)
        self.assertGreater(counts[-1], counts[0])
        self.assertNearBrute(every, "multiframe incremental")
        # One frame before: the first frame's samples are gone by the third, whose first pass
        # starts from the second frame's alone (what later passes add depends on the noise).
        one, one_lines = box.render(box.imap_settings(mode=1, interp_frames=1), frames=FRAMES)
        first = final_counts(one_lines, "pass 1 of 4")
        self.assertLess(first[2], final_counts(lines, "pass 1 of 4")[2])
        self.assertLess(first[2], final_counts(one_lines)[1])

    def test_add_to_current_map_computes_each_frame_afresh_and_adds_it(self):
        image, lines = box.render(box.imap_settings(mode=3), frames=FRAMES)
        self.assertEqual(final_counts(lines), self.fresh)
        held = [int(l.split()[-1]) for l in said(lines, "Irradiance map:") if "added to the current map" in l]
        self.assertEqual(held, [sum(self.fresh[:i + 1]) for i in range(len(FRAMES))])
        self.assertNearBrute(image, "add to current map")

    def test_incremental_add_grows_the_current_map(self):
        image, lines = box.render(box.imap_settings(mode=4), frames=FRAMES)
        counts = final_counts(lines)
        started = [int(l.split()[-2]) for l in said(lines, "Irradiance map: adding to the current map of")]
        # Each frame starts from the map the frame before left.
        self.assertEqual(started[1:], counts[:-1])
        self.assertEqual(counts, sorted(counts), counts)
        self.assertNearBrute(image, "incremental add to current map")

    def test_bucket_mode_gives_each_bucket_its_samples(self):
        image, _ = box.render(box.imap_settings(mode=5))
        self.assertNearBrute(image, "bucket mode")
        # Every bucket places its own coarse samples, where one map would share them (colours that
        # never disagree leave where samples go to the geometry, not to the noise).
        geometry = {"color_threshold": 100.0}
        _, shared = box.render(box.imap_settings(**geometry))
        _, own = box.render(box.imap_settings(mode=5, **geometry))
        self.assertGreater(final_counts(own)[0], final_counts(shared)[0])
        one, _ = box.render(box.imap_settings(mode=5), threads=1)
        eight, _ = box.render(box.imap_settings(mode=5), threads=8)
        self.assertLess(float(abs(one - eight).max()), 1e-3)

    def test_calc_interp_samples_decides_where_the_prepass_samples(self):
        # With one neighbour a point never sees its samples disagree: only the places no sample
        # reaches get one.
        few, lines = box.render(box.imap_settings(calc_interp_samples=1))
        self.assertLess(final_counts(lines)[0], final_counts(self.single_lines)[0])
        self.assertNearBrute(few, "one prepass neighbour")

    def test_show_samples_marks_them_in_the_image(self):
        shown, lines = box.render(box.imap_settings(show_samples=True))
        plain, _ = box.render(box.imap_settings())
        self.assertEqual(white(plain), 0)
        marked = white(shown)
        self.assertGreater(marked, 0)
        self.assertLessEqual(marked, 4 * final_counts(lines)[0])
        # The other pixels are the image.
        rest = ~(shown == 1.0).all(axis=2)
        self.assertLess(float(abs(shown - plain)[rest].max()), 1e-6)


if __name__ == "__main__":
    unittest.main()
