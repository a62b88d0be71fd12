"""Distributed rendering between two real processes on 127.0.0.1:20211: this test renders as the
client through PyNyra while a SlaveLauncher renders part of the image; and SlaveLauncher's
start-up failures."""
import os
import re
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tarfile
import tempfile
import threading
import time
import unittest
import xml.etree.ElementTree as ET

import PyNyra

import loopback_slaves
from image_files import read_pixels

LAUNCHER = os.environ["NYRA_SLAVE_LAUNCHER"]
KELVAN_DIR = os.environ["NYRA_KELVAN_DIR"]
# The stand-in goes before the scripts shipped beside PyNyra, here and in the slaves (below).
sys.path.insert(0, KELVAN_DIR)
from Kelvan import kavtools, nyrarender  # noqa: E402
RENDER_PLUGINS = os.path.join(os.environ["NYRA_TEST_PLUGIN_DIR"], "render", "nyra_*.so")
PORT = 20211
BACKGROUND = (0.25, 0.5, 0.75)
READY = "Successfully initialized spawner. Waiting for jobs..."


def scene_xml(width, height, slow_us=0, fail=0):
    color = " ".join(str(c) for c in BACKGROUND)
    return ('<scene><plugin type="TestRenderSettings" name="/settings">'
            f'<param name="width" kind="int" value="{width}"/>'
            f'<param name="height" kind="int" value="{height}"/>'
            f'<param name="slow_us" kind="int" value="{slow_us}"/>'
            f'<param name="fail" kind="int" value="{fail}"/>'
            f'<param name="background" kind="color" value="{color}"/>'
            '</plugin></scene>')


class Slave(loopback_slaves.Slave):
    """A SlaveLauncher process over the scripts' stand-in, on this test's network."""

    def __init__(self, program, temp, mode="", args=(), env=None, stderr=subprocess.DEVNULL):
        self.log = os.path.join(temp, "scripts.log")
        # The embedded Python's library folder comes before the program's, which holds the
        # shipped scripts: there the stand-in is found first.
        home = os.path.join(temp, "share", "Kelvan", "Python26")
        if not os.path.exists(home):
            os.makedirs(home)
            os.symlink(KELVAN_DIR, os.path.join(home, "Lib"))
        env = dict(os.environ, NYRA_DR_TEMP=os.path.join(temp, "slave"), KELVAN_TEST_LOG=self.log,
                   XDG_DATA_DIRS=os.path.join(temp, "share"),
                   KELVAN_TEST_PLUGINS=RENDER_PLUGINS, KELVAN_TEST_MODE=mode, QT_QPA_PLATFORM="offscreen",
                   **(env or {}))
        os.makedirs(env["NYRA_DR_TEMP"], exist_ok=True)
        self.temp = env["NYRA_DR_TEMP"]
        super().__init__(program, env, cwd=KELVAN_DIR, own_network=False, args=args, stderr=stderr)

    def finish(self, seconds=120):
        try:
            code = self.process.wait(seconds)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            raise
        self.reader.join(5)
        self.process.stdout.close()
        return code

    def script_calls(self):
        if not os.path.exists(self.log):
            return []
        with open(self.log, encoding="utf-8") as f:
            return [eval(line) for line in f]  # the stand-in writes reprs of tuples


class Lines(PyNyra.SimplifiedProgressCallback):
    def __init__(self):
        PyNyra.SimplifiedProgressCallback.__init__(self)
        self.lines = []

    def WriteLine(self, text):
        self.lines.append(text)


class SlaveLauncherTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        PyNyra.init_nyra("")
        # The client's temporary folder: the process asks the scripts for it once.
        cls.client_temp = tempfile.mkdtemp(prefix="nyra_dr_client_")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.client_temp, ignore_errors=True)

    def setUp(self):
        self.temp = tempfile.mkdtemp(prefix="nyra_dr_")
        kavtools.config.update(temp_dir=self.client_temp, pack_file="", coll_type=1)

    def tearDown(self):
        shutil.rmtree(self.temp, ignore_errors=True)

    def render_as_client(self, pack="", slave_scene=None, slaves=f"127.0.0.1:{PORT}"):
        """Renders the scene here, sharing it with the slave; the slave is sent slave_scene (by
        default the scene itself)."""
        kavtools.config["pack_file"] = pack
        width, height = 160, 120
        scene_file = os.path.join(self.temp, "scene.xml")
        with open(scene_file, "w", encoding="utf-8") as f:
            f.write(slave_scene or scene_xml(width, height))
        r = PyNyra.BasicNyraRenderer()
        self.assertTrue(r.load_library(RENDER_PLUGINS))
        # The client's own buckets are slow, so that the slave gets its share.
        params = nyrarender.build_scene(r, ET.fromstring(scene_xml(width, height, slow_us=400)))
        r.append_to_xml_scene(scene_file)
        r.setup_nfb(None)
        progress = Lines()
        r.set_progress_callback(progress)
        r.setup_dr_client()
        os.environ["NYRA_DR_SLAVES"] = slaves
        try:
            r.render()
            end = time.monotonic() + 120
            while not r.is_render_finished() and time.monotonic() < end:
                time.sleep(0.01)
            self.assertTrue(r.is_render_finished())
        finally:
            del os.environ["NYRA_DR_SLAVES"]
        image = os.path.join(self.temp, "client.exr")
        self.assertTrue(r.save_nfb_image(image))
        pixels = read_pixels(image)
        del params
        return (progress, pixels), progress.lines

    def expect_complete(self, result):
        progress, pixels = result
        # Every one of the 10 x 8 buckets of 16 pixels arrived once, and every pixel holds the
        # scene's background, whichever machine rendered it.
        self.assertEqual(progress.GetTotal(), 80)
        self.assertEqual(progress.GetProgress(), 80)
        self.assertEqual(pixels.shape[:2], (120, 160))
        for c in range(3):
            self.assertTrue((abs(pixels[:, :, c] - BACKGROUND[c]) < 1e-6).all(), "channel %d" % c)

    def test_a_slave_renders_part_of_the_clients_image(self):
        slave = Slave(LAUNCHER, self.temp)
        try:
            self.assertTrue(slave.wait_for(READY), slave.output())
            pack_source = os.path.join(self.temp, "texture.bin")
            with open(pack_source, "wb") as f:
                f.write(b"t" * 69000)
            pack = os.path.join(self.temp, "assets.tar")
            with tarfile.open(pack, "w", format=tarfile.USTAR_FORMAT) as t:
                t.add(pack_source, arcname="maps/texture.bin")

            pixels, lines = self.render_as_client(pack)
            self.expect_complete(pixels)
            self.assertTrue(any("takes part" in line for line in lines), lines)
            self.assertTrue(slave.wait_for("is done"), slave.output())
            # The line as it is written, without trailing blanks.
            self.assertIn("[XMLDRSlave::setScene] - successfully set DR scene", slave.output())

            calls = slave.script_calls()
            names = [c[0] for c in calls]
            self.assertEqual(names[:3], ["init", "UIManager.initialize", "initRenderer"])
            extract = [c for c in calls if c[0] == "extractPackFileTo"]
            self.assertEqual(len(extract), 1)
            self.assertEqual(extract[0][1:], (os.path.join(slave.temp, "packFile.tar"), slave.temp,
                                              os.path.getsize(pack)))
            setup = [c for c in calls if c[0] == "setupDRRenderFromArchive"]
            self.assertEqual(setup[0][1], os.path.join(slave.temp, "NyraXMLDRSlave_SceneDescription.xml"))
            self.assertIn("cleanup", names)
            # The job's temporary files are gone; the pack and what it held stay.
            self.assertFalse(os.path.exists(os.path.join(slave.temp, "NyraXMLDRSlave_Scene.tmp")))
            self.assertFalse(os.path.exists(os.path.join(slave.temp, "NyraXMLDRSlave_SceneDescription.xml")))
            self.assertTrue(os.path.exists(os.path.join(slave.temp, "maps", "texture.bin")))
            self.assertFalse(os.path.exists(os.path.join(self.client_temp, "NyraXMLDRClient_Scene.tmp")))

            # A peer that breaks off inside a frame ends only its own job.
            with socket.create_connection(("127.0.0.1", PORT)) as peer:
                peer.sendall(b"\x64\x00\x00\x00S0123")
            self.assertTrue(slave.wait_for("ended: the connection ended inside a frame"), slave.output())
            pixels, lines = self.render_as_client()
            self.expect_complete(pixels)
            self.assertTrue(any("takes part" in line for line in lines), lines)
        finally:
            slave.process.send_signal(signal.SIGTERM)
            self.assertEqual(slave.finish(), 0)

    def expect_no_job_files(self, slave):
        for name in ("NyraXMLDRSlave_Scene.tmp", "NyraXMLDRSlave_SceneDescription.xml"):
            self.assertFalse(os.path.exists(os.path.join(slave.temp, name)), name)

    def test_a_job_that_cannot_be_built_or_rendered_is_answered_with_an_error(self):
        slave = Slave(LAUNCHER, self.temp)
        cases = (
            ("an allocation failure building the scene", scene_xml(160, 120, fail=1),
             "the scene could not be built or rendered: std::bad_alloc"),
            ("an exception rendering the frame", scene_xml(160, 120, fail=2),
             "the scene could not be built or rendered: the test plug-in fails its frame"),
            ("an image too large for memory", scene_xml(100000, 100000),
             "an image of 100000 x 100000 pixels cannot be rendered"),
        )
        try:
            self.assertTrue(slave.wait_for(READY), slave.output())
            for name, scene, text in cases:
                with self.subTest(name):
                    # The client hears the slave's reason and renders the whole image itself.
                    result, lines = self.render_as_client(slave_scene=scene)
                    self.expect_complete(result)
                    self.assertTrue(any(("the slave reported: " + text) in line for line in lines), lines)
                    self.assertTrue(slave.wait_for("ended: " + text), slave.output())
                    self.expect_no_job_files(slave)
            # The slave serves the next job.
            result, lines = self.render_as_client()
            self.expect_complete(result)
            self.assertTrue(any("takes part" in line for line in lines), lines)
            self.assertTrue(slave.wait_for("is done"), slave.output())
        finally:
            slave.process.send_signal(signal.SIGTERM)
            self.assertEqual(slave.finish(), 0)

    def test_a_silent_or_stalled_peer_ends_only_its_own_job(self):
        slave = Slave(LAUNCHER, self.temp, env={"NYRA_DR_READ_TIMEOUT": "1", "NYRA_DR_FIRST_FRAME_TIMEOUT": "1"})
        try:
            self.assertTrue(slave.wait_for(READY), slave.output())
            # A peer that sends nothing, and after its job's start one that stops inside a frame
            # and one that sends a byte of its frame now and then, each keeping the link open.
            start = struct.pack("<IBQ", 8, ord("J"), 100)

            def trickle(peer):
                try:
                    peer.sendall(start)
                    for byte in b"\x64\x00\x00\x00S0123456789":
                        peer.sendall(bytes([byte]))
                        time.sleep(0.4)
                except OSError:
                    pass  # the slave ended the job

            cases = (("silent", lambda peer: None, "ended: no first frame within 1 s"),
                     ("stalled", lambda peer: peer.sendall(start + b"\x64\x00\x00\x00S0123"),
                      "ended: no answer in time"),
                     ("trickling", trickle, "ended: no answer in time"))
            for name, send, ended in cases:
                with self.subTest(name):
                    seen = slave.count(ended)
                    with socket.create_connection(("127.0.0.1", PORT), timeout=60) as peer:
                        sender = threading.Thread(target=send, args=(peer,))
                        sender.start()
                        # A client that comes while the peer holds its connection is served.
                        result, lines = self.render_as_client()
                        self.assertEqual(peer.recv(1024)[4:5], b"X", "the peer is told why its job ended")
                        sender.join()
                    self.expect_complete(result)
                    self.assertTrue(any("takes part" in line for line in lines), lines)
                    # The peer's job alone ended so; the client's is done.
                    self.assertTrue(slave.wait_for(ended, count=seen + 1), slave.output())
                    self.assertEqual(slave.count(ended), seen + 1, slave.output())
        finally:
            slave.process.send_signal(signal.SIGTERM)
            self.assertEqual(slave.finish(), 0)

    def test_silent_peers_in_every_place_hold_up_no_client(self):
        slave = Slave(LAUNCHER, self.temp)
        peers = []
        try:
            self.assertTrue(slave.wait_for(READY), slave.output())
            for _ in range(16):
                peers.append(socket.create_connection(("127.0.0.1", PORT), timeout=60))
            self.assertTrue(slave.wait_for("Distributed rendering: job from 127.0.0.1", 60, count=16), slave.output())
            result, lines = self.render_as_client()
            self.expect_complete(result)
            rendered = [re.search(r"slave 127\.0\.0\.1:%d rendered (\d+) buckets" % PORT, line) for line in lines]
            self.assertTrue(any(m and int(m.group(1)) > 0 for m in rendered), lines)
            self.assertTrue(slave.wait_for("is done"), slave.output())
            self.assertNotIn("refused", "\n".join(slave.output()))
        finally:
            self.stop(slave, peers)

    def test_peers_that_send_nothing_or_little_hold_up_no_client(self):
        # The slave's read timeout is far beyond the client's wait for an answer: a client held up
        # until the peers' jobs ended would render alone instead of sharing its image.
        trace = open(os.path.join(self.temp, "slave.trace"), "w+", encoding="utf-8")
        slave = Slave(LAUNCHER, self.temp, env={"NYRA_DR_READ_TIMEOUT": "600", "NYRA_DR_FIRST_FRAME_TIMEOUT": "600"},
                      stderr=trace)
        try:
            self.assertTrue(slave.wait_for(READY), slave.output())
            idle = socket.create_connection(("127.0.0.1", PORT))
            slow = socket.create_connection(("127.0.0.1", PORT))
            slow.sendall(b"\x08\x00\x00\x00J\x22")  # a job start, one byte of its scene size
            self.assertTrue(slave.wait_for("Distributed rendering: job from 127.0.0.1", 60, count=2), slave.output())

            with tempfile.TemporaryFile("w+", encoding="utf-8") as client_trace:
                # The client's debug trace, written to this process's standard error.
                sys.stderr.flush()
                saved = os.dup(2)
                os.dup2(client_trace.fileno(), 2)
                try:
                    start = time.monotonic()
                    result, lines = self.render_as_client()
                    took = time.monotonic() - start
                finally:
                    os.dup2(saved, 2)
                    os.close(saved)
                client_trace.seek(0)
                client_lines = client_trace.read()
            self.expect_complete(result)
            self.assertLess(took, 600)
            # Each line that names the slave gives its host and port.
            self.assertTrue(any(re.search(r"slave 127\.0\.0\.1:%d \(.+\) takes part" % PORT, line)
                                for line in lines), lines)
            rendered = [re.search(r"slave 127\.0\.0\.1:%d rendered (\d+) buckets" % PORT, line) for line in lines]
            self.assertTrue(any(m and int(m.group(1)) > 0 for m in rendered), lines)
            self.assertTrue(slave.wait_for("is done"), slave.output())
            # The peers' jobs still wait for their frames; they end when their peers go.
            self.assertFalse(any("ended:" in line for line in slave.output()), slave.output())
            idle.close()
            slow.close()
            self.assertTrue(slave.wait_for("ended: the connection was closed"), slave.output())
            self.assertTrue(slave.wait_for("ended: the connection ended inside a frame"), slave.output())

            # The debug trace's lines are whole on both sides, their texts as they were.
            self.assertIn("entering XMLDRClient::newSceneStream\n[XMLDRClient::newSceneStream] - using ",
                          client_lines)
            trace.seek(0)
            self.assertIn("XMLDRSlave::newSceneStream - entering now...client=0\n[XMLDRSlave::newSceneStream] - ",
                          trace.read())
        finally:
            slave.process.send_signal(signal.SIGTERM)
            self.assertEqual(slave.finish(), 0)
            trace.close()

    @staticmethod
    def status(pid, field):
        """A number of the process's status, such as its resident kB (VmRSS) or its Threads."""
        with open("/proc/%d/status" % pid, encoding="ascii") as f:
            for line in f:
                if line.startswith(field + ":"):
                    return int(line.split()[1])
        raise KeyError(field)

    def expect_served(self):
        """A client's render that the slave takes part in."""
        result, lines = self.render_as_client()
        self.expect_complete(result)
        self.assertTrue(any("takes part" in line for line in lines), lines)

    def stop(self, slave, peers):
        for peer in peers:
            peer.close()
        slave.process.send_signal(signal.SIGTERM)
        self.assertEqual(slave.finish(), 0)

    def test_peers_beyond_the_bound_take_the_places_of_silent_ones_and_the_threads_stay_bounded(self):
        slave = Slave(LAUNCHER, self.temp, env={"NYRA_DR_READ_TIMEOUT": "600", "NYRA_DR_FIRST_FRAME_TIMEOUT": "600",
                                                "NYRA_DR_MAX_PEERS": "8"})
        peers = []
        try:
            self.assertTrue(slave.wait_for(READY), slave.output())
            pid = slave.process.pid
            before = self.status(pid, "Threads")
            for _ in range(200):
                peers.append(socket.create_connection(("127.0.0.1", PORT), timeout=60))
            gave_way = "ended: it gave way to a new connection before its first frame"
            self.assertTrue(slave.wait_for(gave_way, 60, count=192), slave.output())
            self.assertTrue(slave.wait_for("Distributed rendering: job from 127.0.0.1", 60, count=200), slave.output())
            # A thread for each peer that holds a place, once those that gave way have ended.
            end = time.monotonic() + 60
            while self.status(pid, "Threads") > before + 8 and time.monotonic() < end:
                time.sleep(0.05)
            self.assertLessEqual(self.status(pid, "Threads"), before + 8)
            # Those that gave way are told why and find their connections closed; the newest are
            # still served.
            told = struct.pack("<IB", len(gave_way) - len("ended: "), ord("X")) + gave_way[len("ended: "):].encode()
            for peer in peers[:192]:
                answer = b""
                while piece := peer.recv(4096):
                    answer += piece
                self.assertEqual(answer, told)
            for peer in peers[192:]:
                peer.settimeout(0.1)
                self.assertRaises(socket.timeout, peer.recv, 16)
            for peer in peers:
                peer.close()
            self.assertTrue(slave.wait_for("ended: the connection was closed", 60, count=8), slave.output())
            self.expect_served()
        finally:
            self.stop(slave, peers)

    def test_unfinished_scenes_are_kept_out_of_memory(self):
        # Four peers announce a scene of 256 MB and send 128 MB of it in frames of a megabyte, the
        # client's size, and one announces a frame of 64 MB and sends a byte of it.
        # (An address-sanitized slave holds what it frees in a quarantine, which is kept small.)
        asan = ":".join(filter(None, [os.environ.get("ASAN_OPTIONS"), "quarantine_size_mb=8"]))
        slave = Slave(LAUNCHER, self.temp,
                      env={"NYRA_DR_READ_TIMEOUT": "600", "TMPDIR": self.temp, "ASAN_OPTIONS": asan})
        peers = []
        try:
            self.assertTrue(slave.wait_for(READY), slave.output())
            pid = slave.process.pid
            before = self.status(pid, "VmRSS")
            piece = struct.pack("<IB", 1 << 20, ord("S")) + b"s" * (1 << 20)
            for _ in range(4):
                peer = socket.create_connection(("127.0.0.1", PORT), timeout=60)
                peer.sendall(struct.pack("<IBQ", 8, ord("J"), 256 << 20))
                for _ in range(128):
                    peer.sendall(piece)
                peers.append(peer)
            peer = socket.create_connection(("127.0.0.1", PORT), timeout=60)
            peer.sendall(struct.pack("<IB", 64 << 20, ord("S")) + b"s")
            peers.append(peer)
            self.assertTrue(slave.wait_for("Distributed rendering: job from 127.0.0.1", 60, count=5), slave.output())
            time.sleep(1)  # the last pieces read from the sockets
            grown = self.status(pid, "VmRSS") - before
            self.assertLess(grown, 128 << 10, "the slave's resident memory grew by %d kB" % grown)
            self.expect_served()
        finally:
            self.stop(slave, peers)

    def test_a_stop_signal_during_a_job_ends_the_job_and_the_slave(self):
        for stop in (signal.SIGTERM, signal.SIGINT):
            with self.subTest(signal.Signals(stop).name):
                slave = Slave(LAUNCHER, self.temp)
                try:
                    self.assertTrue(slave.wait_for(READY), slave.output())

                    def stop_in_the_job():
                        if slave.wait_for("successfully set DR scene"):
                            slave.process.send_signal(stop)

                    stopper = threading.Thread(target=stop_in_the_job)
                    stopper.start()
                    # The slave's buckets are slow, so the signal comes while it renders them; the
                    # client renders what the slave leaves.
                    result, lines = self.render_as_client(slave_scene=scene_xml(160, 120, slow_us=2000))
                    stopper.join()
                    self.expect_complete(result)
                    self.assertEqual(slave.finish(60), 0, slave.output())
                    self.assertIn("Stopping on signal %d" % stop, slave.output())
                    self.assertIn("cleanup", [c[0] for c in slave.script_calls()])
                    self.expect_no_job_files(slave)
                finally:
                    if slave.process.poll() is None:
                        slave.process.kill()
                        slave.finish()
                    os.remove(slave.log) if os.path.exists(slave.log) else None

    def test_the_client_gives_up_on_a_silent_slave_after_its_answer_timeout(self):
        # A peer on the slave's port that takes the job and never answers.
        server = socket.create_server(("127.0.0.1", PORT))
        held = []
        threading.Thread(target=lambda: held.append(server.accept()[0]), daemon=True).start()
        os.environ["NYRA_DR_ANSWER_TIMEOUT"] = "1"
        try:
            start = time.monotonic()
            result, lines = self.render_as_client()
            self.assertLess(time.monotonic() - start, 60)
        finally:
            del os.environ["NYRA_DR_ANSWER_TIMEOUT"]
            for peer in held:
                peer.close()
            server.close()
        self.expect_complete(result)
        self.assertTrue(any("slave 127.0.0.1:%d: no answer in time" % PORT in line for line in lines), lines)

    def test_a_slave_that_cannot_listen_exits_with_the_reason(self):
        first = Slave(LAUNCHER, self.temp)
        try:
            self.assertTrue(first.wait_for(READY), first.output())
            second = Slave(LAUNCHER, tempfile.mkdtemp(dir=self.temp))
            self.assertEqual(second.finish(), 1)
            self.assertIn("Cannot listen on port %d: Address already in use" % PORT, "\n".join(second.output()))
            self.assertEqual(second.output()[-1], "Cannot serve jobs on port %d" % PORT)
            self.assertNotIn(READY, second.output())
        finally:
            first.process.send_signal(signal.SIGTERM)
            self.assertEqual(first.finish(), 0)

    def test_start_up_failures(self):
        lonely = os.path.join(self.temp, "alone", "bin")
        os.makedirs(lonely)
        shutil.copy(LAUNCHER, lonely)
        os.symlink(os.path.join(os.path.dirname(os.path.dirname(LAUNCHER)), "lib"),
                   os.path.join(self.temp, "alone", "lib"))
        cases = [
            ("no PyNyra beside the program", os.path.join(lonely, os.path.basename(LAUNCHER)), "",
             "Unable to load PyNyra"),
            ("getInstance raises", LAUNCHER, "raise", "Failed to create NyraArchiveRenderer"),
            ("getInstance answers None", LAUNCHER, "none", "Failed to initialize NyraArchiveRenderer"),
            ("nyra_renderer is no renderer", LAUNCHER, "badrenderer", "Failed to extract BasicNyraRenderer"),
            ("the module has no archive renderer", LAUNCHER, "noclass",
             "Missing in the scripts: Kelvan.nyrarender.NyraArchiveRenderer"),
        ]
        for name, program, mode, line in cases:
            with self.subTest(name):
                slave = Slave(program, self.temp, mode)
                self.assertEqual(slave.finish(), 1)
                self.assertEqual(slave.output()[-1], line)
                if mode == "":
                    # Nothing of the scripts but the start-up module ran.
                    self.assertEqual([c[0] for c in slave.script_calls()], ["init"])
                os.remove(slave.log) if os.path.exists(slave.log) else None

    def test_arguments_reach_the_scripts(self):
        args = ("--port", str(PORT), "first", "--", "--second", "-h")
        slave = Slave(LAUNCHER, self.temp, "none", args=args)
        self.assertEqual(slave.finish(), 1)
        init = [c for c in slave.script_calls() if c[0] == "init"]
        self.assertEqual(init[0][1], [LAUNCHER, *args])

    def test_help_and_bad_options_print_the_usage_and_start_no_slave(self):
        cases = [(("--help",), 0), (("-h",), 0), (("--port", "1", "--help"), 0), (("--verbose",), 2),
                 (("-p", "20300"), 2), (("--port",), 2), (("--port", "0"), 2), (("--port", "65536"), 2),
                 (("--port", "20x"), 2), (("--port=",), 2)]
        for args, status in cases:
            with self.subTest(args=args):
                result = subprocess.run([LAUNCHER, *args], capture_output=True, text=True, timeout=60,
                                        env=dict(os.environ, QT_QPA_PLATFORM="offscreen"))
                self.assertEqual(result.returncode, status, result.stdout + result.stderr)
                usage = result.stdout if status == 0 else result.stderr
                self.assertIn("Usage: %s [--port N]" % LAUNCHER, usage)
                self.assertNotIn(READY, result.stdout)
                self.assertNotIn("Missing in the scripts", result.stdout)

    def test_two_slaves_on_one_host_each_serve_on_their_own_port(self):
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            other = s.getsockname()[1]
        first = Slave(LAUNCHER, self.temp)
        second = Slave(LAUNCHER, tempfile.mkdtemp(dir=self.temp), args=("--port=%d" % other,))
        try:
            self.assertTrue(first.wait_for(READY), first.output())
            self.assertTrue(second.wait_for(READY), second.output())
            result, lines = self.render_as_client(slaves="127.0.0.1:%d,127.0.0.1:%d" % (PORT, other))
            self.expect_complete(result)
            for port in (PORT, other):
                self.assertTrue(any("slave 127.0.0.1:%d " % port in line and "takes part" in line for line in lines),
                                lines)
        finally:
            for slave in (first, second):
                slave.process.send_signal(signal.SIGTERM)
                self.assertEqual(slave.finish(), 0)


if __name__ == "__main__":
    unittest.main()
