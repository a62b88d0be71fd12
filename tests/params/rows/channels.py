"""The sweep's rows of the render channels: what each type needs in its scene (TYPES) and the parameters
that change nothing there, with their reasons (UNSEEN); table.py reads them."""
from reasons import *  # noqa: F401,F403

TYPES = {
}

UNSEEN = {
    "RenderChannelObjectSelect": {
        "name": UNEXAMINED, "id": UNEXAMINED, "use_mtl_id": UNEXAMINED, "affect_matte_objects": UNEXAMINED,
        "consider_for_aa": UNEXAMINED,
    },
    "RenderChannelMultiMatte": {
        "name": UNEXAMINED, "red_id": UNEXAMINED, "green_id": UNEXAMINED, "blue_id": UNEXAMINED,
        "use_mtl_id": UNEXAMINED, "affect_matte_objects": UNEXAMINED,
    },
    "RenderChannelDRBucket": {"name": UNEXAMINED, "text_alignment": UNEXAMINED},
    "RenderChannelNodeID": {"name": UNEXAMINED},
    "RenderChannelCoverage": {"name": UNEXAMINED},
    "RenderChannelExtraTex": {
        "name": UNEXAMINED, "consider_for_aa": UNEXAMINED, "affect_matte_objects": UNEXAMINED,
        "filtering": UNEXAMINED,
    },
    "RenderChannelVelocity": {
        "name": UNEXAMINED, "clamp_velocity": UNEXAMINED, "max_velocity": UNEXAMINED,
        "max_velocity_last_frame": UNEXAMINED, "ignore_z": UNEXAMINED, "filtering": UNEXAMINED,
    },
    "RenderChannelRenderID": {"name": UNEXAMINED},
    "RenderChannelZDepth": {"name": UNEXAMINED, "depth_clamp": UNEXAMINED, "filtering": UNEXAMINED},
    "RenderChannelNormals": {"name": UNEXAMINED, "filtering": UNEXAMINED},
    "RenderChannelColor": {
        "name": UNEXAMINED, "alias": UNEXAMINED, "color_mapping": UNEXAMINED, "consider_for_aa": UNEXAMINED,
        "filtering": UNEXAMINED,
    },
}
