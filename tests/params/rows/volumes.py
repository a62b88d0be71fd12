"""The sweep's rows of the volumes: what each type needs in its scene (TYPES) and the parameters
that change nothing there, with their reasons (UNSEEN); table.py reads them."""
from reasons import *  # noqa: F401,F403

TYPES = {
    # Parts of other plug-ins, taken through their parameters.
    "SphereFadeGizmo": {"family": "volumes", "unseen": {"*": PART}},
    "EnvFogMeshGizmo": {"family": "volumes", "unseen": {"*": PART}},
}

UNSEEN = {
    "VolumeScatterFog": {"emission": UNEXAMINED, "ior": UNEXAMINED, "scatter_coeff": UNEXAMINED},
    "VolumeFog": {"ior": UNEXAMINED},
    "EnvironmentFog": {
        "gizmos": UNEXAMINED, "emission_mult": UNEXAMINED, "emission_mult_tex": UNEXAMINED, "use_height": UNEXAMINED,
        "height": UNEXAMINED, "subdivs": UNEXAMINED, "yup": UNEXAMINED, "fade_out_mode": UNEXAMINED,
        "per_object_fade_out_radius": UNEXAMINED, "use_fade_out_tex": UNEXAMINED, "fade_out_tex": UNEXAMINED,
        "edge_fade_out": UNEXAMINED, "fade_out_type": UNEXAMINED, "scatter_gi": UNEXAMINED,
        "scatter_bounces": UNEXAMINED, "simplify_gi": UNEXAMINED, "step_size": UNEXAMINED, "max_steps": UNEXAMINED,
        "tex_samples": UNEXAMINED, "cutoff_threshold": UNEXAMINED, "light_mode": UNEXAMINED,
        "use_shade_instance": UNEXAMINED,
    },
    "volumeXSIMulti": {"volumes": UNEXAMINED, "ids_list": UNEXAMINED},
}
