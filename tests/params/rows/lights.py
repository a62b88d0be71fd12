"""The sweep's rows of the lights: what each type needs in its scene (TYPES) and the parameters
that change nothing there, with their reasons (UNSEEN); table.py reads them."""
import os

from reasons import *  # noqa: F401,F403

look_at = demo_scene.look_at

# Where the lights' scene places a light: aimed at the ball's foot from behind it.
PLACE = look_at((0.8, 2.6, 3.0), (0.2, 0.3, 0.0))
# Lower and less steep, so that the rectangle's back faces the floor behind it.
TILTED = look_at((0.8, 2.6, 2.0), (0.2, 0.0, 0.6))


def resting(place):
    """The transform of a light under the late shutter: it comes from the left over the first half
    of the frame and rests at place from then on, so that the motion-blurred render sees it at rest
    and one that takes the transform at the frame's start alone (one parameter sample) elsewhere."""
    def make(s):
        keys = N.AnimatedTransform(True)
        keys.SetValue(look_at((-1.5, 1.0, 2.0), (0.2, 0.3, 0.0)), 0.0)
        keys.SetValue(place, 1.0 / 60.0)
        keys.SetValue(place, 2.0 / 30.0)
        return N.DefAnimatedTransformParam("transform", keys)
    return make


def brightening(value):
    """An intensity under the late shutter, as resting's transform: a tenth of value at the frame's
    start, value from half the frame on (for the lights that take no motion of their transform)."""
    def make(s):
        keys = N.AnimatedFloat(True)
        keys.SetValue(0.1 * value, 0.0)
        keys.SetValue(value, 1.0 / 60.0)
        keys.SetValue(value, 2.0 / 30.0)
        return N.DefAnimatedFloatParam("intensity", keys)
    return make


def late_shutter(s):
    """Motion blur over the second half of the frame and a quarter past it."""
    s.plugin("SettingsMotionBlur", on=True, interval_center=1.0, duration=0.5)


def downlight(s):
    """An IES profile written beside the renders: 20000 cd straight down falling to none at 180
    degrees, from a 0.6 m square opening."""
    path = os.path.abspath("downlight.ies")
    if not os.path.exists(path):
        with open(path, "w") as f:
            f.write("IESNA:LM-63-2002\nTILT=NONE\n2 500 50 5 1 1 2 0.6 0.6 0\n1 1 50\n0 30 60 90 180\n0\n"
                    "400 300 200 100 0\n")
    return path


def puddle(s):
    """A mirror on the floor where the camera sees the lights behind the ball reflected."""
    mesh = s.plugin("GeomStaticMesh",
                    vertices=("vector", [(-0.6, -1.6, 0.01), (1.4, -1.6, 0.01), (1.4, -0.2, 0.01), (-0.6, -0.2, 0.01)]),
                    faces=("integer", [0, 1, 2, 0, 2, 3]))
    mirror = s.plugin("BRDFMirror", color=N.Color(0.9, 0.9, 0.9))
    s.plugin("Node", geometry=mesh, material=demo_scene.kelvan(s, mirror), transform=translation(0, 0, 0))


def shading(s):
    """Indirect light (brute force, one bounce) seen through a physical camera's exposure."""
    s.plugin("SettingsGI", on=True, primary_engine=2, secondary_engine=0)
    s.plugin("SettingsDMCGI", subdivs=8)
    s.plugin("CameraPhysical", exposure=True)


def sky_checker(s):
    """A checker over the directions of the dome."""
    uvw = s.plugin("UVWGenEnvironment", mapping_type="spherical")
    return s.plugin("TexChecker", uvwgen=uvw, white_color=N.AColor(1.0, 0.9, 0.6, 1.0),
                    black_color=N.AColor(0.1, 0.2, 0.6, 1.0))


def faces_checker(s):
    """A checker over the mesh light's sample space."""
    uvw = s.plugin("UVWGenObjectBBox", uvw_transform=N.Transform(
        N.Matrix(vec(4, 0, 0), vec(0, 4, 0), vec(0, 0, 4)), vec(0, 0, 0)))
    return s.plugin("TexChecker", uvwgen=uvw, white_color=N.AColor(1.0, 0.9, 0.6, 1.0),
                    black_color=N.AColor(0.1, 0.2, 0.6, 1.0))


def both(*extras):
    def make(s):
        for extra in extras:
            extra(s)
    return make


# The Max-style attenuated lights: decay from 1.5 and soft shadows from a box around the light,
# well sampled; near and far attenuation across the floor in view beside the parameters that
# shape them.
ATTENUATED = {"decay_type": 2, "decay_start": 1.5, "shadowRadius": 0.5, "shadowRadius1": 0.4, "shadowRadius2": 0.3,
              "shadowSubdivs": 16}
NEAR = {"near_attenuation_start": 2.5, "near_attenuation_end": 4.2}
FAR = {"far_attenuation_start": 3.0, "far_attenuation_end": 5.5}
ATTENUATED_BESIDE = {
    "near_attenuation": NEAR, "near_attenuation_start": dict(NEAR, near_attenuation=True),
    "near_attenuation_end": dict(NEAR, near_attenuation=True), "far_attenuation": FAR,
    "far_attenuation_start": dict(FAR, far_attenuation=True), "far_attenuation_end": dict(FAR, far_attenuation=True),
}
# The spot and direct ones' rectangular beam, whose aspect then shows.
SHAPED_BESIDE = dict(ATTENUATED_BESIDE, rect_aspect={"shape_type": 1})

# Soft shadows, well sampled, for the point lights' highlights to follow their shape and their
# sample counts to show.
SOFT = {"shadowRadius": 0.6, "shadowSubdivs": 16}
SOFTLY = {"areaSpeculars": SOFT, "shadowSubdivs": {"shadowRadius": 0.3}}
# The spot light's penumbra across the floor in view, for the fall-off to shape; barn doors
# closing in within the cone; decay regions across the floor in view, with gaps between them.
PENUMBRA = {"coneAngle": 0.6, "penumbraAngle": 1.0}
DISTANCES = {"startDistance1": 2.5, "endDistance1": 3.6, "startDistance2": 3.8, "endDistance2": 4.6,
             "startDistance3": 4.8, "endDistance3": 6.5}
REGIONS = dict(DISTANCES, useDecayRegions=True)
DOORS = {"barnDoor": True}
# The IES lights' soft shadows from the profile's opening, well sampled.
IES_SOFT = {"shadowSubdivs": {"soft_shadows": True}, "area_speculars": {"soft_shadows": True, "shadowSubdivs": 24}}
# The dome's checker over its directions.
TEXTURED = {"use_dome_tex": True, "dome_tex": sky_checker}
# A dome whose zenith lies along x: the floor sees half of its hemisphere.
SIDEWAYS = N.Transform(N.Matrix(vec(0, 0, -1), vec(0, 1, 0), vec(1, 0, 0)), vec(0, 0, 0))
# The mesh light's checker over its faces.
FACES = {"use_tex": True, "tex": faces_checker}

# Each light's cutoffThreshold is swept at a level that cuts some of its light in view: a quarter
# and four times the default cut none.
TYPES = {
    # A portal mesh light ends the process (the ray tracer's stack overflows): not rendered. The texture's
    # cache shows at a coarse resolution: at the default one it gives what the texture gives.
    "LightMesh": {"setup": {"geometry": mesh, "intensity": 3.0}, "extras": puddle,
                  "values": {"lightPortal": [], "cutoffThreshold": [0.2], "tex_resolution": [1, 4]},
                  "unseen": {"lightPortal": ELSEWHERE},
                  "beside": {"tex": {"use_tex": True}, "use_tex": {"tex": faces_checker}, "tex_resolution": FACES,
                             "cache_tex": dict(FACES, subdivs=16, tex_resolution=4)}},
    # Soft shadows, whose sample counts and the light's shape in its highlights then show.
    "LightDirect": {"setup": {"shadowRadius": 0.1}, "values": {"cutoffThreshold": [2.0]}},
    "MayaLightDirect": {"setup": {"shadowRadius": 0.1}},
    "LightOmni": {"values": {"cutoffThreshold": [0.05]}, "beside": SOFTLY},
    "LightAmbient": {"values": {"cutoffThreshold": [0.05]}, "beside": SOFTLY},
    "LightIES": {"setup": {"ies_file": downlight}, "values": {"cutoffThreshold": [0.5]},
                 "beside": IES_SOFT},
    "LightIESMax": {"setup": {"ies_file": downlight}, "values": {"cutoffThreshold": [0.5]},
                    "beside": IES_SOFT},
    "LightSpot": {
        "values": {"barnDoorLeft": [-0.3], "barnDoorRight": [-0.3], "barnDoorTop": [-0.3], "barnDoorBottom": [-0.3],
                   "cutoffThreshold": [0.05]},
        "beside": dict(SOFTLY, falloffType=PENUMBRA, barnDoor={"barnDoorLeft": -0.3}, barnDoorLeft=DOORS,
                       barnDoorRight=DOORS, barnDoorTop=DOORS, barnDoorBottom=DOORS, useDecayRegions=DISTANCES,
                       **{name: REGIONS for name in DISTANCES}),
    },
    "LightOmniMax": {"setup": dict(ATTENUATED), "values": {"cutoffThreshold": [0.1]}, "beside": ATTENUATED_BESIDE},
    "LightSpotMax": {"setup": dict(ATTENUATED), "values": {"cutoffThreshold": [0.1]}, "beside": SHAPED_BESIDE},
    # The direct one three wide.
    "LightDirectMax": {"setup": dict(ATTENUATED, fallsize=3.0), "values": {"cutoffThreshold": [0.1]},
                       "beside": SHAPED_BESIDE},
    "LightAmbientMax": {"extras": shading},
    # Seen in the puddle; the rectangle tilted so that its back lights the floor behind it.
    "LightSphere": {"extras": puddle, "values": {"cutoffThreshold": [0.2]}},
    "LightRectangle": {"setup": {"transform": TILTED, "subdivs": 16}, "extras": puddle,
                       "values": {"cutoffThreshold": [0.2]}},
    # An upright dome, well sampled, seen in the puddle; a checker beside what reads it (its table is
    # exact at any resolution that the checker's cells fit, so a coarse one is tried), shadow rays
    # shorter than the ball beside what limits them, and a highlight beside more samples; turned
    # about its zenith a dome over a texture of the world's directions only samples them otherwise,
    # so its zenith is laid sideways, as it is for the sphere, which then lights the floor whole.
    "LightDome": {"setup": {"transform": translation(0, 0, 0), "subdivs": 16}, "extras": puddle,
                  "values": {"cutoffThreshold": [5.0], "transform": [SIDEWAYS], "tex_resolution": [1, 2]},
                  "beside": {"affectSpecular": {"subdivs": 32}, "transform": TEXTURED,
                             "dome_tex": {"use_dome_tex": True}, "use_dome_tex": {"dome_tex": sky_checker},
                             "tex_resolution": TEXTURED, "tex_adaptive": TEXTURED,
                             "dome_spherical": dict(TEXTURED, transform=SIDEWAYS),
                             "dome_rayDistance": {"dome_rayDistanceMode": 2, "dome_rayDistance": 0.3},
                             "dome_rayDistanceMode": {"dome_rayDistance": 0.3}}},
    # Dimmed, so that its shadow colour shows, and well sampled; a sky that follows it behind the
    # scene, and a haze around the scene, through which its shadow rays pass. Water moves its
    # colour by less than the noise of a disc's soft shadows: beside a sun of no size.
    "SunLight": {"setup": {"intensity_multiplier": 0.02, "shadow_subdivs": 16},
                 "environment": {"bg_tex": lambda s: s.plugin("TexSky", sun=s.the_subject()),
                                 "environment_volume": lambda s: s.plugin("VolumeFog", color_mult=0.1, bias=50.0)},
                 "beside": {"water_vapour": {"size_multiplier": 0.0}, "horiz_illum": {"sky_model": 1}}},
}

# The photon maps, the render channels and the frame's global light level, which every light
# of the common rows has; the area lights' test of the shading normal and their surface's object id.
PHOTON_ROWS = {"photonSubdivs": PHOTON_COUNT, "causticSubdivs": CAUSTIC_COUNT, "diffuseMult": PHOTON_POWER,
               "causticMult": CAUSTIC_POWER}
CHANNEL_ROWS = {p: CHANNELS for p in ("channels", "channels_raw", "channels_diffuse", "channels_specular")}
COMMON = dict(PHOTON_ROWS, use_global_light_level=LIGHT_LEVEL, **CHANNEL_ROWS)
AREA = dict(COMMON, bumped_below_surface_check=FACE_TEST, objectID=CHANNEL_VALUE)

UNSEEN = {
    "SunLight": dict(PHOTON_ROWS, target_transform=PHOTON_EMISSION, invisible=SUN_DISC, photon_radius=PHOTON_EMISSION),
    "LightDirectMax": dict(COMMON),
    "LightSpotMax": dict(COMMON),
    "LightOmniMax": dict(COMMON),
    "MayaLightDirect": {"photonSubdivs": NO_PHOTONS, "causticSubdivs": NO_PHOTONS, **CHANNEL_ROWS},
    "LightSpot": dict(COMMON),
    "LightSphere": dict(AREA),
    "LightRectangle": dict(AREA),
    "LightAmbient": dict(COMMON),
    "LightOmni": dict(COMMON),
    "LightMesh": dict(AREA),
    "LightIESMax": dict(COMMON, ies_file=FILE),
    "LightIES": dict(COMMON, ies_file=FILE),
    "LightDome": dict(AREA, dome_targetRadius=PHOTON_EMISSION, dome_emitRadius=PHOTON_EMISSION),
    "LightDirect": dict(COMMON),
}

# Every light with motion samples: under the late shutter; its parameter samples beside the motion
# it takes (of its transform, or of its intensity).
for _name in ("LightDirectMax", "LightSpotMax", "LightOmniMax", "LightSpot", "LightSphere", "LightRectangle",
              "LightAmbient", "LightOmni", "LightMesh", "LightIESMax", "LightIES", "MayaLightDirect", "LightDirect",
              "LightDome"):
    _entry = TYPES.setdefault(_name, {})
    _entry["extras"] = both(late_shutter, _entry["extras"]) if "extras" in _entry else late_shutter
    _moving = {"LightDirect": brightening(1.0), "LightDome": brightening(1.0)}.get(_name)
    _place = _entry.get("setup", {}).get("transform", PLACE)
    _motion = {"intensity": _moving} if _moving else {"transform": resting(_place)}
    _entry["beside"] = dict(_entry.get("beside", {}), nsamples=_motion)

# The photon rows: fewer photons than the photon scenes' (a quarter as many); the photons of the lights
# that emit from a disk, from one about the scene.
for _name, _params in UNSEEN.items():
    _entry = TYPES.setdefault(_name, {})
    _values = _entry.setdefault("values", {})
    for _param, _count in (("photonSubdivs", 30), ("causticSubdivs", 75)):
        if _params.get(_param) in (PHOTON_COUNT, CAUSTIC_COUNT):
            _values[_param] = [_count]
    # The channel lists name the listed channel.
    _values.update({_param: LISTED for _param in CHANNEL_ROWS if _params.get(_param) == CHANNELS})
# The lights whose photons leave a disk: one about the scene.
TYPES["LightDirect"]["lifted"] = {"*": {"beamRadius": 3.0}}
TYPES["SunLight"]["lifted"] = {"*": {"photon_radius": 3.0}}
# Only its distance from the sun counts, which spreads the photons by the disc's angle.
TYPES["SunLight"].setdefault("values", {})["target_transform"] = [translation(0.0, 0.0, -2000.0)]
TYPES["LightDome"]["lifted"] = {"*": {"dome_targetRadius": 3.0}}
TYPES["LightDome"]["values"]["dome_emitRadius"] = [1.0]
