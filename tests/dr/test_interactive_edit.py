"""Live edits of the demo's progressive render shared with two SlaveLaunchers, each in a network
namespace of its own, against the same edits of a render of this process alone: the floor turns
from grey to red, then the omni light is deleted, its commit coming a moment later (so that each
slave's scene is down for its rebuild meanwhile). Every slave takes each edit, and the client drops
the results its slaves traced of the scene before it, so the shared image shows each edit as soon as
the local one does. Where no namespace can be made, one slave on the fixed port stands in for the
two."""
import os
import shutil
import tempfile
import time
import unittest

import demo_scene
import loopback_slaves
from image_files import read_pixels

N = demo_scene.N
LAUNCHER = os.environ["NYRA_SLAVE_LAUNCHER"]
WIDTH, HEIGHT = 120, 90
CLIENT_THREADS, SLAVE_THREADS = 2, 2
RED = N.Color(0.8, 0.1, 0.08)
# Each image is taken this long after its edit's commit (five times as long under a sanitizer,
# whose runtime the build preloads, as it slows the slaves' work and round trips).
SANITIZED = any(name in os.environ.get("LD_PRELOAD", "") for name in ("libasan", "libtsan"))
AFTER_EDIT_SECONDS = 2.0 * (5 if SANITIZED else 1)
# The deletion's commit comes this long after the deletion.
COMMIT_LATER_SECONDS = 0.5
GIVE_UP_SECONDS = 60.0
# The scene-change queue's index counts its records: the colour's change and its commit, the
# deletion and its commit.
FINAL_INDEX = 4


def demo(scene, width, height):
    """The demo's interactive scene; the scene keeps the floor's BRDF as `floor_brdf` and the omni
    light as `omni`."""
    plugin = scene.plugin
    made = {}

    def keep(type_name, **values):
        instance = plugin(type_name, **values)
        made.setdefault(type_name, []).append(instance)
        return instance
    scene.plugin = keep
    demo_scene.build_interactive(scene, width, height)
    scene.plugin = plugin
    scene.floor_brdf = made["BRDFDiffuse"][0]  # the grey floor's
    scene.omni = made["LightOmni"][0]


def floor_colour(renderer, path):
    """The mean colour of the rows below the objects, where the camera sees only the floor; None
    while there is no image."""
    if not renderer.save_nfb_image(path):
        return None
    floor = read_pixels(path)[int(HEIGHT * 0.85):, :, :3]
    return [float(floor[..., c].mean()) for c in range(3)]


def data_indices(lines):
    """The scene-change indices an engine's log says it applied."""
    return [int(line.split()[-1]) for line in lines if line.strip().startswith("New data index is")]


def red_over_green(colour):
    return colour[0] / colour[1] if colour and colour[1] > 0 else None


class InteractiveEditTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.temp = tempfile.mkdtemp(prefix="nyra_dr_edit_")
        cls.slaves = loopback_slaves.start_slaves(LAUNCHER, cls.temp, SLAVE_THREADS)
        try:
            cls.local = cls.render_and_edit("local")
            cls.shared = cls.render_and_edit("shared", ",".join(s.address for s in cls.slaves))
            cls.done = [slave.wait_for("is done", 60) for slave in cls.slaves]
        finally:
            cls.codes = [slave.stop() for slave in cls.slaves]

    @classmethod
    def render_and_edit(cls, name, slaves=None):
        """Renders the demo and, once the grey floor shows, makes the two edits; answers the floor's
        colour before them and AFTER_EDIT_SECONDS after each commit, with the render's log."""
        renderer, scene, progress = demo_scene.prepare(WIDTH, HEIGHT, threads=CLIENT_THREADS, quiet=True,
                                                       builder=demo)
        scene_file = demo_scene.share(renderer, slaves) if slaves else None
        path = os.path.join(cls.temp, name + ".exr")
        seen = {}
        try:
            renderer.render()
            grey = lambda: (lambda v: v is not None and 0.8 < v < 1.25)(red_over_green(floor_colour(renderer, path)))
            if loopback_slaves.until(grey, GIVE_UP_SECONDS):
                seen["before"] = floor_colour(renderer, path)
                edits = renderer.getScene()
                edits.indirectParamValueChange(scene.floor_brdf.getInstanceID(), N.DefColorParam("color", RED))
                edits.commit()
                time.sleep(AFTER_EDIT_SECONDS)
                seen["red"] = floor_colour(renderer, path)
                edits.deletePlugin(scene.omni)
                time.sleep(COMMIT_LATER_SECONDS)
                edits.commit()
                time.sleep(AFTER_EDIT_SECONDS)
                seen["unlit"] = floor_colour(renderer, path)
            renderer.cancel_render()
            loopback_slaves.until(renderer.is_render_finished, 30.0)
        finally:
            if scene_file:
                demo_scene.unshare(scene_file)
        seen["lines"] = [line.strip() for line in progress.lines]
        del scene
        return seen

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.temp, ignore_errors=True)

    def test_each_edit_reaches_every_slave_and_the_shared_image_as_soon_as_the_local_one(self):
        self.assertEqual(self.codes, [0] * len(self.slaves))
        self.assertEqual(self.done, [True] * len(self.slaves))
        lines = self.shared["lines"]
        for slave in self.slaves:
            self.assertTrue(any(line.startswith("Distributed rendering: slave %s was given" % slave.address)
                                and not line.endswith(" 0 packets") for line in lines), lines)
            self.assertFalse([line for line in lines if slave.address in line and "no answer" in line])
            # The slave's engine applied every block up to the deletion's commit; blocks that reach
            # a slave while it rebuilds arrive as one, so the index may skip.
            self.assertIn(FINAL_INDEX, data_indices(slave.output()), slave.output())
        local, shared = self.local, self.shared
        for key in ("before", "red", "unlit"):
            print("floor %s: local %s, shared %s" % (key, local.get(key), shared.get(key)))
            self.assertIsNotNone(local.get(key), "the local render showed its grey floor and took the edits")
            self.assertIsNotNone(shared.get(key), "the shared render showed its grey floor and took the edits")
        # Red over green: grey (about 1) before the colour's edit, the red floor's 8 or so after it;
        # results of the grey floor that the client kept merging would pull the shared image
        # towards 1.
        self.assertGreater(red_over_green(local["red"]), 4.0)
        self.assertAlmostEqual(red_over_green(shared["red"]) / red_over_green(local["red"]), 1.0, delta=0.05)
        # Without the omni light the floor is darker by a third; a slave that did not take the
        # deletion, or whose results went nowhere after its rebuild, leaves it lit.
        self.assertLess(local["unlit"][0], 0.8 * local["red"][0])
        for c in range(3):
            self.assertAlmostEqual(shared["unlit"][c] / local["unlit"][c], 1.0, delta=0.05)


if __name__ == "__main__":
    unittest.main()
