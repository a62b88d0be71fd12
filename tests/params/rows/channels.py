"""The sweep's rows of the render channels: what each type needs in its scene (TYPES) and the parameters
that change nothing there, with their reasons (UNSEEN); table.py reads them."""
from reasons import *  # noqa: F401,F403
from rows.geometry import motion_blur

# Why a channel's parameter cannot show.
NAME = "the channel's name: the file its image is saved under, not the image"
def white_ball_id(s):
    """The ball's material id white (the floor's black), an edge where the colour changes less than the
    adaptive sampler's threshold."""
    s.set(s.made["MtlKelvan"][1], "material_id_color", N.Color(1.0, 1.0, 1.0))


# An adaptive image sampler whose threshold the colour's edges stay under, the ball's material id
# white.
AA = Limit("the anti-aliasing decision of an adaptive image sampler (the rays traced change, checked): the family's "
           "scene samples each pixel once", Lift("an adaptive image sampler", white_ball_id, scene_values={
               "SettingsImageSampler": {"type": 1, "dmc_minSubdivs": 2, "dmc_maxSubdivs": 4, "dmc_threshold": 0.4}}),
           traced=True)
FILTERING = Limit("the filtered value against the hit samples' mean, which agree with one sample a pixel", Lift(
    "4 x 4 samples a pixel under a Gaussian filter", lambda s: s.plugin("FilterGaussian"),
    scene_values={"SettingsImageSampler": {"fixed_subdivs": 4}}))


def spinning_ball(s):
    """A small ball high in the view, against the sky, turning about the camera's axis under motion blur: its
    silhouette stays where it is while its surface moves across the view."""
    keys = N.AnimatedTransform(True)
    for time, angle in ((0.25, -0.5), (0.75, 0.5)):
        c, sin = math.cos(angle), math.sin(angle)
        turn = N.Matrix(vec(c, 0, -sin), vec(0, 1, 0), vec(sin, 0, c))
        keys.SetValue(N.Transform(turn, vec(0.0, -2.0, 2.25)), time)
    s.plugin("Node", geometry=s.plugin("GeomSphere", radius=0.15, subdivs=16),
             material=demo_scene.kelvan(s, s.plugin("BRDFDiffuse")),
             transform=N.DefAnimatedTransformParam("transform", keys))


def filtered_spin(s):
    s.plugin("FilterGaussian")
    spinning_ball(s)


# The filtered velocity weighs every sample of a pixel, a miss's as none, the hit samples' mean the hits alone:
# they differ where some of a pixel's samples miss, which in the family's scene is only at the moving floor's
# horizon, where it hardly moves.
VELOCITY_FILTERING = Limit("the filtered velocity against the hit samples' mean, which differ only where a pixel's "
                           "samples miss: the family's scene has no moving surface against the sky",
                           Lift("4 x 4 samples a pixel under a Gaussian filter, a turning ball against the sky",
                                filtered_spin, scene_values={"SettingsImageSampler": {"fixed_subdivs": 4}}))
COLOR_MAPPING = "colour mapping, which the core applies to no image (its settings wait for an engine)"
DR_STAMP = "where a distributed render stamps a slave's host name on its buckets; a local render has none"
PUBLISHED = "the largest velocity seen, which the channel writes at each frame's end and never reads"


def tagged_objects(s):
    """Two small boxes in front of the ball with object ids 1 and 2, the first a matte surface."""
    cube = s.plugin("GeomBox", size_x=0.5, size_y=0.5, size_z=0.5)
    plain = demo_scene.kelvan(s, s.plugin("BRDFDiffuse", color=N.Color(0.8, 0.8, 0.2)))
    matte = s.plugin("MtlWrapper", base_material=plain, matte_surface=True)
    s.plugin("Node", geometry=cube, material=matte, objectID=1, transform=translation(0.7, -1.5, 0.25))
    s.plugin("Node", geometry=cube, material=plain, objectID=2, transform=translation(-0.7, -1.5, 0.25))


def checker(s):
    uvw = s.plugin("UVWGenObjectBBox")
    return s.plugin("TexChecker", uvwgen=uvw, white_color=N.AColor(0.9, 0.8, 0.2, 1.0),
                    black_color=N.AColor(0.1, 0.2, 0.6, 1.0))


def sliding_floor(s):
    """A floor of a mesh just over the scene's, sliding slowly across the view and away from the camera
    under motion blur: every pixel that sees it sees it at any time of the shutter, so the render has
    no motion noise; its velocity reaches beyond the channel's largest only in the near pixels."""
    motion_blur(s)
    square = s.plugin("GeomStaticMesh", vertices=("vector", [(-30, -30, 0.02), (30, -30, 0.02), (30, 30, 0.02),
                                                            (-30, 30, 0.02)]),
                      faces=("integer", [0, 1, 2, 0, 2, 3]))
    keys = N.AnimatedTransform(True)
    keys.SetValue(translation(-0.1, -0.1, 0.0), 0.25)
    keys.SetValue(translation(0.1, 0.1, 0.0), 0.75)
    s.plugin("Node", geometry=square, material=demo_scene.kelvan(s, s.plugin("BRDFDiffuse")),
             transform=N.DefAnimatedTransformParam("transform", keys))


TYPES = {
    # The objects the ids select; an id that selects one, so that the switch to material ids shows.
    # Under the adaptive sampler the plain box, whose edges the channel's colour draws.
    "RenderChannelObjectSelect": {"setup": {"id": 1}, "extras": tagged_objects, "lifted": {"consider_for_aa": {"id": 2}}},
    "RenderChannelMultiMatte": {"setup": {"red_id": 1}, "extras": tagged_objects},
    # A texture on the matte object and the rest.
    "RenderChannelExtraTex": {"setup": {"texmap": checker}, "extras": tagged_objects},
    "RenderChannelVelocity": {"extras": sliding_floor},
    # Depths beyond the white distance, clamped or not.
    "RenderChannelZDepth": {"setup": {"depth_white": 6.0}},
    # The background, which the core writes where camera rays miss.
    "RenderChannelColor": {"setup": {"alias": 124}, "lifted": {"consider_for_aa": {"alias": 115}}},
}

UNSEEN = {
    "RenderChannelObjectSelect": {"name": NAME, "consider_for_aa": AA},
    "RenderChannelMultiMatte": {"name": NAME},
    "RenderChannelDRBucket": {"name": NAME, "text_alignment": DR_STAMP},
    "RenderChannelNodeID": {"name": NAME},
    "RenderChannelCoverage": {"name": NAME},
    "RenderChannelExtraTex": {"name": NAME, "consider_for_aa": AA, "filtering": FILTERING},
    "RenderChannelVelocity": {
        "name": NAME, "max_velocity_last_frame": PUBLISHED, "filtering": VELOCITY_FILTERING,
    },
    "RenderChannelRenderID": {"name": NAME},
    "RenderChannelZDepth": {"name": NAME, "filtering": FILTERING},
    "RenderChannelNormals": {"name": NAME, "filtering": FILTERING},
    "RenderChannelColor": {"name": NAME, "color_mapping": COLOR_MAPPING, "consider_for_aa": AA},
}
