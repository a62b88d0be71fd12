"""The seam grid in small: every light family in each of its modes once, and every family, GI
engine, image sampler and sampling (the samplers' defaults, every sample) met pairwise, each case
within 1 % plus four standard errors of the truth over the whole image and each third of it
(seam_grid.py says how the truth and the noise are found); and every image sampler under every
pixel filter: the adaptive ones on thin lit strips against the fixed grid, each on a uniformly lit
floor."""
import unittest

import seam_grid as grid

ENGINES = list(grid.ENGINES)
SAMPLERS = list(grid.SAMPLERS)
SAMPLES = list(grid.SAMPLES)


def plain_cases():
    """Each family's modes in turn, at least as many cases as there are engines, so that each family
    meets every engine it can take; the samplers and samplings follow on across the families, so
    that every engine meets every sampler at both samplings."""
    cases, turn = [], 0
    for i, f in enumerate(grid.FAMILIES):
        engines = [e for e in ENGINES if grid.Case(f.name, f.modes[0], e, "", "").applies()]
        for j in range(max(len(f.modes), len(engines))):
            cases.append(grid.Case(f.name, f.modes[j % len(f.modes)], engines[(i + j) % len(engines)],
                                   SAMPLERS[turn % len(SAMPLERS)], SAMPLES[(turn // len(SAMPLERS)) % len(SAMPLES)]))
            turn += 1
    return cases


class SeamTest(unittest.TestCase):
    def test_every_light_in_every_mode_meets_the_truth(self):
        for case in plain_cases():
            with self.subTest(str(case)):
                known = grid.known_fault(case)
                if known:
                    self.skipTest("known fault: " + known)
                for part, error, standard_error, bound in grid.measure(case):
                    self.assertLessEqual(abs(error), bound, "%s: %s off by %+.4f (standard error %.4f)" % (
                        case, part, error, standard_error))


class FilterTest(unittest.TestCase):
    def test_every_image_sampler_under_every_filter(self):
        """The adaptive samplers on the strips within four standard errors of the fixed grid under
        the same filter, and every sampler on a uniformly lit floor giving each pixel its value."""
        for case in grid.filter_cases():
            with self.subTest(str(case)):
                for part, error, standard_error, bound in grid.measure_filter_case(case):
                    self.assertLessEqual(abs(error), bound, "%s: %s off by %+.4f (standard error %.4f)" % (
                        case, part, error, standard_error))


if __name__ == "__main__":
    unittest.main()
