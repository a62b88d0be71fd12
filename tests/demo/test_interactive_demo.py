"""The demo scene rendered by the interactive engine through PyNyra: the render refines the frame
buffer pass by pass until the script cancels it, logs the engine's opening and closing lines (and
no line of its tree build, which goes to the debug trace), and its image is the bucket renderer's
image of the scene."""
import os
import re
import tempfile
import time
import unittest

import numpy

# The debug trace goes to a file of this test's, named before the first line is traced.
TRACE_FOLDER = tempfile.TemporaryDirectory(prefix="nyra_rtdemo_trace_")
TRACE = os.path.join(TRACE_FOLDER.name, "trace.txt")
os.environ["NYRA_DEBUG_TRACE"] = TRACE

import demo_scene  # noqa: E402
from image_files import read_pixels

WIDTH, HEIGHT = 80, 60
SKY = (0.35, 0.45, 0.6)
# The script watches the render for RUN_SECONDS after the first pass shows, or longer until it has
# seen PASSES images; it gives up on the frame buffer after GIVE_UP_SECONDS. The frame buffer shows a
# new image about once a second on an idle machine, every few seconds on a loaded one, and some ten
# seconds apart under the thread sanitizer.
RUN_SECONDS = 3.0
PASSES = 6
GIVE_UP_SECONDS = 240.0


def mean_change(a, b):
    return float(numpy.abs(a[..., :3] - b[..., :3]).mean())


class InteractiveDemoTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        out = cls.enterClassContext(tempfile.TemporaryDirectory(prefix="nyra_rtdemo_"))
        renderer, cls.scene, progress = demo_scene.prepare(WIDTH, HEIGHT, quiet=True,
                                                           builder=demo_scene.build_interactive)
        renderer.render()
        # The frame buffer as the script sees it while the render runs: each image that differs from
        # the one before.
        cls.passes = []
        start = time.monotonic()
        shown = None
        snapshot = os.path.join(out, "pass.exr")
        while time.monotonic() - start < GIVE_UP_SECONDS and not renderer.is_render_finished():
            if shown is not None and time.monotonic() - shown >= RUN_SECONDS and len(cls.passes) >= PASSES:
                break
            if renderer.save_nfb_image(snapshot):
                pixels = read_pixels(snapshot)
                if pixels[..., :3].any() and (not cls.passes or mean_change(pixels, cls.passes[-1]) > 0.0):
                    cls.passes.append(pixels)
                    shown = shown or time.monotonic()
            time.sleep(0.05)
        cls.running_until_cancelled = not renderer.is_render_finished()
        renderer.cancel_render()
        end = time.monotonic() + 30.0
        while not renderer.is_render_finished() and time.monotonic() < end:
            time.sleep(0.05)
        cls.finished = renderer.is_render_finished()
        final = os.path.join(out, "final.exr")
        cls.final = read_pixels(final) if renderer.save_nfb_image(final) else None
        cls.lines = [line.strip() for line in progress.lines]
        files, _, _ = demo_scene.render(os.path.join(out, "bucket"), width=WIDTH, height=HEIGHT, quiet=True)
        cls.bucket = read_pixels(files[1])

    def test_the_render_runs_until_it_is_cancelled_and_says_so(self):
        self.assertTrue(self.running_until_cancelled, "the render went on until the script cancelled it")
        self.assertTrue(self.finished)
        engine = [line for line in self.lines if "RTEngine" in line or "Mpaths" in line or "Sampling level" in line]
        self.assertEqual(len(engine), 4, self.lines)
        self.assertEqual(engine[:2], ["Running RTEngine", "Closing RTEngine (cancelled)"])
        paths = re.fullmatch(r"Max\. Mpaths per second: (\d+\.\d{6})", engine[2])
        self.assertIsNotNone(paths, engine[2])
        self.assertGreater(float(paths.group(1)), 0.0)
        level = re.fullmatch(r"Sampling level reached: (\d+) samples per pixel", engine[3])
        self.assertIsNotNone(level, engine[3])
        self.assertGreaterEqual(int(level.group(1)), 4, "a pass of four samples a pixel at least")

    def test_the_tree_builds_lines_go_to_the_trace_not_to_the_script(self):
        build = ("Creating and initializing ", "Allocating memory for build data ", "Initializing face build data.",
                 "Creating 'done' event.", "Starting first thread.", "Waiting for thread completion.",
                 "Releasing thread resources.", "SDTree statistics:", "Total number of faces stored: ",
                 "Max tree depth: ", "Number of tree nodes: ", "Average faces/leaf: ", "Memory usage: ")
        self.assertEqual([line for line in self.lines if line.startswith(build)], [])
        with open(TRACE, encoding="utf-8") as f:
            trace = f.read()
        self.assertIn("SDTree statistics:\n\tTotal number of faces stored: ", trace)

    def test_the_frame_buffer_gains_passes_that_converge(self):
        self.assertGreaterEqual(len(self.passes), PASSES, "the image changed while the render ran")
        first = mean_change(self.passes[1], self.passes[0])
        last = mean_change(self.passes[-1], self.passes[-2])
        # Each pass adds to the samples before it, so later passes change the image less.
        self.assertLess(last, 0.5 * first, (first, last))
        self.assertLess(mean_change(self.passes[-1], self.final), mean_change(self.passes[0], self.final))

    def test_the_image_is_the_bucket_renderers(self):
        self.assertIsNotNone(self.final)
        self.assertEqual(self.final.shape, (HEIGHT, WIDTH, 4))
        # Both are noisy estimates (the bucket image's indirect light through the light cache): the mean
        # over the image differs by 0.008 of a channel at 250 samples a pixel, 0.010 at 44; with the
        # mirror and the glass black it would differ by 0.12, with bounces that meet their own surface
        # by 0.015.
        self.assertLess(mean_change(self.final, self.bucket), 0.014)
        # The box's side beside the sphere, lit by indirect light (0.3 a channel too bright when the
        # box's bounces met the box again).
        side, expected = self.final[17:27, 26:29, :3], self.bucket[17:27, 26:29, :3]
        for c in range(3):
            self.assertAlmostEqual(float(side[..., c].mean()), float(expected[..., c].mean()), delta=0.06)
        p = self.final
        for (y, x), colour in (
                ((2, 40), SKY),                              # the sky
                ((36, 40), SKY),                             # the sky upside down in the glass sphere
                ((30, 65), tuple(0.85 * c for c in SKY))):  # the mirror pyramid shows the sky at 0.85
            for c in range(3):
                self.assertAlmostEqual(float(p[y, x, c]), colour[c], delta=2e-3, msg=(x, y))
        box, shadow = p[27, 17], p[42, 40]
        self.assertGreater(box[0], 4 * box[2])
        self.assertGreater(box[1], 2 * box[2])
        # The glass sphere's shadow is lit by the sky through indirect light, bluish.
        self.assertGreater(float(shadow[2]), 1.3 * float(shadow[0]))


def tearDownModule():
    TRACE_FOLDER.cleanup()


if __name__ == "__main__":
    unittest.main()
