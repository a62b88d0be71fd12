"""The demo scene rendered distributed with two SlaveLaunchers on this machine, each in a network
namespace of its own and reached on loopback, against a local render of the same scene. Where no
namespace can be made, one slave on the fixed port stands in for the two (this test's own network
namespace, or its resource lock, keeps the port its own)."""
import os
import re
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import unittest

import demo_scene
import loopback_slaves
from image_files import read_pixels
from Kelvan import kavtools

LAUNCHER = os.environ["NYRA_SLAVE_LAUNCHER"]
WIDTH, HEIGHT = 240, 180
# The slaves' buckets are rendered on more threads than the client's, so each slave takes some.
CLIENT_THREADS, SLAVE_THREADS = 1, 2
# The image of the size users render, with one camera ray a pixel and 2 x 2 GI rays.
FULL_WIDTH, FULL_HEIGHT = 1920, 1080
COUNT = re.compile(r"Distributed rendering: slave (\S+) rendered (\d+) buckets")


class DroppingPeer:
    """A peer on a free loopback port that takes a job as a slave does, answers the scene and the
    frame, takes `keep` runs of light-cache paths and then breaks the link without tracing them:
    a slave that drops out in the middle of the prepass. With `garble` it answers the last run
    with samples that do not read instead, and waits for the client to end the link."""

    def __init__(self, keep, garble=False):
        self.keep = keep
        self.garble = garble
        self.runs = []  # the runs of paths it was asked for
        self.frames = []  # the frame types it read
        self.server = socket.create_server(("127.0.0.1", 0))
        self.address = "127.0.0.1:%d" % self.server.getsockname()[1]
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    @staticmethod
    def _read(peer, n):
        data = b""
        while len(data) < n:
            piece = peer.recv(n - len(data))
            if not piece:
                raise EOFError
            data += piece
        return data

    def _frame(self, peer):
        size, kind = struct.unpack("<IB", self._read(peer, 5))
        payload = self._read(peer, size) if size else b""
        self.frames.append(chr(kind))
        return chr(kind), payload

    @staticmethod
    def _send(peer, kind, payload=b""):
        peer.sendall(struct.pack("<IB", len(payload), ord(kind)) + payload)

    def _serve(self):
        peer, _ = self.server.accept()
        try:
            while True:
                kind, payload = self._frame(peer)
                if kind == "E":
                    self._send(peer, "R", struct.pack("<i", 2) + b"dropping")
                elif kind == "F":
                    self._send(peer, "R")
                elif kind == "C" and len(self.runs) < self.keep:
                    self.runs.append(struct.unpack("<ii", payload))
                    if len(self.runs) == self.keep and self.garble:
                        self._send(peer, "T", payload + b"\0" * 5)
                    elif len(self.runs) >= self.keep:
                        break
        except (EOFError, OSError):
            pass
        peer.close()

    def close(self):
        self.thread.join(60)
        self.server.close()


def build_rectangle_light(scene, width, height):
    """A grey floor and a ball under a rectangle light, direct light only; its many light samples
    keep the client's one thread busy long enough for the slaves to take buckets."""
    s = scene
    s.plugin("SettingsOutput", img_width=width, img_height=height)
    s.plugin("SettingsImageSampler", type=0, fixed_subdivs=2)
    s.plugin("SettingsRaycaster")
    s.plugin("SettingsEnvironment", bg_color=demo_scene.N.Color(0.0, 0.0, 0.0))
    s.plugin("RenderView", transform=demo_scene.look_at((0.0, -5.0, 3.0), (0.0, 0.0, 0.0)), fov=1.0)
    s.plugin("LightRectangle", transform=demo_scene.translation(0.0, 0.0, 2.0), u_size=1.0, v_size=0.5,
             intensity=10.0, subdivs=24)
    grey = demo_scene.kelvan(s, s.plugin("BRDFDiffuse", color=demo_scene.N.Color(0.6, 0.6, 0.6)))
    plane = s.plugin("GeomInfinitePlane", origin=demo_scene.vec(0, 0, 0), normal=demo_scene.vec(0, 0, 1))
    s.plugin("Node", geometry=plane, material=grey, transform=demo_scene.translation(0, 0, 0))
    ball = s.plugin("GeomSphere", radius=0.4, subdivs=32)
    s.plugin("Node", geometry=ball, material=grey, transform=demo_scene.translation(0.8, 0.0, 0.6))


def build_full(scene, width, height):
    """The demo with few samples, for its big image."""
    demo_scene.build(scene, width, height, sampler={"type": 0, "fixed_subdivs": 1}, gi_subdivs=2)


def job_files(folder):
    """The distributed-rendering files left under a temporary folder."""
    names = ("NyraXMLDRClient_Scene.tmp", "NyraXMLDRSlave_Scene.tmp", "NyraXMLDRSlave_SceneDescription.xml")
    return [os.path.join(d, f) for d, _, files in os.walk(folder) for f in files if f in names]


def job_folders(folder):
    """The temporary folders of distributed rendering left in a folder."""
    return [name for name in os.listdir(folder) if name.startswith("nyra_dr_")]


class DistributedDemoTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.temp = tempfile.mkdtemp(prefix="nyra_dr_demo_")
        cls.slaves = loopback_slaves.start_slaves(LAUNCHER, cls.temp, SLAVE_THREADS)
        addresses = ",".join(s.address for s in cls.slaves)
        cls.local = cls.render("local")
        cls.shared = cls.render("shared", addresses)
        cls.refused = cls.render("refused", addresses, cls.build_with_unknown_plugin)
        cls.rectangle_local = cls.render("rectangle_local", builder=build_rectangle_light)
        cls.rectangle_shared = cls.render("rectangle_shared", addresses, build_rectangle_light)
        cls.full_local = cls.render("full_local", builder=build_full, size=(FULL_WIDTH, FULL_HEIGHT))
        cls.full_shared = cls.render("full_shared", addresses, build_full, (FULL_WIDTH, FULL_HEIGHT))
        cls.dropping = DroppingPeer(keep=3)
        try:
            cls.dropped = cls.render("dropped", ",".join([cls.dropping.address, cls.slaves[0].address]))
        finally:
            cls.dropping.close()
        cls.garbling = DroppingPeer(keep=3, garble=True)
        try:
            cls.garbled = cls.render("garbled", ",".join([cls.garbling.address, cls.slaves[0].address]))
        finally:
            cls.garbling.close()

    @classmethod
    def build_with_unknown_plugin(cls, scene, width, height):
        """The demo, and a scene file the slaves cannot build: a type no library holds."""
        demo_scene.build(scene, width, height)
        extra = os.path.join(cls.temp, "unknown.xml")
        with open(extra, "w") as f:
            f.write('<?xml version="1.0"?>\n<Scene>\n<Plugin type="NoSuchPlugin" instanceid="1000">\n</Plugin>\n'
                    '</Scene>\n')
        scene.renderer.append_to_xml_scene(extra)

    @classmethod
    def render(cls, name, slaves=None, builder=demo_scene.build, size=(WIDTH, HEIGHT)):
        files, _, lines = demo_scene.render(os.path.join(cls.temp, name), threads=CLIENT_THREADS, width=size[0],
                                            height=size[1], quiet=True, slaves=slaves, builder=builder)
        return [read_pixels(f) for f in files[1:]], lines

    @classmethod
    def tearDownClass(cls):
        codes = [slave.stop() for slave in cls.slaves]
        shutil.rmtree(cls.temp, ignore_errors=True)
        assert codes == [0] * len(cls.slaves), codes

    def test_the_shared_image_is_the_local_one(self):
        (local,), _ = self.local
        (shared,), lines = self.shared
        self.assertEqual(shared.shape, (HEIGHT, WIDTH, 4))
        # The slaves traced part of the light cache's paths and rendered with the client's cache:
        # the very cache and so the very image of the local render.
        self.assertEqual(abs(local - shared).max(), 0.0)
        self.assertGreater(shared[:, :, :3].max(), 0.1, "the image is not black")
        for slave in self.slaves:
            self.assertTrue(slave.wait_for("Light cache: tracing the paths the client asks for", 30), slave.output())
            self.assertTrue(slave.wait_for("points from the client", 30), slave.output())

    def test_a_full_hd_image_shared_is_the_local_one(self):
        (local,), _ = self.full_local
        (shared,), lines = self.full_shared
        self.assertEqual(shared.shape, (FULL_HEIGHT, FULL_WIDTH, 4))
        # Every pixel shows the sky's colour or a surface's alpha.
        self.assertEqual(int((shared.max(axis=2) == 0).sum()), 0)
        self.assertEqual(abs(local - shared).max(), 0.0)
        counts = {m.group(1): int(m.group(2)) for m in map(COUNT.match, lines) if m}
        self.assertEqual(sorted(counts), sorted(s.address for s in self.slaves), lines)
        for address, count in counts.items():
            self.assertGreater(count, 0, address)

    def test_a_slave_that_drops_out_in_the_prepass_leaves_its_paths_to_the_client(self):
        (local,), _ = self.local
        # Dropped with the reason the link gave (closed, or reset with its requests unread), or
        # for samples that do not read.
        for peer, (images, lines), reason in ((self.dropping, self.dropped, ""),
                                              (self.garbling, self.garbled, "the samples of a run of paths did not read")):
            with self.subTest(garble=peer.garble):
                self.assertEqual(len(peer.runs), 3, peer.frames)
                # Its runs were traced here, the one it garbled too: the cache and the image are the local ones.
                self.assertEqual(abs(local - images[0]).max(), 0.0)
                for text in ("slave %s: %s" % (peer.address, reason), "slave %s rendered 0 buckets" % peer.address):
                    self.assertTrue(any(text in line for line in lines), (text, lines))
                counts = {m.group(1): int(m.group(2)) for m in map(COUNT.match, lines) if m}
                self.assertGreater(counts[self.slaves[0].address], 0, lines)

    def test_every_slave_renders_buckets_of_the_image(self):
        _, lines = self.shared
        counts = {m.group(1): int(m.group(2)) for m in map(COUNT.match, lines) if m}
        self.assertEqual(sorted(counts), sorted(s.address for s in self.slaves), lines)
        for address, count in counts.items():
            self.assertGreater(count, 0, address)
        for slave in self.slaves:
            self.assertTrue(slave.wait_for("successfully set DR scene", 5), slave.output())
            self.assertTrue(slave.wait_for("is done", 30), slave.output())
        _, local_lines = self.local
        self.assertEqual([line for line in local_lines if COUNT.match(line)], [])

    def test_a_scene_the_slaves_cannot_build_is_rendered_by_the_client(self):
        (local,), _ = self.local
        (refused,), lines = self.refused
        self.assertLess(abs(local - refused).max(), 1e-3)
        for slave in self.slaves:
            for text in ("slave %s: the slave reported: the scene could not be set up" % slave.address,
                         "slave %s rendered 0 buckets" % slave.address):
                self.assertTrue(any(text in line for line in lines), (text, lines))

    def test_the_slaves_render_a_rectangle_lights_scene_as_the_client_does(self):
        (local,), _ = self.rectangle_local
        (shared,), lines = self.rectangle_shared
        self.assertGreater(local[:, :, :3].max(), 0.1, "the rectangle light lights the floor")
        self.assertEqual(abs(local - shared).max(), 0.0)
        counts = {m.group(1): int(m.group(2)) for m in map(COUNT.match, lines) if m}
        self.assertEqual(sorted(counts), sorted(s.address for s in self.slaves), lines)
        # A slave gets buckets once its render threads ask for them: one still setting up when the
        # client's small image is done renders none (every slave's share is checked on the demo).
        self.assertGreater(sum(counts.values()), 0, lines)

    def test_no_job_file_is_left(self):
        for slave in self.slaves:
            self.assertTrue(slave.wait_for("is done", 30), slave.output())
        self.assertEqual(job_files(self.temp), [])
        self.assertEqual(job_files(kavtools.getTempDir()), [])
        self.assertTrue(os.path.exists(os.path.join(kavtools.getTempDir(), "FullScene.xml")), "the scene was sent")
        # Each slave's jobs end with their temporary folders removed.
        for i in range(len(self.slaves)):
            own = os.path.join(self.temp, "slave%d" % i)
            self.assertTrue(loopback_slaves.until(lambda: not job_folders(own), 30), job_folders(own))

    def test_slave_lists_that_cannot_be_used_end_with_an_error(self):
        for text in ("127.0.0.1:0", "host:70000", ":20211", "a,,b", "127.0.0.1:x"):
            with self.subTest(text):
                run = subprocess.run([sys.executable, demo_scene.__file__, "--out", self.temp, "--slaves", text],
                                     capture_output=True, text=True, timeout=60)
                self.assertEqual(run.returncode, 2, run.stderr)
                self.assertIn("argument --slaves: %r is not a list of host[:port] items" % text, run.stderr)


if __name__ == "__main__":
    unittest.main()


class TricklingPeersTest(unittest.TestCase):
    def test_peers_that_trickle_their_scenes_make_room_for_a_client(self):
        # Sixteen peers, as many as the slave serves, each announce a scene of 100 MB and send a
        # byte of it every 2 s: the demo's render still gets a place, and the slave renders buckets
        # for it. The scene timeout is set low, so that the peers are late within seconds.
        temp = tempfile.mkdtemp(prefix="nyra_dr_trickle_")
        env = dict(os.environ, TMPDIR=temp, NYRA_RENDER_THREADS=str(SLAVE_THREADS), NYRA_DR_SCENE_TIMEOUT="2")
        slave = loopback_slaves.Slave(LAUNCHER, env, cwd=temp, own_network=False)
        peers, stop, trickled = [], threading.Event(), threading.Event()

        def trickle():
            while not stop.wait(2):
                for peer in peers:
                    try:
                        peer.send(b"s")
                    except OSError:
                        pass  # a peer that gave way
                trickled.set()

        trickler = threading.Thread(target=trickle)
        try:
            self.assertTrue(slave.wait_for(loopback_slaves.READY), slave.output())
            for _ in range(16):
                peer = socket.create_connection(("127.0.0.1", loopback_slaves.SLAVE_PORT), timeout=10)
                peer.sendall(struct.pack("<IBQ", 8, ord("J"), 100 << 20) + struct.pack("<IB", 1 << 20, ord("S")))
                peers.append(peer)
            trickler.start()
            self.assertTrue(slave.wait_for("Distributed rendering: job from 127.0.0.1", 60, count=16), slave.output())
            self.assertTrue(trickled.wait(60))  # the client comes once they have trickled a while
            _, _, lines = demo_scene.render(os.path.join(temp, "shared"), threads=CLIENT_THREADS, width=WIDTH,
                                            height=HEIGHT, quiet=True, slaves=slave.address)
            counts = {m.group(1): int(m.group(2)) for m in map(COUNT.match, lines) if m}
            self.assertGreater(counts.get(slave.address, 0), 0, lines)
            self.assertTrue(slave.wait_for("its scene would not have arrived within 2 s"), slave.output())
            self.assertFalse(any("refused a connection" in line for line in slave.output()), slave.output())
        finally:
            stop.set()
            if trickler.is_alive():
                trickler.join()
            for peer in peers:
                peer.close()
            self.assertEqual(slave.stop(), 0)
            shutil.rmtree(temp, ignore_errors=True)
