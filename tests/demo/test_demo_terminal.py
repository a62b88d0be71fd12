"""What a terminal shows of the demo run as a script: render threads for the processors the
process is given, no trace line unless NYRA_DEBUG_TRACE asks for them, each line whole, a log line
on a line of its own (in a file too), and a progress bar that counts what its phase counts, also in a
script that only waits for the render's end."""
import contextlib
import io
import os
import pty
import re
import subprocess
import sys
import tempfile
import unittest

import demo_scene

# A script's own render of the demo scene, its first bounce from an irradiance map: it only sleeps
# until the render has finished, drawing no bar of its own.
WAITING_SCRIPT = """
import sys, time
import demo_scene

def build(scene, width, height):
    plugin = scene.plugin
    def irradiance_map_first(type_name, **values):
        if type_name == "SettingsGI":
            values["primary_engine"] = 0
        return plugin(type_name, **values)
    scene.plugin = irradiance_map_first
    demo_scene.build(scene, width, height)
    plugin("SettingsIrradianceMap", min_rate=-3, max_rate=-2, subdivs=10, interp_samples=10)

renderer, scene, progress = demo_scene.prepare(64, 48, quiet=False, builder=build)
renderer.render()
while not renderer.is_render_finished():
    time.sleep(0.05)
sys.stdout.write("\\n")
if not renderer.save_nfb_image(sys.argv[1]):
    sys.exit("not saved")
"""

# A trace line begins with its class (and method) in square brackets; the progress bar with "[#"
# or "[.".
TRACE = re.compile(r"^\[[A-Za-z_][\w:]*\]")
BAR = re.compile(r"^\[[#.]{40}\] \d+/\d+( buckets| passes)?$")


def lines_of(text):
    return re.split(r"[\r\n]", text)


def screen_lines(text):
    """The lines a terminal shows of the text: each carriage return writes over the line from its
    start."""
    shown = []
    for chunk in text.split("\n")[:-1]:
        line = ""
        for piece in chunk.split("\r"):
            line = piece + line[len(piece):]
        shown.append(line.rstrip())
    return shown


class DemoTerminalTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = cls.enterClassContext(tempfile.TemporaryDirectory(prefix="nyra_terminal_"))
        given = sorted(os.sched_getaffinity(0))
        # Three of this process's processors, when it has more to show the difference.
        cls.cpus = given[:3] if len(given) > 3 else None
        cls.plain = cls.render("plain", {}, cls.cpus)
        cls.traced = cls.render("traced", {"NYRA_DEBUG_TRACE": "1"})
        cls.trace_file = os.path.join(cls.folder, "trace.txt")
        cls.filed = cls.render("filed", {"NYRA_DEBUG_TRACE": cls.trace_file})
        cls.waiting = cls.render("waiting", {}, script=WAITING_SCRIPT)
        cls.on_terminal = cls.render("terminal", {}, script=WAITING_SCRIPT, terminal=True)

    @classmethod
    def render(cls, name, env, cpus=None, script=None, terminal=False):
        environment = {k: v for k, v in os.environ.items() if k not in ("NYRA_DEBUG_TRACE", "NYRA_RENDER_THREADS")}
        environment.update(env)
        command = [sys.executable, demo_scene.__file__, "--out", os.path.join(cls.folder, name),
                   "--width", "64", "--height", "48"]
        if script:
            command = [sys.executable, "-c", script, os.path.join(cls.folder, name + ".png")]
        if cpus:
            command = ["taskset", "-c", ",".join(map(str, cpus))] + command
        if terminal:
            return cls.render_on_terminal(command, environment)
        # Bytes, decoded here: a text stream would turn each carriage return into a line end.
        run = subprocess.run(command, capture_output=True, timeout=300, env=environment)
        run.stdout, run.stderr = run.stdout.decode(), run.stderr.decode()
        if run.returncode != 0:
            raise AssertionError(run.stdout[-2000:] + run.stderr[-2000:])
        return run

    @staticmethod
    def render_on_terminal(command, environment):
        """The text the command writes to a terminal of its own (its line ends as the terminal
        passes them, a carriage return and a line feed)."""
        main, side = pty.openpty()
        process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=side, stderr=subprocess.PIPE,
                                   env=environment)
        os.close(side)
        out = b""
        while True:
            try:
                piece = os.read(main, 65536)
            except OSError:  # the terminal's other side is closed
                break
            if not piece:
                break
            out += piece
        os.close(main)
        err = process.stderr.read()
        process.stderr.close()
        if process.wait(300) != 0:
            raise AssertionError(out.decode()[-2000:] + err.decode()[-2000:])
        return subprocess.CompletedProcess(command, 0, out.decode(), err.decode())

    def test_the_render_threads_are_the_processors_the_process_is_given(self):
        if not self.cpus:
            self.skipTest("this process has no more than three processors")
        out = self.plain.stdout
        self.assertIn("Starting the render sequence (3 thread(s))", out)
        pools = [int(n) for n in re.findall(r"Setting up (\d+) thread\(s\)", out)]
        self.assertTrue(pools, out)
        self.assertEqual(set(pools), {3}, out)

    def test_no_trace_line_unless_asked(self):
        for name, run in (("plain", self.plain), ("traced", self.traced), ("filed", self.filed)):
            with self.subTest(name):
                self.assertEqual([l for l in lines_of(run.stdout) if TRACE.match(l)], [])
        self.assertEqual([l for l in lines_of(self.plain.stderr) if TRACE.match(l)], [])
        self.assertEqual([l for l in lines_of(self.filed.stderr) if TRACE.match(l)], [])
        with open(self.trace_file, encoding="utf-8") as f:
            filed = f.read()
        for trace in (self.traced.stderr, filed):
            for text in ("\n[WinThreadManager] Terminating thread ",
                         "\n[WinThreadManager] Waiting for NGL thread to finish...\n",
                         "\n[RenderView] startCameraTime=0.000000, endCameraTime="):
                self.assertIn(text, trace)

    def test_every_line_on_the_terminal_is_whole(self):
        out = self.plain.stdout
        self.assertTrue(out.endswith("\n"), out[-200:])
        shown = screen_lines(out)
        self.assertIn("Render sequence finished", shown)
        # A log line takes the whole line: no bar is left behind it.
        self.assertEqual([l for l in shown if not BAR.match(l) and re.search(r"\[[#.]{40}\] \d+/\d+", l)], [])

    def assertBarsCount(self, out, prepass_end, passes, image, whole):
        """The bars between a pre-pass's line and the image's count the pre-pass's passes, those
        after it the image's buckets (and, `whole`, reach their totals)."""
        for part, total, unit in ((out[prepass_end:image.start()], passes, "passes"),
                                  (out[image.end():], image.group(1), "buckets")):
            with self.subTest(unit):
                bars = [l for l in lines_of(part) if BAR.match(l)]
                self.assertTrue(bars, part)
                if whole:
                    self.assertIn("[%s] %s/%s %s" % ("#" * 40, total, total, unit), bars, part)
                self.assertEqual({l.split("/", 1)[1] for l in bars}, {"%s %s" % (total, unit)}, bars)

    def test_the_bar_counts_the_light_caches_passes_and_the_images_buckets(self):
        out = self.plain.stdout
        cache = re.search(r"Light cache: tracing \d+ paths in (\d+) pass\(es\)", out)
        self.assertIsNotNone(cache, out)
        image = re.search(r"Rendering image \d+ x \d+ in (\d+) bucket\(s\)", out)
        self.assertIsNotNone(image, out)
        self.assertBarsCount(out, cache.end(), cache.group(1), image, whole=False)

    def test_a_script_that_only_waits_shows_the_irradiance_maps_passes_and_the_buckets(self):
        out = self.waiting.stdout
        prepass = re.search(r"Irradiance map prepass: 1 map\(s\), rates -3 to -2", out)
        self.assertIsNotNone(prepass, out)
        image = re.search(r"Rendering image \d+ x \d+ in (\d+) bucket\(s\)", out)
        self.assertIsNotNone(image, out)
        self.assertBarsCount(out, prepass.end(), "2", image, whole=True)
        # The bar never shares a line with the log.
        self.assertEqual([l for l in screen_lines(out) if not BAR.match(l) and re.search(r"\[[#.]{40}\] \d+/\d+", l)],
                         [])

    def test_a_bar_never_goes_back_in_its_phase(self):
        # The render's threads store their progress in any order; the bar keeps what it has shown,
        # is not drawn again unchanged, and in a file no log line begins with a carriage return.
        progress = demo_scene.TerminalProgress()
        shown = io.StringIO()
        with contextlib.redirect_stdout(shown):
            progress.WriteLine("Rendering image 64 x 48 in 12 bucket(s)")
            progress.SetTotal(12)
            progress.SetProgress(12)
            progress.SetProgress(5)
            progress.show()
            progress.show()
            progress.WriteLine("Light cache: tracing 100 paths in 4 pass(es)")
            progress.SetTotal(4)
            progress.SetProgress(1)
            progress.WriteLine("Light cache: pass 1 of 4 done")
            progress.WriteLine("Light cache: pass 2 of 4 done")
        self.assertEqual(shown.getvalue(),
                         "Rendering image 64 x 48 in 12 bucket(s)\n\r[%s] 12/12 buckets\n"
                         "Light cache: tracing 100 paths in 4 pass(es)\n\r[%s%s] 1/4 passes\n"
                         "Light cache: pass 1 of 4 done\nLight cache: pass 2 of 4 done\n"
                         % ("#" * 40, "#" * 10, "." * 30))

    def test_a_log_line_starts_a_line_of_its_own(self):
        # In a file or a pipe, where a carriage return does not go back, no line holds a bar and a
        # log line.
        for name, run in (("demo", self.plain), ("waiting", self.waiting)):
            with self.subTest(name):
                shared = []
                for line in run.stdout.split("\n"):
                    pieces = [p for p in line.split("\r") if p.strip()]
                    if any(BAR.match(p) for p in pieces) and not all(BAR.match(p) for p in pieces):
                        shared.append(line)
                self.assertEqual(shared, [])
        # On a terminal each log line takes the bar's place: no bar is left between the lines.
        shown = screen_lines(self.on_terminal.stdout)
        self.assertIn("Render sequence finished", shown)
        log = [i for i, l in enumerate(shown) if l and not BAR.match(l)]
        self.assertEqual([l for l in shown[:log[-1]] if BAR.match(l)], [], shown)
        self.assertEqual([l for l in shown if not BAR.match(l) and re.search(r"\[[#.]{40}\] \d+/\d+", l)], [])


if __name__ == "__main__":
    unittest.main()
