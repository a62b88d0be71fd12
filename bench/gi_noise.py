"""Renders at equal noise: a render's noise is its RMS difference from a long reference render of
the same scene by the same renderer, over the reference's mean. For a ladder of sample counts,
the first render whose noise is at most the target is the one timed; the rays it traced (prepasses
included) are counted as the renderer's log gives them."""
import math
import os
import sys

import numpy

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "examples"))
import gi_box  # noqa: E402

WIDTH, HEIGHT = 96, 72
# The GI rays' subdivs the engines are tried with, in order.
LADDER = (2, 3, 4, 6, 8, 11, 16, 23, 32)
TARGET = 0.05


def noise(image, reference):
    """RMS difference over the colour components, relative to the reference's mean."""
    a, b = numpy.asarray(image)[..., :3], numpy.asarray(reference)[..., :3]
    return float(math.sqrt(((a - b) ** 2).mean()) / max(b.mean(), 1e-12))


def brute(subdivs):
    return {"gi": {"on": True, "primary_engine": 2, "secondary_engine": 2},
            "dmc_gi": {"subdivs": subdivs, "depth": 8}}


def cache(subdivs):
    return {"gi": {"on": True, "primary_engine": 2, "secondary_engine": 3}, "dmc_gi": {"subdivs": subdivs},
            "light_cache": {"subdivs": 500, "sample_size": 0.02, "num_passes": 4}}


def irradiance_map(subdivs):
    """The irradiance map over the light cache, its hemispheres of subdivs x subdivs rays."""
    s = cache(subdivs)
    s["gi"]["primary_engine"] = 0
    s["irradiance_map"] = {"min_rate": -3, "max_rate": 0, "subdivs": subdivs, "interp_samples": 20}
    return s


ENGINES = {"brute force": brute, "light cache": cache, "irradiance map": irradiance_map}


def rays(lines):
    """The rays of the render's frames, from the renderer's log."""
    return sum(int(l.split()[-1]) for l in lines if l.strip().startswith("Rays traced in the frame:"))


def box(settings, width=WIDTH, height=HEIGHT, counted=None):
    """(pixels, seconds) of the box; the rays it traced are appended to counted when given."""
    pixels, seconds, lines = gi_box.render(width=width, height=height, **settings)
    if counted is not None:
        counted.append(rays(lines))
    return pixels, seconds


_reference = {}


def reference(width=WIDTH, height=HEIGHT):
    """The long reference: brute force with 48 x 48 GI rays per hit, drawn without early stops."""
    key = (width, height)
    if key not in _reference:
        settings = brute(48)
        settings["dmc"] = {"adaptive_amount": 0.0}
        _reference[key] = box(settings, width, height)[0]
    return _reference[key]


def equal_noise(render, ladder=LADDER, target=TARGET):
    """Renders render(n) for n along the ladder until the noise is at most the target; answers
    (n, noise, seconds) of that render (the last one when none reaches it)."""
    ref = reference()
    found = None
    for n in ladder:
        image, seconds = render(n)
        found = (n, noise(image, ref), seconds)
        if found[1] <= target:
            break
    return found


def main():
    print("GI box, %d x %d pixels, noise target %.0f%% (RMS against a long brute-force reference)"
          % (WIDTH, HEIGHT, TARGET * 100))
    for name, settings in ENGINES.items():
        n, err, _ = equal_noise(lambda s: box(settings(s)))
        # The time of the chosen settings, again, now that the process is warm.
        counted = []
        _, seconds = box(settings(n), counted=counted)
        print("  %-14s GI subdivs %2d: noise %.3f, %.3f s, %d rays" % (name, n, err, seconds, counted[0]))


if __name__ == "__main__":
    main()
