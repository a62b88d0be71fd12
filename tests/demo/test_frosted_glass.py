"""The demo scene with its glass sphere frosted (BRDFRefraction glossiness below 1): the glass's runs
of rays nested inside the sphere, and the light cache's paths through it, cost what one run does."""
import json
import os
import subprocess
import sys
import unittest

# One render at the demo's default size in a process of its own: its rays and the process's peak
# memory.
RENDER = r"""
import json, resource, sys, tempfile
import demo_scene
glossiness = float(sys.argv[1])

def builder(scene, width, height):
    demo_scene.build(scene, width, height)
    if glossiness != 1.0:
        for i in range(1, scene.count + 1):
            glass = scene.renderer.find_plugin("/BRDFRefraction_%d" % i)
            if glass is not None:
                scene.set(glass, "glossiness", glossiness)

with tempfile.TemporaryDirectory(prefix="nyra_frosted_") as out:
    _, seconds, lines = demo_scene.render(out, quiet=True, builder=builder)
print(json.dumps({"rays": demo_scene.rays_traced(lines), "seconds": seconds,
                  "memory": resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024}))
"""


def render(glossiness):
    run = subprocess.run([sys.executable, "-c", RENDER, str(glossiness)], capture_output=True, text=True,
                         timeout=900, env=os.environ)
    if run.returncode != 0:
        raise AssertionError(run.stderr[-2000:])
    return json.loads(run.stdout.strip().splitlines()[-1])


class FrostedGlassTest(unittest.TestCase):
    def test_frosted_glass_costs_at_most_three_times_the_clear_one(self):
        # The runs nested bounce after bounce inside the sphere took 64 rays each: the render never
        # ended, and the light cache's paths filled the memory.
        clear = render(1.0)
        frosted = render(0.9)
        self.assertGreater(clear["rays"], 0)
        self.assertLessEqual(frosted["rays"], 3 * clear["rays"], (clear, frosted))
        self.assertLess(frosted["memory"], clear["memory"] + 100 * 2 ** 20, (clear, frosted))


if __name__ == "__main__":
    unittest.main()
