"""Jobs that two SlaveLaunchers on this machine (each in a network namespace of its own, reached on
loopback; one on the fixed port where no namespace can be made) serve one after another: a scene
that holds nothing, and the demo with the irradiance map, whose prepass each slave computes itself;
the slaves' log lines."""
import os
import re
import shutil
import tempfile
import unittest

import demo_scene
import loopback_slaves
from image_files import read_pixels

LAUNCHER = os.environ["NYRA_SLAVE_LAUNCHER"]
WIDTH, HEIGHT = 240, 180
CLIENT_THREADS, SLAVE_THREADS = 1, 2
# The irradiance map's image: its prepass on a slave's threads takes seconds longer than on the
# client's, which has more of them; the client waits for a slave's answer one second only.
IRRADIANCE_WIDTH, IRRADIANCE_HEIGHT, IRRADIANCE_SUBDIVS = 480, 360, 80
IRRADIANCE_CLIENT_THREADS = 6
COUNT = re.compile(r"Distributed rendering: slave (\S+) rendered (\d+) buckets")


def build_irradiance(scene, width, height):
    """The demo, one camera ray a pixel, with the irradiance map for the first bounce: each slave
    computes the map's prepass itself and shows its passes in the frame buffer before the image."""
    plugin = scene.plugin

    def irradiance_map_first(type_name, **values):
        if type_name == "SettingsGI":
            values["primary_engine"] = 0
        return plugin(type_name, **values)

    scene.plugin = irradiance_map_first
    try:
        demo_scene.build(scene, width, height, sampler={"type": 0, "fixed_subdivs": 1}, gi_subdivs=2)
    finally:
        del scene.plugin
    scene.plugin("SettingsIrradianceMap", min_rate=-3, max_rate=-1, subdivs=IRRADIANCE_SUBDIVS, interp_samples=20)


def build_empty_scene_file(folder):
    """A builder of the demo that names, as the scene its slaves are sent, a file of no plug-in."""
    def build(scene, width, height):
        demo_scene.build(scene, width, height)
        empty = os.path.join(folder, "empty.xml")
        with open(empty, "w") as f:
            f.write('<?xml version="1.0"?>\n<Scene>\n</Scene>\n')
        scene.renderer.append_to_xml_scene(empty)
    return build


def slave_counts(lines):
    return {m.group(1): int(m.group(2)) for m in map(COUNT.match, lines) if m}


class DistributedJobsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.temp = tempfile.mkdtemp(prefix="nyra_dr_jobs_")
        cls.slaves = loopback_slaves.start_slaves(LAUNCHER, cls.temp, SLAVE_THREADS)
        addresses = ",".join(s.address for s in cls.slaves)
        cls.local = cls.render("local")
        cls.empty = cls.render("empty", addresses, build_empty_scene_file(cls.temp))
        irradiance = dict(builder=build_irradiance, size=(IRRADIANCE_WIDTH, IRRADIANCE_HEIGHT),
                          threads=IRRADIANCE_CLIENT_THREADS)
        cls.irradiance_local = cls.render("irradiance_local", **irradiance)
        os.environ["NYRA_DR_ANSWER_TIMEOUT"] = "1"
        try:
            # Two jobs in a row on each slave: the second's prepass shows its passes in the frame
            # buffer the first job's image (with its render channel) was rendered into.
            cls.irradiance_shared = [cls.render("irradiance_shared%d" % i, addresses, **irradiance) for i in range(2)]
        finally:
            del os.environ["NYRA_DR_ANSWER_TIMEOUT"]

    @classmethod
    def render(cls, name, slaves=None, builder=demo_scene.build, size=(WIDTH, HEIGHT), threads=CLIENT_THREADS):
        files, _, lines = demo_scene.render(os.path.join(cls.temp, name), threads=threads, width=size[0],
                                            height=size[1], quiet=True, slaves=slaves, builder=builder)
        return read_pixels(files[1]), lines

    @classmethod
    def tearDownClass(cls):
        codes = [slave.stop() for slave in cls.slaves]
        shutil.rmtree(cls.temp, ignore_errors=True)
        assert codes == [0] * len(cls.slaves), codes

    def test_a_slave_whose_scene_holds_no_plug_in_renders_nothing(self):
        local, _ = self.local
        image, lines = self.empty
        self.assertEqual(abs(local - image).max(), 0.0)
        for slave in self.slaves:
            self.assertTrue(slave.wait_for("the scene holds no plug-ins", 30), slave.output())
            for text in ("slave %s: the slave reported: the scene could not be set up" % slave.address,
                         "slave %s rendered 0 buckets" % slave.address):
                self.assertTrue(any(text in line for line in lines), (text, lines))

    def test_slaves_computing_their_irradiance_map_serve_one_job_after_another(self):
        local, _ = self.irradiance_local
        for i, (shared, lines) in enumerate(self.irradiance_shared):
            with self.subTest(job=i):
                # Busy with its prepass, a slave is no silent one: it is not dropped, and it is given
                # buckets only once its prepass is done (here the client, on more threads, has
                # rendered them all by then: it does not wait for the slaves).
                self.assertFalse([line for line in lines if "no answer in time" in line], lines)
                self.assertEqual(sorted(slave_counts(lines)), sorted(s.address for s in self.slaves), lines)
                for slave in self.slaves:
                    self.assertTrue(any("slave %s (" % slave.address in line and "takes part" in line for line in lines))
                self.assertEqual(abs(local - shared).max(), 0.0)
        for slave in self.slaves:
            # Each job's prepass starts: the second one's too, after the first job's image (the client
            # may end it before its first pass is done).
            self.assertTrue(slave.wait_for("Irradiance map prepass: 1 map(s)", 60, count=2), slave.output())
            self.assertIsNone(slave.process.poll(), slave.output())

    def test_the_slaves_lines_end_without_a_blank(self):
        for slave in self.slaves:
            self.assertTrue(slave.wait_for("Irradiance map prepass: 1 map(s)", 60, count=2), slave.output())
            self.assertTrue(slave.wait_for("Setting up %d thread(s)" % SLAVE_THREADS, 60), slave.output())
            self.assertEqual([line for line in slave.output() if line != line.rstrip()], [])


if __name__ == "__main__":
    unittest.main()
