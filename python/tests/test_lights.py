"""The global light managers from Python: the renderer's own manager, the core's default manager
made by a script, and a script's own manager subclassing the abstract interface."""
import sys
import unittest

import PyNyra
import pynyra_probe as probe

N = PyNyra.NUtils


def rgb(c):
    return (c.r, c.g, c.b)


class Reports:
    """Collects what reaches sys.unraisablehook."""

    def __enter__(self):
        self.seen = []
        self.old = sys.unraisablehook
        sys.unraisablehook = lambda u: self.seen.append((u.exc_type, str(u.exc_value)))
        return self.seen

    def __exit__(self, *exc):
        sys.unraisablehook = self.old


class LightManagerTest(unittest.TestCase):
    def setUp(self):
        self.rc = probe.context(0.0, 1.0, 0.5)
        self.sampler = probe.brdfSampler()

    def test_the_renderers_manager(self):
        r = PyNyra.BasicNyraRenderer()
        m = r.get_global_light_manager()
        self.assertIsInstance(m, N.DefaultGlobalLightManager)
        self.assertIs(r.get_global_light_manager(), m)
        del r  # the manager keeps its renderer alive
        self.assertEqual(rgb(m.evalDiffuse(self.rc)), (0.0, 0.0, 0.0))

    def test_arguments(self):
        m = N.DefaultGlobalLightManager()
        self.assertIsNone(m.renderBegin(None))
        with self.assertRaises(TypeError):
            m.renderBegin(PyNyra.BasicNyraRenderer())
        with self.assertRaises(TypeError):
            m.evalLight(None, self.sampler)
        with self.assertRaises(TypeError):
            m.evalLight(self.rc, None)
        with self.assertRaises(TypeError):
            m.evalIndirect(self.rc, None)
        with self.assertRaises(TypeError):
            m.saveLightCache(None)
        with self.assertRaises(TypeError):
            N.BRDFSampler()
        with self.assertRaises(TypeError):
            N.NyraGlobalLightManager()
        with self.assertRaises(TypeError):
            m.evalDiffuse(rc=self.rc)
        self.assertIsInstance(m.evalLight(self.rc, self.sampler), N.Color)

    def test_cache_operations_answer_the_cores_results(self):
        m = N.DefaultGlobalLightManager()
        copy = N.DefaultGlobalLightManager(m)
        for info in (m.getIrradianceMapInfo, m.getCausticsPhotonMapInfo, m.getGlobalPhotonMapInfo,
                     m.getLightCacheInfo, copy.getLightCacheInfo):
            values = info()
            self.assertIsInstance(values, tuple)
            self.assertEqual(len(values), 2)
            self.assertTrue(all(isinstance(v, int) for v in values))
            self.assertGreaterEqual(values[1], 0)
        progress = PyNyra.PyQtProgressCallback()
        self.assertEqual(m.saveIrradianceMap(0, "a.nrmap"), m.saveIrradianceMap(0, "a.nrmap", None))
        self.assertIsInstance(m.saveIrradianceMap(0, "a.nrmap", progress), int)
        self.assertIsInstance(m.resetIrradianceMap(), int)
        self.assertIsNone(m.resetPhotonMaps())
        self.assertIsNone(m.resetLightCache())
        for save in (m.saveCausticsPhotonMap, m.saveGlobalPhotonMap, m.saveLightCache):
            self.assertIsInstance(save("x"), int)
        a, b = N.Color(0.5, 0.5, 0.5), N.Color(0.25, 0.25, 0.25)
        self.assertIsNone(m.evalMatte(self.rc, a, b))
        self.assertIsInstance(m.evalIndirect(self.rc, a), N.Color)

    def test_a_subclass_without_an_override_gets_the_abstract_report_once(self):
        class Partial(N.NyraGlobalLightManager):
            def isGatheringPoint(self, rc):
                return 7

        m = Partial()
        self.assertIsInstance(m, PyNyra.Plugin)
        with Reports() as seen:
            first = m.evalDiffuse(self.rc)
            second = m.evalDiffuse(self.rc)
            self.assertIsNone(m.renderEnd(None))
        self.assertEqual(rgb(first), (0.0, 0.0, 0.0))
        self.assertIsNot(first, second)
        self.assertEqual([t for t, _ in seen], [NotImplementedError, NotImplementedError])
        self.assertIn("NyraGlobalLightManager.evalDiffuse() is abstract", seen[0][1])
        self.assertEqual(m.isGatheringPoint(self.rc), 7)
        with self.assertRaises(NotImplementedError):
            N.NyraGlobalLightManager.renderEnd(m, None)
        # Native callers reach the override, and the default result where there is none.
        with Reports() as seen:
            self.assertEqual(probe.nativeLightCalls(m, self.rc), ((0.0, 0.0, 0.0), 7, (0.0, 0.0, 0.0)))
        self.assertEqual(len(seen), 2, seen)
        self.assertIn("renderBegin() is abstract", seen[0][1])
        self.assertIn("getRayContribution() is abstract", seen[1][1])
        with Reports() as seen:
            probe.nativeLightCalls(m, self.rc)
        self.assertEqual(seen, [], "each missing override is reported once")

    def test_an_override_reaches_the_cores_implementation_through_the_class(self):
        class Brighter(N.DefaultGlobalLightManager):
            calls = 0

            def evalDiffuse(self, rc):
                Brighter.calls += 1
                c = N.DefaultGlobalLightManager.evalDiffuse(self, rc)
                return N.Color(c.r + 1.0, c.g + 2.0, c.b + 3.0)

            def isGatheringPoint(self, rc):
                return None  # not an int: reported, the caller gets 0

        m = Brighter()
        self.assertEqual(rgb(m.evalDiffuse(self.rc)), (1.0, 2.0, 3.0))
        self.assertEqual(Brighter.calls, 1)
        with Reports() as seen:
            diffuse, gathering, contribution = probe.nativeLightCalls(m, self.rc)
        self.assertEqual(diffuse, (1.0, 2.0, 3.0))
        self.assertEqual(Brighter.calls, 2)
        self.assertEqual(gathering, 0)
        self.assertEqual(contribution, (0.0, 0.0, 0.0), "the core's own answer")
        self.assertEqual([t for t, _ in seen], [TypeError])

    def test_a_raising_colour_override_yields_black(self):
        class Raising(N.DefaultGlobalLightManager):
            def getRayContribution(self, rc):
                raise RuntimeError("no")

        with Reports() as seen:
            self.assertEqual(probe.nativeLightCalls(Raising(), self.rc)[2], (0.0, 0.0, 0.0))
        self.assertEqual([t for t, _ in seen], [RuntimeError])


if __name__ == "__main__":
    unittest.main()
