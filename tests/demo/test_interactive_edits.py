"""The demo's interactive scene edited while the engine renders it: each of its plug-ins deleted in
turn with a commit after each, and all of them in one commit. The render goes on through every
edit, and once everything is gone it shows the empty scene: black."""
import os
import tempfile
import time
import unittest

import numpy
import OpenImageIO as oiio

import demo_scene

WIDTH, HEIGHT = 40, 30
# An edit reaches the render within a few passes; the thread sanitizer makes each pass some ten
# times slower.
APPLIED_SECONDS = 120.0


def until(condition, seconds=APPLIED_SECONDS):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if condition():
            return True
        time.sleep(0.02)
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
        return oiio.ImageBuf(path).get_pixels(oiio.FLOAT)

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


if __name__ == "__main__":
    unittest.main()
