"""Live edits of a scene while the interactive engine renders it through PyNyra into the renderer's
frame buffer: the script edits through the renderer's scene (getScene), which records the edits
while the render runs, and the engine applies them at the script's commits."""
import os
import struct
import sys
import tempfile
import time
import unittest

import demo_scene
import PyNyra
import pynyra_probe as probe
from image_files import read_pixels

N = PyNyra.NUtils
T = N.NyraParameterType

WIDTH, HEIGHT = 32, 24
LEFT, RIGHT = -1.2, 1.2
# The pixels of the ball's centre in its two places.
LEFT_PIXEL, RIGHT_PIXEL, ROW = 9, 22, 11


at = demo_scene.translation


def reference(instance_id):
    """A plug-in reference in the core's value layout: the instance id, then the output name."""
    return struct.pack("<Q", instance_id) + b"\0"


class Lines(PyNyra.SimplifiedProgressCallback):
    def __init__(self):
        PyNyra.SimplifiedProgressCallback.__init__(self)
        self.lines = []

    def WriteLine(self, text):
        self.lines.append(text.strip())


class StandardOutput:
    """What the process writes to its standard output (the engine's scene-update lines), or to its
    standard error (the core's debug output) with fd 2, kept in a file while the test runs."""

    def __init__(self, fd=1):
        self.fd = fd

    def __enter__(self):
        self.file = tempfile.TemporaryFile()
        sys.stdout.flush()
        sys.stderr.flush()
        self.saved = os.dup(self.fd)
        os.dup2(self.file.fileno(), self.fd)
        return self

    def text(self):
        fd = self.file.fileno()
        return os.pread(fd, os.fstat(fd).st_size, 0).decode(errors="replace")

    def __exit__(self, *exc):
        os.dup2(self.saved, self.fd)
        os.close(self.saved)
        self.file.close()


def until(condition, seconds=30.0):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if condition():
            return True
        time.sleep(0.02)
    return False


class LiveEditsTest(unittest.TestCase):
    def setUp(self):
        PyNyra.init_nyra("")
        self.dir = tempfile.TemporaryDirectory()
        self.renderer = r = PyNyra.BasicNyraRenderer()
        self.assertTrue(r.load_library(os.path.join(os.environ["NYRA_PLUGIN_DIR"], "nyra_*.so")))
        self.plugin = demo_scene.Scene(r).plugin
        self.plugin("SettingsOutput", img_width=WIDTH, img_height=HEIGHT)
        self.plugin("SettingsEnvironment", use_bg=True, bg_color=N.Color(0.2, 0.2, 0.3))
        # At (0, -6, 0) looking along +y, z up.
        self.plugin("RenderView", transform=demo_scene.look_at((0.0, -6.0, 0.0), (0.0, 0.0, 0.0)), fov=0.87)
        self.plugin("LightOmni", transform=at(0, -5, 2), intensity=30.0, decay=2.0)
        self.brdf = self.plugin("BRDFDiffuse", color=N.Color(0.9, 0.1, 0.1))
        material = self.plugin("MtlKelvan", brdfs=[self.brdf])
        sphere = self.plugin("GeomSphere", radius=0.7)
        self.node = self.plugin("Node", geometry=sphere, material=material, transform=at(LEFT, 0, 0))
        self.plugin("RTEngine", separate_window=False, samples_per_pixel=1, gi_depth=0)
        os.environ["NYRA_RENDER_THREADS"] = "4"
        r.setup_nfb(None)
        self.log = Lines()
        r.set_progress_callback(self.log)
        self.scene = r.getScene()

    def applied(self):
        """The blocks of edits the engine has applied (a log line each)."""
        return sum(line.startswith("New data index is") for line in self.log.lines)

    def tearDown(self):
        self.renderer.cancel_render()
        del os.environ["NYRA_RENDER_THREADS"]
        self.dir.cleanup()

    def image(self):
        path = os.path.join(self.dir.name, "now.exr")
        self.assertTrue(self.renderer.save_nfb_image(path))
        return read_pixels(path)

    def ball(self, x, channel):
        """Whether the ball's lit side, of the channel's colour, covers the pixel at (x, ROW)."""
        p = self.image()[ROW, x]
        others = [float(p[c]) for c in range(3) if c != channel]
        return float(p[channel]) > 0.1 and all(float(p[channel]) > 3.0 * o for o in others)

    def test_a_parameter_object_got_from_the_scene_outlives_its_changes(self):
        scene, brdf = self.scene, self.brdf.getInstanceID()
        self.assertEqual(scene.indirectParamValueChange(brdf, N.DefColorParam("color", N.Color(0.25, 0.5, 0.75))), 1)
        held = scene.getParameter(brdf, "color")
        for shade in (0.125, 0.375, 0.625):
            self.assertEqual(scene.indirectParamValueChange(brdf, N.DefColorParam("color", N.Color(shade, 0, 0))), 1)
        self.assertEqual(probe.read(held)["color"], (0.25, 0.5, 0.75))
        self.assertEqual(probe.read(scene.getParameter(brdf, "color"))["color"], (0.625, 0.0, 0.0))
        self.assertIsNone(scene.getParameter(brdf, "no such parameter"))

    def test_outside_a_render_the_scene_edits_at_once(self):
        scene = self.scene
        self.assertFalse(scene.recordsEdits())
        self.assertEqual(scene.indirectParamValueChange(
            self.brdf.getInstanceID(), N.DefColorParam("color", N.Color(0.25, 0.5, 0.75))), 1)
        self.assertEqual(probe.read(probe.parameterOf(self.brdf, "color"))["color"], (0.25, 0.5, 0.75))
        made = scene.createPlugin("GeomSphere", "made", 9100)
        self.assertIsNotNone(made)
        self.assertEqual(made.getInstanceID(), 9100)
        self.assertEqual(scene.findPlugin(9100).getInstanceID(), 9100)
        # A make under a taken id answers None and says so; the id keeps its instance.
        with StandardOutput(2) as err:
            self.assertIsNone(scene.createPlugin("BRDFDiffuse", "again", 9100))
            said = err.text()
        self.assertEqual(said, 'The plug-in "again" is not made: instance id 9100 is taken by a GeomSphere\n')
        self.assertIs(scene.findPlugin(9100), made)
        self.assertEqual(scene.deletePlugin(made), 1)
        self.assertIsNone(scene.findPlugin(9100))
        # What cannot be edited is refused.
        with self.assertRaises(ValueError):
            scene.createPlugin("NoSuchType", "x", 9101)
        self.assertEqual(scene.indirectParamValueChange(12345, N.DefIntParam("x", 1)), 0)
        self.assertEqual(scene.indirectParamValueChange(self.node.getInstanceID(), N.DefIntParam("no_such", 1)), 0)
        self.assertEqual(scene.indirectParamValueChange(
            self.brdf.getInstanceID(), "color", b"\0\0", int(T.paramtype_color)), 0)
        self.assertFalse(scene.commit(), "nothing records")

    def test_edits_through_the_scene_reach_the_running_render_at_their_commits(self):
        r, scene = self.renderer, self.scene
        self.assertFalse(scene.recordsEdits())
        with StandardOutput() as out:
            r.render()
            self.assertTrue(until(lambda: "Running RTEngine" in self.log.lines), self.log.lines)
            self.assertTrue(scene.recordsEdits())
            self.assertTrue(until(lambda: self.ball(LEFT_PIXEL, 0)), "the red ball on the left")
            self.assertFalse(self.ball(RIGHT_PIXEL, 0))

            # A move without a commit: the block is applied, nothing is rebuilt.
            blocks = self.applied()
            self.assertEqual(scene.indirectParamValueChange(
                self.node.getInstanceID(), N.DefTransformParam("transform", at(RIGHT, 0, 0))), 1)
            self.assertTrue(until(lambda: self.applied() > blocks))
            time.sleep(0.3)
            self.assertNotIn("Recompiling geometry", out.text())
            self.assertTrue(self.ball(LEFT_PIXEL, 0), "the ball stays until the commit")

            # The commit: the geometry is recompiled and the ball shows in its new place.
            self.assertTrue(scene.commit())
            self.assertTrue(until(lambda: "Recompiling geometry\n" in out.text()), out.text())
            self.assertTrue(until(lambda: self.ball(RIGHT_PIXEL, 0) and not self.ball(LEFT_PIXEL, 0)),
                            "the ball in its new place")

            # A colour: the image takes it without a recompile.
            self.assertEqual(scene.indirectParamValueChange(
                self.brdf.getInstanceID(), N.DefColorParam("color", N.Color(0.1, 0.9, 0.1))), 1)
            self.assertTrue(scene.commit())
            self.assertTrue(until(lambda: self.ball(RIGHT_PIXEL, 1)), "the ball turned green")
            self.assertEqual(out.text().count("Recompiling geometry"), 1)

            # A material and its BRDF made in one batch (the material first, referring to the BRDF
            # by its instance id), which the ball then takes.
            material_id, brdf_id = 9001, 9002
            self.assertIsNone(scene.createPlugin("MtlKelvan", "blue", material_id))
            self.assertIsNone(scene.createPlugin("BRDFDiffuse", "blue brdf", brdf_id))
            self.assertEqual(scene.indirectParamValueChange(
                brdf_id, "color", struct.pack("<3f", 0.1, 0.1, 0.9), int(T.paramtype_color)), 1)
            brdfs = struct.pack("<ii", int(T.paramtype_object), 1) + reference(brdf_id)
            self.assertEqual(scene.indirectParamValueChange(material_id, "brdfs", brdfs, int(T.paramtype_list)), 1)
            self.assertEqual(scene.indirectParamValueChange(
                self.node.getInstanceID(), "material", reference(material_id), int(T.paramtype_object)), 1)
            self.assertTrue(scene.commit())
            self.assertTrue(until(lambda: self.ball(RIGHT_PIXEL, 2)), "the ball turned blue")

            # The physical camera's motion-blur switch stays off; the block's other change is made.
            camera_id = 9003
            scene.createPlugin("CameraPhysical", "camera", camera_id)
            self.assertTrue(scene.commit())
            self.assertTrue(until(lambda: scene.findPlugin(camera_id) is not None))
            camera = scene.findPlugin(camera_id)
            blocks = self.applied()
            for name in ("use_moblur", "use_dof"):
                self.assertEqual(scene.indirectParamValueChange(camera_id, N.DefIntParam(name, 1)), 1, name)
            self.assertTrue(scene.commit())
            self.assertTrue(until(lambda: self.applied() > blocks))
            self.assertTrue(until(lambda: probe.parameterOf(camera, "use_dof") is not None))
            self.assertIsNone(probe.parameterOf(camera, "use_moblur"))

            # The blocks' indices are lines of the render's log, not of the standard output.
            applied = [line for line in self.log.lines if "New data index is" in line]
            self.assertGreaterEqual(len(applied), 2)
            for line in applied:
                self.assertRegex(line, r"^New data index is \d+$")
            self.assertNotIn("New data index", out.text())

            r.cancel_render()
        self.assertIn("Closing RTEngine (cancelled)", self.log.lines)
        self.assertFalse(scene.recordsEdits())

    def test_a_make_under_a_taken_id_while_the_render_runs_is_refused_with_a_line(self):
        r, scene, node = self.renderer, self.scene, self.node.getInstanceID()
        with StandardOutput() as out:
            r.render()
            self.assertTrue(until(lambda: "Running RTEngine" in self.log.lines), self.log.lines)
            self.assertTrue(until(lambda: self.ball(LEFT_PIXEL, 0)), "the red ball on the left")
            self.assertIsNone(scene.createPlugin("BRDFDiffuse", "again", node))
            self.assertEqual(scene.indirectParamValueChange(
                node, N.DefTransformParam("transform", at(RIGHT, 0, 0))), 1)
            self.assertTrue(scene.commit())
            self.assertTrue(until(lambda: "Failed to create plugin %d (again)\n" % node in out.text()), out.text())
            # The node is the node still, and takes the batch's move.
            self.assertTrue(until(lambda: self.ball(RIGHT_PIXEL, 0) and not self.ball(LEFT_PIXEL, 0)),
                            "the ball in its new place")
            self.assertIsNotNone(probe.parameterOf(scene.findPlugin(node), "geometry"))
            r.cancel_render()


if __name__ == "__main__":
    unittest.main()
