"""The parameter sweep's machinery: every plug-in type the libraries of the build register, found
through PyNyra (the library listing, then one instance of each type and its declarations), each of
its parameters rendered at its default and at other values in a small scene of the type's family,
the images compared beyond the render's noise.

The noise: the default is rendered twice, the second time as frame 1 of the sequence (another seed
for every pixel's samples, nothing else changed in a still scene); a value shows when its image is
farther from the default's than twice that distance, in the mean or in the largest pixel. Renders
are deterministic, so a value that changes nothing gives the default's image bit for bit.

What each family's scene holds, what each type needs in it and why a parameter cannot show is in
table.py."""
import glob
import math
import os
import re
import tempfile
import time

import numpy

import demo_scene
import param_probe
import PyNyra
import reasons
import table
from image_files import read_pixels

N = demo_scene.N
vec = demo_scene.vec
translation = demo_scene.translation
look_at = demo_scene.look_at

SIZE = 16
# Renders at once, each on one thread of its own. One: with two renderers in a process, a new
# instance of one's scene is now and then refused as deleted by its plug-in manager while the
# other's render ends. The families run as tests of their own, side by side.
RENDERERS = 1
# A render that has not ended by then is cancelled and counted as a failure: a guard against a
# render that hangs, five times as long under a sanitizer (whose runtime the build preloads), which
# slows the few long renders (a dome light of 32 subdivs, 2 s plain on a loaded machine) tenfold.
SANITIZED = any(name in os.environ.get("LD_PRELOAD", "") for name in ("libasan", "libtsan"))
RENDER_SECONDS = 60.0 * (5 if SANITIZED else 1)
# The log line of a render whose frame renders no image (core/renderer.cpp).
NO_IMAGE = "The frame's image is not rendered"

# Parameter type codes (sdk/interfaces/parameters.h).
INT, FLOAT, DOUBLE, BOOL, VECTOR, COLOR, ACOLOR, MATRIX, TRANSFORM, STRING, OBJECT, TEXTURE, LIST = range(13)
TEX_FLOAT, TEX_INT, TEX_VECTOR, TEX_MATRIX, TEX_TRANSFORM = range(13, 18)
OUT_TEXTURE, OUT_TEX_FLOAT, OUT_TEX_INT, OUT_TEX_VECTOR = range(1000, 1004)

# Interface ids a plug-in parameter declares (the kind of plug-in it takes).
EXT_TEXTURE = 0x77780002  # also EXT_UVWGEN
EXT_TEXTURE_FLOAT = 0x7782F8E5
EXT_MATERIAL = 0x77770002
EXT_BSDF = 0x77770020
EXT_LIGHT = 0x77780005
EXT_STATIC_GEOM_SOURCE = 0x77770003
EXT_VOLUMETRIC = 0x2005072410


def scale_transform(f, offset=(0.0, 0.0, 0.0)):
    return N.Transform(N.Matrix(vec(f, 0, 0), vec(0, f, 0), vec(0, 0, f)), vec(*offset))


# ---------------------------------------------------------------------------------------------
# The types and their declarations.

class Declaration:
    def __init__(self, row):
        self.name = row["name"]
        self.type = row["type"]
        self.count = row["count"]
        self.hints = row["hints"] or ""
        self.interface = row["interface"]
        self.default = row["default"]
        self.output = row["output"]

    def enum(self):
        """The values of the declaration's enum hint, or None."""
        m = re.search(r"enum=\(([^)]*)\)", self.hints)
        if not m:
            return None
        values = []
        for item in m.group(1).split(";"):
            key = item.split(":", 1)[0].strip()
            if re.fullmatch(r"-?\d+", key):
                values.append(int(key))
        return values or None

    def bound(self, which):
        m = re.search(which + r"=\(([-+0-9.eE]+)f?\)", self.hints)
        return float(m.group(1)) if m else None


class PluginType:
    def __init__(self, name, library, interfaces, declarations):
        self.name = name
        self.library = library
        self.interfaces = interfaces
        self.declarations = declarations
        self.family = table.family_of(name, interfaces)

    def declaration(self, name):
        return next((d for d in self.declarations if d.name == name), None)


class Quiet(PyNyra.SimplifiedProgressCallback):
    def __init__(self):
        PyNyra.SimplifiedProgressCallback.__init__(self)
        self.lines = []

    def WriteLine(self, text):
        self.lines.append(text)


def plugin_folder():
    return os.environ.get("NYRA_PLUGIN_DIR") or os.path.join(
        os.path.dirname(os.path.dirname(os.path.abspath(PyNyra.__file__))), "plugins")


def new_renderer():
    renderer = PyNyra.BasicNyraRenderer()
    if not renderer.load_library(os.path.join(plugin_folder(), "nyra_*.so")):
        raise RuntimeError("no plug-in library found in " + plugin_folder())
    return renderer


def enumerate_types(renderer, folder):
    """Every type the loaded libraries register, with its declarations, in listing order."""
    listing = os.path.join(folder, "libraries.txt")
    if not renderer.enum_libraries(listing):
        raise RuntimeError("the library listing could not be written to " + listing)
    names, library = [], None
    with open(listing) as f:
        for line in f:
            m = re.match(r"Found library: ([^\t\n]*)", line)
            if m:
                library = m.group(1)
            m = re.match(r"Found plugin: (.*)", line)
            if m:
                names.append((m.group(1).strip(), library))
    types = []
    for i, (name, library) in enumerate(names):
        plugin = renderer.new_plugin(name, "/probe_%d" % i)
        if plugin is None:
            types.append(PluginType(name, library, [], []))
            continue
        types.append(PluginType(name, library, param_probe.interfaces(plugin),
                                [Declaration(row) for row in param_probe.declarations(plugin)]))
    renderer.clear()
    return types


# ---------------------------------------------------------------------------------------------
# Values.

def other_numbers(d, whole):
    """One or two values other than the default d, within the declaration's bounds."""
    default = d.default if d.default is not None else 0
    if whole:
        choices = [1, 2] if default == 0 else ([0, 1] if abs(default) >= 1e6 else [0, default * 2])
    else:
        choices = [0.5, 2.0] if default == 0 else ([0.0, 1.0] if abs(default) >= 1e6 else [default * 0.25, default * 4])
    low, high = d.bound("minValue"), d.bound("maxValue")
    out = []
    for v in choices:
        if low is not None:
            v = max(v, low)
        if high is not None:
            v = min(v, high)
        v = int(v) if whole else float(v)
        if v != default and v not in out:
            out.append(v)
    return out


def other_colors(default):
    c = tuple(default[:3]) if default is not None else (0.0, 0.0, 0.0)
    out = []
    for v in ((0.9, 0.2, 0.05), (0.15, 0.45, 1.0)):
        if max(abs(a - b) for a, b in zip(v, c)) > 0.05:
            out.append(v)
    return out


def color_value(c, alpha):
    if alpha:
        return N.AColor(float(c[0]), float(c[1]), float(c[2]), float(c[3]) if len(c) > 3 else 1.0)
    return N.Color(float(c[0]), float(c[1]), float(c[2]))


def plugin_for(d):
    """A plug-in of the kind a reference declares, made in the scene when it is set."""
    name = d.name.lower()
    if d.interface == EXT_BSDF:
        return lambda s: s.plugin("BRDFDiffuse", color=N.Color(0.9, 0.2, 0.05))
    if d.interface == EXT_MATERIAL:
        return lambda s: demo_scene.kelvan(s, s.plugin("BRDFDiffuse", color=N.Color(0.9, 0.2, 0.05)))
    if d.interface == EXT_LIGHT:
        return lambda s: s.plugin("LightOmni", transform=translation(-1.5, -2.0, 3.0), intensity=20.0)
    if d.interface == EXT_STATIC_GEOM_SOURCE:
        return lambda s: s.plugin("GeomBox", size_x=0.8, size_y=0.8, size_z=0.8)
    if d.interface == EXT_VOLUMETRIC:
        return lambda s: s.plugin("VolumeFog", color=N.Color(0.9, 0.3, 0.1), color_mult=0.5)
    if d.interface == EXT_TEXTURE_FLOAT:
        return lambda s: s.plugin("TexColorToFloat", input=checker(s))
    if "uvw" in name:
        return lambda s: s.plugin("UVWGenObjectBBox", uvw_transform=scale_transform(3.0, (0.25, 0.1, 0.0)))
    if d.interface in (EXT_TEXTURE, 0):
        return checker
    return None


def checker(s, uvwgen=None):
    """A yellow and blue checker through uvwgen, else through a box generator scaled by 3."""
    uvwgen = uvwgen or s.plugin("UVWGenObjectBBox", uvw_transform=scale_transform(3.0))
    return s.plugin("TexChecker", uvwgen=uvwgen, white_color=N.AColor(0.9, 0.8, 0.2, 1.0),
                    black_color=N.AColor(0.1, 0.2, 0.6, 1.0))


def transforms(default):
    (m, offs) = default if default is not None else (((1, 0, 0), (0, 1, 0), (0, 0, 1)), (0, 0, 0))
    rows = [vec(*r) for r in m]
    moved = N.Transform(N.Matrix(rows[0], rows[1], rows[2]), vec(offs[0] + 0.5, offs[1] + 0.3, offs[2] + 0.4))
    c, s = math.cos(0.5), math.sin(0.5)
    turned = N.Matrix(vec(1.5 * c, 1.5 * s, 0), vec(-1.5 * s, 1.5 * c, 0), vec(0, 0, 1.5))
    scaled = N.Transform(turned, vec(*offs))
    return [moved, scaled]


def values_to_try(plugin_type, d):
    """The values the sweep sets the declaration to: the table's, else ones chosen by its type."""
    given = table.values_for(plugin_type.name, d.name)
    if given is not None:
        return given
    if d.output or d.count == 0 and d.type != OBJECT or d.type == LIST:
        return []
    if d.type in (INT, TEX_INT):
        enum = d.enum()
        if enum:
            others = [v for v in enum if v != d.default]
            return sorted(set(others[:1] + others[-1:]))
        return other_numbers(d, True)
    if d.type == BOOL:
        return [not d.default]
    if d.type in (FLOAT, DOUBLE, TEX_FLOAT):
        return other_numbers(d, False)
    if d.type in (COLOR, ACOLOR, TEXTURE):
        alpha = d.type != COLOR
        return [color_value(c, alpha) for c in other_colors(d.default)]
    if d.type in (VECTOR, TEX_VECTOR):
        v = d.default or (0.0, 0.0, 0.0)
        second = (v[0] * 2, v[1] * 2, v[2] * 2) if any(v) else (0.0, 0.0, 1.0)
        return [vec(v[0] + 0.4, v[1] - 0.3, v[2] + 0.5), vec(*second)]
    if d.type in (TRANSFORM, TEX_TRANSFORM):
        return transforms(d.default)
    if d.type in (MATRIX, TEX_MATRIX):
        return [t.m for t in transforms(None)[1:]]
    if d.type == OBJECT:
        make = plugin_for(d)
        if make is None:
            return []
        return [(lambda s, make=make: [make(s)])] if d.count == 0 else [make]
    return []


def parameter(d, value):
    """The parameter object of a value for the declaration."""
    name = d.name
    if isinstance(value, N.NyraPluginParameter):
        return value
    if isinstance(value, bool):
        return N.DefIntParam(name, int(value))
    if isinstance(value, int):
        if d.type in (FLOAT, DOUBLE, TEX_FLOAT):
            return N.DefRealParam(name, float(value))
        return N.DefIntParam(name, value)
    if isinstance(value, float):
        if d.type in (INT, BOOL, TEX_INT):
            return N.DefIntParam(name, int(value))
        return N.DefRealParam(name, value)
    if isinstance(value, str):
        return N.DefStringParam(name, value)
    if isinstance(value, N.AColor):
        return N.DefAColorParam(name, value)
    if isinstance(value, N.Color):
        if d.type in (ACOLOR, TEXTURE):
            return N.DefAColorParam(name, N.AColor(value.r, value.g, value.b, 1.0))
        return N.DefColorParam(name, value)
    if isinstance(value, N.Vector):
        return N.DefVectorParam(name, value)
    if isinstance(value, N.Transform):
        return N.DefTransformParam(name, value)
    if isinstance(value, N.Matrix):
        return N.DefMatrixParam(name, value)
    if isinstance(value, list):
        p = N.DefPluginListParam(name)
        p.setCount(len(value))
        for i, v in enumerate(value):
            p.setPlugin(i, v)
        return p
    if is_list(value):
        return list_parameter(name, value)
    return N.DefPluginParam(name, value)


def is_list(value):
    return isinstance(value, tuple) and bool(value) and value[0] in ("vector", "integer", "float", "color")


def list_parameter(name, value):
    """The list parameter of a (kind, items) value."""
    kind, items = value
    t = PyNyra.createListForType(kind, len(items))
    for i, item in enumerate(items):
        t[i] = vec(*item) if kind == "vector" else N.Color(*item) if kind == "color" else item
    return PyNyra.createListParam(name, kind, t)


def shown(value):
    """A value's text in a failure's message."""
    if callable(value):
        return "a plug-in"
    if isinstance(value, N.Color):
        return "(%g, %g, %g)" % (value.r, value.g, value.b)
    if isinstance(value, N.AColor):
        return "(%g, %g, %g, %g)" % (value.color.r, value.color.g, value.color.b, value.alpha)
    if isinstance(value, N.Vector):
        return "(%g, %g, %g)" % (value.x, value.y, value.z)
    if isinstance(value, (N.Transform, N.Matrix)):
        return "a transform" if isinstance(value, N.Transform) else "a matrix"
    return repr(value)


# ---------------------------------------------------------------------------------------------
# Scenes.

class SweepScene(demo_scene.Scene):
    """A family's scene with one subject: the instance of the swept type. Where the scene makes
    a settings plug-in of the subject's type itself (the output settings, the camera), that one
    is the subject, with the scene's values under the subject's."""

    def __init__(self, renderer, subject, values, frame=0, scene_offset=False, lift=None):
        demo_scene.Scene.__init__(self, renderer)
        self.frame = frame
        # The render view's use_scene_offset (the offset sweep renders with it on and off).
        self.scene_offset = scene_offset
        # The scene that lifts a limit of the family's (reasons.Lift), or None.
        self.lift = lift
        self.subject_type = subject
        self.subject_values = values
        self.subject = None
        # The instances made, by type: what setting() finds.
        self.made = {}
        # Instances made once for the whole scene, by key (once()).
        self.shared = {}

    def set(self, instance, name, value):
        if isinstance(value, (N.AColor, N.Matrix)):
            value = N.DefAColorParam(name, value) if isinstance(value, N.AColor) else N.DefMatrixParam(name, value)
        elif is_list(value):
            value = list_parameter(name, value)
        demo_scene.Scene.set(self, instance, name, value)

    def value(self, v):
        return v(self) if callable(v) and not isinstance(v, (N.NyraPluginParameter,)) else v

    def plugin(self, type_name, **values):
        if self.lift:
            type_name = self.lift.replace.get(type_name, type_name)
            values.update(self.lift.scene_values.get(type_name, {}))
        if type_name == self.subject_type.name and self.subject is None and self.subject_type.family == "settings":
            return self.make_subject(values)
        values.update(table.scene_values_of(self.subject_type.name, type_name))
        instance = demo_scene.Scene.plugin(self, type_name, **{k: self.value(v) for k, v in values.items()})
        self.made.setdefault(type_name, []).append(instance)
        return instance

    def setting(self, type_name, **values):
        """The values set on the scene's plug-in of the type (the last one made), or a plug-in of
        the type made with them; the subject keeps the values swept and set up."""
        if type_name not in self.made and not (self.subject is not None and type_name == self.subject_type.name):
            return self.plugin(type_name, **values)
        instance = self.made[type_name][-1] if type_name in self.made else self.subject
        for name, v in values.items():
            if instance is self.subject and (name in self.subject_values or name in table.setup_of(type_name)):
                continue
            self.set(instance, name, self.value(v))
        return instance

    def once(self, key, make):
        """What make(self) made the first time the key was asked for."""
        if key not in self.shared:
            self.shared[key] = make(self)
        return self.shared[key]

    def make_subject(self, scene_values=None):
        self.count += 1
        instance = self.renderer.new_plugin(self.subject_type.name, "/subject_%d" % self.count)
        if instance is None:
            raise RuntimeError("no plug-in of type %s is loaded" % self.subject_type.name)
        self.subject = instance
        self.made.setdefault(self.subject_type.name, []).append(instance)
        values = {k: v for k, v in (scene_values or {}).items() if self.subject_type.declaration(k)}
        values.update(table.setup_of(self.subject_type.name))
        if self.lift:
            values.update({k: v for k, v in self.lift.subject.items() if self.subject_type.declaration(k)})
        values.update(self.subject_values)
        for name, v in values.items():
            d = self.subject_type.declaration(name)
            if d is None:
                raise RuntimeError("%s declares no parameter %s" % (self.subject_type.name, name))
            p = parameter(d, self.value(v))
            instance.setParameter(p)
            self.params.append(p)
        return instance

    def the_subject(self):
        return self.subject if self.subject is not None else self.make_subject()

    def square_node(self):
        """The node of the texture scenes' square, made (empty) when first asked for, so that the
        subject can name it before the square is built."""
        if getattr(self, "node", None) is None:
            self.node = demo_scene.Scene.plugin(self, "Node")
        return self.node


def settings(s, env=(0.0, 0.0, 0.0), camera=None, environment=None, **view):
    frames = s.lift.frames if s.lift else 1
    s.plugin("SettingsOutput", img_width=SIZE, img_height=SIZE, frame_start=s.frame,
             **({"frames": ("integer", list(range(frames)))} if frames > 1 else {}))
    s.plugin("SettingsImageSampler", type=0, fixed_subdivs=1)
    s.plugin("SettingsRaycaster")
    environment = dict(environment or {}, **table.environment_of(s.subject_type.name))
    s.plugin("SettingsEnvironment", bg_color=N.Color(*env), **environment)
    view.setdefault("fov", math.radians(60.0))
    s.plugin("RenderView", transform=camera or look_at((0.0, -7.0, 1.6), (0.0, 0.0, 1.0)),
             use_scene_offset=s.scene_offset, **view)


def diffuse(s, color):
    return demo_scene.kelvan(s, s.plugin("BRDFDiffuse", color=N.Color(*color)))


def floor_and_blocker(s):
    """A grey floor and a ball on it, both with highlights, whose shadow falls towards the camera
    from a light above and behind it. Neither traces reflections, which would add noise of their
    own to every light's render."""
    plane = s.plugin("GeomInfinitePlane", origin=vec(0, 0, 0), normal=vec(0, 0, 1))
    sheen = s.plugin("BRDFBlinn", color=N.Color(0.4, 0.4, 0.4), transparency=N.Color(0.6, 0.6, 0.6),
                     hilightGlossiness=0.8, trace_reflections=False)
    floor = demo_scene.kelvan(s, sheen, s.plugin("BRDFDiffuse", color=N.Color(0.6, 0.6, 0.6)))
    s.plugin("Node", geometry=plane, material=floor, transform=translation(0, 0, 0))
    sphere = s.plugin("GeomSphere", radius=0.6, subdivs=16)
    shine = s.plugin("BRDFBlinn", color=N.Color(0.8, 0.8, 0.8), transparency=N.Color(0.5, 0.5, 0.5),
                     hilightGlossiness=0.7, trace_reflections=False)
    glossy = demo_scene.kelvan(s, shine, s.plugin("BRDFDiffuse", color=N.Color(0.5, 0.5, 0.5)))
    s.plugin("Node", geometry=sphere, material=glossy, transform=translation(0.2, 0.3, 0.6))


def checker_floor(s):
    plane = s.plugin("GeomInfinitePlane", origin=vec(0, 0, 0), normal=vec(0, 0, 1))
    uvw = s.plugin("UVWGenPlanarWorld", uvw_transform=scale_transform(1.0))
    tex = s.plugin("TexChecker", uvwgen=uvw, white_color=N.AColor(0.8, 0.8, 0.8, 1.0),
                   black_color=N.AColor(0.1, 0.1, 0.1, 1.0))
    s.plugin("Node", geometry=plane, material=demo_scene.kelvan(s, s.plugin("BRDFDiffuse", color_tex=tex)),
             transform=translation(0, 0, 0))


def key_light(s):
    s.plugin("LightOmni", transform=translation(2.5, -3.5, 5.0), intensity=25.0, shadowRadius=0.0)


def ball(s, material):
    sphere = s.plugin("GeomSphere", radius=1.0, subdivs=24)
    s.plugin("Node", geometry=sphere, material=material, transform=translation(0.0, 0.0, 1.0))


def bent_panel(s):
    """An upright panel left of the ball facing the camera, its shading normals bent up towards the
    lights behind it: lit only where a light tests its shading normal, not its face."""
    mesh = s.plugin("GeomStaticMesh",
                    vertices=("vector", [(-2.4, -0.6, 0.0), (-1.0, -0.6, 0.0), (-1.0, -0.6, 1.4), (-2.4, -0.6, 1.4)]),
                    faces=("integer", [0, 1, 2, 0, 2, 3]), normals=("vector", [(0.0, 0.0, 1.0)]),
                    faceNormals=("integer", [0] * 6))
    s.plugin("Node", geometry=mesh, material=diffuse(s, (0.6, 0.6, 0.6)), transform=translation(0, 0, 0))


def light_scene(s):
    """A light 3 above a floor with a ball and a panel on it, aimed at the ball from behind it, in
    the dark, seen from above; the light is made first, so that its environment can name it."""
    s.make_subject({"transform": look_at((0.8, 2.6, 3.0), (0.2, 0.3, 0.0))})
    settings(s, camera=look_at((0.0, -5.0, 2.8), (0.2, 0.6, 1.0)), fov=math.radians(50.0))
    floor_and_blocker(s)
    bent_panel(s)


def ball_scene(s, material):
    """A ball on a checker floor under an omni light and a blue sky."""
    settings(s, env=(0.3, 0.4, 0.6), camera=look_at((0.0, -5.0, 2.2), (0.0, 0.0, 0.9)), fov=math.radians(35.0))
    checker_floor(s)
    key_light(s)
    ball(s, material)


def brdf_scene(s):
    ball_scene(s, s.plugin("MtlKelvan", brdfs=[s.the_subject()]))


def material_scene(s):
    ball_scene(s, s.the_subject())


def map_channels(s, mesh, faces, channels):
    """A mesh's mapping channels: index -> the uvw of each vertex, on the mesh's faces."""
    param = demo_scene.map_channels((index, uvws, faces) for index, uvws in channels.items())
    mesh.setParameter(param)
    s.params.append(param)


def square(s, texture, bump=None):
    """The unit square facing an orthographic camera one unit wide, its diffuse colour the
    texture, lit from the camera's side (and, bumped by bump, from aside); its mapping channel 1
    is its position, channel 2 the position turned and doubled."""
    settings(s, camera=translation(0.5, 0.5, 10.0), orthographic=True, orthographicWidth=1.0)
    # A bump leans the normal: towards a light along the normal only by its square.
    light = look_at((3.0, -2.0, 10.0), (0.5, 0.5, 0.0)) if bump else translation(0.5, 0.5, 10.0)
    s.plugin("LightDirect", transform=light, intensity=1.0)
    corners, faces = [(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0)], [0, 1, 2, 0, 2, 3]
    mesh = s.plugin("GeomStaticMesh", vertices=("vector", corners), faces=("integer", faces))
    map_channels(s, mesh, faces, {1: [(x, y, 0) for x, y, _ in corners],
                                  2: [(2 * y, 1 - x, 0.5) for x, y, _ in corners]})
    brdf = s.plugin("BRDFDiffuse", color=N.Color(0, 0, 0), color_tex=texture)
    if bump:
        brdf = s.plugin("BRDFBump", base_brdf=brdf, bump_tex=bump)
    material = demo_scene.kelvan(s, brdf)
    node = s.square_node()
    values = dict(geometry=mesh, material=material, transform=translation(0, 0, 0),
                  **table.scene_values_of(s.subject_type.name, "Node"))
    for name, value in values.items():
        s.set(node, name, s.value(value))


def texture_channels(s, texture, others=()):
    """The texture's colour and alpha as they are (the diffuse colour takes them clamped), and other
    outputs (name, texture), in render channels read back beside the image."""
    s.plugin("SettingsRenderChannels")
    s.plugin("RenderChannelExtraTex", name="TextureColor", consider_for_aa=False, texmap=texture)
    alpha = N.DefPluginParam("input", s.plugin("TexAColorOp", color_a=texture), "alpha")
    s.plugin("RenderChannelExtraTex", name="TextureAlpha", consider_for_aa=False,
             texmap=s.plugin("TexFloatToColor", input=alpha))
    for name, other in others:
        s.plugin("RenderChannelExtraTex", name="Texture_" + name, consider_for_aa=False, texmap=other)


def output_texture(s, plugin, output):
    """The output of a plug-in as a colour texture."""
    name, converter = {OUT_TEXTURE: ("texmap", "TexOutput"), OUT_TEX_FLOAT: ("input", "TexFloatToColor"),
                       OUT_TEX_VECTOR: ("input", "TexVectorToColor")}[s.subject_type.declaration(output).type]
    return s.plugin(converter, **{name: N.DefPluginParam(name, plugin, output)})


def texture_subject(s, as_float=False, bumped=False):
    """The texture, with a box generator where it takes one and its row gives none (a plane's when
    bumped), as a colour texture: a float texture (or one whose instances answer only as one,
    as_float) through a colour conversion, a plug-in of outputs only through its first output;
    also the other outputs (name, texture), the float texture's colour among them."""
    t = s.subject_type
    values = {}
    uvw = t.declaration("uvwgen")
    if uvw is not None and uvw.type == OBJECT and "uvwgen" not in s.subject_values and \
            "uvwgen" not in table.setup_of(t.name):
        # The square's box is flat, so the box generator's map has no inverse and gives no bump.
        generator = "UVWGenPlanarWorld" if bumped else "UVWGenObjectBBox"
        values["uvwgen"] = s.plugin(generator, uvw_transform=scale_transform(2.0))
    texture = s.make_subject(values)
    outputs = table.outputs_of(t.name)
    others = [(o, output_texture(s, texture, o)) for o in outputs[1:]]
    if outputs:
        texture = output_texture(s, texture, outputs[0])
    elif as_float or "EXT_TEXTURE" not in t.interfaces and "EXT_TEXTURE_FLOAT" in t.interfaces:
        # A texture of both kinds shows its colour beside its float.
        others.append(("colour", texture))
        texture = s.plugin("TexFloatToColor", input=texture)
    return texture, others


def texture_scene(s, as_float=False, bumped=False):
    """The texture on the square, its colour, alpha and other outputs in channels beside it; bumped,
    the texture is the square's bump too."""
    texture, others = texture_subject(s, as_float, bumped)
    texture_channels(s, texture, others)
    square(s, texture, bump=texture if bumped else None)


def fluid_source_scene(s):
    """A fluid source through a transformed fluid texture's value on the square."""
    fluid = s.plugin("TexMayaFluidTransformed", fluid_tex=s.the_subject())
    texture = s.plugin("TexFloatToColor", input=fluid)
    texture_channels(s, texture)
    square(s, texture)


def ball_texture_scene(s):
    """The texture as the colour of the ball on the checker floor, whose normal turns from the view
    (the texture's colour and alpha beside it)."""
    texture, others = texture_subject(s)
    texture_channels(s, texture, others)
    ball_scene(s, demo_scene.kelvan(s, s.plugin("BRDFDiffuse", color=N.Color(0, 0, 0), color_tex=texture)))


def uvw_scene(s, uvwgen=None):
    """A checker on the square through the generator (or through uvwgen), the uvw themselves (black
    where there are none) in a render channel beside it."""
    uvwgen = uvwgen or s.the_subject()
    tex = checker(s, uvwgen)
    s.plugin("SettingsRenderChannels")
    s.plugin("RenderChannelExtraTex", name="UVW", consider_for_aa=False,
             texmap=s.plugin("TexUVWGenToTexture", input=uvwgen))
    square(s, tex)


def environment_uvw_scene(s):
    """The checker through the generator plus the uvw themselves as the environment, seen by a wide
    camera away from the origin, where the scene offset moves it."""
    uvwgen = s.the_subject()
    tex = s.plugin("TexAColorOp", color_a=checker(s, uvwgen), color_b=s.plugin("TexUVWGenToTexture", input=uvwgen),
                   mode=3)
    settings(s, camera=look_at((2.3, -3.1, 1.7), (3.3, -2.7, 2.0)), environment={"bg_tex": tex},
             fov=math.radians(120.0))


def transform_texture_scene(s):
    """The checker through a box generator whose uvw transform is the transform texture."""
    uvw_scene(s, s.plugin("UVWGenObjectBBox", uvw_transform_tex=s.the_subject()))


def int_texture_scene(s):
    """The checker through a placement whose mapping channel is the integer texture (the square has
    channels 1 and 2)."""
    uvw_scene(s, s.plugin("UVWGenMayaPlace2dTexture", uvw_channel_tex=s.the_subject()))


def geometry_scene(s):
    """The geometry in a node at the origin under an omni light and a sky."""
    settings(s, env=(0.3, 0.4, 0.6), camera=look_at((0.0, -5.0, 2.5), (0.0, 0.0, 0.5)))
    key_light(s)
    t = s.subject_type
    if "EXT_GEOM_GEN" in t.interfaces:
        s.the_subject()
        return
    s.plugin("Node", geometry=s.the_subject(), material=diffuse(s, (0.7, 0.6, 0.5)), transform=translation(0, 0, 0))


def volume_scene(s):
    """A floor with a box on it under an omni light, the volume in the whole space around them."""
    settings(s, env=(0.3, 0.4, 0.6), environment={"environment_volume": lambda s: s.the_subject()})
    floor_and_blocker(s)
    key_light(s)


def settings_scene(s):
    """A ball and a box on a checker floor under an omni light and a sky, with the settings."""
    ball_scene(s, diffuse(s, (0.7, 0.5, 0.3)))
    box = s.plugin("GeomBox", size_x=0.8, size_y=0.8, size_z=0.8)
    s.plugin("Node", geometry=box, material=diffuse(s, (0.3, 0.6, 0.3)), transform=translation(-1.6, 0.6, 0.4))
    s.the_subject()


def channel_scene(s):
    """The settings' scene with the channel, whose image is read back beside the colour's."""
    s.plugin("SettingsRenderChannels")
    settings_scene(s)


def bitmap_part_scene(s):
    """The bitmap buffer as the image of a bitmap texture on the square."""
    texture = s.plugin("TexBitmap", bitmap=s.the_subject(), uvwgen=s.plugin("UVWGenObjectBBox"))
    texture_channels(s, texture)
    square(s, texture)


def fade_gizmo_scene(s):
    """The settings' scene under a sphere fade of the gizmo."""
    settings_scene(s)
    s.plugin("SphereFade", gizmos=[s.the_subject()])


def fog_gizmo_scene(s):
    """The volumes' scene, the environment fog (grey, so that it scatters) held in the gizmo."""
    fog = s.plugin("EnvironmentFog", gizmos=[s.the_subject()], color=N.Color(0.6, 0.6, 0.6))
    settings(s, env=(0.3, 0.4, 0.6), environment={"environment_volume": fog})
    floor_and_blocker(s)
    key_light(s)


SCENES = {
    "bitmap_parts": bitmap_part_scene,
    "fade_gizmos": fade_gizmo_scene,
    "fog_gizmos": fog_gizmo_scene,
    "lights": light_scene,
    "brdfs": brdf_scene,
    "materials": material_scene,
    "textures": texture_scene,
    "float_textures": lambda s: texture_scene(s, as_float=True),
    "bumped_textures": lambda s: texture_scene(s, bumped=True),
    "transform_textures": transform_texture_scene,
    "int_textures": int_texture_scene,
    "ball_textures": ball_texture_scene,
    "fluid_sources": fluid_source_scene,
    "environment_uvw": environment_uvw_scene,
    "uvw": uvw_scene,
    "geometry": geometry_scene,
    "volumes": volume_scene,
    "settings": settings_scene,
    "channels": channel_scene,
}


# ---------------------------------------------------------------------------------------------
# Renders.

class Job:
    def __init__(self, plugin_type, values, frame=0, scene_offset=False, lift=None):
        self.type = plugin_type
        self.values = values
        self.frame = frame
        self.scene_offset = scene_offset
        self.lift = lift
        self.image = None
        self.lines = []
        self.error = None

    def rays(self):
        """The rays the render traced, as its log lines report them."""
        return demo_scene.rays_traced(self.lines)


def rgba(pixels):
    """An image's pixels as four channels: a single channel repeated, alpha 1 where it has none."""
    if pixels.shape[-1] == 1:
        pixels = numpy.repeat(pixels, 3, axis=-1)
    if pixels.shape[-1] == 3:
        pixels = numpy.concatenate([pixels, numpy.ones(pixels.shape[:-1] + (1,), pixels.dtype)], axis=-1)
    return pixels[..., :4]


class Renders:
    """A pool of renderers with the libraries loaded, each rendering one job at a time."""

    def __init__(self, folder, count=RENDERERS):
        PyNyra.init_nyra("")
        os.environ["NYRA_RENDER_THREADS"] = "1"
        self.folder = folder
        self.renderers = []
        for _ in range(count):
            r = new_renderer()
            r.setup_nfb(None)
            self.renderers.append(r)
        self.made = 0

    def start(self, renderer, job):
        # The previous render's end deletes its instances: none of the new scene's goes with them.
        renderer.clear()
        progress = Quiet()
        renderer.set_progress_callback(progress)
        scene = SweepScene(renderer, job.type, job.values, job.frame, job.scene_offset, job.lift)
        build = SCENES[table.scene_of(job.type)]
        try:
            build(scene)
            extra = table.extras_of(job.type.name)
            if extra:
                extra(scene)
            if job.lift and job.lift.piece:
                job.lift.piece(scene)
        except Exception as e:  # a value the scene cannot take
            renderer.clear()
            job.error = "the scene could not be built: %s" % e
            return None
        renderer.render()
        return (renderer, scene, progress, time.monotonic())

    def finish(self, running, job):
        renderer, scene, progress, started = running
        self.made += 1
        path = os.path.join(self.folder, "r%d.exr" % self.made)
        job.lines = progress.lines
        # A render that makes no image keeps none: the frame buffer still holds the one before.
        if renderer.save_nfb_image(path) and not any(NO_IMAGE in line for line in job.lines):
            # The colour with its alpha, then each channel saved beside it, as RGBA side by side.
            files = [path] + sorted(glob.glob(os.path.join(self.folder, "r%d.*.exr" % self.made)))
            job.image = numpy.concatenate([rgba(read_pixels(f)) for f in files], axis=1)
        for f in glob.glob(os.path.join(self.folder, "r%d.*" % self.made)):
            os.remove(f)

    def run(self, jobs):
        waiting = list(jobs)
        busy = {}
        while waiting or busy:
            for r in self.renderers:
                if r in busy or not waiting:
                    continue
                job = waiting.pop(0)
                running = self.start(r, job)
                if running:
                    busy[r] = (running, job)
            time.sleep(0.001)
            for r, (running, job) in list(busy.items()):
                if r.is_render_finished():
                    self.finish(running, job)
                    del busy[r]
                elif time.monotonic() - running[3] > RENDER_SECONDS:
                    r.cancel_render()
                    job.error = "the render did not end within %d s" % RENDER_SECONDS
                    del busy[r]
        return jobs


def distance(a, b):
    """Mean and largest difference of two images; None when one of them is missing or their
    shapes differ."""
    if a is None or b is None or a.shape != b.shape:
        return None
    d = numpy.abs(numpy.nan_to_num(a, nan=1e6) - numpy.nan_to_num(b, nan=1e6))
    return float(d.mean()), float(d.max())


def shows(default, noise, image):
    """Whether an image differs from the default's beyond the render's noise."""
    if default is None:
        return image is not None
    d = distance(default, image)
    if d is None:
        return True
    n = distance(default, noise) or (0.0, 0.0)
    return d[0] > 2.0 * n[0] + 1e-6 or d[1] > 2.0 * n[1] + 1e-5


class Result:
    def __init__(self, plugin_type, d, reason, values, showing, errors, tracing=(), lifted=None):
        self.type = plugin_type
        self.declaration = d
        self.reason = reason
        self.values = values
        self.showing = showing
        self.errors = errors
        # Per value: whether its render traced another number of rays than the default's.
        self.tracing = list(tracing)
        # Per value, for a reason whose limit a scene lifts: whether it changes that scene (its
        # image, or the rays traced for a reason of rays); None for other reasons.
        self.lifted = lifted


def beside_sets(plugin_type, make):
    """Each declaration of the type with the values it takes beside it, what make(those values) made
    of them (once for each set of them, shared by the declarations that take it) and whether this
    declaration is the first to take it."""
    made, out = {}, []
    for d in plugin_type.declarations:
        given = table.beside_of(plugin_type.name, d.name)
        key = repr(sorted(given.items()))
        fresh = key not in made
        if fresh:
            made[key] = make(given)
        out.append((d, given, made[key], fresh))
    return out


def renders_of(plugin_type, d, given, values, defaults, lift=None):
    """The jobs of a declaration's values over the values given beside them (in the scene that
    lift makes), with their default's and its noise's, which defaults holds by the values given
    (made there when first asked for); and the jobs to render."""
    key = repr(sorted(given.items()))
    jobs = []
    if key not in defaults:
        defaults[key] = (Job(plugin_type, dict(given), lift=lift), Job(plugin_type, dict(given), frame=1, lift=lift))
        jobs += list(defaults[key])
    base, noise = defaults[key]
    runs = [Job(plugin_type, dict(given, **{d.name: v}), lift=lift) for v in values]
    return (base, noise, runs), jobs + runs


def differences(base, noise, runs, traced=False):
    """Per run, whether it differs from the default beyond the noise (or, traced, in the rays its
    render traced)."""
    if traced:
        return [j.rays() != base.rays() for j in runs]
    return [shows(base.image, noise.image, j.image) for j in runs]


def sweep(renders, types):
    """Every declaration of the types rendered at its values: one Result each. A declaration whose
    reason names a limit of its family's scene renders in the scene that lifts it too."""
    cases = []
    jobs = []
    for t in types:
        if table.type_reason(t.name):
            for d in t.declarations:
                cases.append((t, d, table.type_reason(t.name), [], None, None))
            continue
        defaults, lifted = {}, {}
        for d in t.declarations:
            given = table.beside_of(t.name, d.name)
            reason = table.reason_of(t, d)
            values = values_to_try(t, d)
            lift = reasons.lift_of(reason)
            family = None
            if not (lift and reason.alone):
                family, more = renders_of(t, d, given, values, defaults)
                jobs += more
            in_lift = None
            if lift:
                in_lift, more = renders_of(t, d, dict(given, **table.lifted_beside_of(t.name, d.name)), values,
                                           lifted.setdefault(id(lift), {}), lift)
                jobs += more
            cases.append((t, d, reason, values, family, in_lift))
    renders.run(jobs)
    results = []
    for t, d, reason, values, family, in_lift in cases:
        if family is None and in_lift is None:
            results.append(Result(t, d, reason, values, [], []))
            continue
        errors = [j.error for base, noise, runs in filter(None, (family, in_lift)) for j in (base, noise, *runs)
                  if j.error]
        lifted = differences(*in_lift, traced=reason.traced) if in_lift else None
        showing, tracing = (differences(*family), differences(*family, traced=True)) if family else ([], [])
        results.append(Result(t, d, reason, values, showing, errors, tracing, lifted))
    return results


def describe(r):
    d = r.declaration
    tried = ", ".join(shown(v) for v in r.values) or "no value"
    return "%s.%s (type %d, default %s; tried %s)" % (r.type.name, d.name, d.type, d.default, tried)


def faults(results):
    """What the sweep holds against the results: a parameter without a reason that changes
    nothing, one with a reason that shows after all, a render that failed."""
    out = []
    for r in results:
        if r.errors:
            out.append("%s: %s" % (describe(r), "; ".join(sorted(set(r.errors)))))
        elif r.reason is None and not any(r.showing):
            out.append("%s: the image does not change" % describe(r))
        elif r.reason is not None and any(r.showing) and r.reason not in table.MAY_SHOW:
            out.append("%s: listed as \"%s\", but the image changes" % (describe(r), r.reason))
        elif r.reason in table.TRACED and not any(r.tracing):
            out.append("%s: listed as \"%s\", but the rays traced do not change" % (describe(r), r.reason))
        elif r.lifted is not None and not any(r.lifted):
            out.append("%s: listed as \"%s\", but the %s in the scene that lifts it (%s)" %
                       (describe(r), r.reason, "rays traced do not change" if r.reason.traced else
                        "image does not change", r.reason.lift.name))
    return out


def summary(family, results):
    """The family's lines of the sweep's table: its rows, how many each lifting scene shows, and the
    reasons that remain listed, with their counts."""
    lifted, remaining = {}, {}
    for r in results:
        if r.reason is None or r.reason == table.OUTPUT:
            continue
        lift = reasons.lift_of(r.reason)
        if lift:
            lifted[lift.name] = lifted.get(lift.name, 0) + 1
        else:
            remaining[r.reason] = remaining.get(r.reason, 0) + 1
    lines = ["%s: %d parameters, %d shown in their family's scene, %d in a scene that lifts a limit, %d listed" %
             (family, len(results), sum(r.reason is None for r in results), sum(lifted.values()),
              sum(remaining.values()))]
    lines += ["  shown in %s: %d" % (name, n) for name, n in sorted(lifted.items(), key=lambda item: -item[1])]
    lines += ["  %d x %s" % (n, r) for r, n in sorted(remaining.items(), key=lambda item: -item[1])]
    return "\n".join(lines)


def prepare_folder():
    return tempfile.TemporaryDirectory(prefix="nyra_params_")
