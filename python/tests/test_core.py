"""Starting and stopping the renderer core from Python, and importing the module."""
import os
import pwd
import stat
import subprocess
import sys
import tempfile
import unittest

import PyNyra


class CoreStartTest(unittest.TestCase):
    def test_once_per_process(self):
        for args in ((), (1,), ("", "")):
            with self.assertRaises(TypeError):
                PyNyra.init_nyra(*args)
            with self.assertRaises(TypeError):
                PyNyra.done_nyra(*args)
        self.assertIs(PyNyra.init_nyra(""), True)
        self.assertIs(PyNyra.init_nyra("again"), True)
        self.assertIsNone(PyNyra.done_nyra(""))
        self.assertIsNone(PyNyra.done_nyra(""))
        self.assertIs(PyNyra.init_nyra(""), True, "the core is not started again")


class ImportTest(unittest.TestCase):
    def test_an_import_without_a_runtime_folder_says_nothing_and_leaves_the_environment(self):
        # Qt's own choice of runtime folder without XDG_RUNTIME_DIR: <temporary folder>/runtime-<user>.
        for runtime in (None, ""):
            with self.subTest(XDG_RUNTIME_DIR=runtime), tempfile.TemporaryDirectory(prefix="nyra_import_") as temp:
                env = {k: v for k, v in os.environ.items() if k != "XDG_RUNTIME_DIR"}
                env["TMPDIR"] = temp
                if runtime is not None:
                    env["XDG_RUNTIME_DIR"] = runtime
                run = subprocess.run([sys.executable, "-c", "import os, PyNyra; print(repr(os.environ.get('XDG_RUNTIME_DIR')))"],
                                     env=env, capture_output=True, text=True, timeout=120)
                self.assertEqual(run.returncode, 0, run.stderr)
                self.assertNotIn("XDG_RUNTIME_DIR", run.stderr)
                self.assertEqual(run.stdout.strip(), repr(runtime))
                folder = os.path.join(temp, "runtime-" + pwd.getpwuid(os.geteuid()).pw_name)
                self.assertEqual(stat.S_IMODE(os.stat(folder).st_mode), 0o700)
                self.assertEqual(os.listdir(temp), [os.path.basename(folder)])


if __name__ == "__main__":
    unittest.main()
