"""Plug-in managers from Python: loading the test plug-ins, instances, and parameters set on them."""
import os
import signal
import tempfile
import threading
import time
import unittest

import PyNyra
import pynyra_probe as probe
from nyra_test_util import SANITIZER_RUNTIMES, f32

N = PyNyra.NUtils

PARAMS_DIR = os.environ["NYRA_PARAMS_PLUGIN_DIR"]
TEST_DIR = os.environ["NYRA_TEST_PLUGIN_DIR"]


class ManagerTest(unittest.TestCase):
    def setUp(self):
        self.manager = PyNyra.newDefaultPluginManager()

    def tearDown(self):
        self.manager.deleteAll()

    def test_loading_and_instance_ids(self):
        m = self.manager
        self.assertEqual(m.unloadAll(), 1)
        self.assertIsNone(m.loadLibrary(TEST_DIR + "/nyra_NoSuchThing*.so"))
        lib = m.loadLibrary(TEST_DIR + "/nyra_TestSingle.so", None, None)
        self.assertIsInstance(lib, PyNyra.PluginLibDesc)
        a, b = m.newPlugin("TestPlugin", None, 0), m.newPlugin("TestPlugin", None, 0)
        self.assertIs(type(a), PyNyra.Plugin)
        self.assertIsNotNone(b)
        self.assertIsNone(m.newPlugin("NoSuchType", None, 0))
        self.assertIsNotNone(m.newPlugin("TestPlugin", None, 5))
        self.assertIsNone(m.newPlugin("TestPlugin", None, 5))
        self.assertIsNotNone(PyNyra.PluginManager.newPlugin(m, "TestPlugin", None, 0))
        m.deleteAll()
        self.assertIsNotNone(m.newPlugin("TestPlugin", None, 0))
        self.assertIsNone(m.newPlugin("TestPlugin", None, 1), "the counter starts again at 1")
        self.assertIsNotNone(m.newPlugin("TestPlugin", None, 2))
        m.deleteAll()
        self.assertEqual(m.unloadAll(), 1)
        self.assertIsNone(m.newPlugin("TestPlugin", None, 0))

    def test_abstract_and_argument_errors(self):
        m = self.manager
        for name, args in (("loadLibrary", (TEST_DIR + "/*.so",)), ("unloadAll", ()), ("deleteAll", ())):
            with self.subTest(name), self.assertRaisesRegex(NotImplementedError, "PluginManager." + name):
                getattr(PyNyra.PluginManager, name)(m, *args)
        with self.assertRaises(TypeError):
            m.newPlugin("TestPlugin", 0)
        with self.assertRaises(TypeError):
            m.newPlugin("TestPlugin", None, -1)
        with self.assertRaises(TypeError):
            m.loadLibrary(None)
        for cls in (PyNyra.PluginManager, PyNyra.PluginInterface, PyNyra.PluginHost, PyNyra.PluginDesc,
                    PyNyra.PluginLibDesc, N.NyraPlugin, N.NyraPluginInterface, N.NyraContext, N.NyraRenderer, N.TextureInterface):
            with self.subTest(cls.__name__), self.assertRaises(TypeError):
                cls()
        self.assertIsNotNone(PyNyra.Plugin())
        with self.assertRaises(TypeError):
            PyNyra.Plugin(None)

    def test_delete_manager(self):
        m = PyNyra.newDefaultPluginManager()
        m.loadLibrary(TEST_DIR + "/nyra_TestSingle.so")
        m.deleteAll()
        self.assertIsNone(PyNyra.deleteDefaultPluginManager(m))
        with self.assertRaises(ValueError):
            m.newPlugin("TestPlugin", None, 0)
        PyNyra.deleteDefaultPluginManager(m)
        PyNyra.deleteDefaultPluginManager(None)
        with self.assertRaises(TypeError):
            PyNyra.deleteDefaultPluginManager(PyNyra.Plugin())

    def test_get_nyra_plugin(self):
        self.assertIsNone(PyNyra.getNyraPlugin(None))
        self.assertIsNone(PyNyra.getNyraPlugin(PyNyra.Plugin()))
        self.manager.loadLibrary(TEST_DIR + "/nyra_TestSingle.so")
        np = PyNyra.getNyraPlugin(self.manager.newPlugin("TestPlugin", None, 0))
        self.assertIsInstance(np, N.NyraPlugin)
        self.assertIsInstance(np, PyNyra.Plugin)
        self.assertIsInstance(np, N.NyraPluginInterface)


class SetParameterTest(unittest.TestCase):
    """Parameters made by a script, set on the parameter test plug-in and read back natively."""

    @classmethod
    def setUpClass(cls):
        cls.manager = PyNyra.newDefaultPluginManager()
        if cls.manager.loadLibrary(PARAMS_DIR + "/nyra_*.so") is None:
            raise RuntimeError("no parameter test plug-in in " + PARAMS_DIR)

    @classmethod
    def tearDownClass(cls):
        cls.manager.deleteAll()
        PyNyra.deleteDefaultPluginManager(cls.manager)

    def setUp(self):
        self.plugin = PyNyra.getNyraPlugin(self.manager.newPlugin("TestParams", None, 0))
        self.params = []  # kept alive while the plug-in may read them

    def set(self, param):
        self.params.append(param)
        return self.plugin.setParameter(param)

    def test_bound_members(self):
        other = PyNyra.getNyraPlugin(self.manager.newPlugin("TestParams", None, 0))
        self.assertEqual(self.set(N.DefIntParam("int", 5)), 1)
        self.set(N.DefIntParam("bool", 1))
        self.set(N.DefRealParam("float", 0.1))
        self.set(N.DefColorParam("color", N.Color(0.2, 0.4, 0.6)))
        self.set(N.DefColorParam("tex", N.Color(1, 0, 0)))
        self.set(N.DefPluginParam("plugin", other))
        plugins = N.DefPluginListParam("plugins")
        plugins += other
        plugins += other
        self.set(plugins)
        m = probe.members(self.plugin)
        self.assertEqual((m["int"], m["bool"], m["float"]), (5, 1, f32(0.1)))
        self.assertEqual(m["color"], (f32(0.2), f32(0.4), f32(0.6)))
        self.assertTrue(m["has_tex"])
        self.assertEqual(m["plugins"], 2)
        self.assertIsNotNone(m["plugin"])

    def test_setters_after_set_parameter_reach_the_plugin(self):
        p = N.DefIntParam("int", 5)
        self.set(p)
        p.setInt(9, 0, 0.0)
        self.assertEqual(probe.members(self.plugin)["int"], 9)

    def test_parameters_read_back(self):
        cases = [
            (N.DefStringParam("string", "hello"), "string", "hello"),
            (N.DefVectorParam("vector", N.Vector(1, 2, 3)), "vector", (1.0, 2.0, 3.0)),
            (N.DefAColorParam("acolor", N.AColor(0.5, 0.25, 0, 1)), "acolor", (0.5, 0.25, 0.0, 1.0)),
            (N.DefTransformParam("transform", N.Transform(N.Matrix(1), N.Vector(1.5, 2.5, 3.5))), "offset",
             (1.5, 2.5, 3.5)),
        ]
        for param, key, expected in cases:
            with self.subTest(param.getName()):
                self.assertEqual(self.set(param), 1)
                native = probe.read(probe.parameterOf(self.plugin, param.getName()))
                self.assertEqual(native[key], expected)

    def test_lists_read_back(self):
        ints = PyNyra.createListForType("integer", 3)
        for i, v in enumerate((4, 5, 6)):
            ints[i] = v
        self.set(PyNyra.createListParam("ints", "integer", ints))
        strings = N.DefStringListParam("strings")
        strings.addString("a")
        strings.addString(None)
        self.set(strings)
        native = probe.parameterOf(self.plugin, "ints")
        self.assertEqual([probe.read(native, i)["int"] for i in range(3)], [4, 5, 6])
        self.assertEqual((probe.read(native)["count"], probe.read(native)["intList"]), (3, 3))
        self.assertEqual([probe.read(probe.parameterOf(self.plugin, "strings"), i)["string"] for i in range(3)],
                         ["a", None, None])

    def test_animated_parameters(self):
        ai = N.AnimatedInteger(True)
        ai.SetValue(10, 0.0)
        ai.SetValue(20, 1.0)
        af = N.AnimatedFloat(True)
        af.SetValue(1.0, 10.0)
        af.SetValue(3.0, 11.0)
        self.set(N.DefAnimatedIntParam("anim_int", ai))
        self.set(N.DefAnimatedFloatParam("anim_float", af))
        self.assertEqual(probe.members(self.plugin, 0.5)["anim_int"], 15)
        self.assertEqual(probe.members(self.plugin, 10.25)["anim_float"], 1.5)

    def test_undeclared_and_none(self):
        self.assertEqual(self.set(N.DefIntParam("no_such_parameter", 1)), 0)
        self.assertEqual(self.plugin.setParameter(None), 0)
        with self.assertRaises(TypeError):
            self.plugin.setParameter(PyNyra.Plugin())


if __name__ == "__main__":
    unittest.main()


class ForkTest(unittest.TestCase):
    @unittest.skipIf("libasan" in SANITIZER_RUNTIMES,
                     "a child forked while the exporting thread allocates can wait for ever on a lock of the "
                     "address sanitizer's allocator")
    def test_children_forked_while_a_thread_exports_the_table_make_plugins_and_exit(self):
        # A thread of the parent walks the table under its lock, a step at a time (and before each
        # call reads the GUI's registry of message loops under its lock), while the parent forks:
        # each child makes an instance, sets a parameter and logs a line, then exits,
        # as a child forked while no lock is held does.
        manager = PyNyra.AdvancedPluginManager()
        self.assertTrue(manager.load_library(PARAMS_DIR + "/nyra_*.so"))
        for i in range(200):
            self.assertIsNotNone(manager.new_plugin("TestParams", "/instance%d" % i))
        export = os.path.join(tempfile.mkdtemp(), "scene.xml")
        stop = threading.Event()

        def exporting():
            while not stop.is_set():
                manager.export_plugman_as_xml(export)

        exporter = threading.Thread(target=exporting)
        exporter.start()
        endings = {"exited": 0, "failed": 0, "hung": 0}
        try:
            for _ in range(1000):
                pid = os.fork()
                if pid == 0:
                    code = 1
                    try:
                        made = manager.new_plugin("TestParams", "/child")
                        made.setParameter(N.DefIntParam("int", 2))
                        PyNyra.BasicNyraRenderer()  # its thread manager logs a line
                        code = 0 if manager.find_plugin("/child") is made else 1
                    finally:
                        os._exit(code)
                # A child that waits on a lock of the parent's never ends; one that works ends within
                # milliseconds, and within seconds on a loaded machine under a sanitizer.
                end = time.monotonic() + 30
                while True:
                    done, status = os.waitpid(pid, os.WNOHANG)
                    if done:
                        endings["exited" if os.waitstatus_to_exitcode(status) == 0 else "failed"] += 1
                        break
                    if time.monotonic() > end:
                        endings["hung"] += 1
                        os.kill(pid, signal.SIGKILL)
                        os.waitpid(pid, 0)
                        break
                    time.sleep(0.001)
                if endings["hung"]:
                    break
        finally:
            stop.set()
            exporter.join()
        self.assertEqual(endings, {"exited": 1000, "failed": 0, "hung": 0})
