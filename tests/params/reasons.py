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
    the scene of lift (its image; with traced, the rays the render traces). With alone, the row's
    values name a piece of that scene (a render channel it makes) and are rendered there alone."""

    def __new__(cls, text, lift, traced=False, alone=False):
        self = str.__new__(cls, text)
        self.lift = lift
        self.traced = traced
        self.alone = alone
        return self


def lift_of(reason):
    """The scene that lifts the reason's limit, or None."""
    return getattr(reason, "lift", None)

# ---------------------------------------------------------------------------------------------
# Scenes that lift the families' limits.

def room(s, skylight=None):
    """Grey walls and a ceiling around the scene (the floor's), so that photons stay and bounce in
    it; with a skylight, a square hole of that half-size in the middle of the ceiling, through which
    the sky's photons come in."""
    x, y, z = 6.0, 8.0, 7.0
    corners = [(-x, -y, 0), (x, -y, 0), (x, y, 0), (-x, y, 0), (-x, -y, z), (x, -y, z), (x, y, z), (-x, y, z)]
    faces = [0, 1, 5, 0, 5, 4, 1, 2, 6, 1, 6, 5, 2, 3, 7, 2, 7, 6, 3, 0, 4, 3, 4, 7]
    if skylight:
        h = skylight
        corners += [(-h, -h, z), (h, -h, z), (h, h, z), (-h, h, z)]
        # The ceiling around the hole, facing the room as the ceiling without one does.
        for a, b, c, d in ((4, 5, 9, 8), (5, 6, 10, 9), (6, 7, 11, 10), (7, 4, 8, 11)):
            faces += [a, b, c, a, c, d]
    else:
        faces += [4, 5, 6, 4, 6, 7]
    mesh = s.plugin("GeomStaticMesh", vertices=("vector", corners), faces=("integer", faces))
    s.plugin("Node", geometry=mesh, material=material((0.6, 0.6, 0.6))(s), transform=translation(0, 0, 0))


def carpet(s):
    """A plain grey square over the floor in view, whose diffuse surface keeps the photons that reach
    it."""
    mesh = s.plugin("GeomStaticMesh", vertices=("vector", [(-5, -7, 0.005), (5, -7, 0.005), (5, 7, 0.005),
                                                           (-5, 7, 0.005)]),
                    faces=("integer", [0, 1, 2, 0, 2, 3]))
    s.plugin("Node", geometry=mesh, material=material((0.6, 0.6, 0.6))(s), transform=translation(0, 0, 0))


def photon_gi(s):
    """Indirect light from the global photon map, the primary engine, in a room with a skylight and a
    carpet."""
    room(s, skylight=3.0)
    carpet(s)
    s.setting("SettingsGI", on=True, primary_engine=1, secondary_engine=0)
    s.setting("SettingsPhotonMap")


def glass_ball(s, place=(-0.6, 0.4, 0.45), radius=0.45):
    """A clear glass ball on the floor, which focuses what passes through it."""
    sphere = s.plugin("GeomSphere", radius=radius, subdivs=16)
    glass = demo_scene.kelvan(s, s.plugin("BRDFRefraction", ior=1.5, color=N.Color(1.0, 1.0, 1.0), glossiness=1.0))
    s.plugin("Node", geometry=sphere, material=glass, transform=translation(*place))


def caustics(s):
    """The caustics photon map, of a glass ball that focuses the lights' photons on a carpet: the swept
    light's in its scene's light, the key light's between it and the ball of the other families."""
    if s.subject_type.family == "lights":
        glass_ball(s)
    else:
        glass_ball(s, place=(1.2, -1.7, 3.0), radius=0.4)
    carpet(s)
    s.setting("SettingsCaustics", on=True)


def brute_force_gi(s):
    """Indirect light by brute force, one bounce."""
    s.setting("SettingsGI", on=True, primary_engine=2, secondary_engine=0)
    s.setting("SettingsDMCGI", subdivs=8)


# Indirect light by brute force under a black sky, so that what the scene's objects give each other
# stands out, with 4 x 4 samples a pixel, so that the edges' noise does not hide it.
GI = Lift("brute-force GI", brute_force_gi, scene_values={"SettingsEnvironment": {"bg_color": N.Color(0.0, 0.0, 0.0)},
                                                          "SettingsImageSampler": {"fixed_subdivs": 4}})

def listed_channel(s):
    """The render channel that the rows' channel lists name: a colour channel of an alias of its own,
    read back beside the image."""
    return s.once("listed channel", lambda s: s.plugin("RenderChannelColor", name="Listed", alias=1000))


def channels_read_back(s):
    """Render channels read back beside the image: the one the rows' lists name, the material id, the
    reflection and the hits' object ids."""
    s.setting("SettingsRenderChannels")
    listed_channel(s)
    s.once("material id", lambda s: s.plugin("RenderChannelColor", name="MaterialID", alias=115))
    s.once("reflection", lambda s: s.plugin("RenderChannelColor", name="Reflection", alias=102))
    s.once("object id", lambda s: s.plugin("RenderChannelNodeID", name="ObjectID"))


CHANNEL_SCENE = Lift("render channels read back", channels_read_back)
# The value of a list of render channels: the listed channel.
LISTED = [lambda s: [listed_channel(s)]]

def irradiance_map_gi(s):
    """Indirect light from an irradiance map of coarse rates, the primary engine."""
    s.setting("SettingsGI", on=True, primary_engine=0, secondary_engine=0)
    s.setting("SettingsIrradianceMap", subdivs=8, min_rate=-3, max_rate=-2)


IRRADIANCE_MAP_GI = Lift("the irradiance map", irradiance_map_gi)

def clear_standard(s):
    """A clear standard material, which refracts everything."""
    return s.plugin("BRDFNyraMtl", reflect=N.AColor(0.0, 0.0, 0.0, 1.0), refract=N.AColor(0.9, 0.9, 0.9, 1.0),
                    refract_glossiness=1.0)


def scatter_fog(s):
    """A grey fog around the scene whose rays scatter on from its points (not one of environment fog's,
    lit in place)."""
    return s.plugin("VolumeScatterFog", color=N.Color(0.5, 0.5, 0.5), color_mult=0.3, scatter_direction=0.0)


# The scatter rays of a fog around the scene, with 4 x 4 samples a pixel, so that the edges' noise
# does not hide what they see.
FOG_SCATTER = Lift("the fogs' scatter rays", scene_values={"SettingsEnvironment": {"environment_volume": scatter_fog},
                                                            "SettingsImageSampler": {"fixed_subdivs": 4}})

# Two frames, the image of the second kept: an animation's time past the first frame.
LATER_FRAME = Lift("a later frame", frames=2)

def glass_of_the_volume(s):
    """A glass ball whose volume inside is the subject, which no longer fills the space around the scene."""
    sphere = s.plugin("GeomSphere", radius=0.6, subdivs=16)
    glass = demo_scene.kelvan(s, s.plugin("BRDFGlass", volume=s.the_subject()))
    s.plugin("Node", geometry=sphere, material=glass, transform=translation(-0.9, -0.8, 0.6))
    s.setting("SettingsEnvironment", environment_volume=N.DefPluginListParam("environment_volume"))


# The host's scene node in place of the plain one.
HOST_NODE_SCENE = Lift("the host's node", replace={"Node": "KelvanNode"})

# The lights' photons, fewer than their defaults' (500 and 1000 a side).
PHOTONS_A_SIDE = {"photonSubdivs": 60, "causticSubdivs": 150}
PHOTON_GI = Lift("photon-map GI", photon_gi, subject=PHOTONS_A_SIDE, scene_values={"LightOmni": PHOTONS_A_SIDE})
CAUSTICS = Lift("caustics", caustics, subject=PHOTONS_A_SIDE, scene_values={"LightOmni": PHOTONS_A_SIDE})


# Why a parameter cannot show.
OUTPUT = "an output parameter"
UI = "a UI-only value"
FILE = "a file it reads"
WRITES = "a file or text it writes, not the image"
HOST = "what the host writes"
PHOTON_COUNT = Limit("the photons of the global photon map it emits, which only photon-map GI traces", PHOTON_GI,
                     traced=True)
PHOTON_POWER = Limit("the power of the photons of the global photon map, which only photon-map GI traces", PHOTON_GI)
NO_PHOTONS = "the photons of a light that emits none (its Part): no effect"
PHOTON_EMISSION = Limit("where its photons start or aim, which only photon maps trace", PHOTON_GI)
CAUSTIC_COUNT = Limit("the photons of the caustics photon map it emits, which only caustics trace", CAUSTICS,
                      traced=True)
CAUSTIC_SHARE = Limit("the share of the caustics a surface makes or receives, which only caustics trace", CAUSTICS)
CAUSTIC_POWER = Limit("the power of the photons of the caustics photon map, which only caustics trace", CAUSTICS)
ELSEWHERE = "mended elsewhere"
PART = "a part another plug-in takes through a parameter; the sweep gives it no scene of its own"
IRRADIANCE_MAP = Limit("whether the irradiance map answers its indirect light, which only the irradiance map shows: "
                       "else it gathers by brute force", IRRADIANCE_MAP_GI, traced=True)
CHANNELS = Limit("render channels it fills, which its family's scene does not hold", CHANNEL_SCENE, alone=True)
CHANNEL_VALUE = Limit("what it writes into a render channel, which its family's scene does not hold", CHANNEL_SCENE)
SAMPLES = "a sample count: the image changes only in its noise; the rays traced change (checked)"
LIGHT_LEVEL = "the frame's global light level, which only a host's frame data sets (white here)"
FACE_TEST = ("a test beside the sampler's own of the face: it darkens only where the shading normal turns from "
             "the light, where the scene's BRDFs give no light anyway")
ESTIMATE = ("another estimate of the same light, which moves the image by less than its noise; the rays traced "
            "change (checked)")
UNUSED = "stored by the plug-in and read by nothing"
INSIDE_IOR = Limit("the index of refraction of the volume inside an object, which the core asks of a ray's own volume "
                   "only, never of the environment's volume around the scene", Lift("a glass of the volume",
                                                                                    glass_of_the_volume))
SUN_DISC = "the sun's disc as rays see it in the sky, which the lights' scene does not show"
INTERPOLATION = ("an interpolation map's answer, which in the ball's few pixels differs from what it interpolates only "
                 "in its noise; the rays traced change (checked)")
FOG_IOR = ("the index the glass's own fog volume replaces: the fog takes the plain ior, without its texture, and the "
           "glass refracts by the fog's index")
INDIRECT = Limit("indirect light only, which its family's scene does not compute", GI)
BBOX_CACHE = ("recorded in the renderer's bounding-box cache for readers outside the system: nothing in it reads the "
              "cache")
SHADOW_BUMP = ("the bump shadow rays see: the transparency its base (a diffuse BRDF or material) gives a shadow ray does "
               "not depend on the normal")
BACK_SIDE_RAYS = Limit("the colour rays of ray flag 0x800000 see, which only a scattering fog's rays carry",
                       FOG_SCATTER)
HOST_NODE = Limit("what the host's scene node (KelvanNode) reads of it, the displacement and the volumes; its "
                  "family's scene has a plain node", HOST_NODE_SCENE)
ONE_OVERRIDE = ("the order among environment overrides along one ray path: its family's scene has one material that "
                "overrides")
MAYA_SECONDARY = Limit("what rays after the camera's meet: the Maya wrapper shades reflected and refracted rays "
                       "opaque black before it looks at them; the others are GI rays, which its family's scene does not "
                       "trace", GI)
NO_EFFECT = "declared but without effect: its Part binds it to nothing, or never reads it"
ALWAYS_VALID = "the colour where there are no uvw coordinates, which the type never lacks"
NOT_BY_UVW = "its colour does not depend on the uvw coordinates, only on whether there are any"
ANIMATION = Limit("an animation's later frames: the family's scene renders frame 0, at time 0", LATER_FRAME)
FRAGMENT = ("mode 3's alpha transparency, set after the base material has laid in what it lets through: it weighs "
            "only a layer behind the result, and a camera sample's result is the last (the image's alpha is the "
            "result's alpha, the matte opacity; the sample's fragment keeps the alpha transparency)")
ZERO_ALPHA = "it scales an alpha that the type always gives as 0"
ALPHA_IS_INTENSITY = "the type's colour is its alpha in every channel: the intensity is the alpha"
OBJECT_SPACE = "an object space for hits whose instance has none: every node gives its own"
COLOR_SETS = "the colour sets of the hit geometry, which no geometry of this system has"
NO_READER = "a matrix texture's, which no plug-in of the system reads"
GI_RAYS = Limit("what indirect light's rays see, which reaches the image only through indirect light: the family's "
                "scene has none", GI)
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

