"""The reasons the sweep's rows give for a parameter that cannot show, and the pieces of scene
the rows set types up with."""
import math

import demo_scene

N = demo_scene.N
vec = demo_scene.vec
translation = demo_scene.translation


class Lift:
    """A scene that lifts a limit of the families' scenes: the family's scene with a piece added
    after the type's extras (piece(s)), values for the plug-ins the scene makes (scene_values: type
    name -> values, under the type's own), types the scene makes in place of others (replace: type
    name -> type name), values the subject takes under its own (subject) and the frames each render
    takes (frames: more than one renders an animation's later frames, whose last image is kept)."""

    def __init__(self, name, piece=None, scene_values=None, replace=None, subject=None, frames=1):
        self.name = name
        self.piece = piece
        self.scene_values = scene_values or {}
        self.replace = replace or {}
        self.subject = subject or {}
        self.frames = frames

    def __repr__(self):
        return "Lift(%s)" % self.name


class Limit(str):
    """A reason that names a limit of the family's scene: its row changes nothing there and changes
    the scene of lift (its image; with traced, the rays the render traces)."""

    def __new__(cls, text, lift, traced=False):
        self = str.__new__(cls, text)
        self.lift = lift
        self.traced = traced
        return self


def lift_of(reason):
    """The scene that lifts the reason's limit, or None."""
    return getattr(reason, "lift", None)

# Why a parameter cannot show.
OUTPUT = "an output parameter"
UI = "a UI-only value"
FILE = "a file it reads"
WRITES = "a file or text it writes, not the image"
HOST = "what the host writes"
PHOTONS = "photon maps only"
ELSEWHERE = "mended elsewhere"
PART = "a part another plug-in takes through a parameter; the sweep gives it no scene of its own"
IRRADIANCE_MAP = "the irradiance map only"
CHANNELS = "render channels it fills, which its family's scene does not hold"
SAMPLES = "a sample count: the image changes only in its noise; the rays traced change (checked)"
LIGHT_LEVEL = "the frame's global light level, which only a host's frame data sets (white here)"
FACE_TEST = ("a test beside the sampler's own of the face: it darkens only where the shading normal turns from "
             "the light, where the scene's BRDFs give no light anyway")
ESTIMATE = ("another estimate of the same light, which moves the image by less than its noise; the rays traced "
            "change (checked)")
UNUSED = "stored by the plug-in and read by nothing"
INSIDE_IOR = ("the index of refraction of the volume inside an object, which the core asks of a ray's own volume "
              "only, never of the environment's volume around the scene")
SUN_DISC = "the sun's disc as rays see it in the sky, which the lights' scene does not show"
UNMENDED = "a fault: its Part gives it an effect the plug-in does not have; left with its reason in the report"
INTERPOLATION = ("an interpolation map's answer, which in the ball's few pixels differs from what it interpolates only "
                 "in its noise; the rays traced change (checked)")
ALPHA_BEHIND = ("the alpha of what the surface lets through: in its family's scene the floor, opaque, lies behind "
                "the ball everywhere")
FOG_IOR = ("the index the glass's own fog volume replaces: the fog takes the plain ior, without its texture, and the "
           "glass refracts by the fog's index")
INDIRECT = "indirect light only, which its family's scene does not compute"
BBOX_CACHE = ("recorded in the renderer's bounding-box cache for readers outside the system: nothing in it reads the "
              "cache")
SHADOW_BUMP = ("the bump shadow rays see: the transparency its base (a diffuse BRDF or material) gives a shadow ray does "
               "not depend on the normal")
HOST_RAYS = "rays of a kind only a host traces (a ray flag nothing in the renderer sets)"
HOST_NODE = ("what the host's scene node (KelvanNode) reads of it, the displacement and the volumes; its family's "
             "scene has a plain node")
ONE_OVERRIDE = ("the order among environment overrides along one ray path: its family's scene has one material that "
                "overrides")
MAYA_SECONDARY = ("what rays after the camera's meet: the Maya wrapper shades reflected and refracted rays opaque "
                  "black before it looks at them; the others are GI rays, which its family's scene does not trace")
NO_EFFECT = "declared but without effect: its Part binds it to nothing, or never reads it"
ALWAYS_VALID = "the colour where there are no uvw coordinates, which the type never lacks"
NOT_BY_UVW = "its colour does not depend on the uvw coordinates, only on whether there are any"
ANIMATION = "an animation's later frames: the sweep renders frame 0, at time 0"
FRAGMENT = ("mode 3's alpha transparency, set after the base material has laid in what it lets through: it weighs "
            "only a layer behind the result, and a camera sample's result is the last (the image's alpha is the "
            "result's alpha, the matte opacity; the sample's fragment keeps the alpha transparency)")
ZERO_ALPHA = "it scales an alpha that the type always gives as 0"
ALPHA_IS_INTENSITY = "the type's colour is its alpha in every channel: the intensity is the alpha"
OBJECT_SPACE = "an object space for hits whose instance has none: every node gives its own"
COLOR_SETS = "the colour sets of the hit geometry, which no geometry of this system has"
NO_READER = "a matrix texture's, which no plug-in of the system reads"
GI_RAYS = ("what indirect light's rays see, which reaches the image only through the square's indirect light: the "
           "family's scene has none, and the dirt's square, seen from behind, is black in the colour (the channels "
           "of the texture take camera hits only); under GI a square seen from the front changes with it")
UNEXAMINED = "changes nothing in its family's scene; not yet examined (a fault, or a scene that cannot show it)"

# Reasons under which a parameter may still change the image (the sweep does not hold it
# against the row when it does).
MAY_SHOW = {ELSEWHERE, SAMPLES, ESTIMATE, INTERPOLATION}
# Reasons under which the rays a render traces must change.
TRACED = {SAMPLES, ESTIMATE, INTERPOLATION}


def brdf(color=(0.7, 0.5, 0.3)):
    return lambda s: s.plugin("BRDFDiffuse", color=N.Color(*color))


def material(color=(0.7, 0.5, 0.3)):
    return lambda s: demo_scene.kelvan(s, s.plugin("BRDFDiffuse", color=N.Color(*color)))


def box(s):
    return s.plugin("GeomBox", size_x=1.2, size_y=1.2, size_z=1.2)


def mesh(s):
    """A tetrahedron of a unit's size standing on the origin."""
    return s.plugin("GeomStaticMesh",
                    vertices=("vector", [(-0.8, -0.6, 0.0), (0.8, -0.6, 0.0), (0.0, 0.8, 0.0), (0.0, 0.0, 1.4)]),
                    faces=("integer", [0, 2, 1, 0, 1, 3, 1, 2, 3, 2, 0, 3]))
