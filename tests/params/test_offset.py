"""The scene-offset sweep (offset.py) over one family's types (NYRA_PARAMS_FAMILY; NYRA_PARAMS_SHARD
"i/n" takes the groups i, i + n, ... of the family's cases alone, a group the cases of one row of
the table or of one default): every case renders alike with the render view's scene offset on and off, or
offset_table.py says why it cannot. Without a family: every row of that table names a type and a
parameter."""
import os
import sys
import unittest

import offset
import offset_table
import test_params


class SceneOffsetSweep(test_params.SweepTest):
    def test_every_row_names_a_type_and_a_parameter(self):
        if self.family:
            self.skipTest("checked by the run without a family")
        names = {t.name: t for t in self.types}
        stale = ["%s.%s" % (name, param) for name, rows in offset_table.ROWS.items() for param in rows
                 if name not in names or param not in ("*", "default") and names[name].declaration(param) is None]
        self.assertEqual(stale, [], "rows of the offset table that name no type or parameter")

    def test_the_scene_offset_leaves_every_image_as_it_is(self):
        if not self.family:
            self.skipTest("each family runs as a test of its own")
        types = [t for t in self.types if t.family == self.family]
        self.assertGreater(len(types), 0, self.family)
        shard = os.environ.get("NYRA_PARAMS_SHARD")
        cases, skipped = offset.run(self.renders, types, tuple(int(n) for n in shard.split("/")) if shard else None)
        sys.stderr.write(offset.summary(self.family + (" " + shard if shard else ""), cases, skipped) + "\n")
        faults = offset.faults(cases)
        if faults:
            self.fail("\n".join(faults))


if __name__ == "__main__":
    unittest.main()
