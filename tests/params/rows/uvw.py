"""The sweep's rows of the uvw generators: what each type needs in its scene (TYPES) and the parameters
that change nothing there, with their reasons (UNSEEN); table.py reads them."""
from reasons import *  # noqa: F401,F403

TYPES = {
}

UNSEEN = {
    "UVWGenChannel": {
        "uvw_transform": UNEXAMINED, "tex_transform": UNEXAMINED, "wrap_u": UNEXAMINED, "wrap_v": UNEXAMINED,
        "wrap_w": UNEXAMINED, "crop_u": UNEXAMINED, "crop_v": UNEXAMINED, "crop_w": UNEXAMINED,
        "wrap_mode": UNEXAMINED, "uvw_channel": UNEXAMINED, "use_double_sided_mode": UNEXAMINED,
    },
    "UVWGenProjection": {
        "type": UNEXAMINED, "u_angle": UNEXAMINED, "v_angle": UNEXAMINED, "camera_settings": UNEXAMINED,
        "camera_view": UNEXAMINED, "fitfill": UNEXAMINED, "fittype": UNEXAMINED, "bitmap": UNEXAMINED,
        "film_gate_w": UNEXAMINED, "film_gate_h": UNEXAMINED,
    },
    "UVWGenPlanarWorld": {"nsamples": UNEXAMINED, "wrap_w": UNEXAMINED, "crop_w": UNEXAMINED, "wrap_mode": UNEXAMINED},
    "UVWGenEnvironment": {
        "uvw_matrix": UNEXAMINED, "mapping_type": UNEXAMINED, "wrap_u": UNEXAMINED, "wrap_v": UNEXAMINED,
        "wrap_w": UNEXAMINED, "crop_u": UNEXAMINED, "crop_v": UNEXAMINED, "crop_w": UNEXAMINED,
        "duvw_scale": UNEXAMINED,
    },
    "xsiUVWGenEnvironment": {"uvw_matrix": UNEXAMINED, "uvw_transform": UNEXAMINED},
    "xsiUVWGenChannel": {
        "uvw_transform": UNEXAMINED, "uvw_transform_tex": UNEXAMINED, "tex_transform": UNEXAMINED,
        "nsamples": UNEXAMINED, "wrap_u": UNEXAMINED, "wrap_v": UNEXAMINED, "wrap_w": UNEXAMINED,
        "crop_u": UNEXAMINED, "crop_v": UNEXAMINED, "crop_w": UNEXAMINED, "wrap_mode": UNEXAMINED,
        "duvw_scale": UNEXAMINED, "uvw_channel": UNEXAMINED, "u_alternate": UNEXAMINED, "v_alternate": UNEXAMINED,
    },
    "UVWGenMayaPlace2dTexture": {
        "uvw_channel": UNEXAMINED, "uvw_channel_tex": UNEXAMINED, "coverage_u": UNEXAMINED,
        "coverage_u_tex": UNEXAMINED, "coverage_v": UNEXAMINED, "coverage_v_tex": UNEXAMINED,
        "translate_frame_u": UNEXAMINED, "translate_frame_u_tex": UNEXAMINED, "translate_frame_v": UNEXAMINED,
        "translate_frame_v_tex": UNEXAMINED, "mirror_u": UNEXAMINED, "mirror_v": UNEXAMINED, "wrap_u": UNEXAMINED,
        "wrap_v": UNEXAMINED, "stagger": UNEXAMINED, "repeat_u": UNEXAMINED, "repeat_u_tex": UNEXAMINED,
        "repeat_v": UNEXAMINED, "repeat_v_tex": UNEXAMINED, "offset_u": UNEXAMINED, "offset_u_tex": UNEXAMINED,
        "offset_v": UNEXAMINED, "offset_v_tex": UNEXAMINED, "noise_u": UNEXAMINED, "noise_u_tex": UNEXAMINED,
        "noise_v": UNEXAMINED, "noise_v_tex": UNEXAMINED, "nsamples": UNEXAMINED,
    },
    "UVWGenObjectBBox": {"nsamples": UNEXAMINED, "wrap_w": UNEXAMINED, "crop_w": UNEXAMINED, "wrap_mode": UNEXAMINED},
}
