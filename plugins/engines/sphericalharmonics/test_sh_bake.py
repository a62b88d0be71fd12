"""Spherical-harmonics bakes through PyNyra: a plane and a box floating over it, each a node with a
static mesh and a "nodeID" user attribute, baked by SphericalHarmonicsExporter into .nrsh and XML
files; the files are read back here byte by byte."""
import os
import tempfile
import unittest

import sh_scene
from sh_scene import CELLS, CENTRE, CORNER, Y00, read_nrsh


class Bake(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory(prefix="nyra_sh_bake_")
        cls.count = 0

    @classmethod
    def tearDownClass(cls):
        os.environ.pop("NYRA_RENDER_THREADS", None)
        cls.dir.cleanup()

    def bake(self, **settings):
        """Bakes into a new base path; answers it and the log."""
        Bake.count += 1
        base = os.path.join(self.dir.name, "bake%d" % Bake.count)
        return base, sh_scene.bake(base, **settings)

    def test_mode_one_writes_the_occlusion_of_every_node(self):
        base, lines = self.bake(mode=1)
        header, objects, trailing = read_nrsh(base + ".nrsh")
        self.assertEqual(header, (1.0, 1, 0, 0, 2, 3, 16, 0, 1, 9))
        self.assertEqual(trailing, 0)
        # In node-key order: the plane first.
        self.assertEqual([(o[0], o[1]) for o in objects], [(7, (CELLS + 1) ** 2), (3, 8)])
        plane = objects[0][2]
        far, under = plane[CORNER * 9], plane[CENTRE * 9]
        # The open hemisphere: 4/N times the cosines of the N/2 directions above, times Y00.
        self.assertAlmostEqual(far, Y00, delta=0.02)
        self.assertLess(under, far - 0.05)
        self.assertTrue(os.path.exists(base + ".xml"))
        with open(base + ".xml", "rb") as f:
            xml = f.read().decode()
        self.assertIn("\t\t<numObjects>2</numObjects>\n", xml)
        self.assertEqual(xml.count("\t\t\t<objectIdx>"), 2)
        self.assertTrue(xml.endswith("</NyraSphericalHarmonics>"))
        self.assertIn("The frame's image is not rendered", "\n".join(lines))

    def test_mode_three_carries_the_box_colour_onto_the_plane(self):
        base, _ = self.bake(mode=3, bounces=2)
        header, objects, _ = read_nrsh(base + ".nrsh")
        self.assertEqual(header[1], 3)
        self.assertEqual(header[7], 2)
        self.assertEqual(header[8], 3)
        self.assertEqual(header[9], 9)
        occlusion_base, _ = self.bake(mode=1)
        _, occlusion, _ = read_nrsh(occlusion_base + ".nrsh")
        self.assertEqual(len(objects[0][2]), 3 * len(occlusion[0][2]))
        plane = objects[0][2]
        r, g, b = plane[CENTRE * 27:CENTRE * 27 + 3]
        self.assertGreater(r, g + 0.01)
        self.assertAlmostEqual(g, b, places=5)
        with open(base + ".xml") as f:
            self.assertIn("<numCoeffs>27</numCoeffs>", f.read())

    def test_recorded_hits_give_the_traced_bounces(self):
        traced, _ = self.bake(mode=3, bounces=2)
        recorded, _ = self.bake(mode=3, bounces=2, hit_recording=True)
        _, a, _ = read_nrsh(traced + ".nrsh")
        _, b, _ = read_nrsh(recorded + ".nrsh")
        # Each run draws its own directions: the same bake to within its noise and the colour
        # code's precision (7 bits of the largest channel).
        for (ia, na, da), (ib, nb, db) in zip(a, b):
            self.assertEqual((ia, na), (ib, nb))
            for i in (CENTRE, CORNER) if ia == 7 else range(na):
                for ch in range(3):
                    self.assertAlmostEqual(da[i * 27 + ch], db[i * 27 + ch], delta=0.02)

    def test_thread_counts_give_the_same_coefficients(self):
        one, _ = self.bake(threads=1, mode=3, bounces=1, hit_recording=True)
        eight, _ = self.bake(threads=8, mode=3, bounces=1, hit_recording=True)
        _, a, _ = read_nrsh(one + ".nrsh")
        _, b, _ = read_nrsh(eight + ".nrsh")
        for (_, _, da), (_, _, db) in zip(a, b):
            self.assertEqual(len(da), len(db))
            for x, y in zip(da, db):
                self.assertAlmostEqual(x, y, delta=1e-5)

    def test_mode_zero_writes_one_object(self):
        base, _ = self.bake(mode=0, select="plane", file_format=1)
        header, objects, _ = read_nrsh(base + ".nrsh")
        self.assertEqual(header[:5], (1.0, 0, 0, 0, 1))
        self.assertEqual([(o[0], o[1]) for o in objects], [(-1, (CELLS + 1) ** 2)])
        self.assertAlmostEqual(objects[0][2][CORNER * 9], Y00, delta=0.02)
        self.assertFalse(os.path.exists(base + ".xml"))

    def test_mode_two_writes_the_selected_node_alone(self):
        base, _ = self.bake(mode=2, bounces=1, select="box", file_format=1)
        header, objects, _ = read_nrsh(base + ".nrsh")
        self.assertEqual(header[:5], (1.0, 2, 0, 0, 1))
        self.assertEqual(header[7:], (1, 3, 9))
        self.assertEqual([(o[0], o[1]) for o in objects], [(-1, 8)])
        # The box's bottom corners see the white plane: what comes back is the occlusion plus light
        # off the plane, the same in every channel.
        r, g, b = objects[0][2][0:3]
        self.assertAlmostEqual(r, g, places=5)
        self.assertAlmostEqual(g, b, places=5)

    def test_unsuitable_selections_write_nothing(self):
        for settings, message in (
                (dict(mode=0), "Selection is not suitable for spherical harmonics baking."),
                (dict(mode=2, bounces=1), "Selection is not suitable for spherical harmonics baking."),
                (dict(mode=1, nodes=False), "There are no suitable objects for spherical harmonics baking."),
                (dict(mode=1, bands=0), "Spherical harmonics baking takes 1 to 64 bands and 1 to 4096 subdivs"),
                (dict(mode=3, subdivs=0), "Spherical harmonics baking takes 1 to 64 bands and 1 to 4096 subdivs")):
            base, lines = self.bake(**settings)
            self.assertIn(message, "\n".join(lines), settings)
            self.assertFalse(os.path.exists(base + ".nrsh"), settings)
            self.assertFalse(os.path.exists(base + ".xml"), settings)


if __name__ == "__main__":
    unittest.main()
