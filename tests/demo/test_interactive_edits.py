"""The demo's interactive scene edited while the engine renders it: each of its plug-ins deleted in
turn with a commit after each, and all of them in one commit. The render goes on through every
edit, and once everything is gone it shows the empty scene: black. Made under ids the host names,
the scene keeps them through hundreds of set-ups, in each of which plug-ins make instances of their
own."""
import os
import struct
import tempfile
import time
import unittest

import numpy

import demo_scene
from image_files import read_pixels

N = demo_scene.N

WIDTH, HEIGHT = 40, 30
# An edit reaches the render within a few passes; the thread sanitizer makes each pass some ten
# times slower.
APPLIED_SECONDS = 120.0


def until(condition, seconds=APPLIED_SECONDS, step=0.02):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if condition():
            return True
        time.sleep(step)
    return False


class InteractiveEditsTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory(prefix="nyra_rtedits_")
        made = self.made = []

        class Tracked(demo_scene.Scene):
            def plugin(self, type_name, **values):
                instance = demo_scene.Scene.plugin(self, type_name, **values)
                made.append((type_name, instance.getInstanceID()))
                return instance

        def build(scene, width, height):
            # The tracked scene holds the parameter objects, which must live as long as the render.
            self.demo = Tracked(scene.renderer)
            demo_scene.build_interactive(self.demo, width, height)

        self.renderer, _, self.progress = demo_scene.prepare(
            WIDTH, HEIGHT, threads=4, quiet=True, plugin_dir=os.environ.get("NYRA_PLUGIN_DIR"), builder=build)
        self.scene = self.renderer.getScene()
        self.engine = [i for t, i in made if t == "RTEngine"][0]
        self.renderer.render()
        self.assertTrue(until(lambda: self.image()[..., :3].any()), "the first pass shows")

    def tearDown(self):
        self.renderer.cancel_render()
        until(self.renderer.is_render_finished, 30.0)
        os.environ.pop("NYRA_RENDER_THREADS", None)
        self.dir.cleanup()

    def image(self):
        path = os.path.join(self.dir.name, "now.exr")
        if not self.renderer.save_nfb_image(path):
            return numpy.zeros((HEIGHT, WIDTH, 4), numpy.float32)
        return read_pixels(path)

    def delete(self, ids):
        for instance_id in ids:
            plugin = self.scene.findPlugin(instance_id)
            self.assertIsNotNone(plugin, instance_id)
            self.assertEqual(self.scene.deletePlugin(plugin), 1, instance_id)
        self.assertTrue(self.scene.commit())

    def gone(self, ids):
        return all(self.scene.findPlugin(i) is None for i in ids)

    def assert_renders_the_empty_scene(self):
        self.assertFalse(self.renderer.is_render_finished(), "the render goes on")
        # The passes after the last edit show what is left: no light, no sky, no geometry.
        self.assertTrue(until(lambda: not self.image()[..., :3].any()), float(self.image()[..., :3].max()))
        self.assertIsNotNone(self.scene.findPlugin(self.engine), "the engine's own plug-in stays while it renders")
        self.renderer.cancel_render()
        self.assertTrue(until(self.renderer.is_render_finished, 30.0))
        self.assertIn("Closing RTEngine (cancelled)", [line.strip() for line in self.progress.lines])

    def test_each_plugin_deleted_in_turn(self):
        for type_name, instance_id in self.made:
            if instance_id == self.engine:
                continue
            with self.subTest(type_name, id=instance_id):
                self.delete([instance_id])
                self.assertTrue(until(lambda: self.gone([instance_id])), "the deletion is applied")
                self.assertFalse(self.renderer.is_render_finished(), "the render goes on")
        self.assert_renders_the_empty_scene()

    def test_every_plugin_deleted_in_one_commit(self):
        ids = [i for _, i in self.made if i != self.engine]
        self.delete(ids)
        self.assertTrue(until(lambda: self.gone(ids)), "the deletions are applied")
        self.assert_renders_the_empty_scene()


# The set-ups the host's edits cause: each makes a mesh of the sphere and a fog of the glass, the
# plug-ins' own instances, about twice as many as the host's ids below the render channel's.
SET_UPS = 400


class HostIdsTest(unittest.TestCase):
    """The demo's interactive scene made under ids the host names, from 101 on (the render channel
    is 105), as a host that keeps the ids of its files does."""

    def setUp(self):
        ids = self.ids = {}

        class Named(demo_scene.Scene):
            def plugin(self, type_name, **values):
                self.count += 1
                instance = self.renderer.getScene().createPlugin(type_name, "/%s_%d" % (type_name, self.count),
                                                                 100 + self.count)
                for name, value in values.items():
                    self.set(instance, name, value)
                ids.setdefault(type_name, instance.getInstanceID())
                return instance

        def build(scene, width, height):
            self.demo = Named(scene.renderer)
            demo_scene.build_interactive(self.demo, width, height)

        self.renderer, _, self.progress = demo_scene.prepare(
            16, 12, threads=4, quiet=True, plugin_dir=os.environ.get("NYRA_PLUGIN_DIR"), builder=build)
        self.scene = self.renderer.getScene()
        self.renderer.render()
        self.assertTrue(until(lambda: "Running RTEngine" in [line.strip() for line in self.progress.lines]))

    def tearDown(self):
        self.renderer.cancel_render()
        until(self.renderer.is_render_finished, 30.0)
        os.environ.pop("NYRA_RENDER_THREADS", None)

    def constructed(self):
        return sum(line.startswith("Scene constructed") for line in self.progress.lines)

    def applied(self):
        """The blocks of edits the engine has applied (a log line each)."""
        return sum(line.startswith("New data index is") for line in self.progress.lines)

    def test_an_id_the_host_freed_stays_the_hosts_through_hundreds_of_set_ups(self):
        scene, zdepth = self.scene, self.ids["RenderChannelZDepth"]
        self.assertEqual(zdepth, 105)
        self.assertEqual(scene.deletePlugin(scene.findPlugin(zdepth)), 1)
        # Dummy BRDFs, made in one batch: each deletion with a commit of its own sets the scene up
        # again. The first stays, for an edit that shows when a block after a set-up is applied.
        dummies = list(range(9000, 9001 + SET_UPS))
        for instance_id in dummies:
            self.assertIsNone(scene.createPlugin("BRDFDiffuse", "dummy", instance_id))
        self.assertTrue(scene.commit())
        self.assertTrue(until(lambda: scene.findPlugin(dummies[-1]) is not None and scene.findPlugin(zdepth) is None))
        for instance_id in dummies[1:]:
            before = self.constructed()
            self.assertEqual(scene.deletePlugin(scene.findPlugin(instance_id)), 1)
            self.assertTrue(scene.commit())
            self.assertTrue(until(lambda: self.constructed() > before, step=0.001), instance_id)
            # Applied once the set-up is done and its instances are made.
            blocks = self.applied()
            self.assertEqual(scene.indirectParamValueChange(dummies[0], N.DefColorParam("color", N.Color(0.5, 0.5, 0.5))), 1)
            self.assertTrue(until(lambda: self.applied() > blocks, step=0.001))
            self.assertIsNone(scene.findPlugin(zdepth), "set-up %d made an instance under the host's id" % (
                instance_id - dummies[0]))
        self.assertEqual(self.constructed(), SET_UPS + 1)

        # Made again by the host, the id is its own instance's, with the value the host gives it.
        self.assertIsNone(scene.createPlugin("RenderChannelZDepth", "ZDepth again", zdepth))
        self.assertEqual(scene.indirectParamValueChange(
            zdepth, "depth_white", struct.pack("<f", 8.0), int(N.NyraParameterType.paramtype_float)), 1)
        self.assertTrue(scene.commit())
        self.assertTrue(until(lambda: scene.getParameter(zdepth, "depth_white") is not None))
        self.assertEqual(scene.getParameter(zdepth, "depth_white").getFloat(0, 0.0), 8.0)
        self.assertFalse(self.renderer.is_render_finished(), "the render goes on")


if __name__ == "__main__":
    unittest.main()
