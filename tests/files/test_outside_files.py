"""Scenes that name a pipe or a device (/dev/zero) as a bitmap, an IES profile, a .nrmesh proxy, a
.nrsh file or a Ptex texture: each render ends (also when it is cancelled at once), the process
lives on, and the log names the plug-in's file."""
import os
import tempfile
import time
import unittest

import demo_scene
from demo_scene import N, PyNyra, kelvan, translation

# A bound that only proves a render did not hang; the test's CTest timeout is the real limit.
HANG = 120.0

PLANE = [(-3, -3, -5), (3, -3, -5), (3, 3, -5), (-3, 3, -5)]
FACES = [0, 1, 2, 0, 2, 3]


def plane(s, material):
    mesh = s.plugin("GeomStaticMesh", vertices=("vector", PLANE), faces=("integer", FACES))
    s.plugin("Node", geometry=mesh, material=material, transform=translation(0, 0, 0))


def textured(s, texture):
    plane(s, kelvan(s, s.plugin("BRDFDiffuse", color=N.Color(0.5, 0.5, 0.5), color_tex=texture)))


def bitmap(s, path):
    buffer = s.plugin("BitmapBuffer", file=path)
    textured(s, s.plugin("TexBitmap", bitmap=buffer, uvwgen=s.plugin("UVWGenChannel")))


def ptex(s, path):
    textured(s, s.plugin("TexPtex", ptex_file=path))


def ies(s, path):
    s.plugin("LightIES", transform=translation(0, 0, 0), ies_file=path)


def nrmesh(s, path):
    mesh = s.plugin("GeomMeshFile", file=path)
    s.plugin("Node", geometry=mesh, material=kelvan(s, s.plugin("BRDFDiffuse")), transform=translation(0, 0, 0))


def nrsh(s, path):
    s.plugin("SphericalHarmonicsRenderer", file_name=path, is_hemispherical=0)


# Each kind: the file ending, the scene part that names the file, what its log line says, and the
# reason the line gives.
WHY = "not a regular file"
KINDS = [
    ("bitmap", ".png", bitmap, "[BitmapBuffer] Cannot load the image", WHY),
    ("ies", ".ies", ies, "Cannot open IES profile", WHY),
    ("nrmesh", ".nrmesh", nrmesh, "Could not load mesh file", WHY),
    ("nrsh", ".nrsh", nrsh, "Cannot open file:", WHY),
    ("ptex", ".ptx", ptex, "TexPtex: cannot load the texture file", WHY),
]


class OutsideFiles(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory(prefix="nyra_outside_files_")

    @classmethod
    def tearDownClass(cls):
        cls.dir.cleanup()

    def sources(self, ending):
        """A pipe that no one writes to, and a device that never ends."""
        pipe = os.path.join(self.dir.name, "pipe%d%s" % (len(os.listdir(self.dir.name)), ending))
        os.mkfifo(pipe)
        return [("pipe", pipe), ("device", "/dev/zero")]

    def start(self, part, path):
        def build(s, width, height):
            s.plugin("SettingsOutput", img_width=width, img_height=height)
            s.plugin("SettingsImageSampler", type=0, fixed_subdivs=1)
            s.plugin("SettingsRaycaster")
            s.plugin("RenderView", transform=translation(0, 0, 0), fov=1.0)
            s.plugin("LightOmni", transform=translation(0, 0, 0), intensity=30.0, decay=2.0)
            part(s, path)

        renderer, scene, progress = demo_scene.prepare(8, 8, threads=2, quiet=True, builder=build)
        renderer.render()
        return renderer, scene, progress

    def wait(self, renderer):
        end = time.monotonic() + HANG
        while not renderer.is_render_finished() and time.monotonic() < end:
            time.sleep(0.01)
        return renderer.is_render_finished()

    def test_each_kind_of_file_from_a_pipe_or_a_device(self):
        for kind, ending, part, said, why in KINDS:
            for source, path in self.sources(ending):
                with self.subTest(kind=kind, source=source):
                    renderer, scene, progress = self.start(part, path)
                    self.assertTrue(self.wait(renderer))
                    lines = [l for l in progress.lines if said in l and path in l]
                    self.assertEqual(len(lines), 1, "\n".join(progress.lines))
                    self.assertIn(why, lines[0])
                    del renderer, scene

    def test_a_render_cancelled_at_once_ends(self):
        for kind, ending, part, _, _ in KINDS:
            for source, path in self.sources(ending):
                with self.subTest(kind=kind, source=source):
                    renderer, scene, _ = self.start(part, path)
                    renderer.cancel_render()
                    self.assertTrue(renderer.is_render_finished())
                    del renderer, scene


if __name__ == "__main__":
    unittest.main()
