"""The seam grid: each light family in each of its modes, through each GI engine, under each image
sampler, at the samplers' defaults and with every sample, against the truth.

Every scene is a diffuse floor (an infinite plane of albedo ALBEDO at z = 0) seen straight down by
an orthographic camera at z = EYE over a VIEW x VIEW square, the lights centred above it (or at
infinity). Nothing hides a light from the floor and the floor sees nothing but the lights and the
sky, so its radiance has a closed form per point: the families' `truth`. Where there is none (the
sun and sky, a glossy highlight) the truth is a long render with every sample (a fixed grid of
camera rays, brute force, many subdivs), made once per scene by the process that asks for it
(`reference_image`): each takes well under a second, and a fixture file would fall out of step
with the lights it stands for. The sun's truth is made of parts that no case renders together: its
direct light alone and the sky's without the sun's disc, so a disc that GI rays and the sun's
samples both counted would show. The furnaces put a box
of separate white walls on the floor under a uniform dome or sky: with albedo 1 every bounce gives
back what it takes, so every point reads the sky's radiance, whatever the engine.

A case's error is its image's mean over the truth's, less 1, over the whole image and over each
third of its rows; its noise is the standard error of that mean, from the spread of the error's
means over blocks of BLOCK x BLOCK pixels. A case holds when each error lies within
TOLERANCE + K x its standard error.
"""
import math
import os
import tempfile

import numpy as np
import OpenImageIO as oiio
import PyNyra

import demo_scene
import gi_box

N = PyNyra.NUtils
ALBEDO = 0.5
EYE = 1.5
VIEW = 2.0
HEIGHT = 2.0  # of the lights above the floor
TOLERANCE = 0.01
K = 4.0
BLOCK = 4

# Strengths that light the floor to about 0.5 under it.
POINT = 4.0          # omni, spot, IES: intensity over the distance squared
HALF = 0.5           # the rectangle's and the square mesh's half side
SQUARE = 12.0        # their radiance
RADIUS = 0.3         # the sphere light's
SPHERE = 40.0        # its radiance
SKY = 1.0            # the dome's, the sky's radiance
SUN_DIRECTION = (0.4, 0.2, 1.0)  # towards the sun and the direct light
# The textured dome's image: ROWS rows of lat-long from the zenith down, in bands of radiance
# (first row, row past the last, value).
ROWS = 32
BANDS = ((0, 4, 0.5), (4, 7, 4.0), (7, 16, 0.25), (16, 32, 0.0))

ENGINES = {
    "off": {},
    "brute force": {"SettingsGI": {"on": True, "primary_engine": 2, "secondary_engine": 2},
                    "SettingsDMCGI": {"depth": 100}},
    "light cache": {"SettingsGI": {"on": True, "primary_engine": 2, "secondary_engine": 3},
                    "SettingsDMCGI": {"depth": 100}, "SettingsLightCache": {"subdivs": 300}},
    # GI rays steered by the directions the cache's paths found light in.
    "light cache, steered": {"SettingsGI": {"on": True, "primary_engine": 2, "secondary_engine": 3},
                             "SettingsDMCGI": {"depth": 100},
                             "SettingsLightCache": {"subdivs": 300, "adaptive_sampling": True}},
    "irradiance map": {"SettingsGI": {"on": True, "primary_engine": 0, "secondary_engine": 3},
                       "SettingsDMCGI": {"depth": 100}, "SettingsLightCache": {"subdivs": 300}},
}
SAMPLERS = {
    "fixed": {"type": 0},
    "adaptive DMC": {"type": 1},
    "adaptive subdivision": {"type": 2},
}
# The samplers' defaults, or every sample: no run of the DMC sampler ends early, every image
# sampler takes its finest grid.
SAMPLES = {
    "defaults": ({}, {}),
    "every sample": ({"adaptive_amount": 0.0, "adaptive_threshold": 0.0},
                     {"dmc_threshold": 0.0, "subdivision_threshold": 0.0}),
}
# The long renders the truth takes where there is no closed form.
REFERENCE = {"engine": {"SettingsGI": {"on": True, "primary_engine": 2, "secondary_engine": 2},
                        "SettingsDMCGI": {"subdivs": 32, "depth": 100}},
             "sampler": {"type": 0, "fixed_subdivs": 4},
             "dmc": {"adaptive_amount": 0.0, "adaptive_threshold": 0.0}}


def color(v):
    return N.Color(float(v), float(v), float(v))


def facing_up(z):
    """A light's transform at height z whose front (the side away from its z axis) faces up."""
    return demo_scene.look_at((0, 0, z), (0, 0, z + 1), up=(0, 1, 0))


def toward(direction):
    """A transform whose -z axis points along -direction (a light shining from direction)."""
    d = [c / math.sqrt(sum(c * c for c in direction)) for c in direction]
    return demo_scene.look_at(tuple(10.0 * c for c in d), (0.0, 0.0, 0.0), up=(0, 1, 0) if abs(d[1]) < 0.9 else (1, 0, 0))


def square(scene, z, a, down=True):
    """A square mesh of half side a at height z, its front down (or up)."""
    faces = gi_box.quad(0, 3, 2, 1) if down else gi_box.quad(0, 1, 2, 3)
    return gi_box.mesh(scene, [(-a, -a, z), (a, -a, z), (a, a, z), (-a, a, z)], faces)


def write_bands(path, width=64):
    """A lat-long image (rows from the zenith at the top to the nadir) of the BANDS."""
    rows = [[[v] * 3] * width for lo, hi, v in BANDS for _ in range(lo, hi)]
    image = oiio.ImageBuf(np.array(rows, dtype=np.float32))
    if not image.write(path):
        raise RuntimeError(image.geterror())


# What each family puts above the floor, in each mode: add(scene, mode, folder).

def point_light(kind):
    def add(s, mode, folder):
        for _ in range(2 if mode == "two in one place" else 1):
            at = demo_scene.translation(0, 0, HEIGHT)
            if kind == "omni":
                s.plugin("LightOmni", transform=at, intensity=POINT, decay=2.0, shadowRadius=0.0)
            elif kind == "spot":
                # Pointing down, its cone wider than the view.
                s.plugin("LightSpot", transform=at, intensity=POINT, coneAngle=1.8, penumbraAngle=0.0, decay=2.0)
            else:
                # The sequence's photometric scale (0.001 by default) takes the candela to intensity.
                path = os.path.join(folder, "even.ies")
                write_even_profile(path, POINT * math.pi / 0.001)
                s.plugin("LightIES", transform=at, ies_file=path, cutoffThreshold=0.0)
    return add


def write_even_profile(path, candela):
    """A profile of the same candela in every direction."""
    with open(path, "w") as f:
        f.write("IESNA:LM-63-2002\n[TEST] even\nTILT=NONE\n1 1000 1 3 1 1 2 0 0 0\n1 1 100\n0 90 180\n0\n"
                "%.6f %.6f %.6f\n" % (candela, candela, candela))


def direct(s, mode, folder):
    for _ in range(2 if mode == "two in one place" else 1):
        s.plugin("LightDirect", transform=toward((0, 0, 1)), intensity=1.0, shadowRadius=0.0)


def sphere(s, mode, folder):
    if mode in ("no reflections", "glossy"):
        glossy_floor(s)
    for _ in range(2 if mode == "two in one place" else 1):
        s.plugin("LightSphere", transform=demo_scene.translation(0, 0, HEIGHT), radius=RADIUS, intensity=SPHERE,
                 subdivs=8, cutoffThreshold=0.0, invisible=mode == "invisible",
                 affectReflections=mode != "no reflections")


def area_mode(mode):
    """The parameters of a flat light in a mode, and whether its front faces up."""
    values = {"cutoffThreshold": 0.0, "subdivs": 8}
    if mode == "invisible":
        values["invisible"] = True
    elif mode == "double-sided":
        values["doubleSided"] = True
    elif mode.startswith("portal"):
        values["lightPortal"] = int(mode[-1])
    elif mode == "no reflections":
        values["affectReflections"] = False
    intensity = 1.0 if mode.startswith("portal") else SQUARE
    return values, intensity, mode == "double-sided"


def glossy_floor(s):
    """A floor of glossy highlights and reflections alone, which a light lights through both."""
    s.floor = demo_scene.kelvan(s, s.plugin("BRDFBlinn", color=color(ALBEDO), reflectionGlossiness=0.7,
                                            hilightGlossiness=0.7))


def under_a_portal(s, mode):
    """A flat light's mode: its parameters, intensity and whether it faces up; a portal's sky; the
    glossy floor of a light that is not seen in reflections (and of its truth, one that is)."""
    if mode.startswith("portal"):
        s.environment["gi_color"] = color(SKY)
    if mode in ("no reflections", "glossy"):
        glossy_floor(s)
    return area_mode(mode)


def rectangle(s, mode, folder):
    values, intensity, up = under_a_portal(s, mode)
    for _ in range(2 if mode == "two in one place" else 1):
        s.plugin("LightRectangle", transform=facing_up(HEIGHT) if up else demo_scene.translation(0, 0, HEIGHT),
                 u_size=HALF, v_size=HALF, intensity=intensity, **values)


def mesh(s, mode, folder):
    values, intensity, up = under_a_portal(s, mode)
    for _ in range(2 if mode == "two in one place" else 1):
        s.plugin("LightMesh", geometry=square(s, HEIGHT, HALF, down=not up), transform=demo_scene.translation(0, 0, 0),
                 intensity=intensity, color=color(1.0), **values)


def dome(textured):
    def add(s, mode, folder):
        values = {"subdivs": 8, "invisible": mode == "invisible"}
        if textured:
            path = os.path.join(folder, "bands.exr")
            write_bands(path)
            buffer = s.plugin("BitmapBuffer", file=path)
            values.update(dome_tex=s.plugin("TexBitmap", bitmap=buffer, uvwgen=s.plugin("UVWGenEnvironment")),
                          use_dome_tex=True, tex_resolution=64)
        for _ in range(2 if mode == "two in one place" else 1):
            s.plugin("LightDome", transform=demo_scene.translation(0, 0, 0), intensity=SKY, color=color(1.0), **values)
        if mode == "portal":
            s.plugin("LightRectangle", transform=demo_scene.translation(0, 0, HEIGHT), u_size=HALF, v_size=HALF,
                     lightPortal=1, subdivs=8)
    return add


def sun_and_sky(sun_on=True, sky_disc=True):
    def add(s, mode, folder):
        suns = [s.plugin("SunLight", transform=toward(SUN_DIRECTION), enabled=sun_on, invisible=mode == "invisible")
                for _ in range(2 if mode == "two in one place" else 1)]
        sky = s.plugin("TexSky", sun=suns[0], invisible=not sky_disc)
        s.environment["gi_tex"] = sky
    return add


def furnace(s, mode, folder):
    """A box of five white walls (separate meshes) on a white floor under a uniform spherical dome or
    sky."""
    if mode == "dome":
        s.plugin("LightDome", transform=demo_scene.translation(0, 0, 0), intensity=SKY, color=color(1.0), subdivs=8,
                 dome_spherical=True)
    else:
        s.environment["gi_color"] = color(SKY)
    white = demo_scene.kelvan(s, s.plugin("BRDFDiffuse", color=color(1.0)))
    s.floor = white
    a, top = 0.5, 0.6
    corners = [(-a, -a, 0), (a, -a, 0), (a, a, 0), (-a, a, 0), (-a, -a, top), (a, -a, top), (a, a, top), (-a, a, top)]
    origin = demo_scene.translation(0, 0, 0)
    # Facing out: the top, then the four sides.
    for face in ((4, 5, 6, 7), (0, 1, 5, 4), (1, 2, 6, 5), (2, 3, 7, 6), (3, 0, 4, 7)):
        s.plugin("Node", geometry=gi_box.mesh(s, corners, gi_box.quad(*face)), material=white, transform=origin)


# The truth: the floor's radiance at points (x, y) of the floor, arrays of any shape.

def point_truth(x, y, count):
    d2 = x * x + y * y + HEIGHT * HEIGHT
    return count * ALBEDO * POINT * HEIGHT / d2 ** 1.5


def form_factor(x, y, a=HALF, h=HEIGHT):
    """The form factor from a point (x, y) of the floor, facing up, to the square of half side a
    centred above the origin at height h, parallel to the floor."""
    def corner(X, Y):
        sx, sy = np.sign(X), np.sign(Y)
        X, Y = np.abs(X) / h, np.abs(Y) / h
        a1, b1 = np.sqrt(1 + X * X), np.sqrt(1 + Y * Y)
        return sx * sy * (X / a1 * np.arctan(Y / a1) + Y / b1 * np.arctan(X / b1)) / (2 * math.pi)
    return corner(a - x, a - y) - corner(-a - x, a - y) - corner(a - x, -a - y) + corner(-a - x, -a - y)


def sphere_truth(x, y, count):
    d2 = x * x + y * y + HEIGHT * HEIGHT
    return count * ALBEDO * SPHERE * RADIUS * RADIUS * HEIGHT / d2 ** 1.5


def bands_integral():
    """The cosine-weighted mean of the bands' radiance over the upper hemisphere."""
    def sin2(row):
        return math.sin(min(row, ROWS / 2) / ROWS * math.pi) ** 2
    return sum(v * (sin2(hi) - sin2(lo)) for lo, hi, v in BANDS)


def sun_reference(case):
    """The sun and sky's truth: the sun's direct light (its long render with GI off and the sky
    dark) plus, with GI on, the sky's (a long render of the sky without the sun's disc, the sun off),
    each sun counted."""
    suns = 2 if case.mode == "two in one place" else 1
    truth = suns * reference_mean("sun alone", sun_and_sky(), engine={})
    if case.engine != "off":
        truth += reference_mean("sky alone", sun_and_sky(sun_on=False, sky_disc=False))
    return truth


def glossy_reference(case, x, y):
    """The glossy floor under a light that reflections see: the light's highlight, from its samples
    and the floor's own rays together, which a light that reflections do not see gives whole."""
    h, w = x.shape[:2]
    image = reference_image((case.light, "glossy", w, h), FAMILY[case.light].add, "glossy", w, h)
    return np.broadcast_to(image[..., None], x.shape)


class Family:
    def __init__(self, name, add, modes, truth):
        self.name, self.add, self.modes, self.truth = name, add, modes, truth


def flat_truth(case, x, y):
    if case.mode == "no reflections":
        return glossy_reference(case, x, y)
    count = 2 if case.mode == "two in one place" else 1
    if case.mode.startswith("portal"):
        # A portal brings in the sky (radiance 1) it shows; GI rays see the rest.
        return ALBEDO * SKY * (np.ones_like(x) if case.engine != "off" else form_factor(x, y))
    return count * ALBEDO * SQUARE * form_factor(x, y)


def uniform(value):
    return lambda case, x, y: np.full_like(x, value(case) if callable(value) else value)


def twice(case):
    return 2.0 if case.mode == "two in one place" else 1.0


FLAT_MODES = ("visible", "invisible", "double-sided", "no reflections", "portal 1", "portal 2", "two in one place")
FAMILIES = [
    Family("omni", point_light("omni"), ("visible", "two in one place"), lambda c, x, y: point_truth(x, y, twice(c))),
    Family("spot", point_light("spot"), ("visible", "two in one place"), lambda c, x, y: point_truth(x, y, twice(c))),
    Family("direct", direct, ("visible", "two in one place"), uniform(lambda c: twice(c) * ALBEDO)),
    Family("IES", point_light("ies"), ("visible", "two in one place"), lambda c, x, y: point_truth(x, y, twice(c))),
    Family("sphere", sphere, ("visible", "invisible", "no reflections", "two in one place"),
           lambda c, x, y: glossy_reference(c, x, y) if c.mode == "no reflections" else sphere_truth(x, y, twice(c))),
    Family("rectangle", rectangle, FLAT_MODES, flat_truth),
    Family("mesh", mesh, FLAT_MODES, flat_truth),
    Family("dome", dome(False), ("visible", "invisible", "portal", "two in one place"),
           uniform(lambda c: twice(c) * ALBEDO * SKY)),
    Family("textured dome", dome(True), ("visible", "invisible", "portal", "two in one place"),
           uniform(lambda c: twice(c) * ALBEDO * SKY * bands_integral())),
    Family("sun and sky", sun_and_sky(), ("visible", "invisible", "two in one place"),
           uniform(sun_reference)),
    # With GI off the sky lights nothing: the furnaces need GI.
    Family("furnace", furnace, ("dome", "sky"), uniform(SKY)),
]
FAMILY = {f.name: f for f in FAMILIES}


class Case:
    def __init__(self, light, mode, engine, sampler, samples, known=None):
        self.light, self.mode, self.engine, self.sampler, self.samples = light, mode, engine, sampler, samples
        self.known = known

    def __str__(self):
        return "%s %s, GI %s, %s, %s" % (self.light, self.mode, self.engine, self.sampler, self.samples)

    def applies(self):
        return not (self.light == "furnace" and self.engine == "off")


def every_case():
    """The whole grid."""
    return [c for f in FAMILIES for mode in f.modes for engine in ENGINES for sampler in SAMPLERS
            for samples in SAMPLES for c in [Case(f.name, mode, engine, sampler, samples)] if c.applies()]


def build(s, width, height, add, mode, folder, engine, sampler, dmc):
    s.environment = {}  # what the families set of the environment before it is made
    s.plugin("SettingsOutput", img_width=width, img_height=height)
    s.plugin("SettingsImageSampler", **sampler)
    s.plugin("SettingsRaycaster")
    if dmc:
        s.plugin("SettingsDMCSampler", **dmc)
    for name, values in engine.items():
        s.plugin(name, **values)
    s.plugin("RenderView", transform=demo_scene.look_at((0, 0, EYE), (0, 0, 0), up=(0, 1, 0)), orthographic=True,
             orthographicWidth=VIEW, use_scene_offset=False)
    s.floor = None  # the floor's material where a family sets one
    add(s, mode, folder)
    floor = s.floor or demo_scene.kelvan(s, s.plugin("BRDFDiffuse", color=color(ALBEDO)))
    plane = s.plugin("GeomInfinitePlane", origin=demo_scene.vec(0, 0, 0), normal=demo_scene.vec(0, 0, 1))
    s.plugin("Node", geometry=plane, material=floor, transform=demo_scene.translation(0, 0, 0))
    s.plugin("SettingsEnvironment", bg_color=color(0.0), **s.environment)


def render_scene(add, mode, engine, sampler, dmc, width, height):
    """The image (the mean of its colour channels) of the floor under what add puts above it."""
    with tempfile.TemporaryDirectory(prefix="nyra_seam_") as folder:
        pixels, _, lines = gi_box.render(
            width, height, builder=lambda s, w, h: build(s, w, h, add, mode, folder, engine, sampler, dmc))
    return pixels[..., :3].mean(axis=2).astype(float), lines


def render_case(case, width, height):
    dmc, image = SAMPLES[case.samples]
    sampler = dict(SAMPLERS[case.sampler], **image)
    return render_scene(FAMILY[case.light].add, case.mode, ENGINES[case.engine], sampler, dmc, width, height)[0]


_references = {}


def reference_image(key, add, mode, width, height, engine=None):
    """A long render, made once per process."""
    if key not in _references:
        _references[key], _ = render_scene(add, mode, REFERENCE["engine"] if engine is None else engine,
                                           REFERENCE["sampler"], REFERENCE["dmc"], width, height)
    return _references[key]


def reference_mean(key, add, mode="visible", engine=None, size=8):
    """The mean of a long render of a uniform floor."""
    return float(reference_image(key, add, mode, size, size, engine).mean())


def floor_points(width, height, n=4):
    """The floor points each pixel's truth is the mean over: n x n per pixel, shape (h, w, n*n)."""
    step = VIEW / width
    offsets = (np.arange(n) + 0.5) / n
    xs = -VIEW / 2 + (np.arange(width)[:, None] + offsets[None, :]) * step
    ys = VIEW / 2 - (np.arange(height)[:, None] + offsets[None, :]) * (VIEW / height)
    x = np.broadcast_to(xs[None, :, None, :], (height, width, n, n)).reshape(height, width, n * n)
    y = np.broadcast_to(ys[:, None, :, None], (height, width, n, n)).reshape(height, width, n * n)
    return x, y


def truth_image(case, width, height):
    x, y = floor_points(width, height)
    return FAMILY[case.light].truth(case, x, y).mean(axis=2)


def errors(image, truth):
    """[(part, error, standard error)] of the whole image and of each third of its rows."""
    h, w = image.shape
    relative = image / truth - 1.0
    blocks = relative[:h // BLOCK * BLOCK, :w // BLOCK * BLOCK].reshape(h // BLOCK, BLOCK, w // BLOCK, BLOCK).mean(
        axis=(1, 3))
    parts = [("whole", blocks)]
    rows = blocks.shape[0]
    for t in range(3):
        parts.append(("third %d" % (t + 1), blocks[rows * t // 3:rows * (t + 1) // 3]))
    found = []
    for name, b in parts:
        found.append((name, float(b.mean()), float(b.std(ddof=1) / math.sqrt(b.size))))
    return found


def measure(case, width=24, height=24):
    """The case's errors: [(part, error, standard error, bound)]."""
    image = render_case(case, width, height)
    truth = truth_image(case, width, height)
    return [(part, e, se, TOLERANCE + K * se) for part, e, se in errors(image, truth)]


# Cases the grid cannot hold yet, each with its measured error and the reason:
# (light, mode, engine or None for any, reason).
KNOWN_FAULTS = []


def known_fault(case):
    for light, mode, engine, reason in KNOWN_FAULTS:
        if case.light == light and case.mode == mode and engine in (None, case.engine):
            return reason
    return None


# The image samplers under the pixel filters. Each adaptive sampler draws a few of its finer grid's
# cells where its first samples agree; what it draws must stand for the cells it leaves out
# whatever the filter weighs them, so that the pixel's expected value is the fixed grid's.

# The filters: each plug-in of plugins/filters at its defaults, and the Mitchell-Netravali kernel
# narrowed so that its negative lobe lies within the pixel (name: plug-in and its parameters, or
# None for no filter).
FILTERS = {
    "no filter": None,
    "FilterArea": ("FilterArea", {}),
    "FilterBox": ("FilterBox", {}),
    "FilterTriangle": ("FilterTriangle", {}),
    "FilterLanczos": ("FilterLanczos", {}),
    "FilterCatmullRom": ("FilterCatmullRom", {}),
    "FilterSinc": ("FilterSinc", {}),
    "FilterGaussian": ("FilterGaussian", {}),
    "FilterCookVariable": ("FilterCookVariable", {}),
    "FilterMitNet": ("FilterMitNet", {}),
    "FilterMitNet, negative lobe": ("FilterMitNet", {"size": 1.0}),
}
# The samplers at their defaults: the adaptive ones take a first pass of 2 x 2 in a grid of 4 x 4,
# the fixed one that grid whole (the adaptive ones' reference).
FILTER_SAMPLERS = {
    "fixed 4 x 4": {"type": 0, "fixed_subdivs": 4},
    "adaptive DMC": {"type": 1},
    "adaptive subdivision": {"type": 2},
}
FIXED_GRID = "fixed 4 x 4"
# The strips' image: enough pixels that a 1 % bias is several standard errors (about 0.2 %).
STRIPS_SIZE = (512, 448)
# The fixed grid's image of the strips, whose pixels all read the same.
STRIPS_REFERENCE = (16, 8)
STRIP_Z = 0.01
# The columns of strips past each edge of the image: the widest filter's reach.
STRIPS_BEYOND = 4
# How far a uniformly lit floor's pixel may lie from its value under a filter, and the fixed grid's
# strips from pixel to pixel, relative (float rounding).
FLOOR_EXACT = 1e-5


def pixel_filter(s, name):
    if FILTERS[name]:
        plugin, values = FILTERS[name]
        s.plugin(plugin, **values)


def strips(width, filter_name):
    """Lit strips of albedo ALBEDO along the left quarter of each pixel column of an image `width`
    pixels wide (the left column of a 4 x 4 grid's cells), over a black floor, lit from straight
    above; the first samples of a 2 x 2 pass all see the floor. The strips go on past the image's
    edges as far as a filter reaches, so that every pixel sees the same."""
    def add(s, mode, folder):
        pixel_filter(s, filter_name)
        s.floor = demo_scene.kelvan(s, s.plugin("BRDFDiffuse", color=color(0.0)))
        step = VIEW / width
        vertices, faces = [], []
        for i in range(-STRIPS_BEYOND, width + STRIPS_BEYOND):
            x0, k = -VIEW / 2 + i * step, len(vertices)
            vertices += [(x0, -VIEW, STRIP_Z), (x0 + step / 4, -VIEW, STRIP_Z), (x0 + step / 4, VIEW, STRIP_Z),
                         (x0, VIEW, STRIP_Z)]
            faces += gi_box.quad(k, k + 1, k + 2, k + 3)
        lit = demo_scene.kelvan(s, s.plugin("BRDFDiffuse", color=color(ALBEDO)))
        s.plugin("Node", geometry=gi_box.mesh(s, vertices, faces), material=lit, transform=demo_scene.translation(0, 0, 0))
        direct(s, "visible", folder)
    return add


def lit_floor(filter_name):
    """The floor alone under the direct light from straight above: ALBEDO in every pixel."""
    def add(s, mode, folder):
        pixel_filter(s, filter_name)
        direct(s, "visible", folder)
    return add


class FilterCase:
    """An image sampler under a filter, on the strips against the fixed grid (adaptive samplers) or
    on the uniformly lit floor (every sampler)."""

    def __init__(self, scene, sampler, filter_name):
        self.scene, self.sampler, self.filter = scene, sampler, filter_name

    def __str__(self):
        return "%s, %s, %s" % (self.scene, self.sampler, self.filter)


def filter_cases():
    """Every adaptive sampler on the strips and every sampler on the floor, under every filter."""
    return ([FilterCase("strips", sampler, f) for f in FILTERS for sampler in FILTER_SAMPLERS if sampler != FIXED_GRID]
            + [FilterCase("floor", sampler, f) for f in FILTERS for sampler in FILTER_SAMPLERS])


_strip_references = {}


def measure_filter_case(case, size=None):
    """The case's errors, [(part, error, standard error, bound)]: on the strips the image's mean over
    the fixed grid's under the same filter, less 1, within K standard errors (the fixed grid's value
    is the expected one, on the same camera rays); on the floor the largest deviation of a pixel
    from ALBEDO, relative, within FLOOR_EXACT."""
    if case.scene == "floor":
        width, height = size or (24, 24)
        image, _ = render_scene(lit_floor(case.filter), "visible", {}, FILTER_SAMPLERS[case.sampler], None, width,
                                height)
        return [("largest", float(np.abs(image / ALBEDO - 1.0).max()), 0.0, FLOOR_EXACT)]
    if case.filter not in _strip_references:
        # Every pixel of the fixed grid's image reads the same: a small one gives the value.
        reference, _ = render_scene(strips(STRIPS_REFERENCE[0], case.filter), "visible", {},
                                    FILTER_SAMPLERS[FIXED_GRID], None, *STRIPS_REFERENCE)
        if np.ptp(reference) > FLOOR_EXACT * np.abs(reference).max():
            raise AssertionError("the fixed grid's strips differ from pixel to pixel under %s" % case.filter)
        _strip_references[case.filter] = float(reference.mean())
    width, height = size or STRIPS_SIZE
    image, _ = render_scene(strips(width, case.filter), "visible", {}, FILTER_SAMPLERS[case.sampler], None, width,
                            height)
    truth = np.full_like(image, _strip_references[case.filter])
    return [(part, e, se, K * se) for part, e, se in errors(image, truth)]
