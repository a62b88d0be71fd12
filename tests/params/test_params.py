"""Every parameter of every plug-in type of one family (NYRA_PARAMS_FAMILY; every family without
it) changes the picture of the family's scene, or table.py says why it cannot. NYRA_PARAMS_SHARD
"i/n" takes the family's types i, i + n, i + 2n, ... alone, so that a large family runs as n tests
side by side."""
import os
import sys
import unittest

import sweep
import table


class SweepTest(unittest.TestCase):
    """A sweep's renderer in a folder of its own, the types the libraries register and the family
    (NYRA_PARAMS_FAMILY) the test takes."""

    @classmethod
    def setUpClass(cls):
        cls.folder = cls.enterClassContext(sweep.prepare_folder())
        # Plug-ins that write files beside their renders write them here, not into the tree.
        cls.addClassCleanup(os.chdir, os.getcwd())
        os.chdir(cls.folder)
        cls.renders = sweep.Renders(cls.folder)
        cls.types = sweep.enumerate_types(cls.renders.renderers[0], cls.folder)
        cls.family = os.environ.get("NYRA_PARAMS_FAMILY")


class ParameterSweep(SweepTest):
    def test_every_type_has_a_family_and_every_row_of_the_table_a_type(self):
        if self.family:
            self.skipTest("checked by the run without a family")
        self.assertGreater(len(self.types), 0)
        self.assertEqual([t.name for t in self.types if t.family is None], [])
        names = {t.name: t for t in self.types}
        stale = []
        for name, entry in table.TYPES.items():
            if name not in names:
                stale.append(name)
                continue
            for part in ("values", "unseen", "setup", "beside", "lifted"):
                for param in entry.get(part, {}):
                    if param != "*" and names[name].declaration(param) is None:
                        stale.append("%s.%s (%s)" % (name, param, part))
            for part in ("beside", "lifted"):
                for param, others in entry.get(part, {}).items():
                    stale += ["%s.%s (%s %s)" % (name, o, part, param) for o in others
                              if names[name].declaration(o) is None]
                    if part == "lifted" and param != "*" and names[name].declaration(param) is None:
                        stale.append("%s.%s (lifted)" % (name, param))
        for name, params in table.UNSEEN.items():
            for param in params:
                if name not in names or names[name].declaration(param) is None:
                    stale.append("%s.%s (unseen)" % (name, param))
        self.assertEqual(stale, [], "rows of the table that name no type or parameter")

    def test_every_parameter_shows_or_has_its_reason(self):
        if not self.family:
            self.skipTest("each family runs as a test of its own")
        types = [t for t in self.types if t.family == self.family]
        shard = os.environ.get("NYRA_PARAMS_SHARD")
        if shard:
            index, count = (int(n) for n in shard.split("/"))
            types = types[index::count]
        self.assertGreater(len(types), 0, self.family)
        results = sweep.sweep(self.renders, types)
        sys.stderr.write(sweep.summary(self.family + (" " + shard if shard else ""), results) + "\n")
        faults = sweep.faults(results)
        if faults:
            self.fail("\n".join(faults))


if __name__ == "__main__":
    unittest.main()
