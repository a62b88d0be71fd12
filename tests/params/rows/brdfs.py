"""The sweep's rows of the BRDFs: what each type needs in its scene (TYPES) and the parameters
that change nothing there, with their reasons (UNSEEN); table.py reads them."""
from reasons import *  # noqa: F401,F403


def checker(white=(0.9, 0.8, 0.2), black=(0.1, 0.2, 0.6)):
    """A checker over the object's box, three squares to a side."""
    def make(s):
        uvw = s.plugin("UVWGenObjectBBox", uvw_transform=N.Transform(
            N.Matrix(vec(3, 0, 0), vec(0, 3, 0), vec(0, 0, 3)), vec(0, 0, 0)))
        return s.plugin("TexChecker", uvwgen=uvw, white_color=N.AColor(*white, 1.0),
                        black_color=N.AColor(*black, 1.0))
    return make


def float_checker(white=0.95, black=0.6):
    return lambda s: s.plugin("TexColorToFloat", input=checker((white,) * 3, (black,) * 3)(s))


def glossy_neighbour(s):
    """A small glossy ball in front of the subject's, each seen in the other: what the subject's
    reflection meets past its first bounce, and the subject seen at the second."""
    sphere = s.plugin("GeomSphere", radius=0.5, subdivs=16)
    brdf = s.plugin("BRDFBlinn", color=N.Color(0.8, 0.8, 0.8), reflectionGlossiness=0.9, hilightGlossiness=0.8,
                    subdivs=2)
    s.plugin("Node", geometry=sphere, material=demo_scene.kelvan(s, brdf), transform=translation(-0.7, -1.5, 0.5))


def textured(**textures):
    """Each texture beside its multiplier: "x_tex_mult" is swept over the texture "x_tex"."""
    return {name + "_mult": {name: tex} for name, tex in textures.items()}


# What the reflective layer's parameters need beside them: their textures; a grey transparency,
# through which the ball's inside shows; a depth of one, which the neighbour's reflection of the
# subject reaches; the dim distance on and short enough to cut the floor from the reflection.
REFLECTIVE = dict(textured(color_tex=checker(), transparency_tex=checker((0.5, 0.5, 0.5), (0.2, 0.2, 0.2))), **{
    "back_side": {"transparency": N.Color(0.5, 0.5, 0.5)},
    "reflect_exit_color": {"trace_depth": 1},
    "reflect_dim_distance_on": {"reflect_dim_distance": 0.5},
    "reflect_dim_distance": {"reflect_dim_distance_on": True},
    "reflect_dim_distance_falloff": {"reflect_dim_distance_on": True, "reflect_dim_distance": 0.5},
})
# The glossy layer's: their textures; a rough reflection, whose wide lobe lets the interpolation
# map's samples reach the hits around them, with the map's coarse passes.
ROUGH = {"reflectionGlossiness": 0.3}
COARSE = dict(ROUGH, imap_min_rate=-3, imap_max_rate=-1, imap_norm_thresh=3.0, imap_color_thresh=100.0)
INTERPOLATED = dict(COARSE, interpolation_on=1)
GLOSSY = dict(REFLECTIVE, **textured(hilightGlossiness_tex=float_checker(), reflectionGlossiness_tex=float_checker()),
              interpolation_on=COARSE, fix_dark_edges=ROUGH,
              **{"imap_" + k: INTERPOLATED for k in ("min_rate", "max_rate", "color_thresh", "norm_thresh", "samples")})
ANISOTROPIC = dict(GLOSSY, anisotropy_uvwgen={"anisotropy": 0.5}, anisotropy_rotation={"anisotropy": 0.5})
# A cutoff above the whole reflection's weight.
CUTOFF = {"cutoff": [1.0]}
# Every spread of the map's colours a new sample.
IMAP_VALUES = dict(CUTOFF, imap_color_thresh=[0.0])
# A rotation by a quarter and an eighth of a turn (a half turn maps the lobe onto itself).
ROTATION = {"anisotropy_rotation": [0.125, 0.25]}

TYPES = {
    "BRDFBump": {"setup": {"base_brdf": brdf()}},
    "BRDFLayered": {"setup": {"brdfs": lambda s: [brdf()(s)]}},
    "BRDFMirror": {"beside": REFLECTIVE, "extras": glossy_neighbour, "values": CUTOFF},
    "BRDFPhong": {"beside": GLOSSY, "extras": glossy_neighbour, "values": IMAP_VALUES},
    "BRDFBlinn": {"beside": ANISOTROPIC, "extras": glossy_neighbour, "values": dict(IMAP_VALUES, **ROTATION)},
    "BRDFWard": {"beside": ANISOTROPIC, "extras": glossy_neighbour, "values": dict(IMAP_VALUES, **ROTATION)},
}

UNSEEN = {
    "BRDFBlinn": {"interpolation_on": INTERPOLATION, "imap_color_thresh": CORE_FAULT},
    "BRDFPhong": {"imap_color_thresh": CORE_FAULT},
    "BRDFWard": {"imap_color_thresh": CORE_FAULT},
    "BRDFSSS2Complex": {
        "diffuse_color": UNEXAMINED, "specular_subdivs": UNEXAMINED, "cutoff_threshold": UNEXAMINED,
        "subdivs": UNEXAMINED, "refraction_depth": UNEXAMINED, "scatter_gi": UNEXAMINED, "channels": CHANNELS,
    },
    "BRDFSSS2": {"subdivs": UNEXAMINED, "scatter_gi": UNEXAMINED, "prepass_lod_threshold": UNEXAMINED},
    "BRDFSSS": {
        "color_tex_mult": UNEXAMINED, "translucency_tex_mult": UNEXAMINED, "glossiness_tex_mult": UNEXAMINED,
        "scatter_coeff": UNEXAMINED, "scatter_direction": UNEXAMINED,
    },
    "BRDFRefraction": {
        "color_tex_mult": UNEXAMINED, "transparency_tex_mult": UNEXAMINED, "ior_tex": UNEXAMINED,
        "ior_tex_mult": UNEXAMINED, "cutoff": UNEXAMINED, "affect_alpha": UNEXAMINED, "exit_color_on": UNEXAMINED,
        "refract_exit_color": UNEXAMINED, "fog_color_mult": UNEXAMINED, "glossiness_tex_mult": UNEXAMINED,
        "dispersion_on": UNEXAMINED, "dispersion": UNEXAMINED, "translucency": UNEXAMINED,
        "translucency_tex": UNEXAMINED, "translucency_tex_mult": UNEXAMINED, "thickness": UNEXAMINED,
        "scatter_coeff": UNEXAMINED, "scatter_direction": UNEXAMINED,
    },
    "BRDFReflection": {
        "color": UNEXAMINED, "color_tex": UNEXAMINED, "color_tex_mult": UNEXAMINED,
        "transparency_tex_mult": UNEXAMINED, "cutoff": UNEXAMINED, "back_side": UNEXAMINED,
        "trace_reflections": UNEXAMINED, "hilightGlossiness": UNEXAMINED, "hilightGlossiness_tex": UNEXAMINED,
        "hilightGlossiness_tex_mult": UNEXAMINED, "reflectionGlossiness": UNEXAMINED,
        "reflectionGlossiness_tex": UNEXAMINED, "reflectionGlossiness_tex_mult": UNEXAMINED, "subdivs": UNEXAMINED,
        "anisotropy": UNEXAMINED, "anisotropy_tex": UNEXAMINED, "anisotropy_tex_mult": UNEXAMINED,
        "anisotropy_uvwgen": UNEXAMINED, "anisotropy_rotation": UNEXAMINED, "anisotropy_rotation_tex": UNEXAMINED,
        "anisotropy_rotation_tex_mult": UNEXAMINED, "shaderType": UNEXAMINED,
    },
    "BRDFNyraMtl": {
        "brdf_type": UNEXAMINED, "reflect_glossiness": UNEXAMINED, "hilight_glossiness": UNEXAMINED,
        "hilight_glossiness_lock": UNEXAMINED, "fresnel": UNEXAMINED, "fresnel_ior": UNEXAMINED,
        "fresnel_ior_lock": UNEXAMINED, "reflect_subdivs": UNEXAMINED, "reflect_trace": UNEXAMINED,
        "reflect_depth": UNEXAMINED, "reflect_exit_color": UNEXAMINED, "hilight_soften": UNEXAMINED,
        "reflect_dim_distance": UNEXAMINED, "reflect_dim_distance_on": UNEXAMINED,
        "reflect_dim_distance_falloff": UNEXAMINED, "anisotropy": UNEXAMINED, "anisotropy_rotation": UNEXAMINED,
        "anisotropy_derivation": UNEXAMINED, "anisotropy_axis": UNEXAMINED, "anisotropy_uvwgen": UNEXAMINED,
        "refract_ior": UNEXAMINED, "refract_glossiness": UNEXAMINED, "refract_subdivs": UNEXAMINED,
        "refract_trace": UNEXAMINED, "refract_depth": UNEXAMINED, "refract_exit_color": UNEXAMINED,
        "refract_exit_color_on": UNEXAMINED, "refract_affect_alpha": UNEXAMINED, "refract_affect_shadows": UNEXAMINED,
        "fog_color": UNEXAMINED, "fog_mult": UNEXAMINED, "fog_bias": UNEXAMINED, "fog_unit_scale_on": UNEXAMINED,
        "translucency": UNEXAMINED, "translucency_color": UNEXAMINED, "translucency_light_mult": UNEXAMINED,
        "translucency_scatter_dir": UNEXAMINED, "translucency_scatter_coeff": UNEXAMINED,
        "translucency_thickness": UNEXAMINED, "option_double_sided": UNEXAMINED, "option_reflect_on_back": UNEXAMINED,
        "option_glossy_rays_as_gi": UNEXAMINED, "option_cutoff": UNEXAMINED, "option_use_irradiance_map": UNEXAMINED,
        "option_energy_mode": UNEXAMINED, "option_fix_dark_edges": UNEXAMINED, "environment_override": UNEXAMINED,
        "environment_priority": UNEXAMINED,
    },
    "BRDFLayered": {"transparency_tex_mult": UNEXAMINED, "additive_mode": UNEXAMINED, "channels": CHANNELS},
    "BRDFHair": {"specular_power": UNEXAMINED},
    "BRDFGlassGlossy": {
        "color_tex_mult": UNEXAMINED, "transparency_tex_mult": UNEXAMINED, "cutoff": UNEXAMINED,
        "affect_alpha": UNEXAMINED, "exit_color_on": UNEXAMINED, "refract_exit_color": UNEXAMINED,
        "glossiness_tex_mult": UNEXAMINED, "dispersion": UNEXAMINED, "interpolation_on": UNEXAMINED,
        "imap_min_rate": UNEXAMINED, "imap_max_rate": UNEXAMINED, "imap_color_thresh": UNEXAMINED,
        "imap_norm_thresh": UNEXAMINED, "imap_samples": UNEXAMINED,
    },
    "BRDFGlass": {
        "color_tex_mult": UNEXAMINED, "transparency_tex_mult": UNEXAMINED, "cutoff": UNEXAMINED,
        "affect_alpha": UNEXAMINED, "exit_color_on": UNEXAMINED, "reflect_exit_color": UNEXAMINED,
        "refract_exit_color": UNEXAMINED,
    },
    "BRDFDiffuse_forSSS": {
        "color_tex_mult": UNEXAMINED, "transparency_tex_mult": UNEXAMINED, "back_color": UNEXAMINED,
        "use_irradiance_map": UNEXAMINED,
    },
    "BRDFDiffuse": {
        "color_tex_mult": UNEXAMINED, "transparency_tex_mult": UNEXAMINED, "use_irradiance_map": UNEXAMINED,
        "use_color_tex_alpha_as_transparency": UNEXAMINED,
    },
    "BRDFCarPaint": {
        "flake_color": UNEXAMINED, "flake_glossiness": UNEXAMINED, "flake_map_size": UNEXAMINED,
        "flake_seed": UNEXAMINED, "coat_bump_float": UNEXAMINED, "coat_bump_color": UNEXAMINED,
        "coat_bump_amount": UNEXAMINED, "coat_bump_type": UNEXAMINED, "doubleSided": UNEXAMINED,
        "cutoff_threshold": UNEXAMINED, "mapping_channel": UNEXAMINED,
    },
    "BRDFBump": {
        "bump_tex_color": UNEXAMINED, "bump_tex_float": UNEXAMINED, "bump_tex_mult": UNEXAMINED,
        "bump_tex_mult_tex": UNEXAMINED, "bump_shadows": UNEXAMINED, "map_type": UNEXAMINED,
        "normal_uvwgen": UNEXAMINED, "maya_compatible": UNEXAMINED, "compute_bump_for_shadows": UNEXAMINED,
    },
}
