"""The sweep's rows of the uvw generators: what each type needs in its scene (TYPES) and the parameters
that change nothing there, with their reasons (UNSEEN); table.py reads them."""
from reasons import *  # noqa: F401,F403
from rows.geometry import motion_blur
from rows.textures import image_file


def settled_transform(s):
    """A uvw transform that moves the checker a third of a square until the motion blur's shutter opens
    (a quarter into the frame) and rests from then on: the shutter's samples agree, so the render has no
    motion noise, and one sample, at the frame's time, sees it elsewhere."""
    keys = N.AnimatedTransform(True)
    keys.SetValue(N.Transform(N.Matrix(1), vec(0.3, 0.0, 0.0)), 0.0)
    keys.SetValue(N.Transform(N.Matrix(1), vec(0.0, 0.0, 0.0)), 0.25)
    return N.DefAnimatedTransformParam("uvw_transform", keys)


def settled_offset(s):
    """The placement's u offset, moved as settled_transform moves the transform."""
    keys = N.AnimatedFloat(True)
    keys.SetValue(0.3, 0.0)
    keys.SetValue(0.0, 0.25)
    return N.DefAnimatedFloatParam("offset_u", keys)


# Motion blur over the middle half of the frame, the generator's uvw moving until the shutter opens.
MOVING_UVW = Lift("motion blur", motion_blur, subject={"uvw_transform": settled_transform, "offset_u": settled_offset})
MOTION_SAMPLES = Limit("motion-blur samples, which a render without motion blur does not take", MOVING_UVW)

# The square's uvw have w 0 (its mapping channels, the world's plane, its flat box): the w's wrap and
# crop need a w moved past them. The wrap mode tells where a wrapped coordinate folds.
W_MOVED = {"uvw_transform": N.Transform(N.Matrix(1), vec(0.0, 0.0, 1.7))}
WRAPPED = {"wrap_u": 1}
BASE = {"wrap_w": W_MOVED, "crop_w": W_MOVED, "wrap_mode": WRAPPED}
# The environment's uvw lie in the unit cube until moved.
ENV_MOVED = {"uvw_transform": N.Transform(N.Matrix(1), vec(0.6, 0.6, 1.7))}


def wide_image(s):
    """A bitmap buffer of an image twice as wide as high."""
    return s.plugin("BitmapBuffer", file=image_file("sweep_image_wide.png", width=16, height=8))


def projector(s):
    """A camera of the projection's own, looking down at the square from aside."""
    return s.plugin("RenderView", transform=demo_scene.look_at((0.5, -1.5, 3.0), (0.5, 0.5, 0.0)),
                    fov=math.radians(50.0))


TYPES = {
    # Seen from behind, a double-sided channel generator takes the next channel.
    "UVWGenChannel": {"beside": BASE, "scene_values": {"GeomStaticMesh": {"faces": ("integer", [0, 2, 1, 0, 3, 2])}}},
    "UVWGenPlanarWorld": {"beside": BASE, "unseen": {"nsamples": MOTION_SAMPLES}},
    "UVWGenObjectBBox": {"beside": BASE, "unseen": {"nsamples": MOTION_SAMPLES}},
    "xsiUVWGenChannel": {"beside": BASE, "unseen": {"nsamples": MOTION_SAMPLES}},
    # The angles shape the spherical and cylindrical projections; the perspective one projects through
    # the scene's camera or a camera of its own (its settings count with its view), its film gate
    # with the gate's fit, its fit with a bitmap of another aspect than the image's.
    "UVWGenProjection": {"beside": {
        "u_angle": {"type": 2}, "v_angle": {"type": 2}, "camera_view": {"type": 8}, "fittype": {"type": 8},
        "camera_settings": {"type": 8, "camera_view": projector}, "film_gate_w": {"type": 8, "fittype": 1},
        "film_gate_h": {"type": 8, "fittype": 1}, "fitfill": {"type": 8, "bitmap": wide_image},
        "bitmap": {"type": 8, "fitfill": 1}},
        "values": {"camera_view": [projector], "camera_settings": [lambda s: s.plugin("SettingsCamera", type=7)],
                   "bitmap": [wide_image]}},
    # Ray directions: the environment of a wide camera.
    "UVWGenEnvironment": {"scene": "environment_uvw", "values": {"mapping_type": ["cubic", "angular"]},
                          "beside": {name: ENV_MOVED for name in ("wrap_w", "crop_u", "crop_v", "crop_w")}},
    "xsiUVWGenEnvironment": {"scene": "environment_uvw"},
    # Mirror and stagger act on the odd rows and columns of a repeat; without wrap a point the frame
    # moves out of the unit square has no uvw.
    "UVWGenMayaPlace2dTexture": {"beside": {
        "mirror_u": {"repeat_u": 2.0}, "mirror_v": {"repeat_v": 2.0}, "stagger": {"repeat_v": 2.0},
        "wrap_u": {"translate_frame_u": 0.5}, "wrap_v": {"translate_frame_v": 0.5}},
        "unseen": {"nsamples": MOTION_SAMPLES}},
}

UNSEEN = {
}
