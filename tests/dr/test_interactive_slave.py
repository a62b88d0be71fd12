"""The demo scene rendered progressively by the interactive engine of this process, shared with one
SlaveLauncher on the fixed port: the client's engine hands out its samples, the slave's engine
traces them, and the client's frame buffer shows the slave's results; an edit the client makes
while the image renders reaches the slave; the image is the bucket renderer's image of the scene."""
import os
import re
import shutil
import tempfile
import time
import unittest

import numpy

import demo_scene
import loopback_slaves
from image_files import read_pixels

N = demo_scene.N
LAUNCHER = os.environ["NYRA_SLAVE_LAUNCHER"]
WIDTH, HEIGHT = 80, 60
# The client watches the edited image for RUN_SECONDS after it first shows the edit, and until it has
# seen PASSES new images (seconds apart on a loaded machine); it gives up waiting for an image after
# GIVE_UP_SECONDS.
RUN_SECONDS = 4.0
PASSES = 6
GIVE_UP_SECONDS = 60.0
GIVEN = re.compile(r"Distributed rendering: slave (\S+) was given (\d+) packets")
# The box's colour, before and after the edit, and one of its pixels (row, column).
GOLD, BLUE = N.Color(0.8, 0.6, 0.15), N.Color(0.1, 0.2, 0.9)
BOX = (27, 17)


def is_gold(p):
    return p[0] > 4 * p[2] and p[1] > 2 * p[2]


def is_blue(p):
    return p[2] > 2 * p[0] and p[2] > p[1]


def demo(colour, interactive):
    """The demo scene's builder with the box's diffuse colour; the builder's scene keeps the box's
    BRDF as `box_brdf`."""
    def build(scene, width, height):
        plugin = scene.plugin
        diffuse = []

        def keep(type_name, **values):
            instance = plugin(type_name, **values)
            if type_name == "BRDFDiffuse":
                diffuse.append(instance)
            return instance
        scene.plugin = keep
        (demo_scene.build_interactive if interactive else demo_scene.build)(scene, width, height)
        scene.plugin = plugin
        # The grey floor's, the red unused one's, then the box's.
        scene.box_brdf = diffuse[2]
        scene.set(scene.box_brdf, "color", colour)
    return build


def snapshot(renderer, path):
    return read_pixels(path) if renderer.save_nfb_image(path) else None


def until(condition, seconds=GIVE_UP_SECONDS):
    return loopback_slaves.until(condition, seconds)


class InteractiveSlaveTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.temp = tempfile.mkdtemp(prefix="nyra_dr_rt_")
        env = dict(os.environ, TMPDIR=cls.temp, NYRA_RENDER_THREADS="3")
        cls.slave = loopback_slaves.Slave(LAUNCHER, env, cwd=cls.temp, own_network=False)
        assert cls.slave.wait_for(loopback_slaves.READY), cls.slave.output()
        try:
            cls.render_shared()
            cls.done = cls.slave.wait_for("is done", 120)
        finally:
            cls.code = cls.slave.stop()
        files, _, _ = demo_scene.render(os.path.join(cls.temp, "bucket"), width=WIDTH, height=HEIGHT, quiet=True,
                                        builder=demo(BLUE, False))
        cls.bucket = read_pixels(files[1])

    @classmethod
    def render_shared(cls):
        renderer, scene, progress = demo_scene.prepare(WIDTH, HEIGHT, threads=1, quiet=True,
                                                       builder=demo(GOLD, True))
        scene_file = demo_scene.share(renderer, cls.slave.address)
        now = os.path.join(cls.temp, "now.exr")
        cls.gold = cls.blue = False
        try:
            renderer.render()
            cls.gold = until(lambda: (lambda p: p is not None and is_gold(p[BOX]))(snapshot(renderer, now)))
            if cls.gold:
                edits = renderer.getScene()
                edits.indirectParamValueChange(scene.box_brdf.getInstanceID(), N.DefColorParam("color", BLUE))
                edits.commit()
                cls.blue = until(lambda: (lambda p: p is not None and is_blue(p[BOX]))(snapshot(renderer, now)))
                cls.watch(renderer, now)
            cls.cancelled = not renderer.is_render_finished()
            renderer.cancel_render()
            until(renderer.is_render_finished, 30.0)
        finally:
            demo_scene.unshare(scene_file)
        cls.final = snapshot(renderer, os.path.join(cls.temp, "final.exr"))
        cls.lines = [line.strip() for line in progress.lines]
        del scene

    @classmethod
    def watch(cls, renderer, path):
        start, seen, last = time.monotonic(), 0, snapshot(renderer, path)
        while time.monotonic() - start < GIVE_UP_SECONDS:
            if seen >= PASSES and time.monotonic() - start >= RUN_SECONDS:
                return
            time.sleep(0.05)
            image = snapshot(renderer, path)
            if image is not None and (last is None or not numpy.array_equal(image, last)):
                seen, last = seen + 1, image

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.temp, ignore_errors=True)

    def test_the_slave_traces_the_clients_samples(self):
        self.assertTrue(self.cancelled, "the render ran until it was cancelled")
        given = {m.group(1): int(m.group(2)) for m in map(GIVEN.match, self.lines) if m}
        self.assertEqual(list(given), [self.slave.address], self.lines)
        self.assertGreater(given[self.slave.address], 0)
        self.assertIn("Closing RTEngine (cancelled)", self.lines)
        self.assertTrue(self.done, self.slave.output())
        self.assertEqual(self.code, 0)
        # The slave's rays count in the client's frame, which traces none of the image itself.
        traced = re.findall(r"Rays traced in the frame: (\d+)", "\n".join(self.slave.output()))
        self.assertEqual(len(traced), 1, self.slave.output())
        self.assertGreater(int(traced[0]), 0)
        self.assertGreaterEqual(demo_scene.rays_traced(self.lines), int(traced[0]), self.lines)

    def test_an_edit_on_the_client_reaches_the_slave(self):
        # The client traces nothing itself: the box turns blue only once the slave has the edit.
        self.assertTrue(self.gold, "the gold box in the image before the edit")
        self.assertTrue(self.blue, "the box turned blue after the edit's commit")

    def test_the_image_is_the_bucket_renderers(self):
        self.assertIsNotNone(self.final)
        self.assertEqual(self.final.shape, (HEIGHT, WIDTH, 4))
        self.assertTrue(is_blue(self.final[BOX]), self.final[BOX])
        # Both are noisy estimates: some seconds of passes differ from the bucket image by 0.008 to
        # 0.013 of a channel on average; the box's old colour alone differs by 0.07, a scene the
        # slave built otherwise or results put at other pixels by more.
        change = float(numpy.abs(self.final[..., :3] - self.bucket[..., :3]).mean())
        print("mean difference from the bucket image: %g" % change)
        self.assertLess(change, 0.03)
        # The slave's samples carry their alpha: the sky above the floor's far edge is no surface.
        sky = self.bucket[..., 3] == 0.0
        self.assertGreater(sky.sum(), WIDTH, "the bucket image shows the sky")
        self.assertEqual(float(numpy.abs(self.final[..., 3][sky]).max()), 0.0)
        alpha = float(numpy.abs(self.final[..., 3] - self.bucket[..., 3]).mean())
        print("mean alpha difference from the bucket image: %g" % alpha)
        self.assertLess(alpha, 0.005)


if __name__ == "__main__":
    unittest.main()
