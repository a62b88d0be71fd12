"""Starting and stopping the renderer core from Python."""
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


if __name__ == "__main__":
    unittest.main()
