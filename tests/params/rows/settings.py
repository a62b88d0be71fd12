"""The sweep's rows of the settings, cameras and engines: what each type needs in its scene (TYPES) and the parameters
that change nothing there, with their reasons (UNSEEN); table.py reads them."""
import math

import param_probe
import PyNyra
from reasons import *  # noqa: F401,F403

# Why a setting cannot show in the settings' scene.
BUCKETS = "the buckets' size and order, not the image"
RAY_TREE = "a build limit of the ray trees (speed and memory), which the core's ray server does not take"
SAMPLE_PATTERN = ("the kind of the sample pattern, which the core's own sequence does not take (core/README.md): "
                  "the image would change only in its noise")
FROM_SEQUENCE = "taken from the sequence's settings at render begin, whatever the scene set"
CARRIED = "carried only: its Part gives it no use"
SCENE_OFFSET = "where the frame's scene space lies: the image does not depend on it (core/README.md, Scene space)"
AFTER_RENDER = "what is kept of the map after the render, for a later one"
PRIORITY = "the render threads' priority"
ANIMATED = Lift("a later frame of an animation", lambda s: turning_box(s), frames=2)
STILL_SCENE = Limit("the animation's times and frames: a still scene looks the same at each", ANIMATED)
FRAME_NUMBER = ("the number of the first frame: the frames' times count from it, so it only reseeds their samples (as "
                "the sweep's noise render does) and numbers their files and stamp")
ANIM_RANGE = ("the animation's range, which sizes the render view's table of camera transforms outside the frame's "
              "shutter: no camera ray asks for one")
PREPASS_FILES = ("the frames whose maps the animation's rendering mode interpolates, the maps its prepass mode saved to "
                 "files")
BAKE = "bakes into the file it writes; the core renders no image"
SH_FILE = "the shading of a baked .nrsh file it reads, which the sweep's scene has none of (its own tests)"
CAMERA_PATH = Lift("later frames of a moving camera", lambda s: s.setting("RenderView", transform=orbiting_view(s)),
                   frames=2)
ONE_FRAME = Limit("the camera path of a sequence's frames, which a render of one frame has not", CAMERA_PATH)
# The light cache's points from other views: another estimate of the same light.
ONE_FRAME_CACHE = Limit("the camera path of a sequence's frames, which a render of one frame has not: the cache's "
                        "paths start from each view (another estimate of the same light; the rays traced change, "
                        "checked)", CAMERA_PATH, traced=True)
FRAME_SET = ("a frame-record field it writes only while it is 0 (its Part), which the record already holds: the "
             "core's reset gives an image region of 1 x 1, the renderer sets the bitmap size")
NOT_READ = "written into the sequence's record, which nothing of the renderer reads"
MAPS_FILE = "a map read from a file (its mode), which the sweep has none of"
PHASE = "what the frame buffer shows while the map is computed, not the image"
HIDDEN_LIGHTS = ("which lights are hidden is the host's to say, and no light plug-in carries a hidden mark (their "
                 "Parts give none): the switch has no light to leave out or keep")
JITTER = ("where in its cell each camera ray of the adaptive subdivision goes: the image changes only in its noise "
          "(the core's image tests find the cells' coverage)")
CACHE_ESTIMATE = ("how the light cache's points are sized, looked up or prefiltered: another estimate of the scene's "
                  "smooth indirect light, which moves the image by less than the cache's noise (the core's light-cache "
                  "tests and tests/gi/test_gi_box.py)")
PHOTON_ESTIMATE = ("how the photon map estimates its light: another estimate, which moves the image by less than the "
                   "map's noise (core/shading/photon_map_test.cpp)")
CACHE_PASSES = "the passes its paths are split into: the same paths, merged in path order, make the same cache"
# The secondary engines under brute force.
CACHE_AFTER = Lift("the light cache as the secondary engine",
                   lambda s: s.setting("SettingsGI", on=True, primary_engine=2, secondary_engine=3))
PHOTONS_AFTER = Lift("the photon map as the secondary engine",
                     lambda s: s.setting("SettingsGI", on=True, primary_engine=2, secondary_engine=1))
CACHE_SECONDARY = Limit("which hits of GI rays the cache answers when it is the secondary engine (another estimate of "
                        "the same light; the rays traced change, checked): the family's scene has it the primary one",
                        CACHE_AFTER, traced=True)
PHOTONS_DIRECT = Limit("whether the hits of GI rays take the direct light from the photon map or from the lights when "
                       "it is the secondary engine (another estimate of the same light; the rays traced change, "
                       "checked): the family's scene has it the primary one", PHOTONS_AFTER, traced=True)
RETRACED = Limit("the corners the photon map as the secondary engine retraces by brute force (another estimate of the "
                 "same light; the rays traced change, checked): the family's scene has it the primary one",
                 PHOTONS_AFTER, traced=True)
EARLIER_MAPS = Limit("a map built on earlier frames' samples, or one per bucket (the rays traced change, checked): a "
                     "frame rendered afresh has none", LATER_FRAME, traced=True)
ENGINE_CONTROL = ("what the host passes the running interactive engine through its control interface: the "
                  "plug-in keeps it in its parameter list and reads nothing of it (its Part)")
GPU_MODULE = ("the GPU module the interactive engine hands work to, which lies outside the system: without it the "
              "engine renders on its own threads, alike")
DISPLACEMENT = ("the default displacement's word that the displaced meshes do not read (use_globals takes its edge "
                "length, view dependence, subdivs and amount)")


def gi(**values):
    """Indirect light by brute force on its first bounce and none after it, unless the values say
    otherwise."""
    values = dict({"on": True, "primary_engine": 2, "secondary_engine": 0}, **values)
    return lambda s: s.plugin("SettingsGI", **values)


def also(*extras):
    def add(s):
        for extra in extras:
            extra(s)
    return add


def mirror_ball(s):
    """A mirror ball in front of the box, which sees the sky."""
    sphere = s.plugin("GeomSphere", radius=0.5, subdivs=16)
    mirror = demo_scene.kelvan(s, s.plugin("BRDFReflection", color=N.Color(0.9, 0.9, 0.9),
                                           transparency=N.Color(1.0, 1.0, 1.0), reflectionGlossiness=1.0,
                                           hilightGlossiness=1.0),
                               s.plugin("BRDFDiffuse", color=N.Color(0.05, 0.05, 0.05)))
    s.plugin("Node", geometry=sphere, material=mirror, transform=translation(-1.3, -1.1, 0.5))


def glass_ball(s):
    """A clear glass ball beside the diffuse one, on the floor under the light."""
    sphere = s.plugin("GeomSphere", radius=0.5, subdivs=16)
    glass = demo_scene.kelvan(s, s.plugin("BRDFRefraction", ior=1.5, color=N.Color(1.0, 1.0, 1.0), glossiness=1.0))
    s.plugin("Node", geometry=sphere, material=glass, transform=translation(1.4, -0.8, 0.5))


def soft_light(s):
    """An omni light with a soft shadow, sampled by the DMC sampler."""
    s.plugin("LightOmni", transform=translation(-2.5, -3.0, 4.0), intensity=15.0, shadowRadius=0.6, shadowSubdivs=4)


def displaced_square(s):
    """A square displaced by a checker under the default displacement's values."""
    mesh = s.plugin("GeomStaticMesh", vertices=("vector", [(-1, -1, 0), (1, -1, 0), (1, 1, 0), (-1, 1, 0)]),
                    faces=("integer", [0, 1, 2, 0, 2, 3]))
    uvw = s.plugin("UVWGenObjectBBox", uvw_transform=N.Transform(N.Matrix(vec(3, 0, 0), vec(0, 3, 0), vec(0, 0, 3)),
                                                                   vec(0, 0, 0)))
    tex = s.plugin("TexChecker", uvwgen=uvw, white_color=N.AColor(1, 1, 1, 1), black_color=N.AColor(0, 0, 0, 1))
    displaced = s.plugin("GeomDisplacedMesh", mesh=mesh, displacement_tex_color=tex, displacement_amount=0.4,
                         use_globals=True)
    s.plugin("Node", geometry=displaced, material=demo_scene.kelvan(s, s.plugin("BRDFDiffuse", color=N.Color(0.8, 0.8, 0.8))),
             transform=translation(0.9, -1.0, 0.2))


def gizmo(s):
    return s.plugin("SphereFadeGizmo", transform=translation(0.0, 0.0, 1.0), radius=1.2)


def names(*items):
    """A list of strings as a parameter value."""
    def make(s):
        table = PyNyra.createListForType("string", len(items))
        for i, item in enumerate(items):
            table[i] = item
        return PyNyra.createListParam("channel_names", "string", table)
    return make


def hidden_box(s):
    box = s.plugin("GeomBox", size_x=0.6, size_y=0.6, size_z=0.6)
    s.plugin("Node", geometry=box, material=demo_scene.kelvan(s, s.plugin("BRDFDiffuse", color=N.Color(0.9, 0.1, 0.1))),
             transform=translation(1.2, -1.0, 0.3), visible=False)


def option_pieces(s):
    """What the options act on: three small balls (clear glass, a mirror that traces no reflection of
    its own, its trace depth 0, and a glossy reflection filtered by a checker), a square of a fine
    checker on the floor and one nearly a mirror standing behind it, in whose glossy rays the camera
    sees it, a square that turns its back to the camera and three that let half the light through,
    one behind the other."""
    def ball(x, y, r, material):
        s.plugin("Node", geometry=s.plugin("GeomSphere", radius=r, subdivs=16), material=material,
                 transform=translation(x, y, r))
    ball(1.4, -0.8, 0.5, demo_scene.kelvan(s, s.plugin("BRDFRefraction", ior=1.5, color=N.Color(1.0, 1.0, 1.0),
                                                         glossiness=1.0)))
    ball(-0.9, -1.8, 0.3, demo_scene.kelvan(s, s.plugin("BRDFMirror", color=N.Color(0.9, 0.9, 0.9), trace_depth=0)))
    uvw = s.plugin("UVWGenObjectBBox", uvw_transform=N.Transform(N.Matrix(vec(4, 0, 0), vec(0, 4, 0), vec(0, 0, 4)),
                                                                   vec(0, 0, 0)))
    checker = s.plugin("TexChecker", uvwgen=uvw, white_color=N.AColor(1, 1, 1, 1), black_color=N.AColor(0.1, 0.1, 0.1, 1))
    ball(0.9, -2.0, 0.3, demo_scene.kelvan(s, s.plugin("BRDFReflection", color_tex=checker,
                                                         transparency=N.Color(1.0, 1.0, 1.0), reflectionGlossiness=0.6)))
    square = s.plugin("GeomStaticMesh", vertices=("vector", [(-0.3, 0, 0), (0.3, 0, 0), (0.3, 0, 0.6), (-0.3, 0, 0.6)]),
                      faces=("integer", [0, 2, 1, 0, 3, 2]))
    s.plugin("Node", geometry=square, material=demo_scene.kelvan(s, s.plugin("BRDFDiffuse", color=N.Color(0.9, 0.9, 0.2))),
             transform=translation(-0.2, -1.3, 0.6))
    fine = s.plugin("TexChecker", uvwgen=s.plugin("UVWGenPlanarWorld", uvw_transform=N.Transform(
        N.Matrix(vec(23, 0, 0), vec(0, 23, 0), vec(0, 0, 23)), vec(0, 0, 0))),
        white_color=N.AColor(1, 1, 1, 1), black_color=N.AColor(0, 0, 0, 1))
    patch = s.plugin("GeomStaticMesh", vertices=("vector", [(-0.6, -0.6, 0), (0.6, -0.6, 0), (0.6, 0.6, 0), (-0.6, 0.6, 0)]),
                     faces=("integer", [0, 1, 2, 0, 2, 3]))
    s.plugin("Node", geometry=patch, material=demo_scene.kelvan(s, s.plugin("BRDFDiffuse", color_tex=fine)),
             transform=translation(-0.2, -2.3, 0.005))
    # Standing behind the patch, facing the camera, which sees the patch in it.
    mirror = s.plugin("GeomStaticMesh", vertices=("vector", [(-0.3, 0, 0), (0.3, 0, 0), (0.3, 0, 0.6), (-0.3, 0, 0.6)]),
                      faces=("integer", [0, 1, 2, 0, 2, 3]))
    s.plugin("Node", geometry=mirror, material=demo_scene.kelvan(s, s.plugin(
        "BRDFReflection", transparency=N.Color(1.0, 1.0, 1.0), reflectionGlossiness=0.999)),
        transform=translation(-0.2, -1.6, 0.0))
    # Three black squares one behind the other, each letting half the light through, facing the camera.
    clear = demo_scene.kelvan(s, s.plugin("BRDFDiffuse", color=N.Color(0, 0, 0), transparency=N.Color(0.5, 0.5, 0.5)))
    for y in (-2.6, -2.5, -2.4):
        s.plugin("Node", geometry=square, material=clear, transform=translation(0.5, y, 1.3))


def turning_box(s):
    """A box mesh (the box primitive is not motion-blurred) that turns a sixth of a turn about its
    upright axis and slides a unit to the right over frame 0's motion interval: [0, 1], the scene
    rendering a frame per unit of time with a shutter of a frame."""
    keys = N.AnimatedTransform(True)
    for t, angle, x in ((0.0, 0.0, -0.5), (1.0, math.pi / 3.0, 0.5)):
        c, sn = math.cos(angle), math.sin(angle)
        keys.SetValue(N.Transform(N.Matrix(vec(c, sn, 0), vec(-sn, c, 0), vec(0, 0, 1)), vec(x, -1.2, 0.4)), t)
    corners = [(x, y, z) for z in (-0.4, 0.4) for y in (-0.4, 0.4) for x in (-0.4, 0.4)]
    faces = [0, 2, 3, 0, 3, 1, 4, 5, 7, 4, 7, 6, 0, 1, 5, 0, 5, 4, 2, 6, 7, 2, 7, 3, 0, 4, 6, 0, 6, 2, 1, 3, 7, 1, 7, 5]
    box = s.plugin("GeomStaticMesh", vertices=("vector", corners), faces=("integer", faces))
    s.plugin("Node", geometry=box, material=demo_scene.kelvan(s, s.plugin("BRDFDiffuse", color=N.Color(0.9, 0.2, 0.1))),
             transform=N.DefAnimatedTransformParam("transform", keys))


def orbiting_view(s):
    """The camera's transform going a quarter of the way round the scene over frame 0's motion
    interval ([0, 1]), keyed often enough to follow the arc."""
    keys = N.AnimatedTransform(True)
    for i in range(9):
        a = math.pi / 2.0 * i / 8.0
        keys.SetValue(demo_scene.look_at((7.0 * math.sin(a), -7.0 * math.cos(a), 1.6), (0.0, 0.0, 1.0)), i / 8.0)
    return N.DefAnimatedTransformParam("transform", keys)


def environment_wall(s):
    """A red wall behind the scene, past the camera's far clipping distance, that is environment
    geometry: what rays that leave the scene (or end) see over the background."""
    mesh = s.plugin("GeomStaticMesh", vertices=("vector", [(-20, 15, -5), (20, 15, -5), (20, 15, 25), (-20, 15, 25)]),
                    faces=("integer", [0, 1, 2, 0, 2, 3]), environment_geometry=True)
    s.plugin("Node", geometry=mesh, material=demo_scene.kelvan(s, s.plugin("BRDFDiffuse", color=N.Color(0.9, 0.1, 0.1))),
             transform=translation(0, 0, 0))


def view_lens_and_shutter(s):
    """Depth of field through a lens of three blades, of no aperture unless the render view gives
    one, and motion blur, which a still camera does not show."""
    s.plugin("SettingsCameraDof", on=True, aperture=0.0, sides_on=True, sides_num=3)
    s.plugin("SettingsMotionBlur", on=True)


def physical_camera(s):
    s.plugin("CameraPhysical", on=True)


DMC = {"type": 1}
SUBDIVISION = {"type": 2}
AO = {"ao_on": True}
RAY_DISTANCE = {"ray_distance_on": True}
SECONDARY = {"secondary_engine": 2}
CLIPPING = {"clipping": True}
ORTHOGRAPHIC = {"orthographic": True}
MOVIE = {"type": 1}
VIDEO = {"type": 2}
# The physical camera's lens (of 40 mm, the units in metres) wide open and focused near, so that the
# scene is blurred; the image not darkened by the exposure.
WIDE_LENS = {"f_number": 0.5, "specify_focus": True, "focus_distance": 0.5, "exposure": False}
BLADES = dict(WIDE_LENS, blades_enable=True)
TWO_BLADES = dict(BLADES, blades_num=2)
FOCUS = {"specify_focus": True}
FISH_EYE = {"type": 5}
SIDES = {"sides_on": True}
TRIANGLE = {"sides_on": True, "sides_num": 3}
LENS = {"aperture": 1.0, "focalDistance": 7.0}
MORE_SAMPLES = {"SettingsImageSampler": {"fixed_subdivs": 4}}
MANY_SAMPLES = {"SettingsImageSampler": {"fixed_subdivs": 16}}
DOUBLED = {"dark_mult": 2.0, "bright_mult": 2.0}
CLAMPED = {"clamp_output": True}

TYPES = {
    # The interactive engine, drawing into the frame buffer, its render ending at 8 samples a pixel
    # (through the host's control; without it the engine renders until it is cancelled).
    "RTEngine": {"setup": {"separate_window": False}, "values": {"separate_window": [True]},
                 "extras": lambda s: param_probe.stop_at_samples(s.the_subject(), 8)},
    "SphericalHarmonicsExporter": {"unseen": {"*": BAKE}},
    "SphereFade": {"setup": {"gizmos": lambda s: [gizmo(s)]}, "values": {"gizmos": [[]]}},
    "SettingsRenderChannels": {"scene": "channels", "setup": {"channel_names": names("ZDepth")},
                               "values": {"channel_names": [names("RGB color")], "zdepth_black": [3.0]},
                               "beside": {"zdepth_clamp": {"zdepth_white": 5.0}}},
    "SettingsUnitsInfo": {"extras": physical_camera},
    "SettingsImageSampler": {"beside": {
        "dmc_minSubdivs": DMC, "dmc_maxSubdivs": DMC, "dmc_threshold": DMC, "dmc_show_samples": DMC,
        "subdivision_minRate": SUBDIVISION, "subdivision_maxRate": SUBDIVISION, "subdivision_jitter": SUBDIVISION,
        "subdivision_threshold": SUBDIVISION, "subdivision_edges": SUBDIVISION, "subdivision_normals": SUBDIVISION,
        "subdivision_normals_threshold": {"type": 2, "subdivision_normals": True},
        "subdivision_show_samples": SUBDIVISION},
        "values": {"dmc_minSubdivs": [4], "subdivision_minRate": [2]}},
    "SettingsDMCSampler": {"extras": soft_light},
    "SettingsDMCGI": {"extras": gi(secondary_engine=2)},
    "SettingsGI": {"setup": {"on": True, "primary_engine": 2, "secondary_engine": 0}, "values": {"on": [False],
                   "ao_radius": [0.2], "ray_distance": [0.3]},
                   "extras": also(glass_ball, mirror_ball), "scene_values": MORE_SAMPLES,
                   "beside": {"ao_radius": AO, "ao_amount": AO, "ao_subdivs": AO, "ray_distance": RAY_DISTANCE,
                            "ray_distance_on": {"ray_distance": 0.3}, "secondary_multiplier": SECONDARY,
                            "contrast_base": {"contrast": 2.0}}},
    # The cache as the primary engine: its points answer the camera hits, unless they hold too few
    # samples (then the hits gather for themselves), or the cache only steers the GI rays.
    "SettingsLightCache": {"extras": gi(primary_engine=3), "values": {"min_paths_per_sample": [1 << 20]},
                           "beside": {"adaptive_sampling": {"adaptive_dirs_only": True},
                                      "adaptive_dirs_only": {"adaptive_sampling": True}}},
    "SettingsIrradianceMap": {"extras": gi(primary_engine=0), "setup": {"subdivs": 8, "min_rate": -2, "max_rate": -1},
                              "values": {"subdivs": [3, 20], "min_rate": [-3], "max_rate": [0], "lookup_mode": [0, 1, 2],
                                         "calc_interp_samples": [2]},
                              # Fewer samples interpolated than reach a hit, so that the look-ups choose (and the
                              # prepass, with a calc_interp_samples of 2).
                              "beside": {"lookup_mode": {"interp_samples": 2},
                                       # A detail radius that only the hits near the floor's contacts fall within.
                                       "detail_radius": {"detail_enhancement": True, "detail_radius": 2.0},
                                       "detail_subdivs_mult": {"detail_enhancement": True},
                                       "detail_scale": {"detail_enhancement": True, "detail_radius": 0.5}}},
    # The map's corners retraced beside the bounces they take.
    "SettingsPhotonMap": {"extras": also(gi(primary_engine=1), room),
                          "scene_values": {"LightOmni": {"photonSubdivs": 200}},
                          "lifted": {"retrace_bounces": {"retrace_corners": 2.0}},
                          "beside": {"search_distance": {"auto_search_distance": False},
                                   "auto_search_distance": {"search_distance": 0.05}},
                          "values": {"search_distance": [0.05]}},
    "SettingsCaustics": {"extras": also(glass_ball, gi()), "values": {"search_distance": [0.02]},
                         "scene_values": {"LightOmni": {"causticSubdivs": 1000, "transform": translation(2.0, 2.5, 4.0)}}},
    # Reflections and refractions see their own environment only while its group is on and set.
    "SettingsEnvironment": {"extras": also(mirror_ball, glass_ball, gi(), environment_wall),
                            "setup": {"gi_color": N.Color(1.0, 0.8, 0.4)},
                            "scene_values": {"RenderView": {"clipping": True, "clipping_far": 12.0}},
                            "beside": {"use_reflect": {"reflect_color": N.Color(0.2, 0.9, 0.3)},
                                      "reflect_color": {"use_reflect": True}, "reflect_tex": {"use_reflect": True},
                                      "reflect_mult": {"use_reflect": True, "reflect_color": N.Color(0.2, 0.9, 0.3)},
                                      "use_refract": {"refract_color": N.Color(0.9, 0.3, 0.2)},
                                      "refract_color": {"use_refract": True}, "refract_tex": {"use_refract": True},
                                      "refract_mult": {"use_refract": True, "refract_color": N.Color(0.9, 0.3, 0.2)}}},
    "SettingsDefaultDisplacement": {"extras": displaced_square},
    "SettingsMotionBlur": {"extras": turning_box, "setup": {"on": True}, "values": {"on": [False]},
                           "scene_values": MORE_SAMPLES},
    "SettingsCameraDof": {"setup": {"on": True, "focal_dist": 7.0, "aperture": 1.0},
                          "values": {"on": [False], "sides_num": [3, 12], "rotation": [1.0], "subdivs": [20]},
                          "beside": {"sides_on": {"sides_num": 3}, "sides_num": SIDES, "rotation": TRIANGLE},
                          "scene_values": MANY_SAMPLES},
    "SettingsCamera": {"beside": {"dont_affect_settings": {"fov": 0.5}, "height": {"type": 3}, "dist": FISH_EYE,
                                "curve": FISH_EYE, "auto_fit": {"type": 5, "dist": 3.0}}},
    "RenderView": {"beside": {"clipping_near": CLIPPING, "clipping_far": CLIPPING, "orthographicWidth": ORTHOGRAPHIC,
                            "clipping": {"clipping_far": 6.0}, "focalDistance": LENS, "lens_rotation": LENS,
                            "frame_samples": {"transform": orbiting_view}},
                   "values": {"clipping_near": [4.0, 6.5], "clipping_far": [6.0, 8.0], "aperture": [1.0],
                              "focalDistance": [3.0, 20.0], "lens_rotation": [1.0]},
                   "extras": view_lens_and_shutter, "scene_values": MANY_SAMPLES},
    "CameraPhysical": {"setup": {"target_distance": 5.5, "f_number": 64.0},
                       "beside": {"shutter_angle": MOVIE, "shutter_offset": {"type": 1, "exposure": False}, "latency": VIDEO,
                                "focus_distance": FOCUS, "blades_enable": WIDE_LENS, "blades_num": BLADES,
                                "blades_rotation": TWO_BLADES, "center_bias": WIDE_LENS, "anisotropy": WIDE_LENS},
                       "values": {"focus_distance": [5.5, 50.0], "blades_num": [2, 12], "blades_rotation": [90.0],
                                  "shutter_offset": [90.0]},
                       "extras": also(lambda s: s.plugin("SettingsCameraDof", on=True),
                                      lambda s: s.plugin("SettingsMotionBlur", on=True), turning_box),
                       "scene_values": MANY_SAMPLES},
    # The frame stamp draws its text while it is on; a render rectangle narrower than the image crops it.
    "SettingsOutput": {"extras": physical_camera, "values": {"frame_stamp_text": ["12"], "r_width": [8], "r_height": [8],
                                                           "frames": [("integer", [0])]},
                       "beside": {"frame_stamp_enabled": {"frame_stamp_text": "12"},
                                  "frame_stamp_text": {"frame_stamp_enabled": True}}},
    "SettingsOptions": {"extras": also(hidden_box, option_pieces, displaced_square, gi()),
                        "values": {"geom_doHidden": [2], "mtl_transpMaxLevels": [1], "mtl_transpCutoff": [0.3]},
                        "beside": {"light_doDefaultLights": {"light_doLights": False}}},
    # The pixels' samples differ at the edges, where mapping each sample differs from mapping the pixel.
    "SettingsColorMapping": {"scene_values": MORE_SAMPLES,
                             "beside": {"affect_background": DOUBLED, "adaptation_only": DOUBLED,
                                      "subpixel_mapping": {"type": 1}, "clamp_output": {"clamp_level": 0.25},
                                      "clamp_level": CLAMPED, "linearWorkflow": {"gamma": 2.2}}},
}
# The filters weigh the samples within each pixel: they need more than one.
for _filter in ("FilterMitNet", "FilterCookVariable", "FilterGaussian", "FilterSinc", "FilterLanczos", "FilterTriangle",
                "FilterBox", "FilterArea"):
    TYPES[_filter] = {"scene_values": MORE_SAMPLES}
UNSEEN = {
    "SphericalHarmonicsRenderer": {
        "is_hemispherical": SH_FILE, "subdivs": SH_FILE, "apply_filtering": SH_FILE, "filter_strength": SH_FILE,
        "file_name": FILE, "precalc_light_per_frame": SH_FILE, "sample_environment": SH_FILE,
    },
    "SettingsUnitsInfo": {"scene_upDir": NOT_READ},
    "SettingsRegionsGenerator": {"xc": BUCKETS, "yc": BUCKETS, "xymeans": BUCKETS, "seqtype": BUCKETS, "reverse": BUCKETS},
    "SettingsRaycaster": {
        "maxLevels": RAY_TREE, "minLeafSize": RAY_TREE, "faceLevelCoef": RAY_TREE, "dynMemLimit": RAY_TREE,
        "optLevel": RAY_TREE,
    },
    "SettingsDMCSampler": {
        "time_dependent": SAMPLE_PATTERN, "adaptive_amount": SAMPLES, "adaptive_threshold": SAMPLES,
        "adaptive_min_samples": SAMPLES, "subdivs_mult": SAMPLES, "path_sampler_type": SAMPLE_PATTERN,
    },
    "SettingsOutput": {
        "img_file": WRITES, "img_dir": WRITES, "img_file_needFrameNumber": WRITES, "img_separateAlpha": WRITES,
        "img_rawFile": WRITES, "nrimg_file": WRITES, "img_rawFileNFB": UI, "anim_start": ANIM_RANGE,
        "anim_end": ANIM_RANGE, "frame_start": FRAME_NUMBER, "frames_per_second": STILL_SCENE, "frames": STILL_SCENE,
        "rgn_left": NOT_READ, "rgn_width": FRAME_SET, "rgn_top": NOT_READ, "rgn_height": FRAME_SET,
        "bmp_width": FRAME_SET, "bmp_height": FRAME_SET,
    },
    "SettingsOptions": {
        "light_doHiddenLights": HIDDEN_LIGHTS,
        "misc_lowThreadPriority": PRIORITY,
    },
    "SettingsImageSampler": {
        "dmc_minSubdivs": SAMPLES, "subdivision_minRate": SAMPLES, "dmc_threshold": SAMPLES,
        "subdivision_threshold": SAMPLES, "subdivision_edges": SAMPLES, "subdivision_normals": SAMPLES,
        "subdivision_normals_threshold": SAMPLES, "subdivision_jitter": JITTER,
    },
    "SettingsLightCache": {
        "file": FILE, "auto_save_file": WRITES, "auto_save": WRITES, "dont_delete": AFTER_RENDER,
        "show_calc_phase": PHASE, "multiple_views": ONE_FRAME_CACHE, "filter_type": CACHE_ESTIMATE,
        "filter_samples": CACHE_ESTIMATE, "filter_size": CACHE_ESTIMATE, "prefilter": CACHE_ESTIMATE,
        "prefilter_samples": CACHE_ESTIMATE, "world_scale": CACHE_ESTIMATE, "use_for_glossy_rays": CACHE_ESTIMATE,
        "store_direct_light": CACHE_SECONDARY, "num_passes": CACHE_PASSES,
    },
    "SettingsIrradianceMap": {
        "file": FILE, "auto_save_file": WRITES, "auto_save": WRITES, "dont_delete": AFTER_RENDER,
        "show_calc_phase": PHASE, "show_direct_light": PHASE, "multiple_views": ONE_FRAME, "interp_frames": PREPASS_FILES,
        "detail_subdivs_mult": SAMPLES, "mode": EARLIER_MAPS,
    },
    "SettingsPhotonMap": {
        "file": FILE, "auto_save_file": WRITES, "auto_save": WRITES, "dont_delete": AFTER_RENDER,
        "show_calc_phase": PHASE, "mode": MAPS_FILE, "prefilter": PHOTON_ESTIMATE, "prefilter_samples": PHOTON_ESTIMATE,
        "convex_hull_estimate": PHOTON_ESTIMATE, "store_direct_light": PHOTONS_DIRECT,
        "retrace_corners": RETRACED, "retrace_bounces": RETRACED,
    },
    "SettingsCaustics": {"file": FILE, "auto_save_file": WRITES, "auto_save": WRITES, "dont_delete": AFTER_RENDER,
                         "show_calc_phase": PHASE, "mode": MAPS_FILE},
    "SettingsMotionBlur": {"low_samples": CARRIED, "subdivs": SAMPLES},
    "SettingsDefaultDisplacement": {"override_on": DISPLACEMENT, "tightBounds": DISPLACEMENT,
                                    "relative": DISPLACEMENT},
    "SettingsCameraDof": {"subdivs": SAMPLES},
    "CameraPhysical": {
        "targeted": CARRIED, "dof_display_threshold": CARRIED, "use_dof": FROM_SEQUENCE, "use_moblur": FROM_SEQUENCE,
        "subdivs": FROM_SEQUENCE,
    },
    "RenderView": {"use_scene_offset": SCENE_OFFSET},
    "RTEngine": dict({name: ENGINE_CONTROL for name in (
        "trace_depth", "gi_depth", "samples_per_pixel", "coherent_tracing", "bundle_size", "stereo_mode",
        "stereo_eye_distance", "stereo_focus", "use_gi", "gi_reflective_caustics", "gi_refractive_caustics")},
        use_opencl=GPU_MODULE, opencl_texsize=GPU_MODULE),
    "SettingsGI": {"save_maps_per_frame": CARRIED},
}
