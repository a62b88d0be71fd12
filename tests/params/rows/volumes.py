"""The sweep's rows of the volumes: what each type needs in its scene (TYPES) and the parameters
that change nothing there, with their reasons (UNSEEN); table.py reads them."""
from reasons import *  # noqa: F401,F403


# A box of 3 x 3 x 2 standing on the floor around the ball (placed at (0.2, 0.3, 0)), two triangles a
# face, facing out.
FOG_BOX_CORNERS = [(x, y, z) for z in (0.0, 2.0) for y in (-1.5, 1.5) for x in (-1.5, 1.5)]
FOG_BOX_FACES = [0, 2, 3, 0, 3, 1, 4, 5, 7, 4, 7, 6, 0, 1, 5, 0, 5, 4, 2, 6, 7, 2, 7, 3, 0, 4, 6, 0, 6, 2, 1, 3, 7, 1,
                 7, 5]
FOG_BOX_PLACE = translation(0.2, 0.3, 0.0)


def fog_box_mesh(s):
    return s.plugin("GeomStaticMesh", vertices=("vector", FOG_BOX_CORNERS), faces=("integer", FOG_BOX_FACES))


def fog_box(fade=0.0):
    """A gizmo list: the fog box, its fog fading out over fade inside its faces."""
    def make(s):
        return [s.plugin("EnvFogMeshGizmo", geometry=fog_box_mesh(s), transform=FOG_BOX_PLACE, fade_out_radius=fade)]
    return make


def bands(s):
    """A float texture that changes across the floor: a checker seen from above."""
    uvw = s.plugin("UVWGenPlanarWorld", uvw_transform=N.Transform(
        N.Matrix(vec(0.5, 0, 0), vec(0, 0.5, 0), vec(0, 0, 0.5)), vec(0, 0, 0)))
    checker = s.plugin("TexChecker", uvwgen=uvw, white_color=N.AColor(1.0, 1.0, 1.0, 1.0),
                       black_color=N.AColor(0.2, 0.2, 0.2, 1.0))
    return s.plugin("TexColorToFloat", input=checker)


def red_fog(s):
    return s.plugin("VolumeFog", color=N.Color(0.9, 0.3, 0.1), color_mult=0.5)


def indirect(s):
    """Indirect light, brute force, one bounce."""
    s.plugin("SettingsGI", on=True, primary_engine=2, secondary_engine=0)
    s.plugin("SettingsDMCGI", subdivs=4)


# The scattering fog: dense, lighting the points it scatters to like a white surface, well sampled.
SCATTERING = {"environment_fog": True, "color_mult": 0.3, "subdivs": 16}
# The environment fog: grey, so that it scatters the light; marched through, which a density
# texture asks for; a fade-out texture and what reads it; the height of its top through the ball.
GREY = {"color": N.Color(0.6, 0.6, 0.6)}
MARCHED = {"density_tex": bands}
FADE_TEX = {"fade_out_radius": 0.01, "edge_fade_out": 0.5, "fade_out_tex": bands}
LOW = {"height": 0.8}
EMITTING = {"emission": N.Color(0.4, 0.3, 0.2)}

TYPES = {
    # Parts of other plug-ins, taken through their parameters.
    # Parts of other plug-ins, in the scenes of those: a sphere fade's gizmo, an environment fog's.
    "SphereFadeGizmo": {"family": "volumes", "scene": "fade_gizmos",
                        "setup": {"transform": translation(0.0, 0.0, 1.0), "radius": 1.2}},
    "EnvFogMeshGizmo": {"family": "volumes", "scene": "fog_gizmos",
                        "setup": {"geometry": fog_box_mesh, "transform": FOG_BOX_PLACE},
                        # The fog fades out by each gizmo's own radius.
                        "scene_values": {"EnvironmentFog": {"per_object_fade_out_radius": True}}},
    # Dense, lighting the points it scatters to like a white surface, well sampled: the directions
    # it scatters to then show.
    "VolumeScatterFog": {"beside": {"scatter_coeff": SCATTERING, "scatter_direction": SCATTERING}},
    "EnvironmentFog": {
        "extras": indirect,
        "values": {"gizmos": [fog_box()], "cutoff_threshold": [0.9], "step_size": [10.0]},
        "beside": {
            "emission_mult": EMITTING, "emission_mult_tex": EMITTING,
            "use_height": LOW, "height": LOW, "yup": LOW, "subdivs": GREY, "scatter_gi": GREY, "scatter_bounces": GREY,
            "light_mode": GREY, "simplify_gi": dict(GREY, **MARCHED), "fade_out_mode": {"fade_out_radius": 2.0},
            "per_object_fade_out_radius": {"gizmos": fog_box(0.5)}, "use_fade_out_tex": FADE_TEX,
            "fade_out_tex": {"fade_out_radius": 0.01, "edge_fade_out": 0.5}, "edge_fade_out": FADE_TEX,
            "fade_out_type": FADE_TEX, "step_size": MARCHED, "max_steps": MARCHED,
            "tex_samples": dict(MARCHED, step_size=4.0),
            "cutoff_threshold": MARCHED, "use_shade_instance": MARCHED,
        },
    },
    # A volume for material id 0, the ball's, whose segments the rays through the ball take.
    "volumeXSIMulti": {"setup": {"ids_list": ("integer", [0])}, "values": {"ids_list": [("integer", [5])]},
                       "beside": {"ids_list": {"volumes": lambda s: [red_fog(s)]}}},
}

UNSEEN = {
    "VolumeScatterFog": {"emission": UNUSED, "ior": INSIDE_IOR},
    "VolumeFog": {"ior": INSIDE_IOR},
    "EnvironmentFog": {"simplify_gi": ESTIMATE},
}
